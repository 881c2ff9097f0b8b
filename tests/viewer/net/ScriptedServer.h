#pragma once
// A results server for the viewer's tests that says only what a test tells it
// to: it listens on a free loopback port, accepts connections, records the type
// of every whole request it receives, and sends crafted bytes or closes the
// connection on demand. Its socket work runs on a thread of its own, so the
// test thread is free to drive the viewer's event loop; Send and
// CloseConnection return once the thread has done them.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "MessageReader.h"

namespace circuitcast::testing {

class ScriptedServer {
 public:
  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }
  /// Number of connections accepted so far.
  int Accepted() const;
  /// Types of the whole requests received on the current connection, in order.
  std::vector<std::uint8_t> RequestTypes() const;
  std::size_t RequestCount() const;
  /// Bytes received on the current connection.
  std::uint64_t BytesReceived() const;
  /// Forgets the requests recorded so far.
  void ClearRequests();

  /// Writes `bytes` whole to the current connection; false when there is none.
  bool Send(const std::vector<std::uint8_t>& bytes);
  /// Closes the current connection.
  void CloseConnection();

 private:
  struct Action {
    bool close = false;
    std::vector<std::uint8_t> bytes;
  };

  void Run();
  bool Perform(const Action& action);

  int listenFd_ = -1;
  int connectionFd_ = -1;  // touched by the server thread only
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Action> actions_;
  std::uint64_t submitted_ = 0;
  std::uint64_t performed_ = 0;
  bool lastResult_ = false;
  bool stop_ = false;
  int accepted_ = 0;
  MessageReader reader_;
  std::vector<std::uint8_t> types_;
  std::uint64_t bytesReceived_ = 0;

  std::thread thread_;
};

}  // namespace circuitcast::testing

#pragma once
// A loopback TCP relay between one viewer and a results server that records
// the type of every whole message passing each way, so a test sees the order of
// requests and replies between the viewer and the real plug-in. Its socket work
// runs on a thread of its own; a close on either side closes both.
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "MessageReader.h"

namespace circuitcast::testing {

class RecordingProxy {
 public:
  /// Listens on a free loopback port and forwards to 127.0.0.1:`serverPort`.
  explicit RecordingProxy(std::uint16_t serverPort);
  ~RecordingProxy();
  RecordingProxy(const RecordingProxy&) = delete;
  RecordingProxy& operator=(const RecordingProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  /// Types of the whole messages from the viewer, in order.
  std::vector<std::uint8_t> Requests() const;
  /// Types of the whole messages from the server, in order.
  std::vector<std::uint8_t> Replies() const;

 private:
  void Run();
  void CloseBoth();
  static void Record(MessageReader& reader, const std::uint8_t* data, std::size_t size,
                     std::vector<std::uint8_t>& types);

  std::uint16_t serverPort_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int viewerFd_ = -1;  // server thread only
  int serverFd_ = -1;  // server thread only

  mutable std::mutex mutex_;
  bool stop_ = false;
  MessageReader fromViewer_;
  MessageReader fromServer_;
  std::vector<std::uint8_t> requests_;
  std::vector<std::uint8_t> replies_;

  std::thread thread_;
};

}  // namespace circuitcast::testing

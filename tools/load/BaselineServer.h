#pragma once
// The physical baseline for the load tool: a thread-per-connection server that
// answers a handshake with an accepting reply and every UpdateData request
// with a fixed reply of the same size the plug-in would send, without any
// snapshot, pacing or change marks. Start and Stop on one thread; the
// connection threads are its own and Stop waits for them.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Socket.h"

namespace circuitcast {

class BaselineServer {
 public:
  /// `replyBytes`: the whole UpdateData reply, 24 + 48 per car.
  explicit BaselineServer(std::size_t replyBytes);
  ~BaselineServer() { Stop(); }

  /// Listens on 127.0.0.1 (`port` 0: any free port). False when it cannot.
  bool Start(int port);
  void Stop();
  int Port() const { return port_; }

 private:
  void AcceptLoop();
  void Serve(net::SocketHandle socket);

  std::vector<std::uint8_t> reply_;
  net::SocketHandle listener_ = net::kInvalidSocket;
  int port_ = 0;
  std::atomic<bool> running_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::vector<net::SocketHandle> sockets_;
  std::vector<std::thread> threads_;
};

}  // namespace circuitcast

#pragma once
// A downstream viewer of a relay that runs in the test's own process: the relay
// answers only while the test thread runs the toolkit's events, so every wait
// here drives the event loop (bounded) instead of blocking on the socket.
// Loopback only; test thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "MessageHeader.h"
#include "MessageReader.h"

namespace circuitcast::testing {

struct Reply {
  MessageHeader header;
  std::vector<std::uint8_t> body;
};

class Downstream {
 public:
  /// Connects to 127.0.0.1:`port`. A `receiveBuffer` above 0 shrinks the
  /// socket's receive buffer first (a viewer that reads slowly fills up sooner).
  explicit Downstream(std::uint16_t port, int receiveBuffer = 0);
  ~Downstream();
  Downstream(const Downstream&) = delete;
  Downstream& operator=(const Downstream&) = delete;

  bool Connected() const { return fd_ >= 0 && connected_; }
  /// The port of this end of the connection.
  std::uint16_t LocalPort() const;

  /// Writes all of `bytes`, running events while the relay has not taken them.
  bool Send(const std::vector<std::uint8_t>& bytes);
  bool Request(MessageType type);
  /// Sends the handshake and returns the reply's result byte, or -1.
  int Handshake();

  /// A whole message already received, without running events.
  std::optional<Reply> Take();
  /// The next whole message, running events until it is here or `timeout` passed.
  std::optional<Reply> Next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// True when nothing arrives within `quiet` (events run meanwhile).
  bool NothingWithin(std::chrono::milliseconds quiet);
  /// Runs events until the relay closes the connection; bytes before are dropped.
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  void Close();

 private:
  /// Takes what the socket holds without waiting; notes a close.
  void Poll();

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  MessageReader reader_;
};

/// The 4 header bytes of a request of `type` that says it is `length` bytes long.
std::vector<std::uint8_t> RequestBytes(std::uint8_t type, std::uint16_t length = 4);

}  // namespace circuitcast::testing

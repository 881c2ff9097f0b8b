#pragma once
// A viewer's end of one connection to a results server for tests, in plain
// sockets: sends raw bytes in one write and reads whole replies, every wait
// bounded. An idle function, when given, runs between waits (a server on the
// test's own thread, such as the viewer's relay, runs its event loop there).
// Test thread only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "MessageBuilder.h"
#include "MessageHeader.h"
#include "MessageReader.h"
#include "TimingData.h"

namespace circuitcast::testing {

/// A viewer's end of one connection, reading whole replies with every wait bounded.
class WireViewer {
 public:
  explicit WireViewer(std::uint16_t port, std::function<void()> idle = {}) : idle_(std::move(idle)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect completes in the kernel's backlog, whatever the server's loop does.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~WireViewer() { ::close(fd_); }
  WireViewer(const WireViewer&) = delete;
  WireViewer& operator=(const WireViewer&) = delete;

  bool Connected() const { return connected_; }

  /// Sends `bytes` in one write, so the server takes them in one receive.
  bool Send(const std::vector<std::uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  /// The next whole reply; nothing when none came within `timeout` or the server closed.
  std::optional<std::vector<std::uint8_t>> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      MessageHeader header{};
      const std::uint8_t* body = nullptr;
      std::size_t bodyLength = 0;
      if (reader_.Next(header, body, bodyLength) == MessageReader::Result::kMessage) {
        std::vector<std::uint8_t> message(kHeaderSize + bodyLength);
        std::copy(body - kHeaderSize, body + bodyLength, message.begin());
        return message;
      }
      if (closed_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      Pump();
    }
  }

  /// The handshake's result code, or -1 without a whole handshake reply.
  int Handshake() {
    const auto request = MessageBuilder::HandshakeRequest();
    if (!Send({request.begin(), request.end()})) return -1;
    const auto reply = Next();
    if (!reply || reply->size() != 8 || (*reply)[2] != kHandshakeInfo) return -1;
    return (*reply)[6];
  }

  /// True once the server has closed the connection (within the deadline).
  bool WaitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < deadline) Pump();
    return closed_;
  }

  /// True when no byte arrives for `quiet` (the server answered nothing).
  bool NothingWithin(std::chrono::milliseconds quiet) {
    const std::size_t before = reader_.Buffered();
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < deadline && !closed_) Pump();
    return reader_.Buffered() == before && !closed_;
  }

 private:
  // Reads what has arrived, giving the server its turn between short waits.
  void Pump() {
    if (idle_) idle_();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) return;
    std::uint8_t bytes[16384];
    const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
    if (got <= 0) {
      closed_ = true;
      return;
    }
    reader_.Append(bytes, static_cast<std::size_t>(got));
  }

  std::function<void()> idle_;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  MessageReader reader_;
};

inline std::vector<std::uint8_t> RequestOf(std::uint8_t type, std::uint16_t length = 4) {
  return {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), type, 0};
}

inline std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline std::uint8_t TypeOf(const std::optional<std::vector<std::uint8_t>>& reply) {
  return reply && reply->size() >= kHeaderSize ? (*reply)[2] : 0xFF;
}

/// Whether a reply's length is the one its type and its records need.
inline bool WellFormed(const std::vector<std::uint8_t>& reply) {
  if (reply.size() < kHeaderSize) return false;
  const std::size_t body = reply.size() - kHeaderSize;
  switch (reply[2]) {
    case kUpdateData:
      return body >= sizeof(SessionStatusRecord) &&
             body == sizeof(SessionStatusRecord) +
                         reply[kHeaderSize + offsetof(SessionStatusRecord, vehicleCount)] * sizeof(VehicleUpdateRecord);
    case kSessionInfo:
      return body == sizeof(SessionInfoRecord);
    case kVehicleInfo:
      return body % sizeof(VehicleInfoRecord) == 0;
    default:
      return true;
  }
}

}  // namespace circuitcast::testing

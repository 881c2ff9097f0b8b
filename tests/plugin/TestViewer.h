#pragma once
// A viewer's side of one connection for tests: connects over loopback, sends
// raw bytes and reads whole messages with the shared reader, every wait bounded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "MessageReader.h"
#include "Socket.h"

namespace circuitcast::testing {

struct Message {
  MessageHeader header;
  std::vector<std::uint8_t> body;
};

class TestViewer {
 public:
  TestViewer() = default;
  ~TestViewer() { net::CloseSocket(socket_); }
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;

  /// `beforeConnect` may set options that only count before the connection is made.
  bool Connect(int port, const std::function<void(net::SocketHandle)>& beforeConnect = {}) {
    std::uint32_t loopback = 0;
    net::ParseAddress("127.0.0.1", loopback);
    socket_ = net::CreateTcpSocket();
    if (beforeConnect) beforeConnect(socket_);
    return net::ConnectSocket(socket_, loopback, static_cast<std::uint16_t>(port), 5000);
  }

  bool Send(const std::vector<std::uint8_t>& bytes) {
    return net::SendSome(socket_, bytes.data(), bytes.size()) == static_cast<int>(bytes.size());
  }
  bool SendHandshake() {
    const auto m = MessageBuilder::HandshakeRequest();
    return Send({m.begin(), m.end()});
  }
  /// One receive's worth of lone-header requests of these types.
  bool SendRequests(std::initializer_list<MessageType> types) {
    std::vector<std::uint8_t> bytes;
    for (MessageType type : types) {
      const auto m = MessageBuilder::Request(type);
      bytes.insert(bytes.end(), m.begin(), m.end());
    }
    return Send(bytes);
  }

  /// The next whole message, or nothing when none came within `timeoutMs` or the connection ended.
  std::optional<Message> Read(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      MessageHeader header;
      const std::uint8_t* body;
      std::size_t length;
      if (reader_.Next(header, body, length) == MessageReader::Result::kMessage)
        return Message{header, std::vector<std::uint8_t>(body, body + length)};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || net::WaitReadable(socket_, static_cast<int>(left)) != 1) return std::nullopt;
      std::uint8_t buffer[16384];
      const int got = net::ReceiveSome(socket_, buffer, sizeof buffer);
      if (got <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      reader_.Append(buffer, static_cast<std::size_t>(got));
    }
  }

  /// True when bytes (or the close) arrive within `timeoutMs`; nothing is read.
  bool WaitBytes(int timeoutMs = 5000) { return net::WaitReadable(socket_, timeoutMs) == 1; }

  /// True when the server closes the connection within `timeoutMs` (any bytes before are dropped).
  bool WaitClosed(int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || net::WaitReadable(socket_, static_cast<int>(left)) != 1) return false;
      std::uint8_t buffer[4096];
      if (net::ReceiveSome(socket_, buffer, sizeof buffer) <= 0) closed_ = true;
    }
    return true;
  }

  /// Handshake and its result byte, or -1 when no proper reply came.
  int Handshake() {
    if (!SendHandshake()) return -1;
    const auto reply = Read();
    if (!reply || reply->header.type != kHandshakeInfo || reply->header.length != 8) return -1;
    return reply->body[2];
  }

 private:
  net::SocketHandle socket_ = net::kInvalidSocket;
  MessageReader reader_;
  bool closed_ = false;
};

}  // namespace circuitcast::testing

#include "BaselineServer.h"

#include <algorithm>

#include "MessageBuilder.h"
#include "MessageReader.h"
#include "SendAll.h"
#include "TimingData.h"

namespace circuitcast {

BaselineServer::BaselineServer(std::size_t replyBytes) {
  // As many cars as fit in `replyBytes`, all zero: a well-formed reply of that size.
  constexpr std::size_t kEmpty = kHeaderSize + sizeof(SessionStatusRecord);
  const std::size_t n =
      replyBytes > kEmpty ? std::min<std::size_t>((replyBytes - kEmpty) / sizeof(VehicleUpdateRecord), 255) : 0;
  SessionStatusRecord status{};
  status.valid = 1;
  status.vehicleCount = static_cast<std::uint8_t>(n);
  const std::vector<VehicleUpdateRecord> cars(n, VehicleUpdateRecord{});
  MessageBuilder::Buffer out;
  const std::size_t length = MessageBuilder::UpdateDataReply(0, status, cars.data(), out);
  reply_.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

bool BaselineServer::Start(int port) {
  std::uint32_t loopback = 0;
  net::ParseAddress("127.0.0.1", loopback);
  listener_ = net::CreateTcpSocket();
  if (listener_ == net::kInvalidSocket || !net::BindSocket(listener_, loopback, static_cast<std::uint16_t>(port)) ||
      !net::ListenSocket(listener_)) {
    net::CloseSocket(listener_);
    listener_ = net::kInvalidSocket;
    return false;
  }
  port_ = net::LocalPort(listener_);
  running_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void BaselineServer::AcceptLoop() {
  while (running_) {
    std::uint32_t peer = 0;
    const net::SocketHandle socket = net::AcceptSocket(listener_, peer);
    if (socket == net::kInvalidSocket) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
      net::CloseSocket(socket);
      break;
    }
    net::SetNoDelay(socket);
    sockets_.push_back(socket);
    threads_.emplace_back([this, socket] { Serve(socket); });
  }
}

void BaselineServer::Serve(net::SocketHandle socket) {
  MessageReader reader;
  const auto handshake = [] {
    MessageBuilder::Buffer b;
    const std::size_t length = MessageBuilder::HandshakeReply(kHandshakeAccepted, b);
    return std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
  }();
  std::uint8_t buffer[1024];
  for (;;) {
    const int got = net::ReceiveSome(socket, buffer, sizeof buffer);
    if (got <= 0) break;
    reader.Append(buffer, static_cast<std::size_t>(got));
    MessageHeader header;
    const std::uint8_t* body;
    std::size_t length;
    MessageReader::Result r;
    while ((r = reader.Next(header, body, length)) == MessageReader::Result::kMessage) {
      const std::vector<std::uint8_t>& out = header.type == kHandshakeInfo ? handshake : reply_;
      if (!net::SendAll(socket, out.data(), out.size())) return;
    }
    if (r != MessageReader::Result::kNeedMore) break;
  }
}

void BaselineServer::Stop() {
  if (!running_.exchange(false)) return;
  net::ShutdownSocket(listener_);
  if (acceptThread_.joinable()) acceptThread_.join();
  net::CloseSocket(listener_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (net::SocketHandle s : sockets_) net::ShutdownSocket(s);
  }
  for (std::thread& t : threads_) t.join();
  for (net::SocketHandle s : sockets_) net::CloseSocket(s);
  threads_.clear();
  sockets_.clear();
}

}  // namespace circuitcast

#include "BaselineServer.h"

#include <algorithm>

#include "MessageBuilder.h"
#include "MessageReader.h"
#include "TimingData.h"

namespace circuitcast {

BaselineServer::BaselineServer(std::size_t replyBytes) {
  const std::size_t n = replyBytes > 24 ? std::min<std::size_t>((replyBytes - 24) / 48, 255) : 0;
  reply_.assign(24 + 48 * n, 0);
  reply_[0] = static_cast<std::uint8_t>(reply_.size());
  reply_[1] = static_cast<std::uint8_t>(reply_.size() >> 8);
  reply_[2] = kUpdateData;
  reply_[4] = 1;  // valid
  reply_[12] = static_cast<std::uint8_t>(n);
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
    MessageBuilder::HandshakeReply(kHandshakeAccepted, b);
    return std::vector<std::uint8_t>(b.begin(), b.begin() + 8);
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
      std::size_t done = 0;
      while (done < out.size()) {
        const int sent = net::SendSome(socket, out.data() + done, out.size() - done);
        if (sent <= 0) return;
        done += static_cast<std::size_t>(sent);
      }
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

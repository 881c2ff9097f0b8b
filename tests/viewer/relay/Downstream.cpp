/*
 * Implements a loopback TCP client whose socket is non-blocking after connect, so no call here
 * ever blocks the test thread. Incoming bytes reach the MessageReader only through Poll, which
 * also sets closed_ on end of stream or a hard error. Take pulls one whole message from what is
 * already buffered, and the waiting calls (Send, Next, NothingWithin, WaitClosed) repeat their
 * step inside PumpUntil so the relay's events run meanwhile. Once closed_ is set it stays set,
 * ending every later wait early.
 */
#include "Downstream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "MessageBuilder.h"
#include "ViewerTestSupport.h"

namespace circuitcast::testing {

Downstream::Downstream(std::uint16_t port, int receiveBuffer) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // With no socket fd_ stays -1, so Connected is false.
  if (fd_ < 0) return;
  // Set before connect so the smaller buffer is in effect for the connection from its start.
  if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // The kernel completes a loopback connect from the listener's backlog, before
  // the relay has accepted, so a blocking connect cannot wait on this thread.
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Turns off Nagle so small requests leave at once; only then does the socket become
  // non-blocking.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Downstream::~Downstream() { Close(); }

std::uint16_t Downstream::LocalPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void Downstream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Downstream::Send(const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  // Each pump round writes as much as the socket takes; EAGAIN or a zero write keeps pumping so
  // the relay can drain, any other error stops the wait with sent short of the size. MSG_NOSIGNAL
  // turns a write to a closed peer into an error instead of SIGPIPE.
  const bool done = PumpUntil([&] {
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;  // an error ends the wait
      sent += static_cast<std::size_t>(n);
    }
    return true;
  });
  return done && sent == bytes.size();
}

bool Downstream::Request(MessageType type) { return Send(RequestBytes(type)); }

int Downstream::Handshake() {
  const auto request = MessageBuilder::HandshakeRequest();
  if (!Send({request.begin(), request.end()})) return -1;
  const auto reply = Next();
  // The reply must be a handshake message with exactly 4 body bytes.
  if (!reply || reply->header.type != kHandshakeInfo || reply->body.size() != 4) return -1;
  return reply->body[2];
}

void Downstream::Poll() {
  std::uint8_t buffer[65536];
  for (;;) {
    // Reads until the socket has nothing more, 64 KiB at a time.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      reader_.Append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // EINTR and would-block only end this poll; end of stream or any other error marks the
    // connection closed.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
    return;
  }
}

std::optional<Reply> Downstream::Take() {
  Poll();
  MessageHeader header;
  const std::uint8_t* body;
  std::size_t length;
  // At most one message per call; a partly received message stays buffered for a later call.
  if (reader_.Next(header, body, length) != MessageReader::Result::kMessage) return std::nullopt;
  return Reply{header, std::vector<std::uint8_t>(body, body + length)};
}

std::optional<Reply> Downstream::Next(std::chrono::milliseconds timeout) {
  std::optional<Reply> reply;
  PumpUntil(
      [&] {
        reply = Take();
        // A close also ends the wait, so Next returns empty soon after the relay hangs up instead
        // of waiting the full timeout.
        return reply.has_value() || closed_;
      },
      timeout);
  return reply;
}

bool Downstream::NothingWithin(std::chrono::milliseconds quiet) {
  PumpUntil(
      [&] {
        Poll();
        // Any buffered byte counts as an arrival, even part of a message.
        return reader_.Buffered() > 0 || closed_;
      },
      quiet);
  return reader_.Buffered() == 0 && !closed_;
}

bool Downstream::WaitClosed(std::chrono::milliseconds timeout) {
  return PumpUntil(
      [&] {
        Poll();
        // Dropping the bytes keeps the buffer from growing while only the close is awaited.
        reader_.Clear();
        return closed_;
      },
      timeout);
}

std::vector<std::uint8_t> RequestBytes(std::uint8_t type, std::uint16_t length) {
  // Only the header: byte 3, the change mask, stays zero; a length above 4 claims body bytes that
  // are never sent.
  std::vector<std::uint8_t> bytes(4, 0);
  bytes[0] = static_cast<std::uint8_t>(length);
  bytes[1] = static_cast<std::uint8_t>(length >> 8);
  bytes[2] = type;
  return bytes;
}

}  // namespace circuitcast::testing

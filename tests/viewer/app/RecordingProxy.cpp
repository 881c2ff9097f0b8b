/*
 * A loopback TCP proxy that sits between one viewer and a server port, forwards bytes both ways
 * and records the type of every complete message in each direction. The constructor binds a port
 * the system picks and starts a thread in Run. The destructor sets stop_ under the mutex, joins
 * that thread and only then closes the sockets Run used. Run serves one viewer at a time, dials
 * the server for it, and once either side closes it drops both and waits for the next viewer.
 * Requests and Replies copy the recorded types under the same mutex Run holds while appending.
 */
#include "RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace circuitcast::testing {

namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Loops until every byte is sent and retries on EINTR; MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

RecordingProxy::RecordingProxy(std::uint16_t serverPort) : serverPort_(serverPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port, which getsockname then reads back into port_.
  sockaddr_in address = Loopback(0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 2) != 0)
    throw std::runtime_error("proxy listen");
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

RecordingProxy::~RecordingProxy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  thread_.join();
  CloseBoth();
  ::close(listenFd_);
}

std::vector<std::uint8_t> RecordingProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::uint8_t> RecordingProxy::Replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

void RecordingProxy::CloseBoth() {
  if (viewerFd_ >= 0) ::close(viewerFd_);
  if (serverFd_ >= 0) ::close(serverFd_);
  viewerFd_ = serverFd_ = -1;
}

// Each direction appends to its own reader, so a message split across several recv calls is
// counted once, when it is complete; the loop returns as soon as the reader needs more bytes.
void RecordingProxy::Record(MessageReader& reader, const std::uint8_t* data, std::size_t size,
                            std::vector<std::uint8_t>& types) {
  reader.Append(data, size);
  MessageHeader header{};
  const std::uint8_t* body = nullptr;
  std::size_t bodyLength = 0;
  for (;;) {
    const auto result = reader.Next(header, body, bodyLength);
    if (result == MessageReader::Result::kNeedMore) return;
    if (result == MessageReader::Result::kMessage) types.push_back(header.type);
  }
}

void RecordingProxy::Run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    if (viewerFd_ < 0) {
      pollfd listen = {listenFd_, POLLIN, 0};
      // The 10 ms poll timeout means stop_ is checked regularly while no viewer connects.
      if (::poll(&listen, 1, 10) <= 0) continue;
      viewerFd_ = ::accept(listenFd_, nullptr, nullptr);
      if (viewerFd_ < 0) continue;
      serverFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in server = Loopback(serverPort_);
      if (serverFd_ < 0 || ::connect(serverFd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        CloseBoth();
        continue;
      }
      // TCP_NODELAY on both sockets sends small messages on without waiting to batch them.
      const int one = 1;
      ::setsockopt(viewerFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(serverFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      continue;
    }
    pollfd fds[2] = {{viewerFd_, POLLIN, 0}, {serverFd_, POLLIN, 0}};
    if (::poll(fds, 2, 10) <= 0) continue;
    std::uint8_t buffer[16384];
    for (int side = 0; side < 2; ++side) {
      // A hang-up or error also leads to recv, whose zero or negative result closes both sockets.
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = side == 0 ? viewerFd_ : serverFd_;
      const int to = side == 0 ? serverFd_ : viewerFd_;
      const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAll(to, buffer, static_cast<std::size_t>(n))) {
        // Either side going closes the other, as a server going away would.
        CloseBoth();
        break;
      }
      // Types are recorded only after their bytes have been forwarded to the other side.
      std::lock_guard<std::mutex> lock(mutex_);
      if (side == 0)
        Record(fromViewer_, buffer, static_cast<std::size_t>(n), requests_);
      else
        Record(fromServer_, buffer, static_cast<std::size_t>(n), replies_);
    }
  }
}

}  // namespace circuitcast::testing

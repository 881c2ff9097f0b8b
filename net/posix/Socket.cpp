// POSIX sockets behind the seam. There is no socket library to start, so the
// startup and cleanup calls do nothing; ShutdownSocket wakes blocked calls.
#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace circuitcast::net {

namespace {

// Handles on this platform are file descriptors, so narrowing the seam's wider handle type to int
// loses nothing.
int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// The seam's addresses and ports are in host order, but sockaddr_in needs network order; for
// example, port 8080 (0x1F90) is stored as bytes 1F 90.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

}  // namespace

int StartupSockets() { return 0; }
void CleanupSockets() {}

bool ParseAddress(const char* text, std::uint32_t& address) {
  in_addr a{};
  // inet_pton returns 1 only for well-formed dotted text, and null text is refused before the
  // call; on failure `address` keeps its old value.
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  address = ntohl(a.s_addr);
  return true;
}

bool ResolveHost(const char* name, std::uint32_t& address) {
  // Dotted text is answered without a lookup, so only real host names reach the resolver.
  if (ParseAddress(name, address)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (!name || getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  // Only the first entry of the result list is used; because the hints ask for AF_INET, its
  // ai_addr is a sockaddr_in.
  address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

SocketHandle CreateTcpSocket() {
  // SOCK_CLOEXEC closes the descriptor across exec, so programs the process launches do not
  // inherit it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kInvalidSocket : fd;
}

bool BindSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  // A port left in TIME_WAIT by the previous run would otherwise count as busy;
  // on this platform the option does not let two listeners share a port.
  const int on = 1;
  // The option's result is ignored; the bind result alone decides success.
  setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = MakeAddress(address, port);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool ListenSocket(SocketHandle socket) { return ::listen(Fd(socket), SOMAXCONN) == 0; }

int LocalPort(SocketHandle socket) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // A failed query gives 0. A bound socket never reports 0 as its port, so 0 can only mean
  // failure.
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return ntohs(a.sin_port);
}

SocketHandle AcceptSocket(SocketHandle listener, std::uint32_t& peerAddress) {
  for (;;) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&a), &size, SOCK_CLOEXEC);
    if (fd >= 0) {
      peerAddress = ntohl(a.sin_addr.s_addr);
      return fd;
    }
    // Only EINTR retries the accept; any other error, including the one after ShutdownSocket,
    // returns kInvalidSocket.
    if (errno != EINTR) return kInvalidSocket;
  }
}

int AcceptWithin(SocketHandle listener, int timeoutMs, SocketHandle& accepted, std::uint32_t& peerAddress) {
  accepted = kInvalidSocket;
  // A connection reset while it waited leaves the listener readable with
  // nothing to take: a blocking accept would then wait for the next one.
  const int flags = fcntl(Fd(listener), F_GETFL, 0);
  if (flags < 0) return -1;
  // The listener is made non-blocking once and stays that way; checking the flag first skips the
  // second fcntl on later calls.
  if (!(flags & O_NONBLOCK) && fcntl(Fd(listener), F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  const int ready = WaitReadable(listener, timeoutMs);
  // A timeout (0) or a poll error (-1) is passed straight to the caller.
  if (ready <= 0) return ready;
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // The new socket blocks, as every other caller of the seam expects.
  const int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&a), &size, SOCK_CLOEXEC);
  if (fd >= 0) {
    peerAddress = ntohl(a.sin_addr.s_addr);
    accepted = fd;
    return 1;
  }
  // These errors mean the waiting connection vanished or the call was interrupted, so the result
  // is 0 and the caller can wait again.
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) ? 0 : -1;
}

bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, int timeoutMs) {
  const int fd = Fd(socket);
  const int flags = fcntl(fd, F_GETFL, 0);
  // The socket is made non-blocking for the connect so that `timeoutMs` can bound the handshake.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const sockaddr_in a = MakeAddress(address, port);
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  // EINPROGRESS means the handshake is still under way; any other error leaves `connected` false.
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      // Becoming writable only means the handshake finished; SO_ERROR tells whether it succeeded
      // (for example, a refusal sets ECONNREFUSED).
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  // The original flags are restored whatever the outcome, so the socket blocks again, as other
  // callers expect.
  fcntl(fd, F_SETFL, flags);
  return connected;
}

int ReceiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::recv(Fd(socket), data, size, 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno != EINTR) return -1;
  }
}

int SendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  // The size is clamped so the count fits the int result; SendAll sends the rest with later calls.
  if (size > INT_MAX) size = INT_MAX;
  for (;;) {
    // MSG_NOSIGNAL makes a send to a gone peer fail with an error instead of raising SIGPIPE.
    const ssize_t sent = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno != EINTR) return -1;
  }
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
  pollfd p{Fd(socket), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, timeoutMs);
    // Any returned event counts, so a hangup or error also shows as readable, and the next receive
    // reports it.
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

int WaitAnyReadable(const std::vector<SocketHandle>& sockets, int timeoutMs, std::vector<bool>& readable) {
  std::vector<pollfd> fds(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) fds[i] = pollfd{Fd(sockets[i]), POLLIN, 0};
  // All flags are cleared first, so on a timeout or error they stay false.
  readable.assign(sockets.size(), false);
  int ready;
  do {
    ready = ::poll(fds.data(), fds.size(), timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ready;
  // A nonzero revents includes POLLHUP, POLLERR and POLLNVAL as well as POLLIN.
  for (std::size_t i = 0; i < fds.size(); ++i) readable[i] = fds[i].revents != 0;
  return ready;
}

void ShutdownSocket(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) ::close(Fd(socket));
}

void ResetSocket(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  // Turning linger on with a zero time makes close discard unsent data and send a reset.
  const linger abort{1, 0};
  setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(Fd(socket));
}

void SetNoDelay(SocketHandle socket) {
  const int on = 1;
  // TCP_NODELAY turns off Nagle's algorithm.
  setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace circuitcast::net

// Windows Sockets behind the seam.
//
// A blocked accept or receive on Windows is not reliably woken by shutdown()
// from another thread (a listening socket ignores it altogether), and closing a
// handle that another thread still uses risks hitting a handle the system has
// handed out again. So every socket here is non-blocking, and the calls that
// must wait do so in select() slices of kWaitSliceMs, checking between slices
// whether ShutdownSocket has marked the socket. A marked socket fails every
// later wait at once; CloseSocket forgets the mark with the handle.
// Sockets only: the tick counter and the rest of the platform live elsewhere.
#ifndef FD_SETSIZE
#define FD_SETSIZE 1024  // WaitAnyReadable's select() takes this many sockets
#endif
#include "Socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace circuitcast::net {

namespace {

// Short enough that a stop is seen well inside its 2 s bound on a loaded machine.
constexpr int kWaitSliceMs = 50;

SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Sockets marked by ShutdownSocket and not yet closed.
std::mutex g_shutMutex;
std::vector<SocketHandle> g_shutSockets;

bool IsShut(SocketHandle socket) {
  std::lock_guard<std::mutex> lock(g_shutMutex);
  return std::find(g_shutSockets.begin(), g_shutSockets.end(), socket) != g_shutSockets.end();
}

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Not inherited by processes the host starts, and never blocking (see above).
void Prepare(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
}

bool WouldBlock() {
  const int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR;
}

// Waits one slice for `socket` to become readable (or writable): 1 ready,
// 0 not yet, -1 error.
int WaitSlice(SocketHandle socket, bool forWrite, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Sock(socket), &set);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &wait);
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

// Waits until `socket` is ready, or fails once it is marked shut.
bool WaitUntilReady(SocketHandle socket, bool forWrite) {
  for (;;) {
    if (IsShut(socket)) return false;
    const int ready = WaitSlice(socket, forWrite, kWaitSliceMs);
    if (ready < 0) return false;
    if (ready > 0) return true;
  }
}

}  // namespace

int StartupSockets() {
  // Version 1.1 is all the server uses.
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data);
}

void CleanupSockets() { WSACleanup(); }

bool ParseAddress(const char* text, std::uint32_t& address) {
  // Exactly four decimal numbers of at most 255 without leading zeros, as the
  // POSIX seam accepts: the system's own parser takes shorthand forms too.
  if (!text) return false;
  std::uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
    unsigned number = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      number = number * 10 + static_cast<unsigned>(*p++ - '0');
      if (++digits > 3 || number > 255) return false;
    }
    value = (value << 8) | number;
  }
  if (*p != '\0') return false;
  address = value;
  return true;
}

bool ResolveHost(const char* name, std::uint32_t& address) {
  if (ParseAddress(name, address)) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (!name || getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
  address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

SocketHandle CreateTcpSocket() {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  Prepare(s);
  return static_cast<SocketHandle>(s);
}

bool BindSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
  // Here SO_REUSEADDR would let a second listener take a port in use, so the
  // port search would never see it busy; ask for the port to ourselves instead.
  const BOOL on = TRUE;
  setsockopt(Sock(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  const sockaddr_in a = MakeAddress(address, port);
  return ::bind(Sock(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool ListenSocket(SocketHandle socket) { return ::listen(Sock(socket), SOMAXCONN) == 0; }

int LocalPort(SocketHandle socket) {
  sockaddr_in a{};
  int size = sizeof a;
  if (getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  return ntohs(a.sin_port);
}

SocketHandle AcceptSocket(SocketHandle listener, std::uint32_t& peerAddress) {
  for (;;) {
    if (IsShut(listener)) return kInvalidSocket;
    sockaddr_in a{};
    int size = sizeof a;
    const SOCKET s = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(&a), &size);
    if (s != INVALID_SOCKET) {
      Prepare(s);
      peerAddress = ntohl(a.sin_addr.s_addr);
      return static_cast<SocketHandle>(s);
    }
    if (!WouldBlock()) return kInvalidSocket;
    if (!WaitUntilReady(listener, false)) return kInvalidSocket;
  }
}

int AcceptWithin(SocketHandle listener, int timeoutMs, SocketHandle& accepted, std::uint32_t& peerAddress) {
  accepted = kInvalidSocket;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (IsShut(listener)) return -1;
    sockaddr_in a{};
    int size = sizeof a;
    const SOCKET s = ::accept(Sock(listener), reinterpret_cast<sockaddr*>(&a), &size);
    if (s != INVALID_SOCKET) {
      Prepare(s);
      peerAddress = ntohl(a.sin_addr.s_addr);
      accepted = static_cast<SocketHandle>(s);
      return 1;
    }
    // A connection the peer reset before it was taken is not the listener's failure.
    if (!WouldBlock() && WSAGetLastError() != WSAECONNRESET) return -1;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return 0;
    const int slice = static_cast<int>(std::min<ULONGLONG>(deadline - now, kWaitSliceMs));
    if (WaitSlice(listener, false, slice) < 0) return -1;
  }
}

bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, int timeoutMs) {
  const sockaddr_in a = MakeAddress(address, port);
  if (::connect(Sock(socket), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
  if (!WouldBlock()) return false;
  // A refused connection shows in the exception set, not as writable.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Sock(socket), &writable);
  FD_SET(Sock(socket), &failed);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, nullptr, &writable, &failed, timeoutMs < 0 ? nullptr : &wait);
  if (ready <= 0 || !FD_ISSET(Sock(socket), &writable)) return false;
  int error = 0;
  int size = sizeof error;
  return getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
         error == 0;
}

int ReceiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size) {
  const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  for (;;) {
    if (IsShut(socket)) return -1;
    const int got = ::recv(Sock(socket), reinterpret_cast<char*>(data), length, 0);
    if (got >= 0) return got;
    if (!WouldBlock()) return -1;
    if (!WaitUntilReady(socket, false)) return -1;
  }
}

int SendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
  const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  for (;;) {
    if (IsShut(socket)) return -1;
    const int sent = ::send(Sock(socket), reinterpret_cast<const char*>(data), length, 0);
    if (sent >= 0) return sent;
    if (!WouldBlock()) return -1;
    if (!WaitUntilReady(socket, true)) return -1;
  }
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Sock(socket), &set);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, &set, nullptr, nullptr, timeoutMs < 0 ? nullptr : &wait);
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

int WaitAnyReadable(const std::vector<SocketHandle>& sockets, int timeoutMs, std::vector<bool>& readable) {
  readable.assign(sockets.size(), false);
  // The set holds a fixed number of sockets; more cannot be waited for at once.
  if (sockets.size() > FD_SETSIZE) return -1;
  fd_set set;
  FD_ZERO(&set);
  for (SocketHandle socket : sockets) FD_SET(Sock(socket), &set);
  if (sockets.empty()) {
    // select() refuses empty sets here; an empty wait is only the timeout.
    Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, &set, nullptr, nullptr, timeoutMs < 0 ? nullptr : &wait);
  if (ready == SOCKET_ERROR) return -1;
  for (std::size_t i = 0; i < sockets.size(); ++i) readable[i] = FD_ISSET(Sock(sockets[i]), &set) != 0;
  return ready;
}

void ShutdownSocket(SocketHandle socket) {
  {
    std::lock_guard<std::mutex> lock(g_shutMutex);
    if (std::find(g_shutSockets.begin(), g_shutSockets.end(), socket) == g_shutSockets.end())
      g_shutSockets.push_back(socket);
  }
  // Tells a connected peer at once; fails harmlessly on a listener.
  ::shutdown(Sock(socket), SD_BOTH);
}

void CloseSocket(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  // Mark and handle go together, so a handle the system reuses is never born shut.
  std::lock_guard<std::mutex> lock(g_shutMutex);
  g_shutSockets.erase(std::remove(g_shutSockets.begin(), g_shutSockets.end(), socket), g_shutSockets.end());
  ::closesocket(Sock(socket));
}

void ResetSocket(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  const linger abort{1, 0};
  setsockopt(Sock(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  CloseSocket(socket);
}

void SetNoDelay(SocketHandle socket) {
  const BOOL on = TRUE;
  setsockopt(Sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace circuitcast::net

#pragma once
// Platform seam for TCP sockets: a flat set of blocking calls used by the
// plug-in's results server and by the console tools. One implementation file
// per platform (posix/Socket.cpp, win32/Socket.cpp), chosen by CMake.
//
// Every call reports failure through its result (no exceptions); addresses
// are IPv4 in host byte order. Any thread may call any function; a socket is
// used by one thread at a time except for ShutdownSocket, which another thread
// may call to wake a blocked accept, receive or send.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace circuitcast::net {

using SocketHandle = std::intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

/// Starts the platform's socket library; returns 0 or the library's error code.
int StartupSockets();
/// Shuts the platform's socket library down (nothing where there is none).
void CleanupSockets();

/// Parses dotted IPv4 text ("0.0.0.0", "127.0.0.1"); false when it is not one.
bool ParseAddress(const char* text, std::uint32_t& address);

/// Resolves a host name or dotted text to its first IPv4 address.
bool ResolveHost(const char* name, std::uint32_t& address);

/// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle CreateTcpSocket();
/// Binds for listening; `port` 0 lets the system choose (see LocalPort).
bool BindSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port);
/// Starts listening with the system's largest backlog.
bool ListenSocket(SocketHandle socket);
/// The port a bound socket is bound to, or 0.
int LocalPort(SocketHandle socket);
/// Waits for a connection; kInvalidSocket on failure (also after ShutdownSocket).
SocketHandle AcceptSocket(SocketHandle listener, std::uint32_t& peerAddress);

/// Waits at most `timeoutMs` for a connection: 1 with it in `accepted`, 0 when
/// none came (the caller may look at its own state and call again), -1 on
/// failure (also after ShutdownSocket). Never blocks longer than asked, even
/// when a waiting connection goes away before it is taken.
int AcceptWithin(SocketHandle listener, int timeoutMs, SocketHandle& accepted, std::uint32_t& peerAddress);

/// Connects within `timeoutMs`; false on refusal, timeout or error.
bool ConnectSocket(SocketHandle socket, std::uint32_t address, std::uint16_t port, int timeoutMs);

/// Receives up to `size` bytes: the count, 0 when the peer closed, -1 on error.
int ReceiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size);
/// Sends some of `size` bytes: the count sent, 0 or -1 on failure. Never raises
/// a signal when the peer has gone.
int SendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size);

/// Waits until `socket` has bytes (or a close) to read: 1 readable, 0 timeout,
/// -1 error. A negative timeout waits for ever.
int WaitReadable(SocketHandle socket, int timeoutMs);
/// Waits for any of `sockets` to become readable; sets readable[i] for each
/// one that is. Returns the number readable, 0 on timeout, -1 on error.
int WaitAnyReadable(const std::vector<SocketHandle>& sockets, int timeoutMs, std::vector<bool>& readable);

/// Stops both directions: a blocked accept, receive or send on the socket in
/// another thread returns at once. The handle stays open until CloseSocket.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);
/// Closes with a reset instead of the orderly end: the peer sees the
/// connection torn down (used by the tools that play a misbehaving viewer).
void ResetSocket(SocketHandle socket);

/// Turns off the small-packet delay, so short replies go out at once.
void SetNoDelay(SocketHandle socket);

}  // namespace circuitcast::net

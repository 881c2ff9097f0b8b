#pragma once
// Writing a whole message on a blocking socket: the one send loop of the
// plug-in's connections, the tools and the tests. Any thread, one socket at a
// time.
#include <cstddef>
#include <cstdint>

#include "Socket.h"

namespace circuitcast::net {

/// Sends all `size` bytes, as many SendSome calls as it takes; false as soon
/// as one sends nothing (the peer has gone or the socket failed), with an
/// unknown part of the bytes sent. `peerClosed`, when given, tells whether the
/// peer had closed the connection (a send of nothing) rather than the socket
/// failing.
bool SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t size, bool* peerClosed = nullptr);

}  // namespace circuitcast::net

#pragma once
// Writing a whole message on a blocking socket: the one send loop of the
// tools and the tests. Any thread, one socket at a time.
#include <cstddef>
#include <cstdint>

#include "net/Socket.h"

namespace circuitcast::net {

/// Sends all `size` bytes, as many SendSome calls as it takes; false as soon
/// as one sends nothing (the peer has gone or the socket failed), with an
/// unknown part of the bytes sent.
bool SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t size);

}  // namespace circuitcast::net

#pragma once
// Platform seam for the relay's listening socket. The toolkit listens with a
// backlog of 5 pending connections; connects beyond that are dropped by the
// system until the relay accepts, and each such viewer retries only a second
// or more later. One implementation file per platform, chosen by CMake.
#include <cstdint>

namespace circuitcast {

/// Raises the backlog of the listening socket `handle` (the toolkit's socket
/// handle) to the system's largest; false when the system refused.
bool WidenListenBacklog(std::intptr_t handle);

}  // namespace circuitcast

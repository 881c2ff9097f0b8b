// Listening again on a listening socket only changes its backlog.
#include "../ListenBacklog.h"

#include <sys/socket.h>

namespace circuitcast {

bool WidenListenBacklog(std::intptr_t handle) { return ::listen(static_cast<int>(handle), SOMAXCONN) == 0; }

}  // namespace circuitcast

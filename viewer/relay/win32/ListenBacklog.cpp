// Windows keeps the backlog of the first listen; the call is harmless there.
#include "../ListenBacklog.h"

#include <winsock2.h>

namespace circuitcast {

bool WidenListenBacklog(std::intptr_t handle) {
  return ::listen(static_cast<SOCKET>(handle), SOMAXCONN) == 0;
}

}  // namespace circuitcast

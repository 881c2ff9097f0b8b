#include "FileLimit.h"

namespace circuitcast {

// Windows sockets are not bounded by a per-process file limit.
long FileLimit::Raise() { return -1; }

}  // namespace circuitcast

// Millisecond tick from the multimedia timer, as the simulator's own code uses.
#include <windows.h>
#include <mmsystem.h>

#include "../TickCounter.h"

namespace circuitcast {

TickCount SystemTickNow() { return static_cast<TickCount>(timeGetTime()); }

}  // namespace circuitcast

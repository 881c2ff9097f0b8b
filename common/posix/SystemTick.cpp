// Millisecond tick from the monotonic clock; wraps like the Windows counter does.
#include <ctime>

#include "../TickCounter.h"

namespace circuitcast {

TickCount SystemTickNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<TickCount>(ms);
}

}  // namespace circuitcast

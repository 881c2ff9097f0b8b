#include "ChangeMarks.h"

namespace circuitcast {

ChangeMarks::ChangeMarks() {
  const TickCount now = TickCounter::Now();
  for (auto& mark : marks_) mark.store(now, std::memory_order_relaxed);
}

void ChangeMarks::Mark(std::uint8_t mask) {
  // Stamped one tick ahead: a connection that computed its mask earlier in
  // this same millisecond must still find the mark newer than that, or the
  // change would never be reported to it.
  const TickCount now = TickCounter::Now() + 1;
  for (int bit = 0; bit < kCount; ++bit)
    if (mask & (1u << bit)) marks_[bit].store(now, std::memory_order_relaxed);
}

}  // namespace circuitcast

#include "ChangeMarks.h"

namespace circuitcast {

ChangeMarks::ChangeMarks() {
  const TickCount now = TickCounter::Now();
  for (auto& mark : marks_) mark.store(now, std::memory_order_relaxed);
}

void ChangeMarks::Mark(std::uint8_t mask) {
  const TickCount now = TickCounter::Now();
  for (int bit = 0; bit < kCount; ++bit)
    if (mask & (1u << bit)) marks_[bit].store(now, std::memory_order_relaxed);
}

}  // namespace circuitcast

#include "DisplayClock.h"

#include "DisplayCounter.h"

namespace circuitcast {

bool DisplayClock::StartCounter() {
  frequency_ = DisplayCounter::Frequency();
  return frequency_ > 0;
}

void DisplayClock::FollowData(float newestTime) {
  seconds_ = static_cast<double>(newestTime) - kDelay;
  // A failed read keeps the old base: the next step then measures from it,
  // which is no worse than not moving at all.
  DisplayCounter::Read(base_);
}

void DisplayClock::Advance() {
  std::int64_t reading = 0;
  if (frequency_ <= 0 || !DisplayCounter::Read(reading)) return;
  // The difference as a signed count: a counter read on another core may lag
  // a little, and a step back must not become a jump of centuries.
  seconds_ += static_cast<double>(reading - base_) / static_cast<double>(frequency_);
  base_ = reading;
}

}  // namespace circuitcast

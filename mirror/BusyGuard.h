#pragma once
// Holds a snapshot's busy flag for as long as the guard lives, so that no
// early return leaves it taken. Used on the one thread that owns the history
// (the desktop viewer's user-interface thread, the headless relay's I/O
// thread); the flag itself lets a holder take it again without waiting.
#include "TimingData.h"

namespace circuitcast {

class BusyGuard {
 public:
  explicit BusyGuard(TimingData& data) : data_(data) { data_.Lock(); }
  ~BusyGuard() { data_.Unlock(); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  TimingData& data_;
};

}  // namespace circuitcast

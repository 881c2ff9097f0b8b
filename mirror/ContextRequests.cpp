/*
 * Start arms a repeat two seconds out; each Due that fires doubles the wait, up to kMaxRepeat.
 */
#include "ContextRequests.h"

#include <algorithm>

namespace circuitcast {

void ContextRequests::Start(Clock::time_point now) {
  started_ = true;
  answered_ = false;
  wait_ = kFirstRepeat;
  next_ = now + wait_;
}

bool ContextRequests::Due(Clock::time_point now) {
  if (!started_ || answered_ || now < next_) return false;
  // After the first 2 s, the waits run 4, 8, 16, 32, then 60.
  wait_ = std::min(wait_ * 2, kMaxRepeat);
  next_ = now + wait_;
  return true;
}

}  // namespace circuitcast

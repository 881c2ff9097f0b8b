#pragma once
// One per server: when each kind of change (one per change-mask bit) was last
// marked, in ticks. Written by Mark on any thread, read by every connection.
#include <atomic>
#include <cstdint>

#include "TickCounter.h"

namespace circuitcast {

class ChangeMarks {
 public:
  static constexpr int kCount = 8;

  /// All marks start at the current tick count.
  ChangeMarks();

  /// Stamps the next tick into every mark whose bit is set.
  void Mark(std::uint8_t mask);

  TickCount Get(int bit) const { return marks_[bit].load(std::memory_order_relaxed); }

 private:
  // Each mark is one aligned 32-bit value; a mark read late only moves its bit
  // to a later reply, so relaxed order is enough.
  std::atomic<TickCount> marks_[kCount];
};

}  // namespace circuitcast

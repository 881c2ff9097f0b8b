#pragma once
// The system's millisecond tick counter: change marks and request pacing read it.
//
// A TickCount is an unsigned 32-bit count of milliseconds that wraps about every
// 49.7 days. Never order two counts with < or >: use TickElapsed or TickIsAfter,
// which stay right across the wrap. The counter is not a clock of day and not
// meant for measuring anything finer than a millisecond.
#include <cstdint>

namespace circuitcast {

using TickCount = std::uint32_t;

/// Source of tick counts; tests install a fake one to drive pacing without sleeping.
using TickSource = TickCount (*)();

class TickCounter {
 public:
  /// Current tick count. Any thread may call it.
  static TickCount Now();

  /// Replaces the source for this process (nullptr restores the system counter).
  /// Meant for tests; call it while no other thread reads the counter.
  static void SetSource(TickSource source);
};

/// Milliseconds from `earlier` to `later`, modulo 2^32.
inline std::uint32_t TickElapsed(TickCount later, TickCount earlier) {
  return static_cast<std::uint32_t>(later - earlier);
}

/// True when `a` lies after `b` within half the counter's range.
inline bool TickIsAfter(TickCount a, TickCount b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a - b)) > 0;
}

}  // namespace circuitcast

#pragma once
// The high-resolution counter that advances the viewer's display clock: a
// monotonic clock with sub-millisecond resolution, read as a signed 64-bit count
// of ticks. It measures elapsed real time between animation steps; it is not a
// clock of day and says nothing about session time (that is the DisplayClock).
// User-interface thread only.
#include <cstdint>

namespace circuitcast {

class DisplayCounter {
 public:
  /// A counter reading; false when the counter could not be read.
  using Source = bool (*)(std::int64_t& reading);

  /// Ticks per second of the counter; 0 when this system has no monotonic clock
  /// of sub-millisecond resolution (the display clock then only moves when data
  /// arrives).
  static std::int64_t Frequency();

  /// Current reading in ticks; false when it cannot be read.
  static bool Read(std::int64_t& reading);

  /// Replaces the counter (nullptr restores the system's), with its ticks per
  /// second. Meant for tests, which step the clock by hand.
  static void SetSource(Source source, std::int64_t frequency);
};

}  // namespace circuitcast

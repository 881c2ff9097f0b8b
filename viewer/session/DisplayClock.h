#pragma once
// The viewer's display clock: the session time, in seconds, that the displays
// show. It is set a fixed delay behind the newest data at every arrival and runs
// with real time (the DisplayCounter) between arrivals, so the timing history
// always has two samples around it to blend. Without a usable counter it only
// moves when data arrives. User-interface thread only; owned by the main frame
// and read by the displays.
#include <cstdint>

namespace circuitcast {

class DisplayClock {
 public:
  /// Seconds of session time the displays stay behind the newest data.
  static constexpr double kDelay = 3.0;

  /// Asks the counter for its frequency once; false when there is no counter
  /// fine enough to animate with (the clock then only follows the data).
  bool StartCounter();

  /// Seconds of session time shown now.
  double Seconds() const { return seconds_; }
  void Set(double seconds) { seconds_ = seconds; }

  /// At an arrival: kDelay behind `newestTime` (the server's session time), and
  /// real time counted from now.
  void FollowData(float newestTime);
  /// At an animation step: moves on by the real time since the last step or
  /// arrival. Nothing changes when the counter cannot be read.
  void Advance();

  /// Ticks per second of the counter; 0 without one.
  std::int64_t CounterFrequency() const { return frequency_; }
  /// Counter reading at the last step or arrival.
  std::int64_t CounterBase() const { return base_; }

 private:
  double seconds_ = 0.0;
  std::int64_t frequency_ = 0;
  std::int64_t base_ = 0;
};

}  // namespace circuitcast

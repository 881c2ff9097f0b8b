#pragma once
// The pace of a replay: a session clock over a recording's times [first,
// last] that plays, pauses, seeks and changes speed against a wall clock the
// caller passes in, and says which sample is due at a wall time and when the
// next one falls due. Both the relay's replay and the viewer's use this one
// rule, so a recording plays the same everywhere.
//
//   ReplayClock clock(first, last);           // paused at `first`, speed 1
//   clock.Seek(from, now); clock.Play(now);
//   clock.TimeAt(now)                         // session seconds now, held at `last`
//   clock.DueIndex(times, now)                // newest of `times` at or before it
//   clock.WhenReaches(times[i + 1], now)      // wall time to arm the next timer
//   clock.Finished(now)                       // the end is reached while playing
//
// Session times are seconds as the simulator sends them; the wall clock is
// steady_clock, never the system time. A pure value: no timer, no thread of
// its own; the caller's one thread uses it.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

namespace circuitcast {

class ReplayClock {
 public:
  using Wall = std::chrono::steady_clock::time_point;

  static constexpr double kMinSpeed = 0.25;
  static constexpr double kMaxSpeed = 8.0;
  /// A sample whose time is within this of the clock counts as due, so a float
  /// time read back from a file is not missed by a rounding.
  static constexpr double kTolerance = 1e-6;
  /// DueIndex when no sample is at or before the clock.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  /// True for a finite speed within [kMinSpeed, kMaxSpeed].
  static bool SpeedAllowed(double speed);

  /// Paused at `firstTime`, speed 1. `lastTime` below `firstTime` is taken as `firstTime`.
  ReplayClock(double firstTime, double lastTime);

  double First() const { return first_; }
  double Last() const { return last_; }
  double Speed() const { return speed_; }
  bool Playing() const { return playing_; }

  /// The session time at `now`: the position while paused; while playing it
  /// advances `Speed()` session seconds per wall second, held at Last().
  double TimeAt(Wall now) const;
  /// The clock stands at Last() (playing or not).
  bool Finished(Wall now) const;

  /// Starts (or goes on) from the position at `now`.
  void Play(Wall now);
  /// Stops at the position reached at `now`.
  void Pause(Wall now);
  /// Moves to session time `time`, playing on if it was; false, with nothing
  /// changed, for a time outside [First(), Last()] (or not finite).
  bool Seek(double time, Wall now);
  /// Changes the pace from `now` on, keeping the position; false, with nothing
  /// changed, for a speed SpeedAllowed refuses.
  bool SetSpeed(double speed, Wall now);

  /// The wall time at which the clock reaches session time `time`: `now` when
  /// it already has; none while paused (it never will) or beyond Last().
  std::optional<Wall> WhenReaches(double time, Wall now) const;

  /// Index of the newest of `times` (ascending session times) at or before
  /// TimeAt(now); kNone when every one is after it.
  std::size_t DueIndex(std::span<const double> times, Wall now) const;

 private:
  double first_;
  double last_;
  double speed_ = 1.0;
  bool playing_ = false;
  // The position is anchorTime_ at anchorWall_, advancing from there while playing.
  double anchorTime_;
  Wall anchorWall_{};
};

}  // namespace circuitcast

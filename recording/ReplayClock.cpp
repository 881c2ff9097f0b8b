/*
 * Keeps the position as one anchor pair, a session time reached at a wall time. While playing, the
 * position is worked out from that pair on demand. Every change of state first folds the time
 * played so far into a new anchor, so the change takes effect only from `now` on.
 */
#include "ReplayClock.h"

#include <algorithm>
#include <cmath>

namespace circuitcast {

bool ReplayClock::SpeedAllowed(double speed) {
  return std::isfinite(speed) && speed >= kMinSpeed && speed <= kMaxSpeed;
}

ReplayClock::ReplayClock(double firstTime, double lastTime)
    : first_(firstTime), last_(std::max(firstTime, lastTime)), anchorTime_(firstTime) {}

double ReplayClock::TimeAt(Wall now) const {
  if (!playing_) return anchorTime_;
  // A wall clock read before the anchor (a caller's stale `now`) does not run the session backwards.
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now - anchorWall_).count());
  // For example, an anchor of 10 s at speed 2 gives 16 s three wall seconds later. The result is
  // then capped at last_.
  return std::min(last_, anchorTime_ + elapsed * speed_);
}

// The tolerance lets a clock held at last_ by the cap in TimeAt count as finished even after float
// drift.
bool ReplayClock::Finished(Wall now) const { return TimeAt(now) >= last_ - kTolerance; }

void ReplayClock::Play(Wall now) {
  if (playing_) return;
  // Only the wall anchor moves, because anchorTime_ already holds the paused position. The early
  // return keeps a repeated Play from restarting the elapsed count.
  anchorWall_ = now;
  playing_ = true;
}

void ReplayClock::Pause(Wall now) {
  if (!playing_) return;
  // TimeAt has to be read before playing_ is cleared, since a paused clock reports only
  // anchorTime_.
  anchorTime_ = TimeAt(now);
  playing_ = false;
}

bool ReplayClock::Seek(double time, Wall now) {
  if (!std::isfinite(time) || time < first_ - kTolerance || time > last_ + kTolerance) return false;
  // Clamping puts a time within kTolerance outside the range exactly on the edge.
  anchorTime_ = std::clamp(time, first_, last_);
  anchorWall_ = now;
  return true;
}

bool ReplayClock::SetSpeed(double speed, Wall now) {
  if (!SpeedAllowed(speed)) return false;
  // The time played so far is counted at the old speed. At 20 s after 4 wall seconds at speed 2,
  // the clock stands at 28 s before the new speed applies.
  anchorTime_ = TimeAt(now);
  anchorWall_ = now;
  speed_ = speed;
  return true;
}

std::optional<ReplayClock::Wall> ReplayClock::WhenReaches(double time, Wall now) const {
  const double at = TimeAt(now);
  if (time <= at + kTolerance) return now;
  if (!playing_ || time > last_ + kTolerance) return std::nullopt;
  // Rounded up to the clock's tick, so that at the returned time the clock has reached `time`.
  const std::chrono::duration<double> wait((time - at) / speed_);
  return now + std::chrono::ceil<Wall::duration>(wait);
}

std::size_t ReplayClock::DueIndex(std::span<const double> times, Wall now) const {
  const double at = TimeAt(now) + kTolerance;
  // upper_bound returns the first time strictly after the clock, so the element before it is the
  // newest one due. This needs `times` in ascending order.
  const auto after = std::upper_bound(times.begin(), times.end(), at);
  if (after == times.begin()) return kNone;
  return static_cast<std::size_t>(after - times.begin()) - 1;
}

}  // namespace circuitcast

/*
 * Simulates a field of cars on a circular track of radius 600. Cars start in a line, 12 apart
 * behind the start, and each drives at its own constant speed, 0.1 slower than the car before it.
 * Step advances the clock and every car's distance, rebuilds lap count, position, heading, sector
 * flag and lap times from that distance, then ranks the cars by distance. The constructor fills
 * the session info and status once, and Outline draws a ring that matches the circle the cars
 * drive on.
 */
#include "SyntheticSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace circuitcast {

namespace {

constexpr float kRadius = 600.0f;
constexpr float kPi = 3.14159265f;
// One lap is about 3769.9.
constexpr float kLap = 2.0f * kPi * kRadius;

}  // namespace

SyntheticSession::SyntheticSession(int cars) {
  // Clamped so that slots and vehicleCount fit in a byte; for example, 300 cars become 255.
  cars = std::clamp(cars, 1, 255);
  std::snprintf(info_.trackName, sizeof info_.trackName, "Synthetic Ring");
  info_.sessionNumber = 7;
  info_.endTime = 7200.0f;
  info_.maxLaps = 50;
  info_.lapDistance = kLap;
  status_.valid = 1;
  status_.bestLapTime = -1.0f;
  status_.vehicleCount = static_cast<std::uint8_t>(cars);
  for (int i = 0; i < cars; ++i) {
    VehicleUpdateRecord u{};
    VehicleInfoRecord n{};
    u.slot = n.slot = static_cast<std::uint8_t>(i);
    std::snprintf(n.driverName, sizeof n.driverName, "Driver %02d", i + 1);
    updates_.push_back(u);
    infos_.push_back(n);
    // Car 0 drives at 45 and car 254 at 19.6, so every speed stays positive.
    speeds_.push_back(45.0f - 0.1f * static_cast<float>(i));
    // Negative distances put the cars behind the start, with a lap count of −1 until they cross
    // it.
    distances_.push_back(-12.0f * static_cast<float>(i));  // a grid, in a line
  }
  // Step(0) fills positions and places without moving the clock.
  Step(0.0f);
}

void SyntheticSession::Step(float seconds) {
  status_.currentTime += seconds;
  const std::size_t n = updates_.size();
  for (std::size_t i = 0; i < n; ++i) {
    VehicleUpdateRecord& u = updates_[i];
    const float before = distances_[i];
    distances_[i] += speeds_[i] * seconds;
    const int lapsBefore = static_cast<int>(std::floor(before / kLap));
    const int laps = static_cast<int>(std::floor(distances_[i] / kLap));
    // Crossing the line from the grid takes floor from −1 to 0, which laps > 0 excludes, so the
    // start sets no lap time.
    if (laps > lapsBefore && laps > 0) {
      // At a constant speed every lap takes the same time; for car 0, 3769.9 / 45 is about 83.8.
      u.lastLapTime = kLap / speeds_[i];
      if (u.bestLapTime <= 0.0f || u.lastLapTime < u.bestLapTime) u.bestLapTime = u.lastLapTime;
      if (status_.bestLapTime <= 0.0f || u.bestLapTime < status_.bestLapTime) {
        status_.bestLapTime = u.bestLapTime;
        status_.bestLapSlot = u.slot;
      }
    }
    // On the grid this is the lap length minus the distance behind; −12 gives about 3757.9.
    const float onLap = distances_[i] - static_cast<float>(laps) * kLap;
    u.laps = static_cast<std::int16_t>(std::max(laps, 0));
    u.lapDistance = onLap;
    const float angle = onLap / kRadius;
    u.posX = kRadius * std::cos(angle);
    u.posZ = kRadius * std::sin(angle);
    u.heading = angle + kPi / 2.0f;
    // Sector 0, 1 or 2 by thirds of the lap, passed on to the flags as 1, 2 or 0.
    const int sector = static_cast<int>(onLap / (kLap / 3.0f));  // 0, 1, 2
    u.flags = VehicleFlags::Make(static_cast<std::uint8_t>((sector + 1) % 3), VehicleFlags::kFinishNone, false, true);
    // Set once, the first time a car that has crossed the start reaches sector 1, to a third of a
    // lap at its speed. It is never updated after that.
    if (laps >= 0 && sector >= 1 && u.sector1 <= 0.0f) u.sector1 = (kLap / 3.0f) / speeds_[i];
  }
  // Places by distance driven; the gap is the distance behind the leader at
  // the leader's speed.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distances_[a] > distances_[b]; });
  for (std::size_t p = 0; p < n; ++p) {
    VehicleUpdateRecord& u = updates_[order[p]];
    u.place = static_cast<std::uint8_t>(p + 1);
    // For example, a car 12 behind a leader doing 45 is 0.267 behind.
    u.timeBehindLeader = (distances_[order[0]] - distances_[order[p]]) / speeds_[order[0]];
  }
}

// Two rings of 181 inner/outer point pairs each, with half-widths 6 and 12. Because of s % steps
// the last pair repeats the first, which closes the loop.
std::unique_ptr<TrackStrip> SyntheticSession::Outline() const {
  auto strip = std::make_unique<TrackStrip>();
  strip->SetName(info_.trackName);
  strip->SetSegmentCount(2);
  const int steps = 180;
  for (int kind = 0; kind < 2; ++kind) {
    StripSegment& segment = strip->segments[static_cast<std::size_t>(kind)];
    segment.kind = kind == 0 ? StripSegment::kRoad : StripSegment::kWide;
    segment.Resize((steps + 1) * 2);
    const float half = kind == 0 ? 6.0f : 12.0f;
    for (int s = 0; s <= steps; ++s) {
      const float angle = 2.0f * kPi * static_cast<float>(s % steps) / steps;
      segment.points[static_cast<std::size_t>(2 * s)] = {(kRadius - half) * std::cos(angle), (kRadius - half) * std::sin(angle)};
      segment.points[static_cast<std::size_t>(2 * s + 1)] = {(kRadius + half) * std::cos(angle), (kRadius + half) * std::sin(angle)};
    }
  }
  strip->ComputeBounds();
  strip->SetReady(true);
  return strip;
}

}  // namespace circuitcast

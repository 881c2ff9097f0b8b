#pragma once
// Sample sequences for the analytics tests: cars driving planned laps, reported
// at any session time the way the plug-in's capture fills the update records
// (the sector the car is in, the sector times that go with it, the pit flag),
// and a feed that turns a set of them into samples with places and gaps.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "RaceAnalytics.h"
#include "TimingData.h"

namespace circuitcast::test {

inline constexpr float kLapLength = 3000.0f;

struct PlannedLap {
  float s1, s2, s3;
  bool pitIn = false;   // in the pit lane for the last tenth of the lap, across the line
  bool pitOut = false;  // in the pit lane for the first tenth of the lap (and its stop)
  float Total() const { return s1 + s2 + s3; }
};

class DrivenCar {
 public:
  DrivenCar(std::string name, std::vector<PlannedLap> laps, float start = 0.0f)
      : name_(std::move(name)), laps_(std::move(laps)) {
    float t = start;
    for (const PlannedLap& lap : laps_) {
      starts_.push_back(t);
      t += lap.Total();
    }
    starts_.push_back(t);
  }

  const std::string& Name() const { return name_; }
  /// Session time at which lap `lap` (1-based) ends.
  float LapEnd(int lap) const { return starts_[static_cast<std::size_t>(lap)]; }

  /// Laps completed plus the share of the current lap.
  double RaceDistance(float t) const {
    const int k = LapAt(t);
    if (k >= static_cast<int>(laps_.size())) return static_cast<double>(laps_.size());
    return k + (t - starts_[static_cast<std::size_t>(k)]) / laps_[static_cast<std::size_t>(k)].Total();
  }

  /// The record as captured at session time `t`; place and gap are the feed's.
  VehicleUpdateRecord At(float t) const {
    VehicleUpdateRecord r{};
    const int k = std::min(LapAt(t), static_cast<int>(laps_.size()));
    r.laps = static_cast<std::int16_t>(k);
    r.lastLapTime = k > 0 ? laps_[static_cast<std::size_t>(k - 1)].Total() : -1.0f;
    float best = -1.0f;
    for (int i = 0; i < k; ++i) {
      const float total = laps_[static_cast<std::size_t>(i)].Total();
      if (best < 0.0f || total < best) best = total;
    }
    r.bestLapTime = best;
    if (k >= static_cast<int>(laps_.size())) {  // done: finished, at the line
      r.flags = VehicleFlags::Make(1, VehicleFlags::kFinished, false, false);
      r.sector1 = laps_.back().s1;
      r.sector2 = laps_.back().s1 + laps_.back().s2;
      return r;
    }
    const PlannedLap& lap = laps_[static_cast<std::size_t>(k)];
    const float e = t - starts_[static_cast<std::size_t>(k)];
    std::uint8_t sector = 1;
    if (e >= lap.s1) sector = e >= lap.s1 + lap.s2 ? 0 : 2;
    if (sector == 1) {
      const bool hasLast = k > 0;
      r.sector1 = hasLast ? laps_[static_cast<std::size_t>(k - 1)].s1 : -1.0f;
      r.sector2 = hasLast ? laps_[static_cast<std::size_t>(k - 1)].s1 + laps_[static_cast<std::size_t>(k - 1)].s2 : -1.0f;
    } else {
      r.sector1 = lap.s1;
      r.sector2 = sector == 0 ? lap.s1 + lap.s2 : -1.0f;
    }
    const bool inPits = (lap.pitIn && e >= 0.9f * lap.Total()) || (lap.pitOut && e < 0.1f * lap.Total() + 20.0f);
    r.flags = VehicleFlags::Make(sector, VehicleFlags::kFinishNone, inPits, false);
    r.lapDistance = kLapLength * e / lap.Total();
    return r;
  }

 private:
  int LapAt(float t) const {
    int k = 0;
    while (k + 1 < static_cast<int>(starts_.size()) && t >= starts_[static_cast<std::size_t>(k + 1)]) ++k;
    return k;
  }

  std::string name_;
  std::vector<PlannedLap> laps_;
  std::vector<float> starts_;
};

/// Turns cars into samples: slot = position in the list, places by race
/// distance, gaps from it at 90 s a lap.
class Feed {
 public:
  /// Changes a car's record before it is fed; false drops the car from the
  /// sample (a car that left the list), or the sample itself when no car is left.
  using Tamper = std::function<bool(float t, const std::string& name, VehicleUpdateRecord& record)>;

  explicit Feed(RaceAnalytics& analytics, std::int32_t session = 7) : analytics_(analytics) {
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.trackName, "Test Ring");
    info.sessionNumber = session;
    info.lapDistance = kLapLength;
  }

  void Sample(float t, const std::vector<const DrivenCar*>& cars, const Tamper& tamper = {}) {
    std::vector<VehicleUpdateRecord> updates;
    std::vector<VehicleInfoRecord> identities;
    std::vector<double> distance;
    for (const DrivenCar* car : cars) {
      VehicleUpdateRecord r = car->At(t);
      if (tamper && !tamper(t, car->Name(), r)) continue;
      r.slot = static_cast<std::uint8_t>(updates.size());
      updates.push_back(r);
      distance.push_back(car->RaceDistance(t));
      VehicleInfoRecord id{};
      id.slot = r.slot;
      // 32 bytes, without a NUL when the name fills them, as on the wire.
      std::memcpy(id.driverName, car->Name().data(), std::min(car->Name().size(), sizeof id.driverName));
      identities.push_back(id);
    }
    // With every car dropped the whole sample is missed, as when replies are lost.
    if (updates.empty() && !cars.empty()) return;
    const double lead = distance.empty() ? 0.0 : *std::max_element(distance.begin(), distance.end());
    for (std::size_t i = 0; i < updates.size(); ++i) {
      updates[i].place = static_cast<std::uint8_t>(
          1 + std::count_if(distance.begin(), distance.end(), [&](double d) { return d > distance[i]; }));
      updates[i].timeBehindLeader = static_cast<float>((lead - distance[i]) * 90.0);
    }
    SessionStatusRecord status{};
    status.valid = 1;
    status.currentTime = t;
    status.vehicleCount = static_cast<std::uint8_t>(updates.size());
    status.bestLapTime = -1.0f;
    if (identitiesOverride) identities = *identitiesOverride;
    analytics_.AddSample(info, status, updates, identities);
  }

  /// Samples every `step` seconds from `from` while before `to`.
  void Run(float from, float to, const std::vector<const DrivenCar*>& cars, const Tamper& tamper = {},
           float step = 1.0f) {
    for (float t = from; t < to; t += step) Sample(t, cars, tamper);
  }

  SessionInfoRecord info;
  /// Identities sent instead of the right ones (stale after a list change).
  const std::vector<VehicleInfoRecord>* identitiesOverride = nullptr;

 private:
  RaceAnalytics& analytics_;
};

}  // namespace circuitcast::test

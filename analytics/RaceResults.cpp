/*
 * Builds a session's classification from the analytics' per-car records and the newest sample's
 * update records. Classify ties each update record to an analytics car through FindCarBySlot,
 * sorts the cars by the simulator's place with fallbacks, then fills one ResultRow per car. Each
 * row gets its laps, best lap, pit count, a status from the finish flag, the leader's total or a
 * gap, and the car's lap history. TotalTime sums the leader's laps, Finite turns a non-finite
 * float into an absent value, and StatusName and LapsDownText give the text forms.
 */
#include "RaceResults.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "WireText.h"

namespace circuitcast {

namespace {

// A session number equal to this is classified as a race: flag-based end, total time and lap gaps;
// any other uses the time-up rule and best-lap gaps.
constexpr std::int32_t kRaceSession = 7;

std::optional<float> Finite(float value) {
  if (std::isfinite(value)) return value;
  return std::nullopt;
}

// The leader's race time: its laps' times added up, only when every lap from
// the first is known (a lap not seen would make it short).
std::optional<double> TotalTime(const CarAnalytics& car, std::int32_t laps) {
  // The lap records must number exactly `laps`; with 12 laps but 11 records, no total is given.
  if (laps <= 0 || car.laps.size() != static_cast<std::size_t>(laps)) return std::nullopt;
  double total = 0.0;
  std::int32_t expected = 1;
  for (const LapRecord& lap : car.laps) {
    // Laps must run 1, 2, 3… with no gap: records 1, 2, 4 fail at the third, as does any lap
    // without a time.
    if (lap.lap != expected++ || !lap.lapTime) return std::nullopt;
    total += *lap.lapTime;
  }
  return total;
}

}  // namespace

const char* RaceResults::StatusName(ResultStatus status) {
  switch (status) {
    case ResultStatus::kRunning: return "running";
    case ResultStatus::kInPit: return "in-pit";
    case ResultStatus::kFinished: return "finished";
    case ResultStatus::kRetired: return "retired";
    case ResultStatus::kDisqualified: return "disqualified";
    case ResultStatus::kLeft: return "left";
  }
  // Reached only for a value outside the listed enumerators.
  return "running";
}

std::string RaceResults::LapsDownText(std::int32_t lapsDown) {
  // Zero or negative gives an empty text; 1 gives "+1 lap", 3 gives "+3 laps".
  if (lapsDown <= 0) return std::string();
  return "+" + std::to_string(lapsDown) + (lapsDown == 1 ? " lap" : " laps");
}

SessionResults RaceResults::Classify(const RaceAnalytics& analytics, const SessionInfoRecord& info,
                                     const SessionStatusRecord& status,
                                     std::span<const VehicleUpdateRecord> updates) {
  SessionResults out;
  out.track = WireText::Name(info.trackName, sizeof info.trackName);
  out.sessionNumber = info.sessionNumber;
  out.kind = WireText::SessionKind(info.sessionNumber);
  const bool race = info.sessionNumber == kRaceSession;
  // An invalid or non-finite status time becomes -1, which also keeps timeUp false for any
  // positive end time.
  out.time = std::isfinite(status.currentTime) && status.valid == 1 ? status.currentTime : -1.0f;

  const std::vector<CarAnalytics>& cars = analytics.Cars();
  // Each car's record in the sample, by the analytics' own slot mapping.
  std::vector<const VehicleUpdateRecord*> recordOf(cars.size(), nullptr);
  for (const VehicleUpdateRecord& record : updates) {
    const int index = analytics.FindCarBySlot(record.slot);
    // A car the analytics no longer mark present keeps a null record, so it sorts last and is
    // classified as left.
    if (index >= 0 && cars[static_cast<std::size_t>(index)].present)
      recordOf[static_cast<std::size_t>(index)] = &record;
  }

  bool flagShown = false;
  for (const VehicleUpdateRecord* record : recordOf)
    if (record && VehicleFlags::FinishStatus(record->flags) == VehicleFlags::kFinished) flagShown = true;
  const bool timeUp = info.endTime > 0.0f && std::isfinite(info.endTime) && out.time >= info.endTime;
  // A race is over once any listed car carries the finished flag; other sessions once the sample
  // time reaches a positive end time.
  out.over = race ? flagShown : timeUp;

  // The simulator's places decide the order, as in the standings; a place
  // claimed twice (or none) falls back to laps, then the gap, then the slot.
  std::vector<std::size_t> order(cars.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto key = [&](std::size_t i) {
    const VehicleUpdateRecord* record = recordOf[i];
    // Group 0 holds cars with a simulator place, group 1 listed cars with place 0, group 2 cars
    // without a record; inside a group the tuple falls back to more laps, smaller gap, slot, then
    // name. Two cars both claiming place 3 are split by laps.
    const int group = !record ? 2 : record->place == 0 ? 1 : 0;
    const float gap = record && std::isfinite(record->timeBehindLeader) ? record->timeBehindLeader : 1e30f;
    const std::int32_t laps = record ? record->laps : cars[i].lapsCompleted;
    return std::make_tuple(group, record ? record->place : 0, -laps, gap, record ? record->slot : 256, cars[i].name);
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });

  // Null when the first car has no record; then no race row gets laps down or a gap.
  const VehicleUpdateRecord* leader = order.empty() ? nullptr : recordOf[order.front()];
  // Other sessions measure from the leader's best lap (none: nothing to measure against).
  const BestTime* leaderBest =
      order.empty() ? nullptr : &cars[order.front()].personalBest[static_cast<std::size_t>(LapCell::kLap)];
  // An unknown leader best leaves every non-race gap absent.
  if (leaderBest && !leaderBest->Known()) leaderBest = nullptr;

  for (std::size_t place = 0; place < order.size(); ++place) {
    const std::size_t i = order[place];
    const CarAnalytics& car = cars[i];
    const VehicleUpdateRecord* record = recordOf[i];
    ResultRow row;
    row.place = static_cast<int>(place) + 1;
    row.number = record ? record->slot : -1;
    row.driver = WireText::Name(car.name.data(), car.name.size());
    row.laps = record ? record->laps : car.lapsCompleted;
    const BestTime& best = car.personalBest[static_cast<std::size_t>(LapCell::kLap)];
    if (best.Known()) {
      row.bestLap = best.time;
      row.bestLapNumber = best.lap;
    }
    row.pitStops = static_cast<int>(car.pitStops.size());

    // Without a record, the analytics' last known finish status is used.
    const std::uint8_t finish = record ? VehicleFlags::FinishStatus(record->flags) : car.finishStatus;
    // Disqualified, retired and finished flags win over everything; a car without a record is then
    // left, and in a non-race session past its end time a still-listed car counts as finished.
    if (finish == VehicleFlags::kDisqualified) row.status = ResultStatus::kDisqualified;
    else if (finish == VehicleFlags::kDidNotFinish) row.status = ResultStatus::kRetired;
    else if (finish == VehicleFlags::kFinished) row.status = ResultStatus::kFinished;
    else if (!record) row.status = ResultStatus::kLeft;
    else if (!race && timeUp) row.status = ResultStatus::kFinished;
    else if (VehicleFlags::InPits(record->flags)) row.status = ResultStatus::kInPit;
    else row.status = ResultStatus::kRunning;

    const bool dropped = row.status == ResultStatus::kRetired || row.status == ResultStatus::kDisqualified;
    if (race) {
      // The leader gets a total time only when it has a record and all its laps are known; it
      // never gets a gap.
      if (place == 0 && record) {
        row.totalTime = TotalTime(car, row.laps);
      } else if (!dropped && leader) {
        if (!record) {
          // Gone from the list: only its laps compare.
          row.lapsDown = std::max(0, leader->laps - row.laps);
        } else if (VehicleFlags::FinishStatus(leader->flags) == VehicleFlags::kFinished &&
                   finish == VehicleFlags::kFinished) {
          // Both took the flag: their lap counts are final, and where each
          // now is on its slowing-down lap says nothing.
          row.lapsDown = std::max(0, leader->laps - record->laps);
        } else {
          // Otherwise laps behind come from the analytics' own rule, as the standings use.
          row.lapsDown = RaceAnalytics::LapsBehind(*leader, *record);
        }
        // Only a car on the lead lap gets a time gap; a lapped one shows laps down instead.
        if (row.lapsDown == 0 && record) row.gap = Finite(record->timeBehindLeader);
      }
    } else if (place > 0 && row.bestLap && leaderBest) {
      // Best lap minus the leader's best: 92.4 against 91.9 gives a gap of 0.5.
      row.gap = *row.bestLap - leaderBest->time;
    }

    // Every lap the analytics hold is copied, including laps whose times are unknown.
    row.history.reserve(car.laps.size());
    for (const LapRecord& lap : car.laps)
      row.history.push_back({lap.lap, lap.lapTime, lap.sector1, lap.sector2, lap.sector3, lap.endedInPits,
                             lap.beganInPits});
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace circuitcast

#include "StandingsModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <utility>

#include "ClassStandings.h"
#include "RaceContext.h"
#include "TimeText.h"
#include "TimingHistory.h"
#include "WireText.h"

namespace circuitcast {

namespace {

constexpr std::int32_t kRaceSession = 7;

std::string DriverName(const TimingHistory& history, std::uint8_t slot) {
  const VehicleInfoRecord* info = history.FindVehicleInfo(slot);
  return info != nullptr ? WireText::Name(info->driverName, sizeof info->driverName) : std::string();
}

std::string Printf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

StandingsModel::TimeCell TimeCellOf(float seconds) { return {TimeText::Lap(seconds), seconds > 0.0005f}; }

// Colours, pit stops and stint of a row. The sector cells show the lap just
// completed while the car is in sector 1, the lap being driven after.
void AddAnalytics(StandingsModel::Row& row, const VehicleUpdateRecord& record, const RaceAnalytics& analytics,
                  bool inSector1) {
  const int car = analytics.FindCarBySlot(record.slot);
  if (car < 0) return;
  const CarAnalytics& data = analytics.Cars()[static_cast<std::size_t>(car)];
  row.pitStops = std::to_string(data.pitStops.size());
  row.stintLaps = std::to_string(data.StintLaps());
  const std::int32_t completed = record.laps;
  const std::int32_t sectorLap = inSector1 ? completed : completed + 1;
  auto state = [&](const StandingsModel::TimeCell& cell, std::int32_t lap, LapCell which) {
    return cell.known ? analytics.CellState(car, lap, which) : BestState::kNone;
  };
  row.last.state = state(row.last, completed, LapCell::kLap);
  row.sector1.state = state(row.sector1, sectorLap, LapCell::kSector1);
  row.sector2.state = state(row.sector2, sectorLap, LapCell::kSector2);
  row.sector3.state = state(row.sector3, completed, LapCell::kSector3);
  // The best column is every car's personal best: only the session's best stands out.
  const BestTime& best = data.personalBest[static_cast<std::size_t>(LapCell::kLap)];
  if (row.best.known && best.Known() && analytics.CellState(car, best.lap, LapCell::kLap) == BestState::kSessionBest)
    row.best.state = BestState::kSessionBest;
}

// The row's place and cells within its class, as the page words them: a car
// out keeps its DNF or DQ, a car lapped by its class leader its laps down.
void AddClass(StandingsModel::Row& row, const ClassStanding& standing, bool race) {
  using GapState = StandingsModel::GapState;
  row.carClass = standing.carClass;
  row.classPlace = standing.classPlace;
  if (race) {
    if (row.gapState == GapState::kDidNotFinish || row.gapState == GapState::kDisqualified) {
      row.classGapState = row.gapState;
      row.classGap = row.gap;
    } else if (standing.lapsDown >= 1) {
      row.classGapState = GapState::kLapsDown;
      row.classGap = std::to_string(-standing.lapsDown) + " Laps";
    } else if (standing.gap) {
      row.classGapState = GapState::kTime;
      row.classGap = Printf("%.3f", *standing.gap);
      if (standing.interval) row.classInterval = Printf("%.3f", *standing.interval);
    }
  } else if (!row.best.known) {
    row.classGapState = row.gapState;
    row.classGap = row.gap;
  } else if (standing.gap) {
    row.classGapState = GapState::kTime;
    row.classGap = TimeText::Format(*standing.gap, false, false);
  }
}

}  // namespace

// ----------------------------------------------------------------------------
// texts
// ----------------------------------------------------------------------------

const std::array<const char*, StandingsModel::kColumnCount>& StandingsModel::Headings(Mode mode) {
  static constexpr std::array<const char*, kColumnCount> kPractice = {
      "Pos", "Name", "Time", "Gap", "", "Last", "Sector 1", "Sector 2", "Sector 3", "Pits", "Stint", "Class"};
  static constexpr std::array<const char*, kColumnCount> kRace = {
      "Pos", "Name", "Gap", "Interval", "Best", "Last", "Sector 1", "Sector 2", "Sector 3", "Pits", "Stint", "Class"};
  return mode == Mode::kRace ? kRace : kPractice;
}

StandingsModel::CellTexts StandingsModel::Row::Cells(Mode mode) const {
  if (mode == Mode::kRace)
    return {std::to_string(place), name,         gap,      interval,  best.text, last.text, sector1.text,
            sector2.text,          sector3.text, pitStops, stintLaps, carClass};
  return {std::to_string(place), name,     best.text, gap,     "",      last.text, sector1.text, sector2.text,
          sector3.text,          pitStops, stintLaps, carClass};
}

BestState StandingsModel::Row::CellState(Mode mode, std::size_t column) const {
  switch (column) {
    case 2: return mode == Mode::kRace ? BestState::kNone : best.state;
    case 4: return mode == Mode::kRace ? best.state : BestState::kNone;
    case 5: return last.state;
    case 6: return sector1.state;
    case 7: return sector2.state;
    case 8: return sector3.state;
    default: return BestState::kNone;
  }
}

// ----------------------------------------------------------------------------
// building
// ----------------------------------------------------------------------------

StandingsModel StandingsModel::Build(const TimingHistory& history, double clock, const RaceAnalytics* analytics) {
  StandingsModel model;
  const SessionInfoRecord& info = history.sessionInfo;
  // Order, gaps and laps all from one sample. The live records are blended
  // between two samples while keeping the older sample's places, so a car that
  // passed another between them showed a gap smaller than the car it was still
  // listed behind: a negative interval. The newest sample is what the server
  // said at one instant.
  const SessionStatusRecord* newestStatus = nullptr;
  const VehicleUpdateRecord* newestRecords = nullptr;
  history.GetNewestSample(newestStatus, newestRecords);
  const SessionStatusRecord& status = *newestStatus;

  model.track = WireText::Name(info.trackName, sizeof info.trackName);
  model.session = WireText::SessionName(info.sessionNumber);
  model.mode = info.sessionNumber == kRaceSession ? Mode::kRace : Mode::kPractice;
  const bool race = model.mode == Mode::kRace;

  // The sample's own place table; rows stop at the records there are, even if
  // the count claims more cars.
  const std::size_t recordCount =
      newestRecords == nullptr
          ? 0
          : std::min<std::size_t>(status.vehicleCount,
                                  history.SampleCount() > 0 ? history.Samples().back().records.size()
                                                          : history.vehicleUpdates.size());
  const int rowCount = static_cast<int>(recordCount);
  std::vector<const VehicleUpdateRecord*> places(recordCount, nullptr);
  for (std::size_t j = 0; j < recordCount; ++j) {
    const VehicleUpdateRecord& record = newestRecords[j];
    if (record.place >= 1 && record.place <= recordCount) places[record.place - 1u] = &record;
  }
  // The leader is the first place that has a car: a gap in the table at place 1
  // must not leave the whole field without a reference.
  const VehicleUpdateRecord* leader = nullptr;
  for (int i = 0; i < rowCount && leader == nullptr; ++i) leader = places[i];

  model.clock = TimeText::kNoClock;
  if (clock >= 30.0) {
    // Time left when the session has an end, else the time run since its start.
    const float value = static_cast<float>(info.endTime > 0.0f ? info.endTime - clock : clock - 40.0);
    if (!(value < 0.0f)) model.clock = TimeText::Format(value, true, true);
  }

  model.leader = leader != nullptr ? DriverName(history, leader->slot) : "--";

  model.laps = "--";
  if (race) {
    model.laps = leader != nullptr ? std::to_string(leader->laps) : "??";
    if (info.maxLaps > 0 && info.maxLaps < 10000) model.laps += " / " + std::to_string(static_cast<long>(info.maxLaps));
  }

  model.bestLap = "--";
  if (race && status.bestLapTime > 0.0005f) {
    model.bestLap = TimeText::Format(status.bestLapTime, false, false);
    if (const VehicleInfoRecord* holder = history.FindVehicleInfo(status.bestLapSlot))
      model.bestLap += "   " + WireText::Name(holder->driverName, sizeof holder->driverName);
  }

  const VehicleUpdateRecord* previous = nullptr;
  for (int i = 0; i < rowCount; ++i) {
    const VehicleUpdateRecord* record = places[i];
    if (record == nullptr) {
      previous = nullptr;
      continue;
    }
    Row row;
    row.place = i + 1;
    row.slot = record->slot;
    row.inPits = VehicleFlags::InPits(record->flags);
    row.name = DriverName(history, record->slot);

    if (race) {
      const std::uint8_t finish = VehicleFlags::FinishStatus(record->flags);
      if (finish == VehicleFlags::kDidNotFinish) {
        row.gapState = GapState::kDidNotFinish;
        row.gap = "DNF";
      } else if (finish == VehicleFlags::kDisqualified) {
        row.gapState = GapState::kDisqualified;
        row.gap = "DQ";
      } else if (previous != nullptr) {
        int lapsDown = 0;
        if (leader != nullptr) {
          lapsDown = leader->laps - record->laps;
          // Ahead of the leader on the lap: the leader has not yet lapped it again.
          if (record->lapDistance > leader->lapDistance) --lapsDown;
        }
        if (lapsDown >= 1) {
          row.gapState = GapState::kLapsDown;
          row.gap = std::to_string(-lapsDown) + " Laps";
        } else {
          row.gapState = GapState::kTime;
          row.gap = Printf("%.3f", record->timeBehindLeader);
          // The simulator measures each car's gap at its own last timing point,
          // so within one sample a car just passed can still read a hair ahead.
          row.interval = Printf("%.3f", std::max(0.0f, record->timeBehindLeader - previous->timeBehindLeader));
        }
      }
      if (record->bestLapTime > 0.0f) row.best = {TimeText::Format(record->bestLapTime, false, false), true};
    } else if (record->bestLapTime > 0.0f) {
      row.best = {TimeText::Format(record->bestLapTime, false, false), true};
      // A previous record implies a leader (the first car above it); a leader
      // without a best lap gives nothing to measure against.
      if (previous != nullptr && leader->bestLapTime > 0.0f) {
        row.gapState = GapState::kTime;
        row.gap = TimeText::Format(record->bestLapTime - leader->bestLapTime, false, false);
      }
    } else {
      row.gapState = GapState::kNoBestLap;
      row.best = {TimeText::kNoLapTime, false};
      row.gap = TimeText::kNoLapTime;
    }

    row.last = TimeCellOf(record->lastLapTime);
    // In 32-bit float arithmetic, in this order, as the times always were.
    const float s1 = record->sector1;
    const float s2 = record->sector2 - s1;
    const float s3 = (record->lastLapTime - s2) - s1;
    row.sector1 = TimeCellOf(s1);
    row.sector2 = TimeCellOf(s2);
    // Sector times while in sector 1 belong to the lap just completed, the only
    // moment its third sector can be worked out.
    const bool inSector1 = VehicleFlags::Sector(record->flags) == 1;
    row.sector3 = inSector1 ? TimeCellOf(s3) : TimeCell{TimeText::kNoLapTime, false};
    if (analytics != nullptr) AddAnalytics(row, *record, *analytics, inSector1);
    model.rows.push_back(std::move(row));
    previous = record;
  }

  if (const RaceContext* context = history.raceContext.get()) {
    model.classesKnown = true;
    // Context record i belongs to the sample's record i: no more of them count.
    const std::vector<ClassStanding> standings = ClassStandings::Compute(
        std::span(newestRecords, recordCount),
        std::span(context->vehicles.data(), std::min(recordCount, context->vehicles.size())), race);
    std::map<std::uint8_t, const ClassStanding*> bySlot;
    for (const ClassStanding& standing : standings) bySlot.emplace(standing.slot, &standing);
    for (Row& row : model.rows) {
      const auto found = bySlot.find(row.slot);
      if (found == bySlot.end()) continue;
      AddClass(row, *found->second, race);
      if (!row.carClass.empty()) model.classes.push_back(row.carClass);
    }
    std::sort(model.classes.begin(), model.classes.end());
    model.classes.erase(std::unique(model.classes.begin(), model.classes.end()), model.classes.end());
  }
  return model;
}

bool StandingsModel::HasClass(const std::string& carClass) const {
  return !carClass.empty() && std::binary_search(classes.begin(), classes.end(), carClass);
}

StandingsModel StandingsModel::OfClass(const std::string& carClass) const {
  if (!HasClass(carClass)) return *this;
  StandingsModel shown = *this;
  shown.rows.clear();
  for (const Row& row : rows) {
    if (row.carClass != carClass) continue;
    Row& kept = shown.rows.emplace_back(row);
    kept.place = row.classPlace;
    kept.gapState = row.classGapState;
    kept.gap = row.classGap;
    kept.interval = mode == Mode::kRace ? row.classInterval : std::string();
  }
  return shown;
}

}  // namespace circuitcast

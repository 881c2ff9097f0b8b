/*
 * Builds a synthetic field of cars that drive sessions on a TrackPath and turns their state into
 * host scoring reports. The constructor fixes the config and the field. StartSession moves to the
 * next session in config_.sessions and resets every car. Advance steps simulated time, moves each
 * car through its sector and lap events, then re-ranks the field. Report copies the result into
 * report_ and vehicles_, which the simulator owns. A seeded RaceScript, built only for multi-class
 * races, supplies flags, weather, penalties, scripted retirements and results text. All randomness
 * comes from SimRandom streams mixed from config_.seed, so one seed reproduces the same sessions.
 */
#include "SessionSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "RaceContext.h"

namespace circuitcast {

namespace {

const char* const kFirstNames[] = {"Anna",  "Bruno", "Carla", "Dario", "Elena", "Felix", "Greta",
                                   "Hugo",  "Ines",  "Jonas", "Karin", "Luca",  "Mira",  "Nils",
                                   "Olga",  "Pablo", "Quinn", "Rosa",  "Sven",  "Tara",  "Uwe",
                                   "Vera",  "Wim",   "Xenia", "Yann",  "Zora"};
const char* const kLastNames[] = {"Almeida", "Berger",  "Castro",  "Dahl",    "Engel",   "Ferreira", "Gruber",
                                  "Halonen", "Ivanova", "Jensen",  "Kovacs",  "Lindqvist", "Moreau", "Novak",
                                  "Olsen",   "Petrov",  "Quintero", "Rossi",  "Sato",    "Tanaka",  "Urban",
                                  "Varga",   "Weber",   "Young",   "Zeller"};

// Where each sector ends, as a share of the lap.
constexpr double kSectorShare[3] = {0.32, 0.68, 1.0};
// Share of the lap driven in the pit lane before the line and after it.
constexpr double kPitEntryShare = 0.92;
// With these shares, a car going in counts as in the pits from 92 % of the lap, and one coming out
// until 6 %. On a 4000 m lap that is from 3680 m and up to 240 m.
constexpr double kPitExitShare = 0.06;
constexpr double kPitLaneOffset = 12.0;  // m to the left of the racing line
// Sets basePace. For example, a 4000 m lap at 38 m/s takes about 105 s before each car's own
// spread is added.
constexpr double kCruiseSpeed = 38.0;    // m/s of a mid-field lap

// Zero-fills the whole field and copies at most size-1 bytes, so the text is always terminated and
// longer texts are cut.
void CopyText(char* target, std::size_t size, const std::string& text) {
  std::memset(target, 0, size);
  std::memcpy(target, text.data(), std::min(size - 1, text.size()));
}

}  // namespace

SessionSimulator::SessionSimulator(const SimulatorConfig& config, std::shared_ptr<const TrackPath> path)
    : config_(config), path_(std::move(path)) {
  // Clamped so that per-car storage and the class name table are never indexed out of range.
  config_.cars = std::clamp(config_.cars, 0, kMaxCars);
  config_.classes = std::clamp(config_.classes, 0, RaceScript::kMaxClasses);
  // Multi-class fields get no random retirements; their retirements come only from the script.
  if (config_.classes > 0) config_.retirementChance = 0.0;
  if (config_.sessions.empty()) config_.sessions = {kPracticeSession};
  if (config_.raceLaps < 1) config_.raceLaps = 1;
  if (config_.timedSessionLength <= 0.0) config_.timedSessionLength = 60.0;

  // The field has its own stream, seeded apart from the per-car streams that StartSession seeds.
  SimRandom field(MixSeed(config_.seed, 0xF1E1D));
  const double basePace = path_->Length() / kCruiseSpeed;
  const std::size_t firstCount = std::size(kFirstNames);
  const std::size_t lastCount = std::size(kLastNames);
  cars_.resize(static_cast<std::size_t>(config_.cars));
  for (int i = 0; i < config_.cars; ++i) {
    Car& car = cars_[static_cast<std::size_t>(i)];
    const auto n = static_cast<std::size_t>(i);
    char name[64];
    // Names step with strides 7 and 11 through lists of 26 and 25 entries. For example, with seed
    // 0, car 2 takes first name 14 and last name 22.
    std::snprintf(name, sizeof name, "%s %s", kFirstNames[(n * 7 + config_.seed) % firstCount],
                  kLastNames[(n * 11 + config_.seed / 3) % lastCount]);
    car.driver = name;
    // From car 26 on, the first names repeat, so a number is appended. Cars 26 to 51 get " 2".
    if (i >= static_cast<int>(firstCount)) {
      car.driver += ' ';
      car.driver += std::to_string(i / firstCount + 1);
    }
    car.vehicle = "Circuitcast GT #";
    car.vehicle += std::to_string(i + 1);
    // One player on this machine, some remote drivers, the rest computer-driven.
    car.controller = i == 0 ? 0 : (i % 3 == 1 ? 2 : 1);
    // Each car is between 0 and 4 % slower than basePace.
    car.pace = basePace * (1.0 + field.Between(0.0, 0.04));
    if (config_.classes > 0) {
      // Classes in blocks of the list, each 5 % slower than the one before.
      const int k = i * config_.classes / config_.cars;
      car.classIndex = k;
      car.carClass = RaceScript::kClassNames[static_cast<std::size_t>(k)];
      car.pace *= 1.0 + 0.05 * k;
    }
    // consistency scales the random lap-to-lap variation at 0.2 to 0.5 % of basePace. lateral is
    // the car's fixed sideways offset from the path, used when the car is not in the pits.
    car.consistency = basePace * field.Between(0.002, 0.005);
    car.lateral = field.Between(-1.5, 1.5);
  }
  grid_.resize(cars_.size());
  // The grid starts as 0..n-1 and is then shuffled from the back, each slot swapped with a random
  // earlier or equal slot.
  std::iota(grid_.begin(), grid_.end(), 0);
  // Without a qualifying the grid is drawn.
  for (std::size_t i = grid_.size(); i > 1; --i)
    std::swap(grid_[i - 1], grid_[static_cast<std::size_t>(field.Integer(0, static_cast<int>(i) - 1))]);
  // A multi-class grid lines up class by class, the quickest class in front.
  GridByClass();
}

void SessionSimulator::GridByClass() {
  if (config_.classes <= 0) return;
  // A stable sort keeps the drawn or qualifying order within each class and only moves lower class
  // indices to the front.
  std::stable_sort(grid_.begin(), grid_.end(), [&](int a, int b) {
    return cars_[static_cast<std::size_t>(a)].classIndex < cars_[static_cast<std::size_t>(b)].classIndex;
  });
}

// For example, a 4000 m lap has sector ends at 1280, 2720 and 4000 m.
double SessionSimulator::SectorEnd(int index) const { return kSectorShare[index] * path_->Length(); }

void SessionSimulator::StartSession() {
  // After a qualifying the race starts in the order of its best laps.
  if (sequenceIndex_ >= 0 && sessionNumber_ == kQualifyingSession) {
    std::stable_sort(grid_.begin(), grid_.end(), [&](int a, int b) {
      const float ta = cars_[static_cast<std::size_t>(a)].bestLap;
      const float tb = cars_[static_cast<std::size_t>(b)].bestLap;
      // Cars with a time go ahead of cars without one. Two untimed cars keep their existing order.
      if ((ta > 0) != (tb > 0)) return ta > 0;
      return ta > 0 && ta < tb;
    });
    GridByClass();
  }
  // Sessions cycle: after the last entry the list starts over.
  sequenceIndex_ = (sequenceIndex_ + 1) % static_cast<int>(config_.sessions.size());
  sessionNumber_ = config_.sessions[static_cast<std::size_t>(sequenceIndex_)];
  ++sessionCount_;
  time_ = 0.0;
  flagOut_ = false;
  finishers_ = 0;
  const double slowest =
      cars_.empty() ? 0.0 : std::max_element(cars_.begin(), cars_.end(), [](const Car& a, const Car& b) {
                              return a.pace < b.pace;
                            })->pace;
  // A default script replaces the previous one. Only multi-class races build a seeded script, with
  // a race length of raceLaps at the quickest car's pace.
  script_ = RaceScript();
  if (IsRace() && config_.classes > 0) {
    const double quickest = std::min_element(cars_.begin(), cars_.end(), [](const Car& a, const Car& b) {
                              return a.pace < b.pace;
                            })->pace;
    std::vector<std::string> drivers;
    for (const Car& car : cars_) drivers.push_back(car.driver);
    script_ = RaceScript(MixSeed(config_.seed, static_cast<std::uint64_t>(sessionCount_)),
                         config_.raceLaps * quickest, drivers);
  }
  lastReportTime_ = -1.0;
  // For example, 10 laps with the slowest car at 110 s gives 10 × 110 × 1.5 + 300 = 1950 s, plus
  // the script's green time.
  endTime_ = IsRace() ? config_.raceLaps * slowest * 1.5 + 300.0 + script_.GreenTime() : config_.timedSessionLength;

  for (std::size_t i = 0; i < cars_.size(); ++i) {
    Car& car = cars_[i];
    // Each car gets a fresh stream per session, with the session count shifted above the car
    // index. Sessions and cars therefore draw independently and reproducibly.
    car.random = SimRandom(MixSeed(config_.seed, (static_cast<std::uint64_t>(sessionCount_) << 16) | i));
    car.laps = 0;
    car.sector = 1;
    car.distance = 0.0;
    car.currentSector1 = car.currentSector2 = -1.0f;
    car.lastSector1 = car.lastSector2 = car.lastLap = -1.0f;
    car.bestSector1 = car.bestSector2 = car.bestLap = -1.0f;
    car.pitStops = 0;
    car.finish = 0;
    car.retireAt = -1.0;
    car.pitIn = car.pitOut = false;
    car.coolingDown = car.parked = false;
    car.lapStart = 0.0;
    car.stopTime = 0.0;
    car.stopInPits = false;
    car.lapsThisRun = 0;
    car.pitLaps.clear();
    car.nextPit = 0;
    if (IsRace()) {
      // Standing start in grid order, each row a moment after the one ahead.
      const auto gridPos = static_cast<std::size_t>(std::find(grid_.begin(), grid_.end(), static_cast<int>(i)) -
                                                    grid_.begin());
      car.inGarage = false;
      car.inPits = false;
      // A scripted race's first lap begins at the green flag, after the formation.
      car.lapStart = script_.GreenTime();
      // stopTime holds the car at the line. Grid position 10 leaves 3 s after the car at position
      // 0.
      car.stopTime = 0.3 * static_cast<double>(gridPos);
      PlanStops(car);
      PlanLap(car);
    } else {
      // Timed sessions begin with everybody in the garage.
      car.inGarage = true;
      car.inPits = true;
      // Cars leave the garage at a random time, between 5 s and 240 s in qualifying and up to 120
      // s otherwise.
      car.garageUntil = car.random.Between(5.0, sessionNumber_ == kQualifyingSession ? 240.0 : 120.0);
    }
  }
  UpdatePlaces();
}

void SessionSimulator::PlanStops(Car& car) {
  // A stop planned after the second-to-last lap would meet the flag on its in-lap.
  const int last = config_.raceLaps - 2;
  if (config_.pitStint <= 0) {
    // Drawn exactly as before stints could be set, so a seed still gives the same race.
    if (config_.raceLaps >= 6) car.pitLaps.push_back(config_.raceLaps / 2 + car.random.Integer(-2, 1));
    return;
  }
  int at = 0;
  while (true) {
    // Each stint is pitStint-2 to pitStint+1 laps, but at least 1. For example, pitStint 8 over 20
    // laps might give stops after laps 7 and 15.
    at += std::max(1, config_.pitStint + car.random.Integer(-2, 1));
    if (at > last) break;
    car.pitLaps.push_back(at);
  }
}

const std::vector<int>& SessionSimulator::PitPlan(int car) const {
  // The static empty vector gives a valid reference for timed sessions and out-of-range indices.
  static const std::vector<int> kNone;
  if (!IsRace() || car < 0 || car >= static_cast<int>(cars_.size())) return kNone;
  return cars_[static_cast<std::size_t>(car)].pitLaps;
}

void SessionSimulator::PlanLap(Car& car) {
  // Base pace plus noise, then the standing-start, cool-down and full-course-yellow penalties,
  // then a split into sector shares with 1 % noise each.
  double lap = car.pace + car.random.Normal() * car.consistency;
  if (IsRace() && car.laps == 0) lap += 2.5;  // from a standstill
  if (car.coolingDown) lap *= 1.35;
  // The yellow check uses the moment the car actually leaves the line: lapStart plus stopTime.
  if (script_.FullCourseYellow(car.lapStart + car.stopTime)) lap *= 1.4;  // behind the safety car
  for (int k = 0; k < 3; ++k) {
    // The sector shares come out as 0.32, 0.36 and 0.32 of the lap.
    const double share = kSectorShare[k] - (k == 0 ? 0.0 : kSectorShare[k - 1]);
    car.plan[k] = lap * share * (1.0 + 0.01 * car.random.Normal());
  }
  if (car.pitOut) car.plan[0] += 3.5;  // pit lane speed limit on the way out
  if (car.pitIn) car.plan[2] += 5.0;   // and on the way in
}

// Walks the elapsed time through the three planned sector durations and interpolates within the
// current one. For example, with plans of 30/35/30 s on 4000 m, 40 s after leaving gives 1280 +
// 1440 × 10/35 ≈ 1691 m.
double SessionSimulator::DistanceAt(const Car& car, double now) const {
  double e = now - car.lapStart;
  if (e <= car.stopTime) return 0.0;
  e -= car.stopTime;
  double start = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double end = SectorEnd(k);
    if (e < car.plan[k] || k == 2) {
      const double d = start + (end - start) * std::min(e / car.plan[k], 1.0);
      // Capped just below the lap length, so a car at the line never reports a full lap of
      // distance.
      return std::min(d, path_->Length() * 0.999999);
    }
    e -= car.plan[k];
    start = end;
  }
  return 0.0;
}

// The inverse of DistanceAt. AdvanceCar uses it to turn a planned retirement distance into a time.
double SessionSimulator::TimeAtDistance(const Car& car, double distance) const {
  double t = car.lapStart + car.stopTime;
  double start = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double end = SectorEnd(k);
    if (distance <= end) return t + car.plan[k] * (distance - start) / (end - start);
    t += car.plan[k];
    start = end;
  }
  return t;
}

void SessionSimulator::Advance(double seconds) {
  // A zero or negative step does nothing, not even re-ranking.
  if (seconds <= 0.0) return;
  const double from = time_;
  time_ += seconds;
  for (Car& car : cars_) AdvanceCar(car, from, time_);
  UpdatePlaces();
}

void SessionSimulator::AdvanceCar(Car& car, double from, double to) {
  double now = from;
  // Handles the car's events in time order until none falls before `to`. One long step can cross
  // several sectors and laps.
  while (now < to) {
    if (car.parked || car.finish == 2) return;
    if (car.inGarage) {
      // In races the garage never releases a car.
      if (car.garageUntil >= to || IsRace()) return;
      now = std::max(now, car.garageUntil);
      LeaveGarage(car, now);
      continue;
    }
    // The next thing that happens to the car: end of its sector, or its retirement.
    double sectorTime = car.lapStart + car.stopTime;
    const int sectorIndex = car.sector == 1 ? 0 : (car.sector == 2 ? 1 : 2);
    for (int k = 0; k <= sectorIndex; ++k) sectorTime += car.plan[k];
    double retireTime = car.retireAt >= 0.0 ? TimeAtDistance(car, car.retireAt) : to + 1.0;
    // The car's index is found from its address, which requires car to be an element of cars_.
    const double scripted = script_.RetirementTime(static_cast<int>(&car - cars_.data()));
    // A scripted retirement applies only if it comes before any random one and the car has not
    // finished. If its time has already passed, it happens now.
    const bool byScript = scripted >= 0.0 && scripted < retireTime && car.finish == 0;
    if (byScript) retireTime = std::max(scripted, now);
    if (std::min(sectorTime, retireTime) > to) break;
    // On a tie the retirement wins, so the sector is not recorded.
    if (retireTime <= sectorTime) {
      now = retireTime;
      car.distance = byScript ? DistanceAt(car, now) : car.retireAt;
      car.finish = 2;
      car.inPits = false;
      return;
    }
    now = sectorTime;
    // Sector 0 is the last sector, so completing it completes the lap.
    if (car.sector == 0)
      CompleteLap(car, now);
    else
      CompleteSector(car, now);
  }
  if (car.inGarage || car.parked || car.finish == 2) return;
  car.distance = DistanceAt(car, to);
  const double length = path_->Length();
  const bool pitEntry = car.pitIn && car.distance >= kPitEntryShare * length;
  // The exit part covers the stop and the first 6 % of the out-lap. A car still at distance 0
  // counts as in the pits only if its wait is a pit stop, not a grid delay.
  const bool pitExit = car.pitOut && (to - car.lapStart <= car.stopTime || car.distance <= kPitExitShare * length);
  car.inPits = pitEntry || (pitExit && (car.stopInPits || car.distance > 0.0));
}

void SessionSimulator::LeaveGarage(Car& car, double now) {
  car.inGarage = false;
  car.inPits = true;
  car.lapStart = now;
  car.stopTime = 0.0;
  car.stopInPits = true;
  car.sector = 1;
  car.currentSector1 = car.currentSector2 = -1.0f;
  // A run is 3 to 6 laps, out-lap and in-lap included; CompleteLap raises pitIn on the lap before
  // the last.
  car.runLaps = car.random.Integer(3, 6);
  car.lapsThisRun = 0;
  car.pitOut = true;
  car.pitIn = false;
  PlanLap(car);
}

void SessionSimulator::CompleteSector(Car& car, double now) {
  // Sector times are measured from the lap start, so the sector 2 value includes sector 1.
  const auto elapsed = static_cast<float>(now - car.lapStart);
  if (car.sector == 1) {
    car.currentSector1 = elapsed;
    car.sector = 2;
  } else {
    car.currentSector2 = elapsed;
    car.sector = 0;
  }
}

void SessionSimulator::CompleteLap(Car& car, double now) {
  const bool wasPitIn = car.pitIn;
  if (car.coolingDown) {
    // Back at the line after the lap of honour: into the pits for good.
    car.parked = true;
    car.inPits = true;
    car.distance = 0.0;
    car.sector = 1;
    return;
  }
  const auto lapTime = static_cast<float>(now - car.lapStart);
  car.lastSector1 = car.currentSector1;
  car.lastSector2 = car.currentSector2;
  car.lastLap = lapTime;
  // The best sectors are taken from the best lap, not the best of each sector on its own.
  if (car.bestLap <= 0.0f || lapTime < car.bestLap) {
    car.bestLap = lapTime;
    car.bestSector1 = car.currentSector1;
    car.bestSector2 = car.currentSector2;
  }
  ++car.laps;
  car.sector = 1;
  car.currentSector1 = car.currentSector2 = -1.0f;
  car.lapStart = now;
  car.stopTime = 0.0;
  car.stopInPits = false;
  car.pitOut = false;
  car.pitIn = false;

  if (IsRace()) {
    // Once flagOut_ is set, every car crossing the line finishes, lapped or not.
    if (flagOut_ || car.laps >= config_.raceLaps) {
      // The first car to complete the lap limit takes the flag; every car crossing the line after it has finished.
      flagOut_ = true;
      car.finish = 1;
      car.finishTime = now;
      car.finishOrder = ++finishers_;
      car.coolingDown = true;
      // Plans the slower lap of honour, which ends with the car parked at the line.
      PlanLap(car);
      return;
    }
    if (wasPitIn) {
      car.pitOut = true;
      // A car that has just come in waits 18–26 s at the line before its out-lap, and that wait
      // counts as the stop.
      car.stopTime = car.random.Between(18.0, 26.0);
      car.stopInPits = true;
      ++car.pitStops;
    }
    // pitLaps is ascending, so only the next entry needs checking.
    if (car.nextPit < car.pitLaps.size() && car.laps == car.pitLaps[car.nextPit]) {
      car.pitIn = true;
      ++car.nextPit;
    }
    // An occasional retirement, somewhere on the next lap.
    if (car.random.Chance(config_.retirementChance)) car.retireAt = car.random.Between(0.1, 0.9) * path_->Length();
    PlanLap(car);
    return;
  }

  if (wasPitIn) {
    // End of a run: into the garage for a while.
    ++car.pitStops;
    car.inGarage = true;
    car.inPits = true;
    car.distance = 0.0;
    car.garageUntil = now + car.random.Between(40.0, 150.0);
    return;
  }
  ++car.lapsThisRun;
  // For example, with runLaps 4, the out-lap and two more laps bring lapsThisRun to 3. Since 3 + 1
  // >= 4, the fourth lap is the in-lap.
  if (car.lapsThisRun + 1 >= car.runLaps) car.pitIn = true;
  PlanLap(car);
}

double SessionSimulator::RaceKey(const Car& car) const {
  const double length = path_->Length();
  // Finished cars stand where they crossed the line, in the order they crossed it.
  if (car.finish == 1) return car.laps * length - car.finishOrder * 1e-3;
  const double key = car.laps * length + car.distance;
  // Retired cars drop below every running car but keep their order among themselves.
  return car.finish == 2 ? key - 1e9 : key;
}

void SessionSimulator::UpdatePlaces() {
  std::vector<std::size_t> order(cars_.size());
  std::iota(order.begin(), order.end(), 0);
  if (IsRace()) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return RaceKey(cars_[a]) > RaceKey(cars_[b]); });
  } else {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const float ta = cars_[a].bestLap;
      const float tb = cars_[b].bestLap;
      if ((ta > 0) != (tb > 0)) return ta > 0;
      return ta > 0 && ta < tb;
    });
  }
  const double length = path_->Length();
  for (std::size_t p = 0; p < order.size(); ++p) {
    Car& car = cars_[order[p]];
    // Places above 255 are held at 255 to fit the byte.
    car.place = static_cast<std::uint8_t>(std::min<std::size_t>(p + 1, 255));
    if (p == 0) {
      car.behindLeader = car.behindNext = 0.0f;
      car.lapsBehindLeader = car.lapsBehindNext = 0;
      continue;
    }
    const Car& leader = cars_[order[0]];
    const Car& ahead = cars_[order[p - 1]];
    if (IsRace()) {
      auto gap = [&](const Car& front) {
        if (car.finish == 1 && front.finish == 1) return car.finishTime - front.finishTime;
        // Converts the distance gap to time at this car's average speed. For example, 400 m behind
        // at 4000 m per 100 s is 10 s.
        return std::max(0.0, RaceKey(front) - RaceKey(car)) / (length / car.pace);
      };
      auto lapsDown = [&](const Car& front) {
        // Whole laps behind, rounded down: 1.5 laps of distance counts as 1.
        return static_cast<int>(std::max(0.0, RaceKey(front) - RaceKey(car)) / length);
      };
      car.behindLeader = car.finish == 2 ? 0.0f : static_cast<float>(gap(leader));
      car.behindNext = car.finish == 2 ? 0.0f : static_cast<float>(gap(ahead));
      car.lapsBehindLeader = car.finish == 2 ? 0 : lapsDown(leader);
      car.lapsBehindNext = car.finish == 2 ? 0 : lapsDown(ahead);
    } else {
      const bool timed = car.bestLap > 0.0f;
      // Cars without a time show a zero gap.
      car.behindLeader = timed ? car.bestLap - leader.bestLap : 0.0f;
      car.behindNext = timed && ahead.bestLap > 0.0f ? car.bestLap - ahead.bestLap : 0.0f;
      car.lapsBehindLeader = car.lapsBehindNext = 0;
    }
  }
}

bool SessionSimulator::SessionOver() const {
  // The time limit ends any session. A race also ends once the flag is out and every car is parked
  // or retired.
  if (time_ >= endTime_) return true;
  if (!IsRace() || !flagOut_) return false;
  return std::all_of(cars_.begin(), cars_.end(), [](const Car& car) { return car.parked || car.finish == 2; });
}

const ScoringReportV2& SessionSimulator::Report() {
  report_ = ScoringReportV2{};
  CopyText(report_.trackName, sizeof report_.trackName, config_.trackName);
  report_.sessionNumber = sessionNumber_;
  report_.currentTime = static_cast<float>(time_);
  report_.endTime = static_cast<float>(endTime_);
  report_.maxLaps = IsRace() ? config_.raceLaps : kNoLapLimit;
  report_.lapDistance = static_cast<float>(path_->Length());
  report_.vehicleCount = static_cast<std::int32_t>(cars_.size());
  report_.state.gamePhase = static_cast<std::int8_t>(flagOut_ ? 8 : 5);
  report_.state.inRealtime = true;
  CopyText(report_.state.playerName, sizeof report_.state.playerName, cars_.empty() ? "" : cars_[0].driver);
  report_.state.ambientTemperature = 21.0f;
  report_.state.trackTemperature = 28.0f;
  if (script_.Active()) {
    const ScriptedSession s = script_.At(time_);
    // After the flag, the flag-out phase stays in place of the script's phase.
    if (!flagOut_) report_.state.gamePhase = s.gamePhase;
    report_.state.yellowFlagState = s.yellowFlagState;
    for (int sector = 1; sector <= 3; ++sector)
      report_.state.sectorFlags[HostSectorFlagIndex(sector)] = s.sectorYellow[static_cast<std::size_t>(sector - 1)];
    report_.state.startLight = s.startLight;
    report_.state.redLights = s.redLights;
    report_.state.rain = s.rain;
    report_.state.cloudDarkness = s.cloudDarkness;
    report_.state.ambientTemperature = s.ambientTemperature;
    report_.state.trackTemperature = s.trackTemperature;
    report_.state.onPathWetness = s.onPathWetness;
    report_.state.offPathWetness = s.offPathWetness;
    // Each line goes out with the first report at or after its time.
    resultsText_ = script_.LinesBetween(lastReportTime_, time_);
    if (!resultsText_.empty()) report_.resultsText = resultsText_.data();
  }
  lastReportTime_ = time_;

  vehicles_.assign(cars_.size(), VehicleScoringV2{});
  for (std::size_t i = 0; i < cars_.size(); ++i) {
    const Car& car = cars_[i];
    VehicleScoringV2& v = vehicles_[i];
    CopyText(v.driverName, sizeof v.driverName, car.driver);
    CopyText(v.vehicleName, sizeof v.vehicleName, car.vehicle);
    CopyText(v.vehicleClass, sizeof v.vehicleClass, car.carClass);
    v.penalties = script_.Penalties(static_cast<int>(i), time_);
    // Held at 32767 to fit the 16-bit field.
    v.lapsCompleted = static_cast<std::int16_t>(std::min(car.laps, 32767));
    v.sector = car.sector;
    v.finishStatus = car.finish;
    v.lapDistance = static_cast<float>(car.distance);
    v.bestSector1 = car.bestSector1;
    v.bestSector2 = car.bestSector2;
    v.bestLapTime = car.bestLap;
    v.lastSector1 = car.lastSector1;
    v.lastSector2 = car.lastSector2;
    v.lastLapTime = car.lastLap;
    v.currentSector1 = car.currentSector1;
    v.currentSector2 = car.currentSector2;
    v.pitStops = static_cast<std::int16_t>(car.pitStops);
    v.isPlayer = car.controller == 0;
    v.controller = car.controller;
    v.inPits = car.inPits;
    v.place = car.place;
    v.timeBehindNext = car.behindNext;
    v.lapsBehindNext = car.lapsBehindNext;
    v.timeBehindLeader = car.behindLeader;
    v.lapsBehindLeader = car.lapsBehindLeader;
    v.lapStartTime = static_cast<float>(car.lapStart);

    const PathSample at = path_->At(car.distance);
    // A car in the pits is drawn 12 m to the left of the path instead of at its own lateral
    // offset.
    const double side = car.inPits ? kPitLaneOffset : car.lateral;
    v.pathLateral = static_cast<float>(side);
    v.trackEdge = 6.0f;
    v.position = HostVector3{static_cast<float>(at.x + at.leftX * side), static_cast<float>(at.y),
                             static_cast<float>(at.z + at.leftZ * side)};
    const bool moving = !(car.parked || car.inGarage || car.finish == 2);
    // The speed is the car's average over the lap, not its speed in the current sector.
    const double speed = moving ? path_->Length() / car.pace : 0.0;
    v.localVelocity = HostVector3{0.0f, 0.0f, static_cast<float>(-speed)};  // forward is -Z in the car

    // Local-to-world rotation about the vertical axis. Its rows give the
    // heading atan2(row 3 x, row 1 x) = atan2(forward x, -forward z).
    const double heading = std::atan2(at.forwardX, -at.forwardZ);
    // For example, a forward direction along -Z gives heading 0, so c = 1, s = 0 and the identity
    // matrix.
    const double c = std::cos(-heading);
    const double s = std::sin(-heading);
    v.orientation[0] = HostVector3{static_cast<float>(c), 0.0f, static_cast<float>(s)};
    v.orientation[1] = HostVector3{0.0f, 1.0f, 0.0f};
    v.orientation[2] = HostVector3{static_cast<float>(-s), 0.0f, static_cast<float>(c)};
  }
  // The vehicles pointer stays valid until the next Report call refills vehicles_.
  report_.vehicles = vehicles_.empty() ? nullptr : vehicles_.data();
  return report_;
}

}  // namespace circuitcast

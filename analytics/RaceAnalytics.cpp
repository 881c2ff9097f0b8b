#include "RaceAnalytics.h"

#include <cmath>
#include <cstring>

#include "TimingHistory.h"

namespace circuitcast {

namespace {

// Slack on the check of a lap time against the times the car was seen at the
// line: the session times of samples and the simulator's lap clock are not the
// same float computation.
constexpr float kLapTimeSlack = 0.25f;

std::size_t Cell(LapCell cell) { return static_cast<std::size_t>(cell); }

std::optional<float> Positive(float value) {
  if (std::isfinite(value) && value > 0.0f) return value;
  return std::nullopt;
}

std::string NameOf(const VehicleInfoRecord& info) {
  // 32 bytes, NUL-terminated only when shorter.
  return std::string(info.driverName, strnlen(info.driverName, sizeof info.driverName));
}

float Median(std::vector<float> values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  const float upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const float lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2.0f;
}

template <typename T>
std::size_t VectorBytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

std::size_t StringBytes(const std::string& s) {
  // Short names live inside the string object (the small-string buffer).
  return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

}  // namespace

struct RaceAnalytics::Context {
  float time = 0.0f;
  const VehicleUpdateRecord* leader = nullptr;
};

const LapRecord* CarAnalytics::FindLap(std::int32_t lap) const {
  const auto it = std::lower_bound(laps.begin(), laps.end(), lap,
                                   [](const LapRecord& record, std::int32_t n) { return record.lap < n; });
  return it != laps.end() && it->lap == lap ? &*it : nullptr;
}

void RaceAnalytics::Reset() {
  session_ = SessionInfoRecord{};
  started_ = false;
  lastTime_ = -1.0f;
  sampleIndex_ = 0;
  lastVehicleCount_ = 0;
  lastNames_.clear();
  cars_.clear();
  carByName_.clear();
  carBySlot_.clear();
  sessionBest_ = {};
  losses_.clear();
}

void RaceAnalytics::StartSession(const SessionInfoRecord& info) {
  Reset();
  session_ = info;
  started_ = true;
}

void RaceAnalytics::Observe(const TimingHistory& history) {
  if (history.SampleCount() == 0) return;
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  const std::size_t count = records ? status->vehicleCount : 0;
  // Identity records past the live count are left-overs of a longer list.
  const std::size_t known = std::min<std::size_t>(history.vehicleInfo.size(), history.sessionStatus.vehicleCount);
  AddSample(history.sessionInfo, *status, std::span<const VehicleUpdateRecord>(records, count),
            std::span<const VehicleInfoRecord>(history.vehicleInfo.data(), known));
}

void RaceAnalytics::AddSample(const SessionInfoRecord& info, const SessionStatusRecord& status,
                              std::span<const VehicleUpdateRecord> updates,
                              std::span<const VehicleInfoRecord> identities) {
  // Before the server captured a report there is nothing to learn.
  if (status.valid != 1 || !std::isfinite(status.currentTime)) return;
  const float time = status.currentTime;
  const bool otherSession = !started_ || info.sessionNumber != session_.sessionNumber ||
                            std::memcmp(info.trackName, session_.trackName, sizeof info.trackName) != 0;
  // Session time only runs backwards when a new session began.
  if (otherSession || time < lastTime_) {
    StartSession(info);
  } else if (!(time > lastTime_)) {
    return;
  }
  lastTime_ = time;
  // A lap length may arrive after the first sample; the rest stays the session's.
  session_.lapDistance = info.lapDistance;

  std::vector<std::string> names(updates.size());
  for (std::size_t i = 0; i < updates.size(); ++i) {
    for (const VehicleInfoRecord& identity : identities) {
      if (identity.slot != updates[i].slot) continue;
      names[i] = NameOf(identity);
      break;
    }
  }
  // When the list of cars changes, the updates with the new slots arrive one
  // reply before the identities that go with them: until the names change too,
  // slot i may carry another car's data under the old name. Such a sample is
  // skipped like a missed one.
  const bool countChanged = updates.size() != lastVehicleCount_;
  lastVehicleCount_ = updates.size();
  if (sampleIndex_ > 0 && countChanged && !updates.empty()) {
    bool sameNames = true;
    for (std::size_t i = 0; i < names.size() && sameNames; ++i)
      sameNames = i < lastNames_.size() && names[i] == lastNames_[i];
    if (sameNames) return;
  }
  lastNames_ = names;
  ++sampleIndex_;

  Context context;
  context.time = time;
  for (const VehicleUpdateRecord& record : updates) {
    if (record.place == 1) {
      context.leader = &record;
      break;
    }
  }

  for (CarAnalytics& car : cars_) car.present = false;
  carBySlot_.assign(256, -1);
  for (std::size_t i = 0; i < updates.size(); ++i) {
    // Without a name the car cannot be told apart from the next one in its slot.
    if (names[i].empty()) continue;
    std::string key = names[i];
    // Two cars under one name (unnamed computer cars) are kept apart by order.
    for (int n = 2;; ++n) {
      const int same = FindCarByName(key);
      if (same < 0 || !cars_[static_cast<std::size_t>(same)].present) break;
      key = names[i] + " (" + std::to_string(n) + ")";
    }
    const int index = CarFor(key);
    if (index < 0) continue;
    carBySlot_[updates[i].slot] = index;
    TakeCar(index, updates[i], context);
  }

  // The simulator's bests cover laps set before these samples began.
  for (const VehicleUpdateRecord& record : updates) {
    const int index = carBySlot_[record.slot];
    if (index < 0) continue;
    BestTime& best = cars_[static_cast<std::size_t>(index)].personalBest[Cell(LapCell::kLap)];
    if (const auto t = Positive(record.bestLapTime); t && (!best.Known() || *t < best.time)) best = {*t, index, 0};
  }
  if (const auto t = Positive(status.bestLapTime)) {
    const int index = carBySlot_[status.bestLapSlot];
    BestTime& best = sessionBest_[Cell(LapCell::kLap)];
    if (index >= 0 && (!best.Known() || *t < best.time)) best = {*t, index, 0};
  }
}

int RaceAnalytics::CarFor(const std::string& name) {
  const int found = FindCarByName(name);
  if (found >= 0) return found;
  // A server inventing names would otherwise grow the list for as long as it runs.
  if (cars_.size() >= kMaxCars) return -1;
  cars_.emplace_back();
  cars_.back().name = name;
  const int index = static_cast<int>(cars_.size()) - 1;
  carByName_.emplace(name, index);
  return index;
}

int RaceAnalytics::FindCarByName(const std::string& name) const {
  const auto it = carByName_.find(name);
  return it == carByName_.end() ? -1 : it->second;
}

int RaceAnalytics::FindCarBySlot(std::uint8_t slot) const {
  return slot < carBySlot_.size() ? carBySlot_[slot] : -1;
}

void RaceAnalytics::TakeCar(int index, const VehicleUpdateRecord& record, const Context& context) {
  CarAnalytics& car = cars_[static_cast<std::size_t>(index)];
  const bool inPits = VehicleFlags::InPits(record.flags);
  const std::uint8_t finish = VehicleFlags::FinishStatus(record.flags);
  car.slot = record.slot;
  car.present = true;
  if (!car.seen) {
    // Joined mid-lap: its laps so far are not known, its stint is counted
    // from the session's start unless it is seen leaving the pits.
    car.seen = true;
    car.lapsCompleted = record.laps;
    car.inPits = inPits;
    car.finishStatus = finish;
    car.stintStartLaps = inPits ? record.laps : 0;
    car.current = {};
    car.current.beganInPits = inPits;
    TakeLiveSectors(index, record);
    car.lastSampleIndex = sampleIndex_;
    car.lastSeenAt = context.time;
    return;
  }

  // Missing from a sample means the car left the list: what it did meanwhile
  // was not seen, so neither a lap nor a pit visit is made up for it.
  const bool continuous = car.lastSampleIndex + 1 == sampleIndex_;
  const std::int32_t delta = record.laps - car.lapsCompleted;
  // After the flag or a retirement the pit lane is where the car parks.
  const bool racing = car.finishStatus == VehicleFlags::kFinishNone && finish == VehicleFlags::kFinishNone;
  const bool entered = continuous && racing && !car.inPits && inPits;
  const bool left = continuous && car.inPits && !inPits;
  const bool completed = continuous && delta == 1;

  if (completed) {
    CompleteLap(index, record, context, entered);
  } else if (delta != 0) {
    // Several laps at once, a lap count going back, or a car back after an
    // absence: the lap in progress is not the one it was.
    if (car.pendingLossStop >= 0) SettleLoss(index);
    car.current = {};
    car.current.beganInPits = inPits;
  }

  if (entered) {
    PitStop stop;
    // Seen in the pit lane just after the line: it turned in on the lap it ended.
    stop.lap = completed ? record.laps : record.laps + 1;
    stop.entryTime = context.time;
    if (!completed) car.current.endedInPits = true;
    // A stop left open (its exit missed) is closed without a time.
    if (car.pendingLossStop >= 0) SettleLoss(index);
    car.pitStops.push_back(stop);
  }
  if (left) {
    if (!car.pitStops.empty() && car.pitStops.back().exitLap == 0) {
      PitStop& stop = car.pitStops.back();
      stop.exitTime = context.time;
      stop.exitLap = record.laps + 1;
      car.pendingLossStop = static_cast<std::int32_t>(car.pitStops.size()) - 1;
    }
    car.current.beganInPits = true;
    car.stintStartLaps = record.laps;
  }
  if (!continuous && !inPits && car.inPits) car.stintStartLaps = record.laps;

  car.inPits = inPits;
  car.finishStatus = finish;
  car.lapsCompleted = record.laps;
  TakeLiveSectors(index, record);
  car.lastSampleIndex = sampleIndex_;
  car.lastSeenAt = context.time;
}

void RaceAnalytics::CompleteLap(int index, const VehicleUpdateRecord& record, const Context& context,
                                bool enteredPits) {
  CarAnalytics& car = cars_[static_cast<std::size_t>(index)];
  const std::int32_t lap = record.laps;
  CarAnalytics::LapInProgress& ended = car.current;

  std::optional<float> lapTime = Positive(record.lastLapTime);
  bool lineValuesFit = true;
  if (lapTime && ended.whole) {
    // The lap began between the car's two samples around the earlier crossing
    // and ended between its last two samples: a time outside that range is a
    // stale or foreign value, not this lap's.
    const float shortest = car.lastSeenAt - ended.startSeenAt - kLapTimeSlack;
    const float longest = context.time - ended.startNotSeenAt + kLapTimeSlack;
    if (*lapTime < shortest || *lapTime > longest) {
      lapTime.reset();
      lineValuesFit = false;
    }
  }
  // In sector 1 the record carries the ended lap's sectors; otherwise (samples
  // missed) only what was seen during the lap is known.
  std::optional<float> s1, s2;
  if (lineValuesFit && VehicleFlags::Sector(record.flags) == 1) {
    s1 = Positive(record.sector1);
    s2 = Positive(record.sector2);
  }
  if (!s1) s1 = ended.sector1;
  if (!s2) s2 = ended.sector2Cumulative;

  LapRecord out;
  out.lap = lap;
  out.lapTime = lapTime;
  if (s1 && (!lapTime || *s1 < *lapTime)) out.sector1 = s1;
  if (out.sector1 && s2 && *s2 > *out.sector1) out.sector2 = *s2 - *out.sector1;
  if (lapTime && s2 && *lapTime > *s2 && (!out.sector1 || *s2 > *out.sector1)) out.sector3 = *lapTime - *s2;
  out.beganInPits = ended.beganInPits;
  out.endedInPits = ended.endedInPits || enteredPits;
  out.place = record.place;
  out.gapToLeader = record.timeBehindLeader;
  if (context.leader && context.leader != &record) out.lapsBehindLeader = LapsBehind(*context.leader, record);
  out.sessionTime = context.time;

  // Lap numbers only rise: a lap count that went back and forth does not
  // record a lap twice.
  if (car.laps.empty() || car.laps.back().lap < lap) {
    car.laps.push_back(out);
    if (out.sector1) Offer(index, LapCell::kSector1, *out.sector1, lap);
    if (out.sector2) Offer(index, LapCell::kSector2, *out.sector2, lap);
    if (out.sector3) Offer(index, LapCell::kSector3, *out.sector3, lap);
    if (out.lapTime) Offer(index, LapCell::kLap, *out.lapTime, lap);
  }

  CarAnalytics::LapInProgress next;
  next.beganInPits = VehicleFlags::InPits(record.flags);
  next.whole = true;
  next.startSeenAt = context.time;
  next.startNotSeenAt = car.lastSeenAt;
  car.current = next;
  if (car.pendingLossStop >= 0 &&
      car.pitStops[static_cast<std::size_t>(car.pendingLossStop)].exitLap <= lap)
    SettleLoss(index);
}

void RaceAnalytics::TakeLiveSectors(int index, const VehicleUpdateRecord& record) {
  CarAnalytics& car = cars_[static_cast<std::size_t>(index)];
  const std::uint8_t sector = VehicleFlags::Sector(record.flags);
  // In sector 1 the times are the last lap's; in sectors 2 and 3 the current lap's.
  if (sector == 1) return;
  const std::int32_t lap = record.laps + 1;
  const auto s1 = Positive(record.sector1);
  if (s1 && !car.current.sector1) {
    car.current.sector1 = s1;
    Offer(index, LapCell::kSector1, *s1, lap);
  }
  const auto s2 = Positive(record.sector2);
  if (sector == 0 && s2 && car.current.sector1 && *s2 > *car.current.sector1 && !car.current.sector2Cumulative) {
    car.current.sector2Cumulative = s2;
    Offer(index, LapCell::kSector2, *s2 - *car.current.sector1, lap);
  }
}

void RaceAnalytics::SettleLoss(int index) {
  CarAnalytics& car = cars_[static_cast<std::size_t>(index)];
  PitStop& stop = car.pitStops[static_cast<std::size_t>(car.pendingLossStop)];
  car.pendingLossStop = -1;
  if (stop.exitLap < stop.lap) return;
  const auto typical = TypicalLap(index, stop.lap);
  if (!typical) return;
  float total = 0.0f;
  for (std::int32_t lap = stop.lap; lap <= stop.exitLap; ++lap) {
    const LapRecord* record = car.FindLap(lap);
    if (!record || !record->lapTime) return;
    total += *record->lapTime;
  }
  stop.timeLost = total - static_cast<float>(stop.exitLap - stop.lap + 1) * *typical;
  losses_.push_back(*stop.timeLost);
}

void RaceAnalytics::Offer(int index, LapCell cell, float time, std::int32_t lap) {
  BestTime& personal = cars_[static_cast<std::size_t>(index)].personalBest[Cell(cell)];
  if (!personal.Known() || time < personal.time) personal = {time, index, lap};
  BestTime& session = sessionBest_[Cell(cell)];
  if (!session.Known() || time < session.time) session = {time, index, lap};
}

BestState RaceAnalytics::CellState(int car, std::int32_t lap, LapCell cell) const {
  if (car < 0 || static_cast<std::size_t>(car) >= cars_.size() || lap <= 0) return BestState::kNone;
  const BestTime& session = sessionBest_[Cell(cell)];
  if (session.car == car && session.lap == lap) return BestState::kSessionBest;
  if (cars_[static_cast<std::size_t>(car)].personalBest[Cell(cell)].lap == lap) return BestState::kPersonalBest;
  return BestState::kNone;
}

std::optional<float> RaceAnalytics::TypicalLap(int car, std::int32_t beforeLap) const {
  if (car < 0 || static_cast<std::size_t>(car) >= cars_.size()) return std::nullopt;
  const std::vector<LapRecord>& laps = cars_[static_cast<std::size_t>(car)].laps;
  // The most recent laps: a long race changes pace (fuel, tyres, night).
  std::vector<float> clean;
  for (auto it = laps.rbegin(); it != laps.rend() && clean.size() < kTypicalLapWindow; ++it) {
    if (beforeLap > 0 && it->lap >= beforeLap) continue;
    if (it->lapTime && !it->beganInPits && !it->endedInPits) clean.push_back(*it->lapTime);
  }
  if (clean.empty()) return std::nullopt;
  return Median(std::move(clean));
}

std::int32_t RaceAnalytics::LapsBehind(const VehicleUpdateRecord& leader, const VehicleUpdateRecord& car) {
  std::int32_t behind = leader.laps - car.laps;
  if (car.lapDistance > leader.lapDistance) --behind;
  return std::max(0, behind);
}

float RaceAnalytics::PitLoss() const { return losses_.empty() ? defaultPitLoss_ : Median(losses_); }

void RaceAnalytics::SetDefaultPitLoss(float seconds) {
  if (std::isfinite(seconds) && seconds >= 0.0f) defaultPitLoss_ = seconds;
}

std::optional<RejoinEstimate> RaceAnalytics::PredictRejoin(std::uint8_t slot,
                                                           std::span<const VehicleUpdateRecord> records,
                                                           float lapLength) const {
  if (!(lapLength > 0.0f) || !std::isfinite(lapLength)) return std::nullopt;
  const VehicleUpdateRecord* own = nullptr;
  for (const VehicleUpdateRecord& record : records)
    if (record.slot == slot) {
      own = &record;
      break;
    }
  if (!own || VehicleFlags::FinishStatus(own->flags) != VehicleFlags::kFinishNone ||
      !std::isfinite(own->lapDistance))
    return std::nullopt;

  // Seconds become distance at the car's own pace: its typical lap, else its
  // best, else the session's best.
  const int index = FindCarBySlot(slot);
  std::optional<float> pace = TypicalLap(index);
  if (!pace) pace = Positive(own->bestLapTime);
  if (!pace && SessionBest(LapCell::kLap).Known()) pace = SessionBest(LapCell::kLap).time;
  if (!pace) return std::nullopt;

  RejoinEstimate estimate;
  estimate.pitLoss = PitLoss();
  estimate.pitLossMeasured = PitLossMeasured();
  const double lapsLost = estimate.pitLoss / *pace;
  // A pace of a few microseconds (nonsense from the wire) would put the car
  // millions of laps back; there is no spot on the lap to show for that.
  if (!(lapsLost < 1000.0)) return std::nullopt;
  estimate.metresBehind = static_cast<float>(lapsLost * lapLength);
  // Everyone keeps moving meanwhile, so relative to the field the car comes out
  // where it is now less the laps the stop costs.
  auto raceDistance = [&](const VehicleUpdateRecord& r) {
    return r.laps + std::clamp(static_cast<double>(r.lapDistance) / lapLength, 0.0, 1.0);
  };
  const double after = raceDistance(*own) - lapsLost;
  double fraction = after - std::floor(after);
  estimate.lapDistance = static_cast<float>(fraction * lapLength);

  double nearestAhead = 1e300, nearestBehind = 1e300, roadAhead = 2.0, roadBehind = 2.0;
  int placeAhead = 0;
  for (const VehicleUpdateRecord& other : records) {
    if (&other == own || VehicleFlags::FinishStatus(other.flags) != VehicleFlags::kFinishNone ||
        !std::isfinite(other.lapDistance))
      continue;
    const double distance = raceDistance(other);
    if (distance > after) {
      ++placeAhead;
      if (distance - after < nearestAhead) {
        nearestAhead = distance - after;
        estimate.slotAhead = other.slot;
      }
    } else if (after - distance < nearestBehind) {
      nearestBehind = after - distance;
      estimate.slotBehind = other.slot;
    }
    if (VehicleFlags::InPits(other.flags)) continue;
    // On the road laps do not count: only where on the lap each car is.
    const double spot = std::clamp(static_cast<double>(other.lapDistance) / lapLength, 0.0, 1.0);
    const double ahead = spot - fraction + (spot <= fraction ? 1.0 : 0.0);
    const double behind = fraction - spot + (spot > fraction ? 1.0 : 0.0);
    if (ahead < roadAhead) {
      roadAhead = ahead;
      estimate.roadAheadSlot = other.slot;
    }
    if (behind < roadBehind) {
      roadBehind = behind;
      estimate.roadBehindSlot = other.slot;
    }
  }
  estimate.place = static_cast<std::uint8_t>(std::min(placeAhead + 1, 255));
  return estimate;
}

std::size_t RaceAnalytics::BytesHeld() const {
  std::size_t bytes = VectorBytes(cars_) + VectorBytes(carBySlot_) + VectorBytes(losses_) + VectorBytes(lastNames_);
  for (const std::string& name : lastNames_) bytes += StringBytes(name);
  for (const CarAnalytics& car : cars_)
    bytes += StringBytes(car.name) + VectorBytes(car.laps) + VectorBytes(car.pitStops);
  // The name index: its bucket array and one node (key, value, link, hash) per car.
  bytes += carByName_.bucket_count() * sizeof(void*);
  for (const auto& [name, index] : carByName_)
    bytes += sizeof(std::pair<const std::string, int>) + 2 * sizeof(void*) + StringBytes(name);
  return bytes;
}

}  // namespace circuitcast

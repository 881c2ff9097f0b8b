/*
 * Turns each newest sample, the analytics built from it and the race context into a bounded,
 * sequence-numbered list of race-control events: phase changes, sector yellows, rain and track
 * temperature, pit entries and exits, penalties, retirements and disqualifications, fastest laps,
 * lead changes, passes and server messages. The history overload unpacks the newest sample and
 * forwards it to the full Observe. That Observe starts a new session on another session number,
 * another track or an earlier time, and skips a sample that is not later. It then reports the
 * context, per-car changes, bests, order (races only) and messages, in that order. Per-car state
 * is indexed like the analytics' cars, and whatever already held when a car or the context was
 * first seen becomes a silent baseline.
 */
#include "RaceControlFeed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "TimingHistory.h"
#include "WireText.h"

namespace circuitcast {

namespace {

// Only sessions whose kind text is "race" get lead-change and pass events.
bool IsRace(std::int32_t sessionNumber) { return std::strcmp(WireText::SessionKind(sessionNumber), "race") == 0; }

std::string LapTimeText(float seconds) {
  // Rounds to whole thousandths before splitting, so 59.9996 s becomes 60000 and shows as 1:00.000
  // rather than an overflowing millisecond field.
  const int thousandths = static_cast<int>(std::lround(static_cast<double>(seconds) * 1000.0));
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d.%03d", thousandths / 60000, thousandths / 1000 % 60, thousandths % 1000);
  return text;
}

std::string Seconds(float seconds) {
  char text[32];
  // One decimal; also used for temperatures and their changes, not only for seconds.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(seconds));
  return text;
}

// The phases whose start the feed tells; others (before the session, the
// countdown, an unknown value) only end the one before.
bool Told(std::int8_t phase) {
  // The GamePhase values listed here are the only ones that get an event of their own.
  return phase == GamePhase::kFormationLap || phase == GamePhase::kGreen || phase == GamePhase::kFullCourseYellow ||
         phase == GamePhase::kStopped || phase == GamePhase::kOver;
}

// The index lookup is the quick path; the scan covers a reordered list. With no record for the
// slot, null is returned and the caller keeps the car's previous class and penalty count.
const VehicleContextRecord* ContextFor(const RaceContext& context, std::size_t index, std::uint8_t slot) {
  // The context's records follow the snapshot's vehicle order; a record out of
  // step (a list that just changed) is found by its slot.
  if (index < context.vehicles.size() && context.vehicles[index].slot == slot) return &context.vehicles[index];
  for (const VehicleContextRecord& record : context.vehicles)
    if (record.slot == slot) return &record;
  return nullptr;
}

}  // namespace

void RaceControlFeed::Observe(const RaceAnalytics& analytics, const TimingHistory& history,
                              const RaceContext& context) {
  // Without any sample there is nothing to read.
  if (history.SampleCount() == 0) return;
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  // A null record pointer gives an empty update span.
  const std::size_t count = records ? status->vehicleCount : 0;
  // Identities are capped at the history's vehicle count so no slot past the list is read.
  const std::size_t known = std::min<std::size_t>(history.vehicleInfo.size(), history.sessionStatus.vehicleCount);
  Observe(analytics, history.sessionInfo, *status, std::span<const VehicleUpdateRecord>(records, count),
          std::span<const VehicleInfoRecord>(history.vehicleInfo.data(), known), context);
}

void RaceControlFeed::Reset() {
  // Reset clears the events and calls StartSession for the per-session fields. It then lowers
  // started_ again so the next sample counts as a new session. nextSequence_ is left alone, so
  // sequence numbers keep rising.
  events_.clear();
  started_ = false;
  messagesSeen_ = false;
  nextMessage_ = 0;
  StartSession(SessionInfoRecord{});
  started_ = false;
}

void RaceControlFeed::StartSession(const SessionInfoRecord& info) {
  started_ = true;
  session_ = info;
  lastTime_ = -1.0f;
  contextSeen_ = false;
  phase_ = GamePhase::kBeforeSession;
  std::fill(std::begin(sectorYellow_), std::end(sectorYellow_), 0);
  raining_ = false;
  trackTemperatureKnown_ = false;
  cars_.clear();
  order_.clear();
  fastest_ = BestTime{};
  classFastest_.clear();
  classBests_.Reset();
}

void RaceControlFeed::Add(float time, RaceEventKind kind, std::vector<std::string> cars, std::string carClass,
                          std::string text) {
  RaceEvent event;
  // Sequences are never reset, and events are only dropped from the front, so the kept events have
  // consecutive numbers.
  event.sequence = nextSequence_++;
  event.sessionTime = time;
  event.kind = kind;
  event.cars = std::move(cars);
  event.carClass = std::move(carClass);
  event.text = std::move(text);
  events_.push_back(std::move(event));
  while (events_.size() > kMaxEvents) events_.pop_front();
}

std::vector<RaceEvent> RaceControlFeed::EventsSince(std::uint32_t from) const {
  // A reader that is already up to date, or an empty list, gets nothing.
  if (events_.empty() || from >= nextSequence_) return {};
  const std::uint32_t first = events_.front().sequence;
  // Example: the oldest kept event is 40 and from is 45, so 5 are skipped and events 45 onwards
  // are returned. If from is below 40, those events were dropped and everything kept is returned.
  const std::size_t skip = from > first ? from - first : 0;
  return std::vector<RaceEvent>(events_.begin() + static_cast<std::ptrdiff_t>(skip), events_.end());
}

void RaceControlFeed::Observe(const RaceAnalytics& analytics, const SessionInfoRecord& info,
                              const SessionStatusRecord& status, std::span<const VehicleUpdateRecord> updates,
                              std::span<const VehicleInfoRecord> identities, const RaceContext& context) {
  (void)identities;  // the analytics already matched names to slots
  // An invalid or non-finite sample changes nothing, not even the session.
  if (status.valid != 1 || !std::isfinite(status.currentTime)) return;
  const float time = status.currentTime;
  const bool otherSession = !started_ || info.sessionNumber != session_.sessionNumber ||
                            std::memcmp(info.trackName, session_.trackName, sizeof info.trackName) != 0;
  if (otherSession || time < lastTime_) {
    StartSession(info);
  } else if (!(time > lastTime_)) {
    return;
  }
  lastTime_ = time;

  // contextSeen_ is set only after both tell calls, so the first valid context serves them as a
  // baseline.
  if (context.session.valid == 1) {
    TellPhase(time, context.session);
    TellWeather(time, context.session);
    contextSeen_ = true;
  }

  const std::vector<CarAnalytics>& cars = analytics.Cars();
  // Grows to the analytics' car count. It only shrinks when StartSession clears it.
  if (cars_.size() < cars.size()) cars_.resize(cars.size());
  std::vector<Running> order;
  order.reserve(updates.size());
  std::vector<std::uint8_t> places;
  std::vector<const VehicleUpdateRecord*> records;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const VehicleUpdateRecord& u = updates[i];
    const int index = analytics.FindCarBySlot(u.slot);
    // A slot with no car (once kMaxCars names are known) gets no events.
    if (index < 0) continue;
    const CarAnalytics& car = cars[static_cast<std::size_t>(index)];
    CarState& state = cars_[static_cast<std::size_t>(index)];
    const VehicleContextRecord* record = ContextFor(context, i, u.slot);
    if (record) state.carClass = ClassStandings::ClassName(*record);
    const std::uint8_t finish = VehicleFlags::FinishStatus(u.flags);

    // The stop and exit counts start at what the analytics already hold, so earlier stops are not
    // reported late.
    if (!state.known) {
      // What was so before the car was first seen is no news.
      state.known = true;
      state.stopsTold = car.pitStops.size();
      state.exitsTold = static_cast<std::size_t>(std::count_if(
          car.pitStops.begin(), car.pitStops.end(), [](const PitStop& stop) { return stop.exitTime.has_value(); }));
      state.finish = finish;
      state.penalties = record ? record->penalties : -1;
    } else {
      // The analytics append stops, so each new entry in the list is one pit entry.
      for (; state.stopsTold < car.pitStops.size(); ++state.stopsTold)
        Add(time, RaceEventKind::kPitEntry, {car.name}, state.carClass, "Pit entry");
      // Exits are reported in stop order. The loop halts at the first stop with no exit time.
      for (; state.exitsTold < car.pitStops.size() && car.pitStops[state.exitsTold].exitTime; ++state.exitsTold) {
        const PitStop& stop = car.pitStops[state.exitsTold];
        Add(time, RaceEventKind::kPitExit, {car.name}, state.carClass,
            "Pit exit after " + Seconds(*stop.exitTime - stop.entryTime) + " s");
      }
      if (record) {
        // Reported only when the count rises from a known value; a fall just updates the count.
        if (state.penalties >= 0 && record->penalties > state.penalties)
          Add(time, RaceEventKind::kPenalty, {car.name}, state.carClass,
              "Penalty (" + std::to_string(record->penalties) + " outstanding)");
        state.penalties = record->penalties;
      }
      // Other finish changes, such as taking the flag, update the state without an event.
      if (finish != state.finish) {
        if (finish == VehicleFlags::kDidNotFinish)
          Add(time, RaceEventKind::kRetirement, {car.name}, state.carClass, "Retired");
        else if (finish == VehicleFlags::kDisqualified)
          Add(time, RaceEventKind::kDisqualification, {car.name}, state.carClass, "Disqualified");
        state.finish = finish;
      }
    }
    order.push_back(Running{index, state.carClass, VehicleFlags::InPits(u.flags), finish, u.place, u.laps,
                            u.lapDistance});
  }

  // Classes are named in events only when running cars hold more than one class name, an empty
  // name included.
  std::set<std::string> classNames;
  for (const Running& r : order) classNames.insert(r.carClass);
  const bool classes = classNames.size() > 1;
  // Unknown car indexes map to the empty class.
  classBests_.Update(analytics, [&](int car) {
    return static_cast<std::size_t>(car) < cars_.size() ? cars_[static_cast<std::size_t>(car)].carClass : std::string();
  });
  TellBests(time, analytics, classes);
  if (IsRace(info.sessionNumber)) TellOrder(time, analytics, std::move(order), classes);
  TellMessages(context);
}

void RaceControlFeed::TellPhase(float time, const SessionContextRecord& session) {
  const std::int8_t phase = session.gamePhase;
  // On the first context the phase is recorded. Green or an untold phase gives no event, and any
  // other told phase is announced at the end.
  if (!contextSeen_) {
    // Joining a session: its state is news unless it is plain racing.
    phase_ = phase;
    if (phase == GamePhase::kGreen || !Told(phase)) return;
  } else if (phase == phase_) {
    // Unchanged.
  } else {
    const std::int8_t before = phase_;
    phase_ = phase;
    // Every change is recorded, but only told phases are announced.
    if (!Told(phase)) return;
    const char* text = "Green flag";
    switch (phase) {
      case GamePhase::kFormationLap: text = "Formation lap"; break;
      case GamePhase::kFullCourseYellow: text = "Full-course yellow"; break;
      case GamePhase::kStopped: text = "Session stopped"; break;
      case GamePhase::kOver: text = "Chequered flag"; break;
      default:
        // Green after a full-course yellow reads "Full-course yellow ends", and green after a stop
        // reads "Session resumes".
        text = before == GamePhase::kFullCourseYellow ? "Full-course yellow ends"
               : before == GamePhase::kStopped        ? "Session resumes"
                                                      : "Green flag";
    }
    Add(time, RaceEventKind::kPhase, {}, {}, text);
  }
  // On first context only formation lap, full-course yellow, stopped or over remain here, so the
  // last branch means over.
  if (!contextSeen_) {
    const char* text = phase == GamePhase::kFormationLap       ? "Formation lap"
                       : phase == GamePhase::kFullCourseYellow ? "Full-course yellow"
                       : phase == GamePhase::kStopped          ? "Session stopped"
                                                               : "Chequered flag";
    Add(time, RaceEventKind::kPhase, {}, {}, text);
  }
}

void RaceControlFeed::TellWeather(float time, const SessionContextRecord& session) {
  for (int s = 0; s < 3; ++s) {
    const bool on = session.sectorYellow[s] != 0;
    // On the first context "was" is false, so a yellow already showing is announced but a clear
    // sector is not.
    const bool was = contextSeen_ && sectorYellow_[s] != 0;
    sectorYellow_[s] = session.sectorYellow[s];
    if (on == was) continue;
    const std::string sector = std::to_string(s + 1);
    Add(time, RaceEventKind::kSectorYellow, {}, {}, on ? "Yellow in sector " + sector : "Sector " + sector + " clear");
  }

  // Values outside their ranges are unknown: they change nothing.
  const float rain = session.rain;
  // Hysteresis: rain starts at kRainStarts and stops at kRainStops, and a value between them keeps
  // the last state. The first context sets that state silently.
  if (std::isfinite(rain) && rain >= 0.0f && rain <= 1.0f) {
    if (!contextSeen_) {
      raining_ = rain >= kRainStarts;
    } else if (!raining_ && rain >= kRainStarts) {
      raining_ = true;
      Add(time, RaceEventKind::kWeather, {}, {}, "Rain starting");
    } else if (raining_ && rain <= kRainStops) {
      raining_ = false;
      Add(time, RaceEventKind::kWeather, {}, {}, "Rain stopping");
    }
  }
  const float track = session.trackTemperature;
  if (std::isfinite(track) && track > -60.0f && track < 100.0f) {
    if (!trackTemperatureKnown_) {
      trackTemperatureKnown_ = true;
      toldTrackTemperature_ = track;
    } else if (std::fabs(track - toldTrackTemperature_) >= kTrackTemperatureStep) {
      const float change = track - toldTrackTemperature_;
      toldTrackTemperature_ = track;
      Add(time, RaceEventKind::kWeather, {}, {},
          "Track temperature " + Seconds(track) + " \xC2\xB0" "C (" + (change > 0 ? "up " : "down ") +
              Seconds(std::fabs(change)) + ")");
    }
  }
}

void RaceControlFeed::TellMessages(const RaceContext& context) {
  if (context.messages.empty()) return;
  // A server that started again numbers its lines from 0 once more.
  if (messagesSeen_ && context.messages.back().sequence + 1 < nextMessage_) nextMessage_ = 0;
  messagesSeen_ = true;
  for (const RaceControlMessage& message : context.messages) {
    // Messages already told are skipped, and each event carries the message's own session time.
    if (message.sequence < nextMessage_) continue;
    Add(message.sessionTime, RaceEventKind::kMessage, {}, {}, message.text);
    nextMessage_ = message.sequence + 1;
  }
}

void RaceControlFeed::TellBests(float time, const RaceAnalytics& analytics, bool classes) {
  const std::vector<CarAnalytics>& cars = analytics.Cars();
  const BestTime& best = analytics.SessionBest(LapCell::kLap);
  // Only a lap the analytics saw: a best the simulator reported before is old news.
  if (best.Known() && best.lap > 0 && (best.car != fastest_.car || best.lap != fastest_.lap)) {
    Add(time, RaceEventKind::kFastestLap, {cars[static_cast<std::size_t>(best.car)].name}, {},
        "Fastest lap " + LapTimeText(best.time) + " on lap " + std::to_string(best.lap));
  }
  fastest_ = best;
  for (const std::string& name : classBests_.Classes()) {
    const BestTime& inClass = classBests_.Best(name, LapCell::kLap);
    BestTime& told = classFastest_[name];
    // told is updated even without several classes, so old class bests are not announced when a
    // second class appears.
    if (classes && inClass.Known() && inClass.lap > 0 && (inClass.car != told.car || inClass.lap != told.lap)) {
      Add(time, RaceEventKind::kFastestLap, {cars[static_cast<std::size_t>(inClass.car)].name}, name,
          "Fastest lap in " + name + " " + LapTimeText(inClass.time) + " on lap " + std::to_string(inClass.lap));
    }
    told = inClass;
  }
}

void RaceControlFeed::TellOrder(float time, const RaceAnalytics& analytics, std::vector<Running> order,
                                bool classes) {
  const std::vector<CarAnalytics>& cars = analytics.Cars();
  auto name = [&](int car) { return cars[static_cast<std::size_t>(car)].name; };
  std::stable_sort(order.begin(), order.end(), [](const Running& a, const Running& b) {
    // Place 0 sorts after every real place, and the stable sort keeps the update order among
    // equals.
    return (a.place == 0 ? 256u : a.place) < (b.place == 0 ? 256u : b.place);
  });
  std::vector<Running> before = std::move(order_);
  order_ = order;
  // The first order of a session is only a baseline.
  if (before.empty() || order.empty()) return;

  // A leader without a place is not announced.
  if (order.front().place != 0 && before.front().car != order.front().car)
    Add(time, RaceEventKind::kLeadChange, {name(order.front().car), name(before.front().car)}, {},
        name(order.front().car) + " takes the lead");

  // Per class, in running order, then and now.
  std::map<std::string, std::pair<std::vector<const Running*>, std::vector<const Running*>>> byClass;
  // These pointers refer to before and order, which both outlive byClass.
  for (const Running& r : before) byClass[r.carClass].first.push_back(&r);
  for (const Running& r : order) byClass[r.carClass].second.push_back(&r);
  for (const auto& [carClass, lists] : byClass) {
    const auto& [then, now] = lists;
    // A class that appeared or vanished since the last sample gives no lead or pass events.
    if (then.empty() || now.empty()) continue;
    if (classes && then.front()->car != now.front()->car)
      Add(time, RaceEventKind::kLeadChange, {name(now.front()->car), name(then.front()->car)}, carClass,
          name(now.front()->car) + " leads " + carClass);

    // A pass for a place: the two swapped order since the last sample, both
    // on track and running in both samples, and on the same lap in both (a
    // car laps down is traffic, not a rival for the place).
    std::map<int, const Running*> earlier;
    std::map<int, std::size_t> earlierIndex;
    for (std::size_t k = 0; k < then.size(); ++k) {
      earlier[then[k]->car] = then[k];
      earlierIndex[then[k]->car] = k;
    }
    auto racing = [](const Running& r) { return !r.inPits && r.finish == VehicleFlags::kFinishNone; };
    auto sameLap = [](const Running& a, const Running& b) {
      VehicleUpdateRecord front{}, back{};
      front.laps = a.laps;
      front.lapDistance = a.lapDistance;
      back.laps = b.laps;
      back.lapDistance = b.lapDistance;
      // Same lap means neither car is a lap behind the other under LapsBehind's rule.
      return RaceAnalytics::LapsBehind(front, back) == 0 && RaceAnalytics::LapsBehind(back, front) == 0;
    };
    // A pass is a car now ahead of one it was behind in the last sample. Example: then A, B; now
    // B, A gives "B passes A for P1". The place is the index within the class list now, which
    // counts cars in the pits too.
    for (std::size_t a = 0; a < now.size(); ++a) {
      const auto passerThen = earlier.find(now[a]->car);
      if (passerThen == earlier.end() || !racing(*now[a]) || !racing(*passerThen->second)) continue;
      for (std::size_t b = a + 1; b < now.size(); ++b) {
        const auto passedThen = earlier.find(now[b]->car);
        if (passedThen == earlier.end() || earlierIndex[now[b]->car] > earlierIndex[now[a]->car]) continue;
        if (!racing(*now[b]) || !racing(*passedThen->second)) continue;
        if (!sameLap(*now[a], *now[b]) || !sameLap(*passerThen->second, *passedThen->second)) continue;
        const std::string where = carClass.empty() || !classes ? "" : " in " + carClass;
        Add(time, RaceEventKind::kOvertake, {name(now[a]->car), name(now[b]->car)}, classes ? carClass : "",
            name(now[a]->car) + " passes " + name(now[b]->car) + " for P" + std::to_string(a + 1) + where);
      }
    }
  }
}

}  // namespace circuitcast

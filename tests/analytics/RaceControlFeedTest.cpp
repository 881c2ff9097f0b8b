// The race-control feed's rules, as tables: short sample sequences fed to the
// analytics and then to the feed, and every event the feed told, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RaceAnalytics.h"
#include "RaceControlFeed.h"

namespace circuitcast {
namespace {

// Defaults let a case give only name, place, lap and lap distance: out of the pits, no finish
// state, class GT3, no penalties, and -1 fed as both lap times.
struct CarAt {
  CarAt(std::string name, std::uint8_t place, std::int16_t laps, float lapDistance, bool pits = false,
        std::uint8_t finish = VehicleFlags::kFinishNone, std::string carClass = "GT3", std::int16_t penalties = 0,
        float bestLap = -1.0f)
      : name(std::move(name)), place(place), laps(laps), lapDistance(lapDistance), pits(pits), finish(finish),
        carClass(std::move(carClass)), penalties(penalties), bestLap(bestLap) {}
  std::string name;
  std::uint8_t place;
  std::int16_t laps;
  float lapDistance;
  bool pits;
  std::uint8_t finish;
  std::string carClass;
  std::int16_t penalties;
  // Take copies this one value into both bestLapTime and lastLapTime of the update record.
  float bestLap;  // also the last lap, once set
};

// One sample of the session. The defaults are a green phase, no sector yellow, no rain and 28
// degrees on track, so a case sets only the field it tests.
struct Moment {
  Moment(float time, std::vector<CarAt> cars) : time(time), cars(std::move(cars)) {}
  float time;
  std::vector<CarAt> cars;
  std::int8_t phase = GamePhase::kGreen;
  // Index s is sector s + 1 in the feed's text: {0, 0, 1} is told as "Yellow in sector 3".
  std::array<std::int8_t, 3> sectors{0, 0, 0};
  float rain = 0.0f;
  float track = 28.0f;
  std::string results;  // results-stream text of this report
};

// One expected event. Kind, cars and class are always compared exactly, so an empty class here
// must match an event the feed gave no class, as it does for overall lead changes and overtakes.
struct Told {
  RaceEventKind kind;
  // Order matters: the passing car comes first, then the passed one.
  std::vector<std::string> cars;
  std::string carClass;
  std::string text;  // empty: any
};

// The want list must match the feed's output in full: Check fails on any missing or extra event
// before comparing fields.
struct Case {
  const char* name;
  std::vector<Moment> moments;
  std::vector<Told> want;
};

// The cars keep their slot by their first place in the list of the first moment.
class FeedRun {
 public:
  // Check always passes session 7. The 3000 m lap length is what the pit-entry cases near
  // 2700-2760 m sit close to the end of.
  explicit FeedRun(std::int32_t session) {
    std::strcpy(info_.trackName, "Test Ring");
    info_.sessionNumber = session;
    info_.lapDistance = 3000.0f;
  }

  // Turns one Moment into the three per-car records and the shared context, then gives the sample
  // to the analytics before the feed. Observe receives the analytics after this sample is already
  // in it.
  void Take(const Moment& m) {
    std::vector<VehicleUpdateRecord> updates;
    std::vector<VehicleInfoRecord> identities;
    // Rebuilt from scratch each moment, so a car absent from this moment has no context record.
    // The session fields below are overwritten every time.
    context_.vehicles.clear();
    for (const CarAt& car : m.cars) {
      const std::uint8_t slot = SlotOf(car.name);
      VehicleUpdateRecord r{};
      r.slot = slot;
      r.place = car.place;
      r.laps = car.laps;
      r.lapDistance = car.lapDistance;
      // The gap grows one second per place, e.g. P3 is 2.0 s behind, so gaps always agree with
      // places.
      r.timeBehindLeader = static_cast<float>(car.place - 1);
      r.bestLapTime = car.bestLap;
      r.lastLapTime = car.bestLap;
      // Only the finish state and the pit flag vary by case; the first and last arguments are the
      // same for every car.
      r.flags = VehicleFlags::Make(1, car.finish, car.pits, false);
      updates.push_back(r);
      VehicleInfoRecord id{};
      id.slot = slot;
      // The record is value-initialized, so a name shorter than the array is followed by zero
      // bytes.
      std::memcpy(id.driverName, car.name.data(), std::min(car.name.size(), sizeof id.driverName));
      identities.push_back(id);
      VehicleContextRecord k{};
      k.slot = slot;
      std::memcpy(k.vehicleClass, car.carClass.data(), std::min(car.carClass.size(), sizeof k.vehicleClass));
      k.penalties = car.penalties;
      context_.vehicles.push_back(k);
    }
    context_.session.valid = 1;
    context_.session.gamePhase = m.phase;
    for (int s = 0; s < 3; ++s) context_.session.sectorYellow[s] = m.sectors[static_cast<std::size_t>(s)];
    context_.session.rain = m.rain;
    context_.session.trackTemperature = m.track;
    // Added only when the moment has text. The size counts the terminating zero, and the text is
    // stamped with the moment's time. A moment without text adds nothing, which is why the message
    // case tells nothing at 11.
    if (!m.results.empty()) context_.AddResultsText(m.results.c_str(), m.results.size() + 1, m.time);
    SessionStatusRecord status{};
    status.valid = 1;
    status.currentTime = m.time;
    // The count comes from the cars actually listed in this moment.
    status.vehicleCount = static_cast<std::uint8_t>(updates.size());
    status.bestLapTime = -1.0f;
    analytics.AddSample(info_, status, updates, identities);
    feed.Observe(analytics, info_, status, updates, identities, context_);
  }

  RaceAnalytics analytics;
  RaceControlFeed feed;

 private:
  // Linear search by name. A new name gets the next index, so slots follow the order in which
  // names are first seen and stay fixed when places change.
  std::uint8_t SlotOf(const std::string& name) {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it != names_.end()) return static_cast<std::uint8_t>(it - names_.begin());
    names_.push_back(name);
    return static_cast<std::uint8_t>(names_.size() - 1);
  }

  SessionInfoRecord info_{};
  RaceContext context_;
  std::vector<std::string> names_;
};

// One-line form for failure messages, e.g. "<kind> [Cem;Bob;] : Cem passes Bob for P2" for an
// event with no class.
std::string Describe(const RaceEvent& e) {
  std::string text = std::string(RaceEventKindName(e.kind)) + " [";
  for (const std::string& car : e.cars) text += car + ";";
  return text + "] " + e.carClass + ": " + e.text;
}

// Each case gets a fresh FeedRun, so no car, flag or sequence state carries over between cases.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  FeedRun run(7);
  for (const Moment& m : c.moments) run.Take(m);
  const std::vector<RaceEvent> told = run.feed.EventsSince(0);
  std::string all;
  for (const RaceEvent& e : told) all += "\n  " + Describe(e);
  // ASSERT stops here on a count mismatch, so the loop below never indexes past either list.
  ASSERT_EQ(told.size(), c.want.size()) << "told:" << all;
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].kind, c.want[i].kind) << "event " << i << all;
    EXPECT_EQ(told[i].cars, c.want[i].cars) << "event " << i << all;
    EXPECT_EQ(told[i].carClass, c.want[i].carClass) << "event " << i << all;
    if (!c.want[i].text.empty()) {
      EXPECT_EQ(told[i].text, c.want[i].text) << "event " << i << all;
    }
    // Sequence numbers are expected to start at 0 in a fresh feed and rise by one per event with
    // no gaps.
    EXPECT_EQ(told[i].sequence, i);
  }
}

using K = RaceEventKind;

// Trace of the first case: at 10 Bob is P2 and Cem P3, both on lap 3; at 11 Cem is P2. Same lap
// and both on track, so one overtake for P2. The expected order is lead change before overtake,
// and a pit entry or retirement before the lead change it causes. A place swap between cars on
// different laps, or a car entering the pits or retiring, is expected to give no overtake.
TEST(RaceControlFeedTest, PassesForAPlaceInClass) {
  const std::vector<Case> cases = {
      {"a pass on track, both on the same lap: an overtake",
       {{10, {{"Ann", 1, 3, 500}, {"Bob", 2, 3, 480}, {"Cem", 3, 3, 470}}},
        {11, {{"Ann", 1, 3, 560}, {"Cem", 2, 3, 545}, {"Bob", 3, 3, 540}}}},
       {{K::kOvertake, {"Cem", "Bob"}, "", "Cem passes Bob for P2"}}},
      {"a pass for the lead: a lead change and an overtake",
       {{10, {{"Ann", 1, 3, 500}, {"Bob", 2, 3, 480}}}, {11, {{"Bob", 1, 3, 560}, {"Ann", 2, 3, 555}}}},
       {{K::kLeadChange, {"Bob", "Ann"}, "", "Bob takes the lead"},
        {K::kOvertake, {"Bob", "Ann"}, "", "Bob passes Ann for P1"}}},
      {"one car through two in one sample: two overtakes",
       {{10, {{"Ann", 1, 3, 500}, {"Bob", 2, 3, 490}, {"Cem", 3, 3, 485}}},
        {11, {{"Cem", 1, 3, 560}, {"Ann", 2, 3, 555}, {"Bob", 3, 3, 550}}}},
       {{K::kLeadChange, {"Cem", "Ann"}, "", ""},
        {K::kOvertake, {"Cem", "Ann"}, "", "Cem passes Ann for P1"},
        {K::kOvertake, {"Cem", "Bob"}, "", "Cem passes Bob for P1"}}},
      {"the car ahead dives into the pits: a pit entry, no overtake",
       {{10, {{"Ann", 1, 3, 2700}, {"Bob", 2, 3, 2690}}},
        {11, {{"Bob", 1, 3, 2760}, {"Ann", 2, 3, 2750, true}}}},
       {{K::kPitEntry, {"Ann"}, "GT3", "Pit entry"}, {K::kLeadChange, {"Bob", "Ann"}, "", ""}}},
      {"a car leaving the pit lane ahead of one that was behind it: no overtake",
       {{10, {{"Ann", 1, 4, 2700}, {"Bob", 2, 4, 2690}}},
        {11, {{"Bob", 1, 4, 2760}, {"Ann", 2, 4, 2750, true}}},
        {12, {{"Bob", 1, 5, 50}, {"Ann", 2, 5, 10, true}}},
        {13, {{"Ann", 1, 5, 150}, {"Bob", 2, 5, 140}}}},
       {{K::kPitEntry, {"Ann"}, "GT3", "Pit entry"},
        {K::kLeadChange, {"Bob", "Ann"}, "", ""},
        {K::kPitExit, {"Ann"}, "GT3", "Pit exit after 2.0 s"},
        {K::kLeadChange, {"Ann", "Bob"}, "", ""}}},
      {"the leader laps a backmarker: places hold, no overtake",
       {{10, {{"Ann", 1, 5, 1000}, {"Bob", 2, 4, 1010}}}, {11, {{"Ann", 1, 5, 1060}, {"Bob", 2, 4, 1040}}}},
       {}},
      {"places swap between cars a lap apart: traffic, not a pass",
       {{10, {{"Ann", 1, 5, 100}, {"Bob", 2, 4, 50}}}, {11, {{"Bob", 1, 4, 110}, {"Ann", 2, 5, 150}}}},
       {{K::kLeadChange, {"Bob", "Ann"}, "", ""}}},
      {"a retired car dropping back is no overtake",
       {{10, {{"Ann", 1, 3, 500}, {"Bob", 2, 3, 480}}},
        {11, {{"Bob", 1, 3, 540}, {"Ann", 2, 3, 500, false, VehicleFlags::kDidNotFinish}}}},
       {{K::kRetirement, {"Ann"}, "GT3", "Retired"}, {K::kLeadChange, {"Bob", "Ann"}, "", ""}}},
  };
  // Each case runs through its own Check, so a failure is traced with the case's name.
  for (const Case& c : cases) Check(c);
}

// With Ann in LMP2 and the others in GT3, a GT3 pass behind her is told with class GT3 ("leads
// GT3", "in GT3"). In the second case Ann's move through GT3 is only an overall lead change,
// because Bob stays ahead of Cem within GT3.
TEST(RaceControlFeedTest, ClassesHaveTheirOwnLeadAndPlaces) {
  const std::vector<Case> cases = {
      {"a pass for the lead of a class behind the overall leader",
       {{10, {{"Ann", 1, 3, 900, false, 0, "LMP2"}, {"Bob", 2, 3, 500}, {"Cem", 3, 3, 490}}},
        {11, {{"Ann", 1, 3, 960, false, 0, "LMP2"}, {"Cem", 2, 3, 560}, {"Bob", 3, 3, 555}}}},
       {{K::kLeadChange, {"Cem", "Bob"}, "GT3", "Cem leads GT3"},
        {K::kOvertake, {"Cem", "Bob"}, "GT3", "Cem passes Bob for P1 in GT3"}}},
      {"a faster class's car through a slower class: no place changes hands in either class",
       {{10, {{"Bob", 1, 3, 500}, {"Ann", 2, 3, 495, false, 0, "LMP2"}, {"Cem", 3, 3, 490}}},
        {11, {{"Ann", 1, 3, 570, false, 0, "LMP2"}, {"Bob", 2, 3, 560}, {"Cem", 3, 3, 550}}}},
       {{K::kLeadChange, {"Ann", "Bob"}, "", "Ann takes the lead"}}},
      {"a penalty and a disqualification name the car's class",
       {{10, {{"Ann", 1, 3, 900, false, 0, "LMP2"}, {"Bob", 2, 3, 500}}},
        {11, {{"Ann", 1, 3, 960, false, 0, "LMP2", 1}, {"Bob", 2, 3, 560, false, VehicleFlags::kDisqualified}}}},
       {{K::kPenalty, {"Ann"}, "LMP2", "Penalty (1 outstanding)"},
        {K::kDisqualification, {"Bob"}, "GT3", "Disqualified"}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(RaceControlFeedTest, CountsFlagsAndWeatherByTheirSteps) {
  // A single car whose lap distance grows with time (t = 12 gives 120 m), so only the field a case
  // changes can cause news.
  auto at = [](float t) { return Moment{t, {{"Ann", 1, 1, t * 10.0f}}}; };
  // Takes the moment by value, so each call mutates its own copy of the base built by at().
  auto with = [](Moment m, auto change) {
    change(m);
    return m;
  };
  // Penalties: 1 when first seen is a baseline; 1 to 2 is told; 2 to 2 and 2 to 0 are silent; 0 to
  // 2 is told again. Rain: 0.14 does not start it, 0.15 does, 0.06 and 0.14 do not stop it, 0.05
  // does, and 0.1 then 0.0 stay silent. Track temperature: from the 28.0 baseline, 29.5 is silent
  // and 30.0 is told as up 2.0. 31.5 is only 1.5 from the told 30.0, so it is silent, while 27.5
  // is down 2.5 and told. The degree literal is split so the hex escape ends before the following
  // C.
  const std::vector<Case> cases = {
      {"penalties: each rise told once, a served one silent",
       {with(at(10), [](Moment& m) { m.cars[0].penalties = 1; }),  // already had one: no news
        with(at(11), [](Moment& m) { m.cars[0].penalties = 2; }),
        with(at(12), [](Moment& m) { m.cars[0].penalties = 2; }),
        with(at(13), [](Moment& m) { m.cars[0].penalties = 0; }),
        with(at(14), [](Moment& m) { m.cars[0].penalties = 2; })},
       {{K::kPenalty, {"Ann"}, "GT3", "Penalty (2 outstanding)"},
        {K::kPenalty, {"Ann"}, "GT3", "Penalty (2 outstanding)"}}},
      {"local yellows on and off per sector; one on when first seen is told",
       {with(at(10), [](Moment& m) { m.sectors = {0, 0, 1}; }),
        with(at(11), [](Moment& m) { m.sectors = {0, 1, 1}; }),
        with(at(12), [](Moment& m) { m.sectors = {0, 2, 1}; }),  // another non-zero value: still yellow
        with(at(13), [](Moment& m) { m.sectors = {0, 0, 0}; })},
       {{K::kSectorYellow, {}, "", "Yellow in sector 3"},
        {K::kSectorYellow, {}, "", "Yellow in sector 2"},
        {K::kSectorYellow, {}, "", "Sector 2 clear"},
        {K::kSectorYellow, {}, "", "Sector 3 clear"}}},
      {"rain: starts at the upper threshold, stops at the lower, nothing while it hovers between",
       {with(at(10), [](Moment& m) { m.rain = 0.0f; }), with(at(11), [](Moment& m) { m.rain = 0.14f; }),
        with(at(12), [](Moment& m) { m.rain = 0.15f; }), with(at(13), [](Moment& m) { m.rain = 0.6f; }),
        with(at(14), [](Moment& m) { m.rain = 0.06f; }), with(at(15), [](Moment& m) { m.rain = 0.14f; }),
        with(at(16), [](Moment& m) { m.rain = 0.05f; }), with(at(17), [](Moment& m) { m.rain = 0.1f; }),
        with(at(18), [](Moment& m) { m.rain = -1.0f; }),  // out of range: unknown, changes nothing
        with(at(19), [](Moment& m) { m.rain = 0.0f; })},
       {{K::kWeather, {}, "", "Rain starting"}, {K::kWeather, {}, "", "Rain stopping"}}},
      {"rain already falling when first seen is no news, its end is",
       {with(at(10), [](Moment& m) { m.rain = 0.4f; }), with(at(11), [](Moment& m) { m.rain = 0.0f; })},
       {{K::kWeather, {}, "", "Rain stopping"}}},
      {"track temperature: a step from the last one told",
       {with(at(10), [](Moment& m) { m.track = 28.0f; }), with(at(11), [](Moment& m) { m.track = 29.5f; }),
        with(at(12), [](Moment& m) { m.track = 30.0f; }), with(at(13), [](Moment& m) { m.track = 31.5f; }),
        with(at(14), [](Moment& m) { m.track = 27.5f; })},
       {{K::kWeather, {}, "", "Track temperature 30.0 \xC2\xB0" "C (up 2.0)"},
        {K::kWeather, {}, "", "Track temperature 27.5 \xC2\xB0" "C (down 2.5)"}}},
      {"phases of a race: formation when first seen, green, a full-course yellow and its end, the flag",
       {with(at(10), [](Moment& m) { m.phase = GamePhase::kFormationLap; }),
        with(at(11), [](Moment& m) { m.phase = GamePhase::kCountdown; }),
        with(at(12), [](Moment& m) { m.phase = GamePhase::kGreen; }),
        with(at(13), [](Moment& m) { m.phase = GamePhase::kFullCourseYellow; }),
        with(at(14), [](Moment& m) { m.phase = GamePhase::kFullCourseYellow; }),
        with(at(15), [](Moment& m) { m.phase = GamePhase::kGreen; }),
        with(at(16), [](Moment& m) { m.phase = GamePhase::kStopped; }),
        with(at(17), [](Moment& m) { m.phase = 42; }),  // unknown: ends the stop, tells nothing
        with(at(18), [](Moment& m) { m.phase = GamePhase::kGreen; }),
        with(at(19), [](Moment& m) { m.phase = GamePhase::kOver; })},
       {{K::kPhase, {}, "", "Formation lap"},
        {K::kPhase, {}, "", "Green flag"},
        {K::kPhase, {}, "", "Full-course yellow"},
        {K::kPhase, {}, "", "Full-course yellow ends"},
        {K::kPhase, {}, "", "Session stopped"},
        {K::kPhase, {}, "", "Green flag"},
        {K::kPhase, {}, "", "Chequered flag"}}},
      {"joining a green race tells no phase",
       {at(10), at(11)},
       {}},
      {"the simulator's lines, each once, in order",
       {with(at(10), [](Moment& m) { m.results = "Ann pits\nBob gets a stop-go"; }), at(11),
        with(at(12), [](Moment& m) { m.results = "Cem retires"; })},
       {{K::kMessage, {}, "", "Ann pits"},
        {K::kMessage, {}, "", "Bob gets a stop-go"},
        {K::kMessage, {}, "", "Cem retires"}}},
  };
  // Phase case: a formation lap seen first is told, countdown is silent, green after a full-course
  // yellow is told as the yellow's end, a repeated phase is silent, and the unknown 42 is silent.
  for (const Case& c : cases) Check(c);
}

// At 12 Ann's 95.0 s first lap is told overall and in LMP2, with GT3 also present. At 14 Bob
// (101.0) and Cem (100.5) both set GT3 laps in one sample; only Cem, the faster, is expected, and
// neither beats 95.0 overall. At 16 nothing changes, so nothing is told. 95.0 is shown as
// 1:35.000.
TEST(RaceControlFeedTest, FastestLapsOverallAndPerClass) {
  const Case c{"each new best told once: overall, and in each class once there are two",
               {{10, {{"Ann", 1, 0, 2900, false, 0, "LMP2"}, {"Bob", 2, 0, 2800}, {"Cem", 3, 0, 2700}}},
                {12, {{"Ann", 1, 1, 100, false, 0, "LMP2", 0, 95.0f}, {"Bob", 2, 0, 2990}, {"Cem", 3, 0, 2980}}},
                {14, {{"Ann", 1, 1, 200, false, 0, "LMP2", 0, 95.0f},
                      {"Bob", 2, 1, 40, false, 0, "GT3", 0, 101.0f},
                      {"Cem", 3, 1, 30, false, 0, "GT3", 0, 100.5f}}},
                {16, {{"Ann", 1, 1, 300, false, 0, "LMP2", 0, 95.0f},
                      {"Bob", 2, 1, 140, false, 0, "GT3", 0, 101.0f},
                      {"Cem", 3, 1, 130, false, 0, "GT3", 0, 100.5f}}}},
               {{K::kFastestLap, {"Ann"}, "", "Fastest lap 1:35.000 on lap 1"},
                {K::kFastestLap, {"Ann"}, "LMP2", "Fastest lap in LMP2 1:35.000 on lap 1"},
                {K::kFastestLap, {"Cem"}, "GT3", "Fastest lap in GT3 1:40.500 on lap 1"}}};
  Check(c);
}

// One message line per moment and a car that never moves, so each moment adds exactly one event.
// kMaxEvents + 500 events therefore leave the oldest 500 dropped: the first kept has sequence 500
// and the next to be given is the total count.
TEST(RaceControlFeedTest, KeepsABoundedTailAndNumbersOn) {
  FeedRun run(7);
  const std::size_t lines = RaceControlFeed::kMaxEvents + 500;
  for (std::size_t i = 0; i < lines; ++i) {
    Moment m{10.0f + static_cast<float>(i), {{"Ann", 1, 1, 10.0f}}};
    m.results = "line " + std::to_string(i);
    run.Take(m);
  }
  const RaceControlFeed& feed = run.feed;
  ASSERT_EQ(feed.Events().size(), RaceControlFeed::kMaxEvents);
  EXPECT_EQ(feed.NextSequence(), lines);
  EXPECT_EQ(feed.Events().front().sequence, 500u);
  EXPECT_EQ(feed.Events().back().text, "line " + std::to_string(lines - 1));
  // Asked from before the oldest kept: all that is kept; from the middle: the rest.
  EXPECT_EQ(feed.EventsSince(0).size(), RaceControlFeed::kMaxEvents);
  // Asking from lines - 3 returns the last three events, starting at that sequence. Asking from
  // lines, the next unused number, returns nothing.
  const std::vector<RaceEvent> tail = feed.EventsSince(static_cast<std::uint32_t>(lines - 3));
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail.front().sequence, lines - 3);
  EXPECT_TRUE(feed.EventsSince(static_cast<std::uint32_t>(lines)).empty());
}

// The session number stays 7 throughout, so the only sign of a new race here is the time going
// from 101 back to 5.
TEST(RaceControlFeedTest, ANewSessionComparesAfreshAndNumbersOn) {
  FeedRun run(7);
  run.Take({100, {{"Ann", 1, 9, 500}, {"Bob", 2, 9, 400}}});
  run.Take({101, {{"Ann", 1, 9, 560}, {"Bob", 2, 9, 460}}});
  // The session time goes back: a new race, whose order is no pass.
  run.Take({5, {{"Bob", 1, 0, 10}, {"Ann", 2, 0, 5}}});
  run.Take({6, {{"Bob", 1, 0, 70}, {"Ann", 2, 0, 65}}});
  EXPECT_TRUE(run.feed.Events().empty());
  // A sample no later than the last one is ignored.
  run.Take({6, {{"Ann", 1, 0, 80}, {"Bob", 2, 0, 75}}});
  EXPECT_TRUE(run.feed.Events().empty());
  // Compared against the last accepted sample at 6, where Bob led, so Ann ahead now gives two
  // events, the first a lead change.
  run.Take({7, {{"Ann", 1, 0, 90}, {"Bob", 2, 0, 85}}});
  ASSERT_EQ(run.feed.Events().size(), 2u);
  EXPECT_EQ(run.feed.Events().front().kind, RaceEventKind::kLeadChange);
}

}  // namespace
}  // namespace circuitcast

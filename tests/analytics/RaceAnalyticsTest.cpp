#include "RaceAnalytics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <random>

#include "AnalyticsFeed.h"
#include "TimingHistory.h"

namespace circuitcast {
namespace {

using test::DrivenCar;
using test::Feed;
using test::PlannedLap;

constexpr float kNone = -1.0f;  // in the expectation tables: absent

void ExpectTime(const std::optional<float>& actual, float expected, const char* what, int lap) {
  if (expected < 0.0f) {
    EXPECT_FALSE(actual.has_value()) << what << " of lap " << lap << " is " << actual.value_or(0.0f);
  } else {
    ASSERT_TRUE(actual.has_value()) << what << " of lap " << lap << " missing";
    EXPECT_NEAR(*actual, expected, 1e-3) << what << " of lap " << lap;
  }
}

// ---------------------------------------------------------------------------
// Lap records of one car from a sample sequence, tampered with per case.

struct ExpectedLap {
  int lap;
  float time, s1, s2, s3;
  bool began = false, ended = false;
};

struct ExpectedStop {
  int lap, exitLap;
};

struct LapCase {
  const char* name;
  std::vector<PlannedLap> plan;
  Feed::Tamper tamper;
  std::vector<ExpectedLap> laps;
  std::vector<ExpectedStop> stops;
};

const PlannedLap kStart{31.5f, 32.0f, 29.5f};  // 93 s from a standstill
const PlannedLap kLapA{30.0f, 31.0f, 29.0f};   // 90
const PlannedLap kLapB{30.2f, 30.8f, 29.4f};   // 90.4
const PlannedLap kInLap{30.0f, 31.0f, 33.0f, true, false};
const PlannedLap kOutLap{50.0f, 31.0f, 29.0f, false, true};

std::vector<LapCase> LapCases() {
  const std::vector<PlannedLap> plain = {kStart, kLapA, kLapB, kLapA, kLapB, kLapA};
  // Lap n ends at these session times with the plain plan.
  const float end1 = 93.0f, end2 = 183.0f, end3 = 273.4f;
  return {
      {"normalLaps",
       plain,
       {},
       {{1, 93.0f, 31.5f, 32.0f, 29.5f}, {2, 90.0f, 30.0f, 31.0f, 29.0f}, {3, 90.4f, 30.2f, 30.8f, 29.4f},
        {4, 90.0f, 30.0f, 31.0f, 29.0f}, {5, 90.4f, 30.2f, 30.8f, 29.4f}},
       {}},
      {"lapWithoutSectorTimes",
       plain,
       // Lap 2's sector times never arrive: not while it runs, not after the line.
       [=](float t, const std::string&, VehicleUpdateRecord& r) {
         if (t > end1 && t < end2 + 30.0f) r.sector1 = r.sector2 = -1.0f;
         return true;
       },
       {{1, 93.0f, 31.5f, 32.0f, 29.5f}, {2, 90.0f, kNone, kNone, kNone}, {3, 90.4f, 30.2f, 30.8f, 29.4f},
        {4, 90.0f, 30.0f, 31.0f, 29.0f}, {5, 90.4f, 30.2f, 30.8f, 29.4f}},
       {}},
      {"samplesMissedAcrossTheLine",
       plain,
       // Nothing from 3 s before the end of lap 2 until lap 3's second sector.
       [=](float t, const std::string&, VehicleUpdateRecord&) { return t < end2 - 3.0f || t > end2 + 35.0f; },
       {{1, 93.0f, 31.5f, 32.0f, 29.5f}, {2, 90.0f, 30.0f, 31.0f, 29.0f}, {3, 90.4f, 30.2f, 30.8f, 29.4f},
        {4, 90.0f, 30.0f, 31.0f, 29.0f}, {5, 90.4f, 30.2f, 30.8f, 29.4f}},
       {}},
      {"lapCountJumpsByTwo",
       plain,
       // Away from the middle of lap 2 to the middle of lap 4: laps 2 and 3 are not made up.
       [=](float t, const std::string&, VehicleUpdateRecord&) { return t < end1 + 45.0f || t > end3 + 45.0f; },
       {{1, 93.0f, 31.5f, 32.0f, 29.5f}, {4, 90.0f, 30.0f, 31.0f, 29.0f}, {5, 90.4f, 30.2f, 30.8f, 29.4f}},
       {}},
      {"staleLastLapTimeAtTheLine",
       plain,
       // The first sample after lap 2 still carries lap 1's time and sectors.
       [=](float t, const std::string&, VehicleUpdateRecord& r) {
         if (t > end2 && t < end2 + 1.0f) {
           r.lastLapTime = 93.0f;
           r.sector1 = 31.5f;
           r.sector2 = 63.5f;
         }
         return true;
       },
       {{1, 93.0f, 31.5f, 32.0f, 29.5f}, {2, kNone, 30.0f, 31.0f, kNone}, {3, 90.4f, 30.2f, 30.8f, 29.4f},
        {4, 90.0f, 30.0f, 31.0f, 29.0f}, {5, 90.4f, 30.2f, 30.8f, 29.4f}},
       {}},
      {"pitInAndOutAcrossTheLine",
       {kStart, kLapA, kInLap, kOutLap, kLapA, kLapA},
       {},
       {{1, 93.0f, 31.5f, 32.0f, 29.5f},
        {2, 90.0f, 30.0f, 31.0f, 29.0f},
        {3, 94.0f, 30.0f, 31.0f, 33.0f, false, true},
        {4, 110.0f, 50.0f, 31.0f, 29.0f, true, false},
        {5, 90.0f, 30.0f, 31.0f, 29.0f}},
       {{3, 4}}},
      {"pitLaneFirstSeenAfterTheLine",
       {kStart, kLapA, kInLap, kOutLap, kLapA, kLapA},
       // Missed the pit entry: the car is first seen in the pit lane on the next lap.
       [=](float t, const std::string&, VehicleUpdateRecord&) { return t < end2 + 80.0f || t > end2 + 94.0f; },
       {{1, 93.0f, 31.5f, 32.0f, 29.5f},
        {2, 90.0f, 30.0f, 31.0f, 29.0f},
        {3, 94.0f, 30.0f, 31.0f, 33.0f, false, true},
        {4, 110.0f, 50.0f, 31.0f, 29.0f, true, false},
        {5, 90.0f, 30.0f, 31.0f, 29.0f}},
       {{3, 4}}},
  };
}

void PrintTo(const LapCase& c, std::ostream* os) { *os << c.name; }

class LapRecords : public ::testing::TestWithParam<LapCase> {};

TEST_P(LapRecords, RecordsWhatTheSamplesShowAndInventsNothing) {
  const LapCase& c = GetParam();
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar car("Anna Almeida", c.plan);
  feed.Run(0.5f, car.LapEnd(5) + 1.5f, {&car}, c.tamper);

  ASSERT_EQ(analytics.Cars().size(), 1u);
  const CarAnalytics& out = analytics.Cars()[0];
  ASSERT_EQ(out.laps.size(), c.laps.size());
  for (std::size_t i = 0; i < c.laps.size(); ++i) {
    const ExpectedLap& want = c.laps[i];
    const LapRecord& got = out.laps[i];
    EXPECT_EQ(got.lap, want.lap);
    ExpectTime(got.lapTime, want.time, "time", want.lap);
    ExpectTime(got.sector1, want.s1, "sector 1", want.lap);
    ExpectTime(got.sector2, want.s2, "sector 2", want.lap);
    ExpectTime(got.sector3, want.s3, "sector 3", want.lap);
    EXPECT_EQ(got.beganInPits, want.began) << "lap " << want.lap;
    EXPECT_EQ(got.endedInPits, want.ended) << "lap " << want.lap;
    EXPECT_EQ(got.place, 1);
  }
  ASSERT_EQ(out.pitStops.size(), c.stops.size());
  for (std::size_t i = 0; i < c.stops.size(); ++i) {
    EXPECT_EQ(out.pitStops[i].lap, c.stops[i].lap);
    EXPECT_EQ(out.pitStops[i].exitLap, c.stops[i].exitLap);
    EXPECT_TRUE(out.pitStops[i].exitTime.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(RaceAnalytics, LapRecords, ::testing::ValuesIn(LapCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sessions, cars coming and going, lapped cars.

struct RestartCase {
  const char* name;
  float restartAt;  // session time of the first sample of the new session
  std::int32_t newSessionNumber;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class SessionRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(SessionRestart, StartsAfreshWithoutCarryingLapsOrBests) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar fast("Bruno Berger", {kStart, kLapA, kLapA, kLapA});
  feed.Run(0.5f, 280.0f, {&fast});
  ASSERT_EQ(analytics.Cars()[0].laps.size(), 3u);

  // The new session: another driver, slower laps.
  feed.info.sessionNumber = GetParam().newSessionNumber;
  const float t0 = GetParam().restartAt;
  DrivenCar slow("Carla Castro", {kStart, kLapB, kLapB}, t0);
  feed.Run(t0 + 0.5f, t0 + 190.0f, {&slow});

  ASSERT_EQ(analytics.Cars().size(), 1u);
  EXPECT_EQ(analytics.Cars()[0].name, "Carla Castro");
  ASSERT_EQ(analytics.Cars()[0].laps.size(), 2u);
  EXPECT_EQ(analytics.Cars()[0].laps[0].lap, 1);
  EXPECT_NEAR(analytics.SessionBest(LapCell::kLap).time, 90.4f, 1e-3);
  EXPECT_EQ(analytics.SessionBest(LapCell::kLap).car, 0);
}

INSTANTIATE_TEST_SUITE_P(RaceAnalytics, SessionRestart,
                         ::testing::Values(RestartCase{"timeGoesBack", 0.0f, 7},
                                           // Time runs on, but the server says another session began.
                                           RestartCase{"nextSessionNumber", 400.0f, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaceAnalyticsTest, RepeatedAndInvalidSamplesAreIgnored) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar car("Dario Dahl", {kStart, kLapA, kLapA});
  feed.Run(0.5f, 100.0f, {&car});
  feed.Sample(99.5f, {&car});  // the same time again (a repeated reply)
  feed.Sample(99.5f, {&car});
  SessionStatusRecord notCaptured{};
  notCaptured.currentTime = 5.0f;  // valid 0: nothing to learn, and no restart either
  analytics.AddSample(feed.info, notCaptured, {}, {});
  feed.Run(100.5f, 190.0f, {&car});
  ASSERT_EQ(analytics.Cars().size(), 1u);
  EXPECT_EQ(analytics.Cars()[0].laps.size(), 2u);
}

TEST(RaceAnalyticsTest, CarThatLeavesAndRejoinsInThePitsGetsNoMadeUpLapOrStop) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar steady("Elena Engel", {kStart, kLapA, kLapA, kLapA, kLapA, kLapA});
  DrivenCar away("Felix Ferreira", {kStart, kLapA, kLapA, kLapA, kLapA, kLapA});
  // Away from the middle of lap 2 to the middle of lap 3, back in the pit lane.
  auto tamper = [](float t, const std::string& name, VehicleUpdateRecord& r) {
    if (name != "Felix Ferreira") return true;
    if (t > 140.0f && t < 230.0f) return false;
    if (t >= 230.0f && t < 240.0f) r.flags |= VehicleFlags::kInPits;
    return true;
  };
  feed.Run(0.5f, 500.0f, {&steady, &away}, tamper);

  const int index = analytics.FindCarByName("Felix Ferreira");
  ASSERT_GE(index, 0);
  const CarAnalytics& car = analytics.Cars()[static_cast<std::size_t>(index)];
  std::vector<int> laps;
  for (const LapRecord& lap : car.laps) laps.push_back(lap.lap);
  // Lap 2 ended while the car was away; lap 3 began unseen but its end and the
  // simulator's time for it were seen.
  EXPECT_EQ(laps, (std::vector<int>{1, 3, 4, 5}));
  EXPECT_TRUE(car.laps[1].beganInPits);
  EXPECT_TRUE(car.pitStops.empty());
  EXPECT_TRUE(car.present);
  EXPECT_EQ(analytics.Cars()[static_cast<std::size_t>(analytics.FindCarByName("Elena Engel"))].laps.size(), 5u);
}

TEST(RaceAnalyticsTest, IdentitiesLateAfterACarLeavesDoNotMixCars) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar first("Greta Gruber", {kStart, kLapA, kLapA, kLapA});
  PlannedLap slower = kLapA;
  slower.s3 += 5.0f;
  DrivenCar leaving("Hugo Halonen", {kStart, slower, slower, slower});
  DrivenCar third("Ines Ivanova", {kStart, kLapA, kLapA, kLapA});
  feed.Run(0.5f, 183.5f, {&first, &leaving, &third});
  // Hugo leaves just after Ines completed lap 2 and before he did. The updates
  // move Ines to slot 1, but for one reply the identities still name slot 1 Hugo.
  const std::vector<VehicleInfoRecord> stale = [] {
    std::vector<VehicleInfoRecord> ids(3);
    const char* names[] = {"Greta Gruber", "Hugo Halonen", "Ines Ivanova"};
    for (std::uint8_t i = 0; i < 3; ++i) {
      ids[i].slot = i;
      std::strcpy(ids[i].driverName, names[i]);
    }
    return ids;
  }();
  feed.identitiesOverride = &stale;
  feed.Sample(183.5f, {&first, &third});
  feed.identitiesOverride = nullptr;
  feed.Run(184.5f, 280.0f, {&first, &third});

  const CarAnalytics& hugo = analytics.Cars()[static_cast<std::size_t>(analytics.FindCarByName("Hugo Halonen"))];
  ASSERT_EQ(hugo.laps.size(), 1u);  // his own first lap only, not Ines's second
  EXPECT_FALSE(hugo.present);
  const CarAnalytics& ines = analytics.Cars()[static_cast<std::size_t>(analytics.FindCarByName("Ines Ivanova"))];
  ASSERT_EQ(ines.laps.size(), 3u);
  EXPECT_EQ(ines.laps[2].lap, 3);
  EXPECT_EQ(analytics.FindCarBySlot(1), analytics.FindCarByName("Ines Ivanova"));
}

TEST(RaceAnalyticsTest, LappedCarKeepsItsOwnLapsAndIsCountedLapsDown) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  const PlannedLap quick{25.0f, 26.0f, 24.0f};  // 75
  const PlannedLap slow{33.0f, 34.0f, 33.0f};   // 100
  DrivenCar leader("Jonas Jensen", std::vector<PlannedLap>(12, quick));
  DrivenCar backmarker("Karin Kovacs", std::vector<PlannedLap>(9, slow));
  feed.Run(0.5f, 810.0f, {&leader, &backmarker});

  const CarAnalytics& car = analytics.Cars()[1];
  ASSERT_EQ(car.name, "Karin Kovacs");
  ASSERT_EQ(car.laps.size(), 8u);
  for (std::size_t i = 0; i < car.laps.size(); ++i) {
    const LapRecord& lap = car.laps[i];
    EXPECT_EQ(lap.lap, static_cast<int>(i) + 1);
    ExpectTime(lap.lapTime, 100.0f, "time", lap.lap);
    EXPECT_EQ(lap.place, 2);
    // At t = 100 n the leader has done 4n/3 laps: a lap down from lap 3 on, two from lap 6.
    const int down = static_cast<int>(std::floor((lap.lap * 100.0f + 0.5f) / 75.0f)) - lap.lap;
    EXPECT_EQ(lap.lapsBehindLeader, down) << "lap " << lap.lap;
  }
  EXPECT_EQ(car.laps[7].lapsBehindLeader, 2);
}

// ---------------------------------------------------------------------------
// Bests and the colour of each cell.

class BestsFixture : public ::testing::Test {
 protected:
  BestsFixture()
      : feed(analytics),
        anna("Anna", {{31.0f, 32.0f, 30.0f}, {30.0f, 31.0f, 29.5f}, {30.5f, 30.5f, 29.4f}, kLapB}),
        bruno("Bruno", {{31.5f, 31.5f, 30.5f}, {29.8f, 31.2f, 29.6f}, {30.1f, 30.9f, 29.0f}, kLapB}) {}

  int Car(const char* name) const { return analytics.FindCarByName(name); }

  RaceAnalytics analytics;
  Feed feed;
  DrivenCar anna, bruno;
};

struct CellCase {
  const char* car;
  int lap;
  LapCell cell;
  BestState expected;
};

TEST_F(BestsFixture, SessionBestIsPurplePersonalBestGreen) {
  feed.Run(0.5f, 275.0f, {&anna, &bruno});  // three laps each
  constexpr auto kS = BestState::kSessionBest;
  constexpr auto kP = BestState::kPersonalBest;
  constexpr auto kN = BestState::kNone;
  const CellCase cases[] = {
      {"Anna", 2, LapCell::kSector1, kP},   // 30.0; Bruno's 29.8 is the session's
      {"Bruno", 2, LapCell::kSector1, kS},
      {"Anna", 1, LapCell::kSector1, kN},
      {"Anna", 3, LapCell::kSector2, kS},   // 30.5
      {"Bruno", 3, LapCell::kSector2, kP},  // 30.9 beats his 31.2 and 31.5
      {"Bruno", 2, LapCell::kSector2, kN},
      {"Bruno", 3, LapCell::kSector3, kS},  // 29.0
      {"Anna", 3, LapCell::kSector3, kP},   // 29.4
      {"Anna", 2, LapCell::kSector3, kN},
      {"Bruno", 3, LapCell::kLap, kS},      // 90.0
      {"Anna", 3, LapCell::kLap, kP},       // 90.4
      {"Anna", 2, LapCell::kLap, kN},       // 90.5
      {"Anna", 4, LapCell::kLap, kN},       // not driven yet
  };
  for (const CellCase& c : cases)
    EXPECT_EQ(analytics.CellState(Car(c.car), c.lap, c.cell), c.expected)
        << c.car << " lap " << c.lap << " cell " << static_cast<int>(c.cell);
  EXPECT_NEAR(analytics.SessionBest(LapCell::kSector1).time, 29.8f, 1e-4);
  EXPECT_EQ(analytics.SessionBest(LapCell::kSector1).car, Car("Bruno"));
  EXPECT_EQ(analytics.SessionBest(LapCell::kSector1).lap, 2);
}

TEST_F(BestsFixture, SectorTurnsPurpleAsSoonAsItIsDone) {
  // Bruno in sector 2 of lap 2: his 29.8 is the fastest first sector yet.
  feed.Run(0.5f, 94.0f + 29.8f + 2.0f, {&anna, &bruno});
  EXPECT_EQ(analytics.CellState(Car("Bruno"), 2, LapCell::kSector1), BestState::kSessionBest);
  EXPECT_EQ(analytics.CellState(Car("Bruno"), 2, LapCell::kLap), BestState::kNone);
}

TEST_F(BestsFixture, BestsSetBeforeTheSamplesBeganOutrankTheLapsSeen) {
  // The simulator reports an 88.0 for Anna and as the session's, from before
  // this viewer connected: no lap seen here is a best lap.
  feed.Run(0.5f, 275.0f, {&anna, &bruno}, [](float, const std::string& name, VehicleUpdateRecord& r) {
    if (name == "Anna") r.bestLapTime = 88.0f;
    return true;
  });
  SessionStatusRecord status{};
  status.valid = 1;
  status.currentTime = 276.0f;
  status.vehicleCount = 2;
  status.bestLapTime = 88.0f;
  status.bestLapSlot = 0;
  std::vector<VehicleUpdateRecord> updates = {anna.At(276.0f), bruno.At(276.0f)};
  updates[0].slot = 0;
  updates[1].slot = 1;
  updates[0].bestLapTime = 88.0f;
  std::vector<VehicleInfoRecord> ids(2);
  ids[0].slot = 0;
  std::strcpy(ids[0].driverName, "Anna");
  ids[1].slot = 1;
  std::strcpy(ids[1].driverName, "Bruno");
  analytics.AddSample(feed.info, status, updates, ids);

  EXPECT_EQ(analytics.CellState(Car("Bruno"), 3, LapCell::kLap), BestState::kPersonalBest);
  EXPECT_EQ(analytics.CellState(Car("Anna"), 3, LapCell::kLap), BestState::kNone);
  EXPECT_EQ(analytics.SessionBest(LapCell::kLap).car, Car("Anna"));
  EXPECT_EQ(analytics.SessionBest(LapCell::kLap).lap, 0);
  // Sectors come from the laps seen only.
  EXPECT_EQ(analytics.CellState(Car("Bruno"), 3, LapCell::kSector3), BestState::kSessionBest);
}

// ---------------------------------------------------------------------------
// Pit stops: stints, time lost, the session's estimate.

TEST(RaceAnalyticsTest, StintCountsLapsSinceThePitExitAndIsZeroInThePits) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar car("Luca Lindqvist", {kStart, kLapA, kInLap, kOutLap, kLapA, kLapA, kLapA});
  const struct {
    float time;
    int stint;
    bool inPits;
  } checks[] = {
      {50.0f, 0, false},    // lap 1
      {200.0f, 2, false},   // lap 3 begun: two laps since the start
      {270.0f, 0, true},    // end of lap 3 in the pit lane
      {290.0f, 0, true},    // standing in the pits on lap 4
      {330.0f, 0, false},   // out again, lap 4 not yet complete
      {390.0f, 1, false},   // lap 4 done: the out-lap is the stint's first
      {570.0f, 3, false},
  };
  float t = 0.5f;
  for (const auto& check : checks) {
    feed.Run(t, check.time, {&car});
    t = check.time;
    ASSERT_EQ(analytics.Cars().size(), 1u);
    EXPECT_EQ(analytics.Cars()[0].StintLaps(), check.stint) << "at " << check.time;
    EXPECT_EQ(analytics.Cars()[0].inPits, check.inPits) << "at " << check.time;
  }
  EXPECT_EQ(analytics.Cars()[0].pitStops.size(), 1u);
}

TEST(RaceAnalyticsTest, PitLossIsMeasuredAgainstTheTypicalLapOnceTheOutLapIsDone) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  // Clean laps 92, 90, 91, 90: typical 90.5. In-lap 94, out-lap 110: 23 s lost.
  const PlannedLap l92{31.0f, 31.0f, 30.0f}, l91{30.0f, 31.0f, 30.0f};
  DrivenCar first("Mira Moreau", {l92, kLapA, l91, kLapA, kInLap, kOutLap, kLapA, kLapA});
  // In-lap 94, out-lap 117 against a typical 90: 31 s lost.
  const PlannedLap out117{57.0f, 31.0f, 29.0f, false, true};
  DrivenCar second("Nils Novak", {kLapA, kLapA, kLapA, kLapA, kInLap, out117, kLapA, kLapA});
  const std::vector<const DrivenCar*> both = {&first, &second};

  feed.Run(0.5f, first.LapEnd(5) + 30.0f, both);
  EXPECT_FALSE(analytics.PitLossMeasured());
  EXPECT_FLOAT_EQ(analytics.PitLoss(), RaceAnalytics::kDefaultPitLoss);
  analytics.SetDefaultPitLoss(21.0f);
  EXPECT_FLOAT_EQ(analytics.PitLoss(), 21.0f);
  ASSERT_EQ(analytics.Cars()[0].pitStops.size(), 1u);
  EXPECT_FALSE(analytics.Cars()[0].pitStops[0].timeLost.has_value());  // out-lap still running

  feed.Run(first.LapEnd(5) + 30.0f, first.LapEnd(6) + 2.0f, both);
  ASSERT_TRUE(analytics.Cars()[0].pitStops[0].timeLost.has_value());
  EXPECT_NEAR(*analytics.Cars()[0].pitStops[0].timeLost, 94.0f + 110.0f - 2 * 90.5f, 1e-3);
  EXPECT_TRUE(analytics.PitLossMeasured());
  EXPECT_NEAR(analytics.PitLoss(), 23.0f, 1e-3);

  feed.Run(first.LapEnd(6) + 2.0f, second.LapEnd(6) + 2.0f, both);
  ASSERT_TRUE(analytics.Cars()[1].pitStops[0].timeLost.has_value());
  EXPECT_NEAR(*analytics.Cars()[1].pitStops[0].timeLost, 31.0f, 1e-3);
  EXPECT_NEAR(analytics.PitLoss(), 27.0f, 1e-3);  // the median of 23 and 31
  EXPECT_EQ(analytics.MeasuredStops(), 2u);
  // The typical lap leaves the in- and out-laps out: 92 90 91 90.
  EXPECT_NEAR(*analytics.TypicalLap(0), 90.5f, 1e-3);
}

TEST(RaceAnalyticsTest, StopWithAnUnseenOutLapHasNoTimeLost) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  DrivenCar car("Olga Olsen", {kLapA, kLapA, kInLap, kOutLap, kLapA, kLapA});
  // Nothing from just after the pit exit until the middle of lap 6: the out-lap's
  // time never arrives (the last lap time then is lap 5's).
  feed.Run(0.5f, 600.0f, {&car}, [&](float t, const std::string&, VehicleUpdateRecord&) {
    return t < car.LapEnd(3) + 40.0f || t > car.LapEnd(5) + 45.0f;
  });
  ASSERT_EQ(analytics.Cars()[0].pitStops.size(), 1u);
  EXPECT_FALSE(analytics.Cars()[0].pitStops[0].timeLost.has_value());
  EXPECT_FALSE(analytics.PitLossMeasured());
}

// ---------------------------------------------------------------------------
// Where a car would rejoin.

VehicleUpdateRecord At(std::uint8_t slot, int laps, float distance, bool inPits = false,
                       std::uint8_t finish = VehicleFlags::kFinishNone) {
  VehicleUpdateRecord r{};
  r.slot = slot;
  r.laps = static_cast<std::int16_t>(laps);
  r.lapDistance = distance;
  r.flags = VehicleFlags::Make(2, finish, inPits, false);
  r.bestLapTime = 100.0f;
  return r;
}

struct RejoinCase {
  const char* name;
  std::vector<VehicleUpdateRecord> records;  // slot 0 is the car that would pit
  float lapLength;
  bool expected;
  float lapDistance = 0.0f;
  int place = 0, ahead = -1, behind = -1, roadAhead = -1, roadBehind = -1;
};

void PrintTo(const RejoinCase& c, std::ostream* os) { *os << c.name; }

class Rejoin : public ::testing::TestWithParam<RejoinCase> {};

TEST_P(Rejoin, PlacesTheCarWhereTheStopWouldLeaveIt) {
  // No stop measured: 25 s at 100 s a lap is a quarter lap.
  const RejoinCase& c = GetParam();
  RaceAnalytics analytics;
  const auto estimate = analytics.PredictRejoin(0, c.records, c.lapLength);
  ASSERT_EQ(estimate.has_value(), c.expected);
  if (!estimate) return;
  EXPECT_FLOAT_EQ(estimate->pitLoss, RaceAnalytics::kDefaultPitLoss);
  EXPECT_FALSE(estimate->pitLossMeasured);
  EXPECT_NEAR(estimate->metresBehind, 0.25f * c.lapLength, 1e-2);
  EXPECT_NEAR(estimate->lapDistance, c.lapDistance, 1e-2);
  EXPECT_EQ(estimate->place, c.place);
  EXPECT_EQ(estimate->slotAhead, c.ahead);
  EXPECT_EQ(estimate->slotBehind, c.behind);
  EXPECT_EQ(estimate->roadAheadSlot, c.roadAhead);
  EXPECT_EQ(estimate->roadBehindSlot, c.roadBehind);
}

INSTANTIATE_TEST_SUITE_P(
    RaceAnalytics, Rejoin,
    ::testing::Values(
        // Out at 250 m of lap 11, behind the cars at 10.4 and 11.1 laps; on the
        // road between the lapped car at 300 m and the car at 200 m.
        RejoinCase{"betweenCarsAndAheadOfALappedOne",
                   {At(0, 10, 500.0f), At(1, 10, 400.0f), At(2, 10, 200.0f), At(3, 9, 300.0f), At(4, 11, 100.0f)},
                   1000.0f, true, 250.0f, 3, 1, 2, 3, 2},
        // From 100 m the quarter lap reaches back across the line to 850 m.
        RejoinCase{"acrossTheLine",
                   {At(0, 10, 100.0f), At(1, 9, 900.0f), At(2, 9, 800.0f)},
                   1000.0f, true, 850.0f, 2, 1, 2, 1, 2},
        // A car in the pit lane is in the order but not on the road.
        RejoinCase{"carInThePitLaneIsNotOnTheRoad",
                   {At(0, 10, 500.0f), At(1, 10, 300.0f, true), At(2, 10, 100.0f)},
                   1000.0f, true, 250.0f, 2, 1, 2, 2, 2},
        RejoinCase{"aloneOnTrack", {At(0, 3, 600.0f)}, 1000.0f, true, 350.0f, 1, -1, -1, -1, -1},
        RejoinCase{"finishedCar", {At(0, 10, 500.0f, false, VehicleFlags::kFinished)}, 1000.0f, false},
        RejoinCase{"noLapLength", {At(0, 10, 500.0f)}, 0.0f, false},
        RejoinCase{"carNotInTheRecords", {At(1, 10, 500.0f)}, 1000.0f, false},
        RejoinCase{"lapDistanceNotANumber", {At(0, 10, std::nanf(""))}, 1000.0f, false},
        // A neighbour without a usable lap distance is left out, not compared.
        RejoinCase{"neighbourWithoutALapDistance",
                   {At(0, 3, 600.0f), At(1, 3, std::numeric_limits<float>::infinity())},
                   1000.0f, true, 350.0f, 1, -1, -1, -1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RaceAnalyticsTest, RejoinUsesTheMeasuredLossAndTheTypicalLap) {
  RaceAnalytics analytics;
  Feed feed(analytics);
  const PlannedLap out120{60.0f, 31.0f, 29.0f, false, true};
  DrivenCar car("Pablo Petrov", {kLapA, kLapA, kLapA, kInLap, out120, kLapA, kLapA});
  feed.Run(0.5f, car.LapEnd(5) + 10.0f, {&car});
  ASSERT_TRUE(analytics.PitLossMeasured());  // 94 + 120 - 180 = 34 s
  VehicleUpdateRecord record = car.At(car.LapEnd(5) + 10.0f);
  record.slot = 0;
  const VehicleUpdateRecord records[] = {record};
  const auto estimate = analytics.PredictRejoin(0, records, test::kLapLength);
  ASSERT_TRUE(estimate.has_value());
  EXPECT_NEAR(estimate->pitLoss, 34.0f, 1e-3);
  EXPECT_TRUE(estimate->pitLossMeasured);
  EXPECT_NEAR(estimate->metresBehind, 34.0f / 90.0f * test::kLapLength, 0.5f);
}

// ---------------------------------------------------------------------------
// Data no simulator sends.

TEST(RaceAnalyticsTest, AServerInventingNamesCannotGrowTheCarListForEver) {
  RaceAnalytics analytics;
  SessionInfoRecord info{};
  std::strcpy(info.trackName, "Test Ring");
  info.sessionNumber = 7;
  std::vector<VehicleUpdateRecord> updates(255);
  std::vector<VehicleInfoRecord> ids(255);
  for (int sample = 0; sample < 10; ++sample) {
    for (std::size_t i = 0; i < 255; ++i) {
      updates[i] = {};
      updates[i].slot = static_cast<std::uint8_t>(i);
      ids[i] = {};
      ids[i].slot = static_cast<std::uint8_t>(i);
      std::snprintf(ids[i].driverName, sizeof ids[i].driverName, "Driver %d-%zu", sample, i);
    }
    SessionStatusRecord status{};
    status.valid = 1;
    status.currentTime = 10.0f + static_cast<float>(sample);
    status.vehicleCount = 255;
    analytics.AddSample(info, status, updates, ids);
  }
  EXPECT_EQ(analytics.Cars().size(), RaceAnalytics::kMaxCars);
  EXPECT_EQ(analytics.FindCarBySlot(0), -1);  // the newest names are not followed
}

TEST(RaceAnalyticsTest, RandomRecordsAreTakenWithoutHarm) {
  // Every field at random, NaN and infinity included, times running back now
  // and then, names from a small set: what a broken or hostile server could
  // send. The sanitizer builds check nothing reads or writes out of place.
  std::mt19937 random(2024);
  auto anyFloat = [&] {
    switch (random() % 8) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -1.0f;
      case 3: return 0.0f;
      default: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random);
    }
  };
  RaceAnalytics analytics;
  SessionInfoRecord info{};
  std::strcpy(info.trackName, "Test Ring");
  info.sessionNumber = 7;
  float t = 0.0f;
  for (int sample = 0; sample < 3000; ++sample) {
    const std::size_t count = random() % 12;
    std::vector<VehicleUpdateRecord> updates(count);
    std::vector<VehicleInfoRecord> ids(random() % 12);
    for (VehicleUpdateRecord& r : updates) {
      r.slot = static_cast<std::uint8_t>(random() % 16);
      r.flags = static_cast<std::uint8_t>(random());
      r.place = static_cast<std::uint8_t>(random());
      r.laps = static_cast<std::int16_t>(random() % 4 == 0 ? random() : random() % 6);
      r.lapDistance = anyFloat();
      r.timeBehindLeader = anyFloat();
      r.bestLapTime = anyFloat();
      r.lastLapTime = anyFloat();
      r.sector1 = anyFloat();
      r.sector2 = anyFloat();
    }
    for (VehicleInfoRecord& id : ids) {
      id.slot = static_cast<std::uint8_t>(random() % 16);
      std::memset(id.driverName, 'A' + static_cast<int>(random() % 5), sizeof id.driverName);  // no NUL
    }
    SessionStatusRecord status{};
    status.valid = static_cast<std::uint8_t>(random() % 5 == 0 ? 0 : 1);
    t += random() % 50 == 0 ? -30.0f : 0.7f;
    status.currentTime = random() % 200 == 0 ? std::numeric_limits<float>::quiet_NaN() : t;
    status.vehicleCount = static_cast<std::uint8_t>(count);
    status.bestLapTime = anyFloat();
    status.bestLapSlot = static_cast<std::uint8_t>(random() % 16);
    info.lapDistance = anyFloat();
    analytics.AddSample(info, status, updates, ids);

    for (std::uint8_t slot = 0; slot < 16; ++slot) (void)analytics.PredictRejoin(slot, updates, info.lapDistance);
  }
  for (int car = -1; car <= static_cast<int>(analytics.Cars().size()); ++car) {
    (void)analytics.TypicalLap(car);
    for (int lap = -1; lap < 8; ++lap) (void)analytics.CellState(car, lap, LapCell::kSector3);
  }
  EXPECT_LE(analytics.Cars().size(), 5u * 12u);  // five names, each up to 12 times in a sample
  for (const CarAnalytics& car : analytics.Cars())
    for (std::size_t i = 1; i < car.laps.size(); ++i) EXPECT_LT(car.laps[i - 1].lap, car.laps[i].lap);
}

// ---------------------------------------------------------------------------
// Fed from a timing history the way the viewer holds it.

TEST(RaceAnalyticsTest, ObserveTakesEachNewSampleOfTheHistoryOnce) {
  TimingHistory history;
  RaceAnalytics analytics;
  DrivenCar car("Quinn Quintero", {kLapA, kLapA, kLapA});
  std::strcpy(history.sessionInfo.trackName, "Test Ring");
  history.sessionInfo.sessionNumber = 7;
  history.sessionInfo.lapDistance = test::kLapLength;
  analytics.Observe(history);  // nothing stored yet
  EXPECT_TRUE(analytics.Cars().empty());
  auto store = [&](float t) {
    history.sessionStatus.valid = 1;
    history.sessionStatus.currentTime = t;
    history.sessionStatus.vehicleCount = 1;
    history.Grow(1);
    history.vehicleUpdates[0] = car.At(t);
    history.vehicleInfo[0].slot = 0;
    std::strcpy(history.vehicleInfo[0].driverName, "Quinn Quintero");
    history.AppendSample();
    analytics.Observe(history);
    history.Interpolate(t - 3.0f);  // the live records move, the samples do not
    analytics.Observe(history);
  };
  for (float t = 0.5f; t < 185.0f; t += 1.0f) store(t);
  ASSERT_EQ(analytics.Cars().size(), 1u);
  EXPECT_EQ(analytics.Cars()[0].laps.size(), 2u);
  EXPECT_FLOAT_EQ(analytics.Time(), 184.5f);

  // A new session header clears the samples; the next race starts from zero.
  history.ClearSamples();
  analytics.Observe(history);
  EXPECT_EQ(analytics.Cars()[0].laps.size(), 2u);
  store(0.5f);
  EXPECT_TRUE(analytics.Cars()[0].laps.empty());
}

}  // namespace
}  // namespace circuitcast

// The standings as texts and states, built from a hand-made history; no
// display involved. Each row case puts one car behind a fixed leader.
#include "StandingsModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "RaceAnalytics.h"

#include "HistoryBuilder.h"
#include "TimeText.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::IndexPlaces;
using testing::StartSession;
using Gap = StandingsModel::GapState;

constexpr const char* kNone = TimeText::kNoLapTime;

// ----------------------------------------------------------------------------
// one row behind a leader
// ----------------------------------------------------------------------------

struct RowCase {
  const char* name;
  std::int32_t sessionNumber;
  std::function<void(VehicleUpdateRecord&)> car;  // the car in place 2
  Gap gapState;
  std::array<const char*, 9> cells;
  bool inPits = false;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// The leader: 12 laps, 500 m into the lap, best lap 1:23.456.
void AddLeader(TimingHistory& history) {
  VehicleUpdateRecord& leader = AddCar(history, 10, "Alice", 1);
  leader.laps = 12;
  leader.lapDistance = 500.0f;
  leader.bestLapTime = 83.456f;
}

class StandingsRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(StandingsRow, CellsAndState) {
  const RowCase& c = GetParam();
  TimingHistory history;
  StartSession(history, 2, c.sessionNumber);
  AddLeader(history);
  VehicleUpdateRecord& car = AddCar(history, 11, "Bob", 2);
  car.laps = 12;
  car.lapDistance = 400.0f;
  c.car(car);
  IndexPlaces(history);

  const StandingsModel model = StandingsModel::Build(history, 1000.0);
  ASSERT_EQ(model.rows.size(), 2u);
  const StandingsModel::Row& row = model.rows[1];
  EXPECT_EQ(row.place, 2);
  EXPECT_EQ(row.slot, 11);
  EXPECT_EQ(row.gapState, c.gapState);
  EXPECT_EQ(row.inPits, c.inPits);
  const auto cells = row.Cells(model.mode);
  for (std::size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(cells[i], c.cells[i]) << "column " << i;
}

INSTANTIATE_TEST_SUITE_P(
    StandingsModel, StandingsRow,
    ::testing::Values(
        RowCase{"raceTimeBehind", 7, [](VehicleUpdateRecord& r) { r.timeBehindLeader = 5.5f; }, Gap::kTime,
                {"2", "Bob", "5.500", "5.500", "", kNone, kNone, kNone, kNone}},
        // One lap fewer and behind on the lap: lapped.
        RowCase{"raceLapDown", 7,
                [](VehicleUpdateRecord& r) {
                  r.laps = 11;
                  r.timeBehindLeader = 70.0f;
                },
                Gap::kLapsDown, {"2", "Bob", "-1 Laps", "", "", kNone, kNone, kNone, kNone}},
        // One lap fewer but ahead on the lap: not yet lapped.
        RowCase{"raceSameLapAhead", 7,
                [](VehicleUpdateRecord& r) {
                  r.laps = 11;
                  r.lapDistance = 600.0f;
                  r.timeBehindLeader = 75.02f;
                },
                Gap::kTime, {"2", "Bob", "75.020", "75.020", "", kNone, kNone, kNone, kNone}},
        RowCase{"raceTwoLapsDown", 7, [](VehicleUpdateRecord& r) { r.laps = 10; }, Gap::kLapsDown,
                {"2", "Bob", "-2 Laps", "", "", kNone, kNone, kNone, kNone}},
        // Disqualified outranks laps down.
        RowCase{"raceDisqualified", 7,
                [](VehicleUpdateRecord& r) {
                  r.laps = 9;
                  r.flags = VehicleFlags::Make(0, VehicleFlags::kDisqualified, false, false);
                },
                Gap::kDisqualified, {"2", "Bob", "DQ", "", "", kNone, kNone, kNone, kNone}},
        RowCase{"raceDidNotFinish", 7,
                [](VehicleUpdateRecord& r) { r.flags = VehicleFlags::Make(0, VehicleFlags::kDidNotFinish, false, false); },
                Gap::kDidNotFinish, {"2", "Bob", "DNF", "", "", kNone, kNone, kNone, kNone}},
        // In sector 1 the sector times are the last lap's, so the third is known.
        RowCase{"raceSectorsInSector1", 7,
                [](VehicleUpdateRecord& r) {
                  r.flags = VehicleFlags::Make(1, 0, false, false);
                  r.bestLapTime = 84.0f;
                  r.lastLapTime = 84.0f;
                  r.sector1 = 30.0f;
                  r.sector2 = 60.0f;
                },
                Gap::kTime, {"2", "Bob", "0.000", "0.000", "1:24.000", "1:24.000", "0:30.000", "0:30.000", "0:24.000"}},
        RowCase{"raceSectorsInSector2InThePits", 7,
                [](VehicleUpdateRecord& r) {
                  r.flags = VehicleFlags::Make(2, 0, true, false);
                  r.lastLapTime = 85.0f;
                  r.sector1 = 31.0f;
                  r.sector2 = 62.0f;
                },
                Gap::kTime, {"2", "Bob", "0.000", "0.000", "", "1:25.000", "0:31.000", "0:31.000", kNone}, true},
        RowCase{"practiceSlowerBest", 3, [](VehicleUpdateRecord& r) { r.bestLapTime = 84.0f; }, Gap::kTime,
                {"2", "Bob", "1:24.000", "0:00.544", "", kNone, kNone, kNone, kNone}},
        // Places and best laps out of step: a negative gap keeps its sign.
        RowCase{"practiceQuickerBest", 3, [](VehicleUpdateRecord& r) { r.bestLapTime = 83.0f; }, Gap::kTime,
                {"2", "Bob", "1:23.000", "-0:00.456", "", kNone, kNone, kNone, kNone}},
        RowCase{"practiceNoBest", 0, [](VehicleUpdateRecord& r) { r.lastLapTime = 90.0f; }, Gap::kNoBestLap,
                {"2", "Bob", kNone, kNone, "", "1:30.000", kNone, kNone, kNone}}),
    [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------
// the field as a whole
// ----------------------------------------------------------------------------

TEST(StandingsModelTest, EmptyPlacesGiveNoRowAndNothingToMeasureAfterThem) {
  TimingHistory history;
  StartSession(history, 4, 7);
  AddLeader(history);
  for (auto [slot, name, place, behind] : {std::tuple{12, "Carl", 3, 9.0f}, std::tuple{13, "Dora", 4, 10.0f}}) {
    VehicleUpdateRecord& car = AddCar(history, static_cast<std::uint8_t>(slot), name, static_cast<std::uint8_t>(place));
    car.laps = 12;  // on the leader's lap: measured by time
    car.timeBehindLeader = behind;
  }  // place 2 is empty
  AddCar(history, 14, "Nobody", 0);  // no place: no row, but four cars count four places
  IndexPlaces(history);
  const StandingsModel model = StandingsModel::Build(history, 1000.0);
  ASSERT_EQ(model.rows.size(), 3u);
  EXPECT_EQ(model.rows[0].gapState, Gap::kNone) << "the leader";
  EXPECT_EQ(model.rows[1].place, 3);
  EXPECT_EQ(model.rows[1].gapState, Gap::kNone) << "the row after an empty place";
  EXPECT_EQ(model.rows[1].gap, "");
  EXPECT_EQ(model.rows[2].gapState, Gap::kTime);
  EXPECT_EQ(model.rows[2].interval, "1.000");
}

TEST(StandingsModelTest, RowsStopAtTheVehicleCount) {
  TimingHistory history;
  StartSession(history, 3, 7);
  AddLeader(history);
  AddCar(history, 11, "Bob", 3);
  history.sessionStatus.vehicleCount = 1;  // Bob's place lies beyond the count
  IndexPlaces(history);
  EXPECT_EQ(StandingsModel::Build(history, 1000.0).rows.size(), 1u);
}

struct HeaderCase {
  const char* name;
  std::int32_t sessionNumber;
  std::int32_t maxLaps;
  float endTime;
  double clock;
  bool withLeader;
  const char* session;
  const char* clockText;
  const char* leader;
  const char* laps;
  const char* bestLap;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class StandingsHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StandingsHeader, Texts) {
  const HeaderCase& c = GetParam();
  TimingHistory history;
  StartSession(history, 2, c.sessionNumber);
  history.sessionInfo.maxLaps = c.maxLaps;
  history.sessionInfo.endTime = c.endTime;
  history.sessionStatus.bestLapTime = 83.456f;
  history.sessionStatus.bestLapSlot = 10;
  if (c.withLeader) AddLeader(history);
  IndexPlaces(history);
  const StandingsModel model = StandingsModel::Build(history, c.clock);
  EXPECT_EQ(model.track, "Sebring");
  EXPECT_EQ(model.session, c.session);
  EXPECT_EQ(model.mode, c.sessionNumber == 7 ? StandingsModel::Mode::kRace : StandingsModel::Mode::kPractice);
  EXPECT_EQ(model.clock, c.clockText);
  EXPECT_EQ(model.leader, c.leader);
  EXPECT_EQ(model.laps, c.laps);
  EXPECT_EQ(model.bestLap, c.bestLap);
}

INSTANTIATE_TEST_SUITE_P(
    StandingsModel, StandingsHeader,
    ::testing::Values(
        HeaderCase{"raceWithLimit", 7, 30, 3690.0f, 90.0, true, "Race", "1:00:00", "Alice", "12 / 30", "1:23.456   Alice"},
        HeaderCase{"raceLimitTooLarge", 7, 10000, 0.0f, 100.0, true, "Race", "0:01:00", "Alice", "12", "1:23.456   Alice"},
        HeaderCase{"raceWithoutLeader", 7, 30, 0.0f, 29.9, false, "Race", "-:--:--", "--", "?? / 30", "1:23.456"},
        HeaderCase{"raceOverTime", 7, 0, 3600.0f, 3700.0, true, "Race", "-:--:--", "Alice", "12", "1:23.456   Alice"},
        HeaderCase{"practice", 1, 30, 0.0f, 100.0, true, "Practice 1", "0:01:00", "Alice", "--", "--"},
        HeaderCase{"unknownSession", 12, 0, 0.0f, 100.0, true, "12", "0:01:00", "Alice", "--", "--"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandingsModelTest, HeadingsFollowTheMode) {
  using Mode = StandingsModel::Mode;
  EXPECT_STREQ(StandingsModel::Headings(Mode::kRace)[2], "Gap");
  EXPECT_STREQ(StandingsModel::Headings(Mode::kRace)[3], "Interval");
  EXPECT_STREQ(StandingsModel::Headings(Mode::kRace)[4], "Best");
  EXPECT_STREQ(StandingsModel::Headings(Mode::kPractice)[2], "Time");
  EXPECT_STREQ(StandingsModel::Headings(Mode::kPractice)[3], "Gap");
  EXPECT_STREQ(StandingsModel::Headings(Mode::kPractice)[4], "");
}

// ----------------------------------------------------------------------------
// name fields
// ----------------------------------------------------------------------------

TEST(StandingsModelTest, NameFieldsAreReadAsUtf8OrElseLatin1) {
  struct Case {
    const char* name;
    std::string field;
    std::string text;
  } cases[] = {
      {"ascii", "Alice", "Alice"},
      {"utf8", "J\xc3\xbcrgen", "J\xc3\xbcrgen"},
      {"latin1", "J\xfcrgen", "J\xc3\xbcrgen"},
      // An overlong encoding of "/" is not UTF-8: each byte is a Latin-1 letter.
      {"overlong", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"truncatedSequence", "ab\xe2\x82", "ab\xc3\xa2\xc2\x82"},
      {"stopsAtNul", std::string("ab\0cd", 5), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(StandingsModel::NameText(c.field.data(), c.field.size()), c.text) << c.name;
  // A full field without a NUL is read to its end, never beyond.
  const char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(StandingsModel::NameText(full, sizeof full), "wxyz");
}

// ----------------------------------------------------------------------------
// rows from samples: one consistent order and set of gaps
// ----------------------------------------------------------------------------

// One car in one sample.
struct CarAt {
  std::uint8_t slot;
  std::uint8_t place;
  std::int32_t laps;
  float lapDistance;
  float behind;          // time behind the leader
  bool inPits = false;
  float lastLap = 0.0f;  // 0: none
  float sector1 = 0.0f;  // cumulative, as the server sends them
  float sector2 = 0.0f;
  std::uint8_t sector = 1;
};

// A history fed sample by sample as the results client feeds it, with the
// analytics following it as the main frame makes them.
class RaceFeed {
 public:
  explicit RaceFeed(int cars, std::int32_t sessionNumber = 7) {
    StartSession(history, cars, sessionNumber);
    history.sessionStatus.currentTime = 0.0f;
    for (int j = 0; j < cars; ++j) {
      const std::string name = "Driver " + std::to_string(j + 1);
      AddCar(history, static_cast<std::uint8_t>(j + 1), name.c_str(), 0);
    }
  }
  void Sample(float time, const std::vector<CarAt>& cars) {
    history.sessionStatus.currentTime = time;
    for (const CarAt& c : cars) {
      VehicleUpdateRecord& r = history.vehicleUpdates.at(c.slot - 1u);
      r.place = c.place;
      r.laps = c.laps;
      r.lapDistance = c.lapDistance;
      r.timeBehindLeader = c.behind;
      r.flags = VehicleFlags::Make(c.sector, 0, c.inPits, false);
      r.lastLapTime = c.lastLap > 0.0f ? c.lastLap : -1.0f;
      r.sector1 = c.sector1 > 0.0f ? c.sector1 : -1.0f;
      r.sector2 = c.sector2 > 0.0f ? c.sector2 : -1.0f;
      if (c.lastLap > 0.0f && (r.bestLapTime <= 0.0f || c.lastLap < r.bestLapTime)) r.bestLapTime = c.lastLap;
    }
    history.AppendSample();
    analytics.Observe(history);
  }
  TimingHistory history;
  RaceAnalytics analytics;
};

struct OrderCase {
  const char* name;
  std::int32_t sessionNumber;
  std::vector<CarAt> before;
  std::vector<CarAt> after;
  std::vector<int> slots;                   // expected order after the second sample
  std::vector<const char*> intervals;       // expected interval texts
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class StandingsOrder : public ::testing::TestWithParam<OrderCase> {};

// The display clock sits between the two samples, where the live records are
// blended with the older sample's places: rows must still come from one sample.
TEST_P(StandingsOrder, IntervalsNeverNegativeBetweenSamples) {
  const OrderCase& c = GetParam();
  RaceFeed feed(static_cast<int>(c.before.size()), c.sessionNumber);
  feed.Sample(100.0f, c.before);
  feed.Sample(101.0f, c.after);
  for (float clock : {100.5f, 101.0f, 102.0f}) {
    feed.history.Interpolate(clock);
    const StandingsModel model = StandingsModel::Build(feed.history, clock, &feed.analytics);
    ASSERT_EQ(model.rows.size(), c.slots.size()) << "clock " << clock;
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
      const StandingsModel::Row& row = model.rows[i];
      EXPECT_EQ(row.slot, c.slots[i]) << "row " << i << " clock " << clock;
      EXPECT_EQ(row.place, static_cast<int>(i) + 1);
      EXPECT_EQ(row.interval, c.intervals[i]) << "row " << i << " clock " << clock;
      EXPECT_EQ(row.interval.find('-'), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    StandingsModel, StandingsOrder,
    ::testing::Values(
        // Slot 2 runs wide and slot 3 goes by: blended at the older order,
        // slot 3's gap was already below slot 2's.
        OrderCase{"overtakeWithAMistake",
                  7,
                  {{1, 1, 5, 100, 0.0f}, {2, 2, 5, 90, 1.0f}, {3, 3, 5, 85, 1.5f}},
                  {{1, 1, 5, 160, 0.0f}, {2, 3, 5, 130, 2.0f}, {3, 2, 5, 142, 1.2f}},
                  {1, 3, 2},
                  {"", "1.200", "0.800"}},
        // A new leader: the gaps are measured from the new one.
        OrderCase{"leaderChanges",
                  7,
                  {{1, 1, 5, 100, 0.0f}, {2, 2, 5, 98, 0.2f}},
                  {{1, 2, 5, 150, 0.3f}, {2, 1, 5, 155, 0.0f}},
                  {2, 1},
                  {"", "0.300"}},
        // A car dives into the pits and drops two places.
        OrderCase{"carInThePitsDropsBack",
                  7,
                  {{1, 1, 5, 100, 0.0f}, {2, 2, 5, 95, 0.5f}, {3, 3, 5, 90, 1.0f}, {4, 4, 5, 85, 1.5f}},
                  {{1, 1, 5, 150, 0.0f}, {2, 4, 5, 120, 6.0f, true}, {3, 2, 5, 140, 1.0f}, {4, 3, 5, 135, 1.5f}},
                  {1, 3, 4, 2},
                  {"", "1.000", "0.500", "4.500"}},
        // A lapped car shows laps down, not an interval, whatever its gap.
        OrderCase{"lappedCarHasNoInterval",
                  7,
                  {{1, 1, 6, 100, 0.0f}, {2, 2, 6, 50, 4.0f}, {3, 3, 4, 400, 160.0f}},
                  {{1, 1, 6, 150, 0.0f}, {2, 2, 6, 100, 4.1f}, {3, 3, 4, 450, 159.0f}},
                  {1, 2, 3},
                  {"", "4.100", ""}},
        // Practice without times: rows in place order, no intervals at all.
        OrderCase{"practiceWithoutTimes",
                  1,
                  {{1, 1, 0, 100, 0.0f}, {2, 2, 0, 50, 0.0f}},
                  {{1, 2, 0, 150, 0.0f}, {2, 1, 0, 200, 0.0f}},
                  {2, 1},
                  {"", ""}}));

// Within one sample the simulator measures each gap at the car's own last
// timing point, so a car just passed can read a hair ahead of the one in front.
TEST(StandingsModelTest, ASampleWhoseGapsDisagreeWithItsOrderShowsNoNegativeInterval) {
  RaceFeed feed(2);
  feed.Sample(100.0f, {{1, 1, 5, 100, 0.0f}, {2, 2, 5, 99, 0.4f}});
  feed.Sample(101.0f, {{1, 1, 5, 150, 0.0f}, {2, 2, 5, 151, -0.2f}});
  const StandingsModel model = StandingsModel::Build(feed.history, 101.0, &feed.analytics);
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[1].interval, "0.000");
}

// ----------------------------------------------------------------------------
// bests, pit stops and stints from the analytics
// ----------------------------------------------------------------------------

TEST(StandingsModelTest, BestsArePurpleAndGreenPitStopsAndStintsCounted) {
  // Two cars over three laps on a 90 s pace: slot 1 sets the session's best lap
  // on lap 2, slot 2 its personal best sector 1 on lap 3 and pits after lap 2.
  RaceFeed feed(2);
  feed.Sample(10.0f, {{1, 1, 0, 900, 0.0f}, {2, 2, 0, 880, 0.5f}});
  feed.Sample(100.0f, {{1, 1, 1, 10, 0.0f, false, 90.0f, 30.0f, 60.0f}, {2, 2, 1, 5, 0.5f, false, 91.0f, 31.0f, 61.0f}});
  feed.Sample(188.0f, {{1, 1, 2, 10, 0.0f, false, 88.0f, 29.0f, 58.0f}, {2, 2, 2, 5, 1.5f, true, 92.0f, 30.5f, 61.0f}});
  feed.Sample(230.0f, {{1, 1, 2, 500, 0.0f, false, 88.0f, 29.0f, 58.0f, 2},
                       {2, 2, 2, 300, 30.0f, false, 92.0f, 30.5f, 61.0f, 2}});
  const StandingsModel model = StandingsModel::Build(feed.history, 230.0, &feed.analytics);
  ASSERT_EQ(model.rows.size(), 2u);
  const StandingsModel::Row& fast = model.rows[0];
  const StandingsModel::Row& pitted = model.rows[1];

  struct Cell {
    const char* what;
    BestState state;
    BestState expected;
  } cells[] = {
      {"fast: best lap is the session's", fast.best.state, BestState::kSessionBest},
      {"pitted: its best is only personal", pitted.best.state, BestState::kNone},
      {"fast: last lap is the session's best", fast.last.state, BestState::kSessionBest},
      {"pitted: last lap slower than its best", pitted.last.state, BestState::kNone},
  };
  for (const Cell& c : cells) EXPECT_EQ(c.state, c.expected) << c.what;

  EXPECT_EQ(fast.pitStops, "0");
  EXPECT_EQ(fast.stintLaps, "2");
  EXPECT_EQ(pitted.pitStops, "1");
  EXPECT_EQ(pitted.stintLaps, "0") << "out of the pits on lap 3, none completed yet";
  const auto cellTexts = pitted.Cells(model.mode);
  EXPECT_EQ(cellTexts[9], "1");
  EXPECT_EQ(StandingsModel::Headings(model.mode)[9], std::string("Pits"));
  EXPECT_EQ(StandingsModel::Headings(model.mode)[10], std::string("Stint"));
}

TEST(StandingsModelTest, SectorCellsColourTheLapTheyShow) {
  RaceFeed feed(1);
  feed.Sample(10.0f, {{1, 1, 0, 900, 0.0f}});
  feed.Sample(100.0f, {{1, 1, 1, 10, 0.0f, false, 90.0f, 30.0f, 60.0f, 1}});
  // In sector 1 the three sectors are the lap just completed: its first lap,
  // so each is a session best.
  StandingsModel model = StandingsModel::Build(feed.history, 100.0, &feed.analytics);
  ASSERT_EQ(model.rows.size(), 1u);
  EXPECT_EQ(model.rows[0].sector1.state, BestState::kSessionBest);
  EXPECT_EQ(model.rows[0].sector3.state, BestState::kSessionBest);
  EXPECT_EQ(model.rows[0].CellState(model.mode, 6), BestState::kSessionBest);
  EXPECT_EQ(model.rows[0].CellState(model.mode, 1), BestState::kNone) << "the name is never coloured";
  // Without analytics the same rows carry no colours and no counts.
  model = StandingsModel::Build(feed.history, 100.0);
  EXPECT_EQ(model.rows[0].sector1.state, BestState::kNone);
  EXPECT_EQ(model.rows[0].pitStops, "");
}

}  // namespace
}  // namespace circuitcast

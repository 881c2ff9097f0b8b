// The standings as texts and states, built from a hand-made history; no
// display involved. Each row case puts one car behind a fixed leader.
#include "StandingsModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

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
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i], c.cells[i]) << "column " << i;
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

}  // namespace
}  // namespace circuitcast

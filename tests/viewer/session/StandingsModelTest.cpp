// The standings as texts and states, built from a hand-made history; no
// display involved. Each row case puts one car behind a fixed leader.
#include "StandingsModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RaceAnalytics.h"

#include "HistoryBuilder.h"
#include "TimeText.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::IndexPlaces;
using testing::StartSession;
using Gap = StandingsModel::GapState;

// The text shown wherever no lap time exists; the expected cells below use it rather than a
// literal so they follow whatever TimeText defines.
constexpr const char* kNone = TimeText::kNoLapTime;

// ----------------------------------------------------------------------------
// one row behind a leader
// ----------------------------------------------------------------------------

struct RowCase {
  const char* name;
  std::int32_t sessionNumber;
  std::function<void(VehicleUpdateRecord&)> car;  // the car in place 2
  Gap gapState;
  // The expected texts of the first nine columns, in order: place, name, gap, interval, best,
  // last, then the three sectors; each is compared against Row::Cells one column at a time.
  std::array<const char*, 9> cells;
  bool inPits = false;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

// The leader: 12 laps, 500 m into the lap, best lap 1:23.456.
void AddLeader(TimingHistory& history) {
  // Slot 10 in place 1; the header cases set the session's best lap to slot 10, so their best-lap
  // text can name Alice.
  VehicleUpdateRecord& leader = AddCar(history, 10, "Alice", 1);
  leader.laps = 12;
  leader.lapDistance = 500.0f;
  leader.bestLapTime = 83.456f;
}

class StandingsRow : public ::testing::TestWithParam<RowCase> {};

// Bob starts on the leader's lap 12 at 400 m, 100 m behind; each case's lambda then overrides only
// the fields it cares about.
TEST_P(StandingsRow, CellsAndState) {
  const RowCase& c = GetParam();
  TimingHistory history;
  // Capacity 2 keeps both references from AddCar valid, and the case's session number picks the
  // mode (7 gives race, any other number practice, as the header test checks).
  StartSession(history, 2, c.sessionNumber);
  AddLeader(history);
  VehicleUpdateRecord& car = AddCar(history, 11, "Bob", 2);
  car.laps = 12;
  car.lapDistance = 400.0f;
  c.car(car);
  // Places are indexed only after the case's changes, so the table reflects the final record.
  IndexPlaces(history);

  const StandingsModel model = StandingsModel::Build(history, 1000.0);
  ASSERT_EQ(model.rows.size(), 2u);
  // Rows come ordered by place, so index 1 is Bob in place 2.
  const StandingsModel::Row& row = model.rows[1];
  EXPECT_EQ(row.place, 2);
  EXPECT_EQ(row.slot, 11);
  EXPECT_EQ(row.gapState, c.gapState);
  EXPECT_EQ(row.inPits, c.inPits);
  const auto cells = row.Cells(model.mode);
  for (std::size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(cells[i], c.cells[i]) << "column " << i;
}

// Cases with session 7 check race gaps and intervals; cases with sessions 3 and 0 check practice,
// where column 2 holds the car's own best and column 3 its gap to the leader's best.
INSTANTIATE_TEST_SUITE_P(
    StandingsModel, StandingsRow,
    ::testing::Values(
        RowCase{"raceTimeBehind", 7, [](VehicleUpdateRecord& r) { r.timeBehindLeader = 5.5f; }, Gap::kTime,
                {"2", "Bob", "5.500", "5.500", "", kNone, kNone, kNone, kNone}},
        // One lap fewer and behind on the lap: lapped.
        RowCase{"raceLapDown", 7,
                [](VehicleUpdateRecord& r) {
                  r.laps = 11;
                  // Leader on lap 12 at 500 m, Bob on lap 11 at 400 m: a whole lap plus 100 m
                  // behind, so the gap reads in laps and the interval stays empty.
                  r.timeBehindLeader = 70.0f;
                },
                Gap::kLapsDown, {"2", "Bob", "-1 Laps", "", "", kNone, kNone, kNone, kNone}},
        // One lap fewer but ahead on the lap: not yet lapped.
        RowCase{"raceSameLapAhead", 7,
                [](VehicleUpdateRecord& r) {
                  r.laps = 11;
                  r.lapDistance = 600.0f;
                  // Lap 11 at 600 m against the leader's lap 12 at 500 m is less than a lap, so
                  // the time gap 75.020 still shows, in both gap and interval since the leader is
                  // the only car ahead.
                  r.timeBehindLeader = 75.02f;
                },
                Gap::kTime, {"2", "Bob", "75.020", "75.020", "", kNone, kNone, kNone, kNone}},
        RowCase{"raceTwoLapsDown", 7, [](VehicleUpdateRecord& r) { r.laps = 10; }, Gap::kLapsDown,
                {"2", "Bob", "-2 Laps", "", "", kNone, kNone, kNone, kNone}},
        // Disqualified outranks laps down.
        RowCase{"raceDisqualified", 7,
                [](VehicleUpdateRecord& r) {
                  r.laps = 9;
                  // Nine laps would be three laps down; the DQ status still wins the gap column.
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
                  // Sector values are cumulative: sector 2's cell is 60 - 30 = 30 s, and in sector
                  // 1 the third is taken from the last lap, 84 - 60 = 24 s.
                  r.sector2 = 60.0f;
                },
                Gap::kTime, {"2", "Bob", "0.000", "0.000", "1:24.000", "1:24.000", "0:30.000", "0:30.000", "0:24.000"}},
        RowCase{"raceSectorsInSector2InThePits", 7,
                [](VehicleUpdateRecord& r) {
                  r.flags = VehicleFlags::Make(2, 0, true, false);
                  r.lastLapTime = 85.0f;
                  r.sector1 = 31.0f;
                  // In sector 2 the lap's third sector is not known yet, so it shows kNone; sector
                  // 2 is 62 - 31 = 31 s. No best lap is set here, and the race best column stays
                  // empty.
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

// Empty places: the shared table below.

TEST(StandingsModelTest, RowsStopAtTheVehicleCount) {
  TimingHistory history;
  StartSession(history, 3, 7);
  AddLeader(history);
  AddCar(history, 11, "Bob", 3);
  history.sessionStatus.vehicleCount = 1;  // Bob's place lies beyond the count
  IndexPlaces(history);
  EXPECT_EQ(StandingsModel::Build(history, 1000.0).rows.size(), 1u);
}

TEST(StandingsModelTest, RowsFollowTheRecordsOwnPlacesNotTheInterpolatedTable) {
  TimingHistory history;
  StartSession(history, 3, 7);
  history.sessionInfo.maxLaps = 30;
  AddCar(history, 1, "Ann", 1);
  AddCar(history, 2, "Ben", 2);
  // The interpolated place table is still empty.
  const StandingsModel model = StandingsModel::Build(history, 1000.0);
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[1].name, "Ben");
  EXPECT_EQ(model.leader, "Ann");
  EXPECT_EQ(model.laps, "0 / 30");
}

TEST(StandingsModelTest, PracticeMeasuresFromTheFirstCarPresent) {
  TimingHistory history;
  StartSession(history, 5, 3);
  // Place 1 is empty: the car in place 2 leads.
  AddCar(history, 21, "Bob", 2).bestLapTime = 80.5f;
  AddCar(history, 22, "Carl", 3).bestLapTime = 81.0f;
  AddCar(history, 23, "Dora", 4).bestLapTime = 80.0f;  // quicker than the leader: a negative gap
  AddCar(history, 24, "Eve", 5).lastLapTime = 90.0f;   // four cars: place 5 lies beyond the count
  IndexPlaces(history);
  // Four cars make vehicleCount 4, so only places 2 to 4 give rows, three in all.
  const StandingsModel model = StandingsModel::Build(history, 1000.0);
  EXPECT_EQ(model.leader, "Bob");
  EXPECT_EQ(model.laps, "--");
  EXPECT_EQ(model.bestLap, "--");
  ASSERT_EQ(model.rows.size(), 3u);
  const auto first = model.rows[0].Cells(model.mode);
  EXPECT_EQ(first[0], "2");
  EXPECT_EQ(first[2], "1:20.500");
  // The leader's own gap cell is empty rather than zero.
  EXPECT_EQ(first[3], "");
  EXPECT_EQ(model.rows[1].Cells(model.mode)[3], "0:00.500");
  EXPECT_EQ(model.rows[2].Cells(model.mode)[3], "-0:00.500");
}

TEST(StandingsModelTest, NamesFillTheirWholeFieldAndAnyEncoding) {
  TimingHistory history;
  StartSession(history, 2, 7);
  AddCar(history, 1, "", 1);
  // The 32-byte name field is filled to the end with no terminator; the row must read all 32 bytes
  // and stop there.
  std::memset(history.vehicleInfo[0].driverName, 'x', 32);  // no terminating NUL
  AddCar(history, 2, "", 2);
  // The Latin-1 byte for u-umlaut must come out as its two-byte UTF-8 form in the row name.
  std::strcpy(history.vehicleInfo[1].driverName, "J\xfcrgen");  // Latin-1
  // The 64-byte track name field is likewise filled without a terminator.
  std::memset(history.sessionInfo.trackName, 'T', 64);
  IndexPlaces(history);
  const StandingsModel model = StandingsModel::Build(history, 1000.0);
  ASSERT_EQ(model.rows.size(), 2u);
  EXPECT_EQ(model.rows[0].name, std::string(32, 'x'));
  EXPECT_EQ(model.rows[1].name, "J\xc3\xbcrgen");
  EXPECT_EQ(model.track, std::string(64, 'T'));
}

// One header case: session number, lap limit, end time and the clock passed to Build, then the
// texts expected for session, clock, leader, laps and best lap.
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
  // The best lap belongs to slot 10, Alice's slot when she is added; without her the best-lap text
  // is the time alone.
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
  EXPECT_EQ(model.rows.size(), c.withLeader ? 1u : 0u);
}

// Race clock with an end time shows end minus clock, e.g. 3690 - 90 = 3600 s as 1:00:00, and 30 -
// 30 as 0:00:00; past the end, or at the clocks given for before the start, it shows dashes. Lap
// limits from 1 to 9999 are appended to the leader's laps; 10000, 0 and -5 leave the laps alone.
// Practice shows dashes for laps and best lap, and an unknown session number shows as its number.
INSTANTIATE_TEST_SUITE_P(
    StandingsModel, StandingsHeader,
    ::testing::Values(
        HeaderCase{"raceWithLimit", 7, 30, 3690.0f, 90.0, true, "Race", "1:00:00", "Alice", "12 / 30", "1:23.456   Alice"},
        HeaderCase{"raceLimitTooLarge", 7, 10000, 0.0f, 100.0, true, "Race", "0:01:00", "Alice", "12", "1:23.456   Alice"},
        HeaderCase{"raceWithoutLeader", 7, 30, 0.0f, 29.9, false, "Race", "-:--:--", "--", "?? / 30", "1:23.456"},
        HeaderCase{"raceOverTime", 7, 0, 3600.0f, 3700.0, true, "Race", "-:--:--", "Alice", "12", "1:23.456   Alice"},
        HeaderCase{"raceBeforeTheStart", 7, 30, 3690.0f, 29.9, true, "Race", "-:--:--", "Alice", "12 / 30", "1:23.456   Alice"},
        HeaderCase{"raceBeforeTheStartWithoutEndTime", 7, 30, 0.0f, 35.0, true, "Race", "-:--:--", "Alice", "12 / 30",
                   "1:23.456   Alice"},
        HeaderCase{"raceAtItsEndTime", 7, 30, 30.0f, 30.0, true, "Race", "0:00:00", "Alice", "12 / 30", "1:23.456   Alice"},
        HeaderCase{"raceLargestLimit", 7, 9999, 3690.0f, 90.0, true, "Race", "1:00:00", "Alice", "12 / 9999", "1:23.456   Alice"},
        HeaderCase{"raceNegativeLimit", 7, -5, 3690.0f, 90.0, true, "Race", "1:00:00", "Alice", "12", "1:23.456   Alice"},
        HeaderCase{"practice", 1, 30, 0.0f, 100.0, true, "Practice 1", "0:01:00", "Alice", "--", "--"},
        HeaderCase{"unknownSession", 12, 0, 0.0f, 100.0, true, "12", "0:01:00", "Alice", "--", "--"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only columns 2 to 4 change their headings with the mode; practice has no separate best column,
// so column 4 is empty there.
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
// a history fed sample by sample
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
  // The sector the car is in, passed as the first argument of VehicleFlags::Make; 1 means the
  // sector times shown are the last lap's.
  std::uint8_t sector = 1;
};

// A history fed sample by sample as the results client feeds it, with the
// analytics following it as the main frame makes them.
class RaceFeed {
 public:
  // Each car goes into slot j + 1 at record index j with place 0; Sample relies on that to find a
  // car's record as slot - 1.
  explicit RaceFeed(int cars, std::int32_t sessionNumber = 7) {
    StartSession(history, cars, sessionNumber);
    history.sessionStatus.currentTime = 0.0f;
    for (int j = 0; j < cars; ++j) {
      const std::string name = "Driver " + std::to_string(j + 1);
      AddCar(history, static_cast<std::uint8_t>(j + 1), name.c_str(), 0);
    }
  }
  // Writes each listed car, appends the sample, and only then lets the analytics observe, so they
  // see the history with this sample already in it.
  void Sample(float time, const std::vector<CarAt>& cars) {
    history.sessionStatus.currentTime = time;
    for (const CarAt& c : cars) {
      VehicleUpdateRecord& r = history.vehicleUpdates.at(c.slot - 1u);
      r.place = c.place;
      r.laps = c.laps;
      r.lapDistance = c.lapDistance;
      r.timeBehindLeader = c.behind;
      r.flags = VehicleFlags::Make(c.sector, 0, c.inPits, false);
      // Zero or less in CarAt means none, stored as -1 in the record.
      r.lastLapTime = c.lastLap > 0.0f ? c.lastLap : -1.0f;
      r.sector1 = c.sector1 > 0.0f ? c.sector1 : -1.0f;
      r.sector2 = c.sector2 > 0.0f ? c.sector2 : -1.0f;
      // The record's best lap is kept as the smallest last lap seen so far, since Sample
      // overwrites last laps but never resets the best.
      if (c.lastLap > 0.0f && (r.bestLapTime <= 0.0f || c.lastLap < r.bestLapTime)) r.bestLapTime = c.lastLap;
    }
    history.AppendSample();
    analytics.Observe(history);
  }
  TimingHistory history;
  RaceAnalytics analytics;
};

// ----------------------------------------------------------------------------
// order, gaps and intervals: the table the page runs too (tests/web)
// ----------------------------------------------------------------------------

struct SharedCase {
  std::string label;
  // Each entry also carries the table's shared lapLength and maxLaps, copied in by GapCases.
  nlohmann::json entry;  // one case, with the table's lap length and lap limit; null when the file is unreadable
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.label; }

std::vector<SharedCase> GapCases() {
  // Parsing with exceptions off yields a discarded value on bad input, which fails is_object; a
  // missing or broken file then becomes one failing case instead of an empty suite.
  std::ifstream in(CIRCUITCAST_RULES_DIR "/standings-gaps.json");
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  if (!table.is_object() || !table["cases"].is_array()) return {{"TableUnreadable", nullptr}};
  std::vector<SharedCase> cases;
  for (nlohmann::json c : table["cases"]) {
    c["lapLength"] = table["lapLength"];
    c["maxLaps"] = table["maxLaps"];
    // The index keeps labels unique; every character of the name that is not a letter or digit
    // becomes an underscore, since gtest test names allow only those.
    std::string label = "Case" + std::to_string(cases.size()) + "_";
    for (char ch : c["name"].get<std::string>()) label += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    cases.push_back({label, std::move(c)});
  }
  return cases;
}

class StandingsSharedGaps : public ::testing::TestWithParam<SharedCase> {};

TEST_P(StandingsSharedGaps, RowsGapsAndIntervalsOfTheNewestSample) {
  const nlohmann::json& c = GetParam().entry;
  ASSERT_TRUE(c.is_object()) << "tests/rules/standings-gaps.json is missing or not JSON";
  const nlohmann::json& samples = c["samples"];
  TimingHistory history;
  // Capacity is the first sample's car count, and the order of those cars fixes each slot's record
  // index for all later samples.
  StartSession(history, static_cast<int>(samples[0]["cars"].size()), c["session"].get<std::int32_t>());
  history.sessionInfo.lapDistance = c["lapLength"].get<float>();
  history.sessionInfo.maxLaps = c["maxLaps"].get<std::int32_t>();
  std::vector<std::uint8_t> slots;
  for (const nlohmann::json& car : samples[0]["cars"]) {
    slots.push_back(car["slot"].get<std::uint8_t>());
    AddCar(history, slots.back(), ("Driver " + std::to_string(slots.back())).c_str(), 0);
  }
  for (const nlohmann::json& sample : samples) {
    history.sessionStatus.currentTime = sample["time"].get<float>();
    for (const nlohmann::json& car : sample["cars"]) {
      const auto at = std::find(slots.begin(), slots.end(), car["slot"].get<std::uint8_t>());
      ASSERT_NE(at, slots.end()) << "every sample lists the cars of the first";
      // The record index is the slot's position in the first sample's list, as built above.
      VehicleUpdateRecord& r = history.vehicleUpdates.at(static_cast<std::size_t>(at - slots.begin()));
      r.place = car["place"].get<std::uint8_t>();
      r.laps = car["laps"].get<std::int16_t>();
      r.lapDistance = car["lapDistance"].get<float>();
      r.timeBehindLeader = car["gap"].get<float>();
      const std::string finish = car.value("finish", "");
      const std::uint8_t status = finish == "dnf" ? VehicleFlags::kDidNotFinish
                                  : finish == "dq" ? VehicleFlags::kDisqualified
                                                   : std::uint8_t{0};
      // Every car is put in sector 2; only finish status, pits and best lap vary with the case.
      r.flags = VehicleFlags::Make(2, status, car.value("pits", false), false);
      r.bestLapTime = car.value("bestLap", -1.0f);
    }
    history.AppendSample();
  }
  // Each clock is interpolated first and then built at the same time, so the rows reflect the
  // place table at that clock.
  for (const nlohmann::json& clock : c["clocks"]) {
    history.Interpolate(clock.get<double>());
    const StandingsModel model = StandingsModel::Build(history, clock.get<double>());
    nlohmann::json shown = nlohmann::json::array();
    for (const StandingsModel::Row& row : model.rows) {
      const auto cells = row.Cells(model.mode);
      // A row is compared as [place, slot, gap cell, interval cell], the form of the table's rows
      // array.
      shown.push_back({row.place, row.slot, cells[2], cells[3]});
    }
    EXPECT_EQ(shown, c["rows"]) << "clock " << clock;
    if (c.contains("laps")) {
      EXPECT_EQ(model.laps, c["laps"].get<std::string>()) << "clock " << clock;
    }
    if (c.contains("leader")) {
      EXPECT_EQ(model.leader, c["leader"].get<std::string>()) << "clock " << clock;
    }
  }
}

// GapCases runs when the suite is instantiated, so the table is read once for all cases.
INSTANTIATE_TEST_SUITE_P(StandingsModel, StandingsSharedGaps, ::testing::ValuesIn(GapCases()),
                         [](const auto& info) { return info.param.label; });

// ----------------------------------------------------------------------------
// bests, pit stops and stints from the analytics
// ----------------------------------------------------------------------------

TEST(StandingsModelTest, BestsArePurpleAndGreenPitStopsAndStintsCounted) {
  // Two cars over three laps on a 90 s pace: slot 1 sets the session's best lap
  // on lap 2, slot 2 its personal best sector 1 on lap 3 and pits after lap 2.
  RaceFeed feed(2);
  // Slot 1 laps in 90 then 88 s; slot 2 in 91 then 92 s and is in the pits at the 188 s sample. By
  // 230 s both are in sector 2 of lap 3.
  feed.Sample(10.0f, {{1, 1, 0, 900, 0.0f}, {2, 2, 0, 880, 0.5f}});
  feed.Sample(100.0f, {{1, 1, 1, 10, 0.0f, false, 90.0f, 30.0f, 60.0f}, {2, 2, 1, 5, 0.5f, false, 91.0f, 31.0f, 61.0f}});
  feed.Sample(188.0f, {{1, 1, 2, 10, 0.0f, false, 88.0f, 29.0f, 58.0f}, {2, 2, 2, 5, 1.5f, true, 92.0f, 30.5f, 61.0f}});
  feed.Sample(230.0f, {{1, 1, 2, 500, 0.0f, false, 88.0f, 29.0f, 58.0f, 2},
                       {2, 2, 2, 300, 30.0f, false, 92.0f, 30.5f, 61.0f, 2}});
  // Passing the analytics lets rows carry best-time colours, pit stops and stint laps.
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
  // Column 9 holds the pit stop count, past the nine columns checked in the row cases.
  EXPECT_EQ(cellTexts[9], "1");
  EXPECT_EQ(StandingsModel::Headings(model.mode)[9], std::string("Pits"));
  EXPECT_EQ(StandingsModel::Headings(model.mode)[10], std::string("Stint"));
}

TEST(StandingsModelTest, SectorCellsColourTheLapTheyShow) {
  RaceFeed feed(1);
  feed.Sample(10.0f, {{1, 1, 0, 900, 0.0f}});
  // The first completed lap is the only lap in the session, so each of its sectors is both
  // personal and session best.
  feed.Sample(100.0f, {{1, 1, 1, 10, 0.0f, false, 90.0f, 30.0f, 60.0f, 1}});
  // In sector 1 the three sectors are the lap just completed: its first lap,
  // so each is a session best.
  StandingsModel model = StandingsModel::Build(feed.history, 100.0, &feed.analytics);
  ASSERT_EQ(model.rows.size(), 1u);
  EXPECT_EQ(model.rows[0].sector1.state, BestState::kSessionBest);
  EXPECT_EQ(model.rows[0].sector3.state, BestState::kSessionBest);
  // Column 6 is the sector 1 cell, so CellState reports the same colour as sector1.state.
  EXPECT_EQ(model.rows[0].CellState(model.mode, 6), BestState::kSessionBest);
  EXPECT_EQ(model.rows[0].CellState(model.mode, 1), BestState::kNone) << "the name is never coloured";
  // Without analytics the same rows carry no colours and no counts.
  model = StandingsModel::Build(feed.history, 100.0);
  EXPECT_EQ(model.rows[0].sector1.state, BestState::kNone);
  EXPECT_EQ(model.rows[0].pitStops, "");
}

}  // namespace
}  // namespace circuitcast

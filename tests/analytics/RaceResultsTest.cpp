// The results' classification, one table of cases: samples fed to the
// analytics, then the rows as the CSV shows them (number, laps, the leader's
// total time, gap, best lap and its number, stops, status). The race cases of
// the standings' table give the same order, gaps and laps down. Also the
// CSV's quoting and the JSON's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RaceAnalytics.h"
#include "RaceResults.h"
#include "ResultsFormat.h"

namespace circuitcast {
namespace {

// Defaults describe a car 100 m into its lap, level with the leader, running, out of the pits,
// with -1 for both lap times.
struct Car {
  std::uint8_t slot;
  std::uint8_t place;
  std::int16_t laps;
  float lapDistance = 100.0f;
  float gap = 0.0f;
  std::uint8_t finish = VehicleFlags::kFinishNone;
  bool pits = false;
  float lastLap = -1.0f;
  float bestLap = -1.0f;
};

struct Sample {
  float time;
  std::vector<Car> cars;
};

// Expected CSV cells as text; an empty string stands for an empty cell.
struct Row {
  int number;  // -1: left
  std::int32_t laps;
  const char* total;
  const char* gap;
  const char* best;
  const char* bestLapNumber;
  const char* status;
  const char* driver = nullptr;  // when not "Driver <number>"
};

// Session 7 cases classify as a race, session 2 as practice. endTime is used by the practice case,
// whose last sample at 650 is past 600.
struct Case {
  const char* name;
  std::int32_t session;
  float endTime;
  std::vector<Sample> samples;
  std::vector<Row> rows;  // in classification order
  bool over;
};

// Used both to name cars when feeding and to build expected rows, so the two always agree, e.g.
// slot 4 gives "Driver 4".
std::string Name(std::uint8_t slot) { return "Driver " + std::to_string(slot); }

// Every case shares track, 30 laps and a 4000 m lap. Only the session number and end time vary.
SessionInfoRecord Header(const Case& c) {
  SessionInfoRecord info{};
  std::strcpy(info.trackName, "Test Ring");
  info.sessionNumber = c.session;
  info.endTime = c.endTime;
  info.maxLaps = 30;
  info.lapDistance = 4000.0f;
  return info;
}

// Holds the last sample's status and updates, which Classify takes alongside the analytics.
struct Fed {
  SessionStatusRecord status{};
  std::vector<VehicleUpdateRecord> updates;
};

// Sector times are always -1, which is why the JSON lap history has null sectors.
Fed Feed(RaceAnalytics& analytics, const SessionInfoRecord& info, const Sample& sample) {
  Fed fed;
  fed.status.valid = 1;
  fed.status.currentTime = sample.time;
  fed.status.vehicleCount = static_cast<std::uint8_t>(sample.cars.size());
  fed.status.bestLapTime = -1.0f;
  std::vector<VehicleInfoRecord> identities;
  for (const Car& car : sample.cars) {
    VehicleUpdateRecord r{};
    r.slot = car.slot;
    r.place = car.place;
    r.laps = car.laps;
    r.lapDistance = car.lapDistance;
    r.timeBehindLeader = car.gap;
    r.flags = VehicleFlags::Make(1, car.finish, car.pits, false);
    r.lastLapTime = car.lastLap;
    r.bestLapTime = car.bestLap;
    r.sector1 = -1.0f;
    r.sector2 = -1.0f;
    fed.updates.push_back(r);
    VehicleInfoRecord id{};
    id.slot = car.slot;
    const std::string name = Name(car.slot);
    std::memcpy(id.driverName, name.data(), name.size());
    identities.push_back(id);
  }
  analytics.AddSample(info, fed.status, fed.updates, identities);
  return fed;
}

// The classification's rows as CSV lines (without the driver, which follows the number).
std::vector<std::string> Lines(const SessionResults& results) {
  // The CSV ends lines with CR LF, so getline leaves a trailing "\r": a line that is only "\r" is
  // the blank line ending the rows. Expected therefore ends each row with "\r".
  std::vector<std::string> lines;
  std::istringstream csv(ResultsFormat::Csv(results));
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line) && line != "\r") lines.push_back(line);
  return lines;
}

// Gives place, number, driver, laps, total, gap, best, best-lap number, stops and status. Stops is
// always expected to be 0 here. A -1 number leaves the number cell empty, and such a row must name
// its driver.
std::string Expected(const Row& row, int place) {
  const std::string number = row.number >= 0 ? std::to_string(row.number) : std::string();
  const std::string driver = row.driver ? row.driver : Name(static_cast<std::uint8_t>(row.number));
  return std::to_string(place) + "," + number + "," + driver + "," + std::to_string(row.laps) + "," + row.total +
         "," + row.gap + "," + row.best + "," + row.bestLapNumber + ",0," + row.status + "\r";
}

const std::vector<Case>& Cases() {
  // Laps down traced on the first case, leader on lap 10 at 2000 m. Car 9 is on lap 9 at 2100 m,
  // ahead on the lap: 1 - 1 = 0 down, so gap 99.000. Car 2 is on lap 9 at 1900 m, behind: 1 - 1 +
  // 1 = +1 lap. Car 3 is on lap 8 at 100 m: 2 - 1 + 1 = +2 laps. In the shared-place case, cars 7
  // and 9 tie on laps and on a 1.0 gap and are split by slot, 7 first. The leader's total is 90 +
  // 88 = 178.000.
  static const std::vector<Case> cases = {
      {"laps down by the standings' rule: behind on the lap counts one more",
       7, 0.0f,
       {{100.0f,
         {Car{4, 1, 10, 2000.0f, 0.0f}, Car{7, 2, 10, 1500.0f, 12.5f}, Car{9, 3, 9, 2100.0f, 99.0f},
          Car{2, 4, 9, 1900.0f, 130.0f}, Car{3, 5, 8, 100.0f, 300.0f}}}},
       {{4, 10, "", "", "", "", "running"},
        {7, 10, "", "12.500", "", "", "running"},
        {9, 9, "", "99.000", "", "", "running"},
        {2, 9, "", "+1 lap", "", "", "running"},
        {3, 8, "", "+2 laps", "", "", "running"}},
       false},
      {"retired and disqualified: the status says so and no gap is given; in the pit lane is its own status",
       7, 0.0f,
       {{100.0f,
         {Car{1, 1, 10, 2000.0f, 0.0f}, Car{2, 2, 10, 1000.0f, 30.0f, VehicleFlags::kFinishNone, true},
          Car{3, 3, 4, 10.0f, 500.0f, VehicleFlags::kDidNotFinish},
          Car{5, 4, 3, 10.0f, 600.0f, VehicleFlags::kDisqualified}}}},
       {{1, 10, "", "", "", "", "running"},
        {2, 10, "", "30.000", "", "", "in-pit"},
        {3, 4, "", "", "", "", "retired"},
        {5, 3, "", "", "", "", "disqualified"}},
       false},
      {"a place claimed twice: more laps first, then the smaller gap, then the slot",
       7, 0.0f,
       {{100.0f,
         {Car{6, 1, 5, 1000.0f, 0.0f}, Car{8, 2, 5, 900.0f, 2.0f}, Car{7, 2, 5, 950.0f, 1.0f},
          Car{9, 2, 5, 800.0f, 1.0f}}}},
       {{6, 5, "", "", "", "", "running"},
        {7, 5, "", "1.000", "", "", "running"},
        {9, 5, "", "1.000", "", "", "running"},
        {8, 5, "", "2.000", "", "", "running"}},
       false},
      {"the leader's total time adds its laps; ahead of the leader on the lap is not lapped",
       7, 0.0f,
       {{100.0f, {Car{1, 1, 0, 3900.0f, 0.0f}, Car{2, 2, 0, 3000.0f, 20.0f}}},
        {190.0f, {Car{1, 1, 1, 50.0f, 0.0f, 0, false, 90.0f, 90.0f}, Car{2, 2, 0, 3950.0f, 21.0f}}},
        {280.0f,
         {Car{1, 1, 2, 60.0f, 0.0f, 0, false, 88.0f, 88.0f}, Car{2, 2, 1, 3900.0f, 89.0f, 0, false, 150.0f, 150.0f}}}},
       {{1, 2, "178.000", "", "88.000", "2", "running"},
        {2, 1, "", "89.000", "150.000", "1", "running"}},
       false},
      {"after the flag: both flagged cars compare their final laps, wherever they are on the lap",
       7, 0.0f,
       {{500.0f,
         {Car{1, 1, 10, 50.0f, 0.0f, VehicleFlags::kFinished}, Car{2, 2, 10, 40.0f, 3.5f, VehicleFlags::kFinished},
          Car{3, 3, 9, 300.0f, 80.0f, VehicleFlags::kFinished}, Car{4, 4, 9, 3000.0f, 95.0f}}}},
       {{1, 10, "", "", "", "", "finished"},
        {2, 10, "", "3.500", "", "", "finished"},
        {3, 9, "", "+1 lap", "", "", "finished"},
        {4, 9, "", "95.000", "", "", "running"}},
       true},
      {"practice: the gap is the best lap minus the leader's; once the time is up every car has finished",
       2, 600.0f,
       {{650.0f,
         {Car{4, 1, 3, 100.0f, 0.0f, 0, false, 91.0f, 90.0f}, Car{7, 2, 3, 100.0f, 0.0f, 0, true, 93.0f, 91.25f},
          Car{9, 3, 1, 100.0f, 0.0f}}}},
       {{4, 3, "", "", "90.000", "", "finished"},
        {7, 3, "", "1.250", "91.250", "", "finished"},
        {9, 1, "", "", "", "", "finished"}},
       true},
      {"a car gone from the list: after those still in it, by its last laps",
       7, 0.0f,
       {{100.0f, {Car{1, 1, 5, 1000.0f, 0.0f}, Car{2, 2, 5, 900.0f, 3.0f}, Car{3, 3, 4, 900.0f, 60.0f}}},
        {101.0f, {Car{1, 1, 5, 1050.0f, 0.0f}, Car{3, 2, 4, 950.0f, 60.0f}}},
        {102.0f, {Car{1, 1, 5, 1100.0f, 0.0f}, Car{3, 2, 4, 1000.0f, 60.0f}}}},
       {{1, 5, "", "", "", "", "running"},
        {3, 4, "", "+1 lap", "", "", "running"},
        {-1, 5, "", "", "", "", "left", "Driver 2"}},
       false},
  };
  // After the flag, finished car 3 is a lap down although it is further round than the leader.
  // Running car 4 keeps a time gap. In practice, car 7's gap is 91.25 - 90.0 = 1.250. The departed
  // slot 2 lists its last 5 laps but is placed below car 3 on 4 laps.
  return cases;
}

TEST(RaceResultsTest, ClassificationTable) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const SessionInfoRecord info = Header(c);
    RaceAnalytics analytics;
    Fed last;
    // Each case starts from a fresh analytics. Only the last sample's status and updates go to
    // Classify.
    for (const Sample& sample : c.samples) last = Feed(analytics, info, sample);
    const SessionResults results = RaceResults::Classify(analytics, info, last.status, last.updates);
    EXPECT_EQ(results.over, c.over);
    const std::vector<std::string> lines = Lines(results);
    ASSERT_EQ(lines.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(lines[i], Expected(c.rows[i], static_cast<int>(i) + 1)) << "row " << i + 1;
    }
  }
}

// The standings' own table (the page and the desktop run it): where a race row
// shows a gap, laps down, DNF or DQ, the results say the same, in that order.
TEST(RaceResultsTest, AgreesWithTheStandingsTable) {
  // With exceptions off, a parse error gives a discarded value rather than throwing, so a missing
  // or broken file fails the is_object check.
  std::ifstream in(CIRCUITCAST_RULES_DIR "/standings-gaps.json");
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(table.is_object()) << "tests/rules/standings-gaps.json is missing or not JSON";
  int compared = 0;
  for (const nlohmann::json& entry : table["cases"]) {
    // Only race entries are compared; other sessions in the table are skipped.
    if (entry["session"] != 7) continue;
    SCOPED_TRACE(entry["name"].get<std::string>());
    Case c{"", 7, 0.0f, {}, {}, false};
    for (const nlohmann::json& s : entry["samples"]) {
      Sample sample{s["time"].get<float>(), {}};
      for (const nlohmann::json& car : s["cars"]) {
        // Keys missing from a car take the Car defaults through value(). Finish "dnf" and "dq" map
        // to the flag values; any other text leaves the car running.
        Car one{car["slot"].get<std::uint8_t>(), car["place"].get<std::uint8_t>(), car["laps"].get<std::int16_t>(),
                car["lapDistance"].get<float>(), car["gap"].get<float>()};
        const std::string finish = car.value("finish", "");
        if (finish == "dnf") one.finish = VehicleFlags::kDidNotFinish;
        if (finish == "dq") one.finish = VehicleFlags::kDisqualified;
        one.pits = car.value("pits", false);
        one.bestLap = car.value("bestLap", -1.0f);
        sample.cars.push_back(one);
      }
      c.samples.push_back(sample);
    }
    const SessionInfoRecord info = Header(c);
    RaceAnalytics analytics;
    Fed last;
    for (const Sample& sample : c.samples) last = Feed(analytics, info, sample);
    const SessionResults results = RaceResults::Classify(analytics, info, last.status, last.updates);

    int previousPlace = 0;
    for (const nlohmann::json& row : entry["rows"]) {
      const int slot = row[1].get<int>();
      const std::string gap = row[2].get<std::string>();
      const auto found = std::find_if(results.rows.begin(), results.rows.end(),
                                      [&](const ResultRow& r) { return r.number == slot; });
      ASSERT_NE(found, results.rows.end()) << "slot " << slot;
      // Places must rise strictly down the table's rows, so the results keep the table's order.
      EXPECT_GT(found->place, previousPlace) << "slot " << slot;
      previousPlace = found->place;
      if (gap.empty()) continue;  // the leader, or nothing to measure against on the page
      ++compared;
      if (gap == "DNF") {
        EXPECT_EQ(found->status, ResultStatus::kRetired) << "slot " << slot;
      } else if (gap == "DQ") {
        EXPECT_EQ(found->status, ResultStatus::kDisqualified) << "slot " << slot;
      } else if (gap.find(" Laps") != std::string::npos) {
        // The table writes laps down as a negative count, e.g. "-2 Laps": stoi stops at the space,
        // giving -2, and lapsDown must be 2.
        EXPECT_EQ(found->lapsDown, -std::stoi(gap)) << "slot " << slot;
        EXPECT_FALSE(found->gap.has_value()) << "slot " << slot;
      } else {
        ASSERT_TRUE(found->gap.has_value()) << "slot " << slot;
        char text[32];
        // The results' gap is formatted to three decimals to match the table's text, e.g. 12.5
        // becomes "12.500".
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*found->gap));
        EXPECT_EQ(text, gap) << "slot " << slot;
        EXPECT_EQ(found->lapsDown, 0) << "slot " << slot;
      }
    }
  }
  // Guards against a table with no race rows carrying a gap, which would let every check above
  // pass without comparing anything.
  EXPECT_GT(compared, 0) << "no race row with a gap in the standings' table";
}

// A field is quoted when it holds a comma, quote or newline, and inner quotes are doubled.
TEST(RaceResultsTest, CsvQuotesNamesAndKeepsFormulasText) {
  EXPECT_EQ(ResultsFormat::CsvField("plain"), "plain");
  EXPECT_EQ(ResultsFormat::CsvField("Smith, J."), "\"Smith, J.\"");
  EXPECT_EQ(ResultsFormat::CsvField("J. \"Flash\" Smith"), "\"J. \"\"Flash\"\" Smith\"");
  EXPECT_EQ(ResultsFormat::CsvField("two\nlines"), "\"two\nlines\"");

  SessionResults results;
  ResultRow row;
  row.place = 1;
  row.number = 3;
  row.driver = "=HYPERLINK(\"x\"),\"y\"";
  results.rows.push_back(row);
  const std::string csv = ResultsFormat::Csv(results);
  // A driver name starting with '=' is expected to get a leading apostrophe inside the quotes, and
  // its quotes are doubled. The laps cell after it is the row's default 0.
  EXPECT_NE(csv.find("\r\n1,3,\"'=HYPERLINK(\"\"x\"\"),\"\"y\"\"\",0,"), std::string::npos) << csv;
}

// Two samples make one completed 90 s lap, and the car is in the pits at 190. The row therefore
// shows one stop and the in-pit status, and its only lap is marked as a pit-in lap.
TEST(RaceResultsTest, JsonNamesEveryColumnAndTheLapHistory) {
  Case c{"", 7, 0.0f, {}, {}, false};
  const SessionInfoRecord info = Header(c);
  RaceAnalytics analytics;
  Feed(analytics, info, {100.0f, {Car{1, 1, 0, 3900.0f, 0.0f}}});
  const Fed last = Feed(analytics, info, {190.0f, {Car{1, 1, 1, 50.0f, 0.0f, 0, true, 90.0f, 90.0f}}});
  const nlohmann::json json =
      ResultsFormat::Json(RaceResults::Classify(analytics, info, last.status, last.updates));
  EXPECT_EQ(json["session"]["kind"], "race");
  EXPECT_EQ(json["session"]["track"], "Test Ring");
  EXPECT_EQ(json["time"], 190.0);
  const nlohmann::json& row = json["classification"].at(0);
  EXPECT_EQ(row["place"], 1);
  EXPECT_EQ(row["number"], 1);
  EXPECT_EQ(row["driver"], "Driver 1");
  EXPECT_EQ(row["laps"], 1);
  EXPECT_EQ(row["totalTime"], 90.0);
  EXPECT_TRUE(row["gap"].is_null());
  EXPECT_EQ(row["bestLap"], 90.0);
  EXPECT_EQ(row["bestLapNumber"], 1);
  EXPECT_EQ(row["pitStops"], 1);
  EXPECT_EQ(row["status"], "in-pit");
  const nlohmann::json& lap = row["lapHistory"].at(0);
  EXPECT_EQ(lap["lap"], 1);
  EXPECT_EQ(lap["time"], 90.0);
  EXPECT_TRUE(lap["sector1"].is_null());
  EXPECT_TRUE(lap["pitIn"].get<bool>());
  EXPECT_FALSE(lap["pitOut"].get<bool>());
}

}  // namespace
}  // namespace circuitcast

// The race chart's rule against the table the page runs too (tests/web):
// runs of consecutive laps, lapped cars in gap mode, the scale.
#include "RaceChartData.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace circuitcast {
namespace {

using Mode = RaceChartData::Mode;
using nlohmann::json;

struct ChartCase {
  std::string label;
  json entry;  // null when the table cannot be read
  Mode mode;
};

// Makes gtest print a failing parameter as its label rather than as raw bytes.
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.label; }

// Reads the shared table and turns each table case into two parameters, gap then place.
// cases.size() / 2 is therefore the table index: the third case (index 2) gets "Case2Gap_" at size
// 4 and "Case2Place_" at size 5. An unreadable table gives one case with a null entry, so the
// suite still runs and fails with a message.
std::vector<ChartCase> ChartCases() {
  std::ifstream in(CIRCUITCAST_RULES_DIR "/race-chart.json");
  // With exceptions off, bad JSON parses to a discarded value that is_object rejects.
  const json table = json::parse(in, nullptr, false);
  if (!table.is_object() || !table["cases"].is_array()) return {{"TableUnreadable", nullptr, Mode::kGap}};
  std::vector<ChartCase> cases;
  for (const json& c : table["cases"]) {
    for (Mode mode : {Mode::kGap, Mode::kPlace}) {
      std::string label = "Case" + std::to_string(cases.size() / 2) + (mode == Mode::kGap ? "Gap_" : "Place_");
      // Characters other than letters and digits become underscores, because gtest parameter names
      // may hold only those and underscores.
      for (char ch : c["name"].get<std::string>()) label += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      cases.push_back({label, c, mode});
    }
  }
  return cases;
}

// The cars as the relay's analytics describe them.
std::vector<CarAnalytics> CarsOf(const json& entry) {
  std::vector<CarAnalytics> cars;
  for (const json& in : entry["cars"]) {
    CarAnalytics car;
    car.name = in["name"].get<std::string>();
    // A null slot marks a car that is absent; its slot is then left at 0.
    car.present = !in["slot"].is_null();
    car.slot = car.present ? in["slot"].get<std::uint8_t>() : 0;
    for (const json& l : in["laps"]) {
      LapRecord lap;
      lap.lap = l["lap"].get<std::int32_t>();
      lap.place = l["place"].get<std::uint8_t>();
      // A null gap in the table becomes a quiet NaN.
      lap.gapToLeader = l["gap"].is_null() ? std::numeric_limits<float>::quiet_NaN() : l["gap"].get<float>();
      lap.lapsBehindLeader = l["lapsDown"].get<std::int32_t>();
      car.laps.push_back(lap);
    }
    cars.push_back(std::move(car));
  }
  return cars;
}

class RaceChartShared : public ::testing::TestWithParam<ChartCase> {};

TEST_P(RaceChartShared, LinesAndScale) {
  const ChartCase& c = GetParam();
  // Stops the placeholder case built for an unreadable table.
  ASSERT_TRUE(c.entry.is_object()) << "tests/rules/race-chart.json is missing or not JSON";
  const std::vector<CarAnalytics> cars = CarsOf(c.entry);
  const RaceChartData chart = RaceChartData::Build(cars, c.mode);
  const json& want = c.entry[c.mode == Mode::kGap ? "gap" : "place"];
  EXPECT_EQ(chart.firstLap, want["firstLap"].get<std::int32_t>());
  EXPECT_EQ(chart.lastLap, want["lastLap"].get<std::int32_t>());
  EXPECT_FLOAT_EQ(chart.top, want["top"].get<float>());
  EXPECT_FLOAT_EQ(chart.bottom, want["bottom"].get<float>());
  // Counts are asserted before the loop, so a mismatch stops the test instead of indexing past the
  // expected lines.
  ASSERT_EQ(chart.lines.size(), want["lines"].size());
  for (std::size_t i = 0; i < chart.lines.size(); ++i) {
    const RaceChartData::Line& line = chart.lines[i];
    const json& wantLine = want["lines"][i];
    SCOPED_TRACE(wantLine["name"].get<std::string>());
    // line.car is an index into the cars built above, checked by the car's name.
    EXPECT_EQ(cars[static_cast<std::size_t>(line.car)].name, wantLine["name"].get<std::string>());
    // A null expected slot stands for -1.
    EXPECT_EQ(line.slot, wantLine["slot"].is_null() ? -1 : wantLine["slot"].get<std::int32_t>());
    ASSERT_EQ(line.runs.size(), wantLine["runs"].size());
    for (std::size_t r = 0; r < line.runs.size(); ++r) {
      const json& wantRun = wantLine["runs"][r];
      ASSERT_EQ(line.runs[r].size(), wantRun.size()) << "run " << r;
      for (std::size_t p = 0; p < line.runs[r].size(); ++p) {
        const RaceChartData::Point& point = line.runs[r][p];
        // Each expected point is a triple of lap, value and clipped flag.
        EXPECT_EQ(point.lap, wantRun[p][0].get<std::int32_t>()) << "run " << r << " point " << p;
        EXPECT_NEAR(point.value, wantRun[p][1].get<double>(), 1e-4) << "run " << r << " point " << p;
        EXPECT_EQ(point.clipped, wantRun[p][2].get<bool>()) << "run " << r << " point " << p;
      }
    }
  }
}

// Labels stay unique even when case names repeat, because each carries its table index.
INSTANTIATE_TEST_SUITE_P(RaceChartData, RaceChartShared, ::testing::ValuesIn(ChartCases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace circuitcast

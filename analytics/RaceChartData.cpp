#include "RaceChartData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace circuitcast {

namespace {

// The value a lap is drawn at in `mode`; false when it has none.
bool ValueOf(const LapRecord& lap, RaceChartData::Mode mode, float& value) {
  if (lap.place == 0) return false;
  if (mode == RaceChartData::Mode::kPlace) {
    value = lap.place;
    return true;
  }
  if (!std::isfinite(lap.gapToLeader)) return false;
  value = std::max(0.0f, lap.gapToLeader);
  return true;
}

}  // namespace

RaceChartData RaceChartData::Build(std::span<const CarAnalytics> cars, Mode mode) {
  RaceChartData chart;
  chart.mode = mode;
  std::int32_t firstLap = std::numeric_limits<std::int32_t>::max();
  float largest = 0.0f;
  for (std::size_t c = 0; c < cars.size(); ++c) {
    const CarAnalytics& car = cars[c];
    Line line;
    line.car = static_cast<int>(c);
    line.slot = car.present ? car.slot : -1;
    bool joined = false;
    std::int32_t previousLap = 0;
    for (const LapRecord& lap : car.laps) {
      float value = 0.0f;
      if (!ValueOf(lap, mode, value)) {
        joined = false;
        continue;
      }
      if (!joined || lap.lap != previousLap + 1) line.runs.emplace_back();
      line.runs.back().push_back({lap.lap, value, false});
      joined = true;
      previousLap = lap.lap;
      firstLap = std::min(firstLap, lap.lap);
      chart.lastLap = std::max(chart.lastLap, lap.lap);
      // A lapped car's time behind would squash the field on the lead lap.
      if (mode == Mode::kPlace || lap.lapsBehindLeader <= 0) largest = std::max(largest, value);
    }
    if (!line.runs.empty()) chart.lines.push_back(std::move(line));
  }
  chart.firstLap = chart.lines.empty() ? 0 : firstLap;

  if (mode == Mode::kPlace) {
    chart.top = 1.0f;
    chart.bottom = std::max({2.0f, largest, static_cast<float>(cars.size())});
    return chart;
  }
  // Some room under the last car, whole seconds, and never a scale of nothing.
  // The thousandth taken off keeps a gap whose tenth more is a whole second
  // (20 s: 22 s) on that second, whichever precision the product is worked in.
  chart.top = 0.0f;
  chart.bottom = std::max(5.0f, static_cast<float>(std::ceil(static_cast<double>(largest) * 1.1 - 1e-3)));
  for (Line& line : chart.lines)
    for (auto& run : line.runs)
      for (Point& point : run) point.clipped = point.value > chart.bottom;
  return chart;
}

}  // namespace circuitcast

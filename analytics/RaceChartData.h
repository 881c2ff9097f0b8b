#pragma once
// The race chart's lines and scale, one rule for the desktop's chart pane and
// the page's chart (web/analytics.js; both run tests/rules/race-chart.json):
// a lap with a place (and, for gaps, a gap that is a number) is a point; a
// line is cut into runs of consecutive laps, so a lap that was not seen leaves
// a break that nothing is drawn across and that the pointer does not find.
// Gap mode keeps a lapped car's line but leaves it out of the scale; its
// points beyond the scale are clipped to the bottom edge. A plain value built
// from the analytics' cars; any thread that may read them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "RaceAnalytics.h"

namespace circuitcast {

class RaceChartData {
 public:
  enum class Mode { kGap, kPlace };

  struct Point {
    std::int32_t lap = 0;
    float value = 0.0f;    // seconds behind the leader (never below 0), or the place
    bool clipped = false;  // beyond the scale: drawn on its bottom edge
  };

  struct Line {
    int car = -1;           // index into the cars given
    std::int32_t slot = -1;  // -1 once the car has left the session
    std::vector<std::vector<Point>> runs;  // each run of consecutive laps is joined
  };

  /// The chart of `cars` (the analytics' cars, in their order) in `mode`.
  static RaceChartData Build(std::span<const CarAnalytics> cars, Mode mode);

  Mode mode = Mode::kGap;
  std::vector<Line> lines;  // cars with at least one point
  std::int32_t firstLap = 0;  // laps spanned by the points; 0 and 0 without any
  std::int32_t lastLap = 0;
  float top = 0.0f;     // value at the top edge: 0 s, or place 1
  float bottom = 5.0f;  // value at the bottom edge
};

}  // namespace circuitcast

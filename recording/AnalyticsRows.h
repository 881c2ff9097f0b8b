#pragma once
// What the analytics derived, as a recording keeps it beside the samples so a
// seek gets the lap history, the race chart and the pit stops of any moment
// without replaying the session: one row per completed lap of a car and one
// per pit stop, each car known by its driver name as the analytics know it.
#include <string>

#include "RaceAnalytics.h"

namespace circuitcast {

/// One completed lap; seen at `lap.sessionTime`.
struct LapRow {
  std::string driver;
  LapRecord lap;
};

/// One pit stop as far as it is known. Stored again as it completes; a reader
/// at a time before its exit (or before its loss was settled) gets it without them.
struct StopRow {
  std::string driver;
  PitStop stop;
  /// Session time at which `stop.timeLost` became known (when it is known).
  double lossKnownAt = 0.0;
};

}  // namespace circuitcast

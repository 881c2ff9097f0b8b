#pragma once
// Picks out what the race analytics learned since the last call, as the rows a
// recording keeps beside its samples: laps completed since, and pit stops
// entered, left or settled since. The relay and the recording benchmark both
// store their analytics through it, so a file holds the same rows whoever wrote it.
//
// One tracker per recording file; not thread-safe.
#include <cstddef>
#include <vector>

#include "AnalyticsRows.h"
#include "RaceAnalytics.h"

namespace circuitcast {

class AnalyticsRowTracker {
 public:
  /// The rows new since the last call; `time` is the session time of the
  /// sample the analytics took last. Valid until the next call.
  void Take(const RaceAnalytics& analytics, double time);
  const std::vector<LapRow>& Laps() const { return laps_; }
  const std::vector<StopRow>& Stops() const { return stops_; }
  /// Forgets what was taken: the next call gives every row again (a new file).
  void Reset() { written_.clear(); }

 private:
  struct Written {
    std::size_t laps = 0;
    std::vector<int> stops;  // per stop: 1 entered, 2 left, 3 its loss known
  };
  std::vector<Written> written_;  // per car of the analytics, by index
  std::vector<LapRow> laps_;
  std::vector<StopRow> stops_;
};

}  // namespace circuitcast

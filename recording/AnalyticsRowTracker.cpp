/*
 * Take compares each car's laps and pit stops with what written_ remembers, collects only the new
 * or changed ones as rows, and records the new counts for the next call.
 */
#include "AnalyticsRowTracker.h"

namespace circuitcast {

void AnalyticsRowTracker::Take(const RaceAnalytics& analytics, double time) {
  laps_.clear();
  stops_.clear();
  const auto& cars = analytics.Cars();
  // Counts are kept by car index, so a car must keep its position in Cars() between calls.
  written_.resize(cars.size());
  for (std::size_t c = 0; c < cars.size(); ++c) {
    Written& done = written_[c];
    for (; done.laps < cars[c].laps.size(); ++done.laps) laps_.push_back({cars[c].name, cars[c].laps[done.laps]});
    done.stops.resize(cars[c].pitStops.size(), 0);
    for (std::size_t k = 0; k < cars[c].pitStops.size(); ++k) {
      const PitStop& stop = cars[c].pitStops[k];
      // A stop's state is 1 once entered plus one each for a known exit and a known loss; a row
      // goes out whenever it changes, e.g. 1 then 3 when exit and loss arrive together.
      const int known = 1 + (stop.exitTime ? 1 : 0) + (stop.timeLost ? 1 : 0);
      if (known == done.stops[k]) continue;
      done.stops[k] = known;
      stops_.push_back({cars[c].name, stop, time});
    }
  }
}

}  // namespace circuitcast

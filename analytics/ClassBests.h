#pragma once
// The best sector and lap times within each class (purple per class), taken
// from the race analytics' personal bests and each car's class. Kept beside
// RaceAnalytics rather than in it: the analytics know cars by name only, the
// class comes from the race context.
//
// Not thread-safe: used on the thread that feeds the analytics; Update after
// each sample the analytics took.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RaceAnalytics.h"

namespace circuitcast {

class ClassBests {
 public:
  /// Recomputes every class's bests from the analytics' personal bests;
  /// `classOf(car)` names the class of the car with index `car` in
  /// analytics.Cars(). A tie goes to the time set first (the earlier lap end).
  void Update(const RaceAnalytics& analytics, const std::function<std::string(int car)>& classOf);
  void Reset();

  /// The class's best in `cell`; not Known() when none is set or the class is unknown.
  const BestTime& Best(const std::string& carClass, LapCell cell) const;
  /// The classes seen, sorted by name.
  std::vector<std::string> Classes() const;
  /// The class the last Update gave car `car`; "" when unknown.
  const std::string& ClassOfCar(int car) const;

  /// The colour of a cell as a class-filtered table shows it: kSessionBest
  /// (purple) when it is its class's best, kPersonalBest when the analytics
  /// colour it green or purple otherwise, else kNone.
  BestState CellState(const RaceAnalytics& analytics, int car, std::int32_t lap, LapCell cell) const;

 private:
  std::map<std::string, std::array<BestTime, kLapCellCount>> bests_;
  std::vector<std::string> classOfCar_;
};

}  // namespace circuitcast

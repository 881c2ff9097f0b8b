/*
 * Rebuilds the per-class bests from scratch on each Update, by comparing the personal bests of
 * every car in a class. The same pass stores each car's class by its index in Cars(), for
 * ClassOfCar and CellState. CellState starts from the overall colour the analytics give a cell and
 * keeps purple only for the class's own best.
 */
#include "ClassBests.h"

namespace circuitcast {

namespace {

// These are static, so the references that Best and ClassOfCar return for unknown input stay
// valid.
const BestTime kUnknown{};
const std::string kNoClass;

// Session time at which `car` set its best of `cell` (the lap's end); a best
// the simulator reported before it was seen counts as the earliest.
float SetAt(const RaceAnalytics& analytics, const BestTime& best) {
  const CarAnalytics& car = analytics.Cars()[static_cast<std::size_t>(best.car)];
  const LapRecord* lap = best.lap > 0 ? car.FindLap(best.lap) : nullptr;
  // -1 is below any session time, so a best with no recorded lap wins a tie.
  return lap ? lap->sessionTime : -1.0f;
}

}  // namespace

void ClassBests::Update(const RaceAnalytics& analytics, const std::function<std::string(int car)>& classOf) {
  bests_.clear();
  const std::vector<CarAnalytics>& cars = analytics.Cars();
  classOfCar_.assign(cars.size(), std::string());
  for (std::size_t i = 0; i < cars.size(); ++i) {
    const int car = static_cast<int>(i);
    classOfCar_[i] = classOf ? classOf(car) : std::string();
    // operator[] adds the class even when none of its cars has a known best, so Classes() still
    // lists it.
    auto& bests = bests_[classOfCar_[i]];
    for (std::size_t cell = 0; cell < kLapCellCount; ++cell) {
      const BestTime& personal = cars[i].personalBest[cell];
      if (!personal.Known()) continue;
      BestTime& best = bests[cell];
      if (!best.Known() || personal.time < best.time ||
          (personal.time == best.time && SetAt(analytics, personal) < SetAt(analytics, best))) {
        best = personal;
      }
    }
  }
}

void ClassBests::Reset() {
  bests_.clear();
  classOfCar_.clear();
}

const BestTime& ClassBests::Best(const std::string& carClass, LapCell cell) const {
  const auto it = bests_.find(carClass);
  return it == bests_.end() ? kUnknown : it->second[static_cast<std::size_t>(cell)];
}

std::vector<std::string> ClassBests::Classes() const {
  std::vector<std::string> names;
  for (const auto& [name, bests] : bests_) names.push_back(name);
  return names;
}

const std::string& ClassBests::ClassOfCar(int car) const {
  if (car < 0 || static_cast<std::size_t>(car) >= classOfCar_.size()) return kNoClass;
  return classOfCar_[static_cast<std::size_t>(car)];
}

BestState ClassBests::CellState(const RaceAnalytics& analytics, int car, std::int32_t lap, LapCell cell) const {
  const BestState overall = analytics.CellState(car, lap, cell);
  if (overall == BestState::kNone) return BestState::kNone;
  const BestTime& best = Best(ClassOfCar(car), cell);
  // A cell the analytics coloured is purple here only when this car and lap hold the class best.
  // Otherwise it drops to personal.
  return best.car == car && best.lap == lap ? BestState::kSessionBest : BestState::kPersonalBest;
}

}  // namespace circuitcast

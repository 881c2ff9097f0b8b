// A race of the stand-in's simulator, captured by the plug-in's capture and
// stored in a timing history once a second as the viewer's client does, read
// by the analytics: every lap, every planned stop and the bests come out as the
// simulator drove them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "CirclePath.h"
#include "RaceAnalytics.h"
#include "ScoringCapture.h"
#include "SessionSimulator.h"
#include "TimingHistory.h"

namespace circuitcast {
namespace {

TEST(StandInRaceTest, LapsStopsAndBestsFollowTheSimulatedRace) {
  SimulatorConfig config;
  config.cars = 16;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 20;
  config.pitStint = 6;
  config.retirementChance = 0.0;
  config.seed = 5;
  SessionSimulator sim(config, std::make_shared<CirclePath>(300.0));  // 50 s laps
  ScoringCapture capture([](auto, const auto&) {});
  TimingData snapshot;
  TimingHistory history;
  RaceAnalytics analytics;
  sim.StartSession();

  // What the simulator reported, four times finer than the samples: each
  // car's lap times by lap number.
  std::vector<std::map<int, float>> truth(16);
  for (int step = 1; step < 40000 && !sim.SessionOver(); ++step) {
    sim.Advance(0.25);
    const ScoringReportV2& report = sim.Report();
    for (int i = 0; i < report.vehicleCount; ++i) {
      const VehicleScoringV2& v = report.vehicles[i];
      if (v.lapsCompleted > 0) truth[static_cast<std::size_t>(i)].emplace(v.lapsCompleted, v.lastLapTime);
    }
    if (step % 4 != 0) continue;
    capture.CaptureScoring(report);
    capture.CopyTo(snapshot);
    if (history.SampleCount() == 0) history.sessionInfo = snapshot.sessionInfo;
    history.sessionStatus = snapshot.sessionStatus;
    history.Grow(snapshot.sessionStatus.vehicleCount);
    history.vehicleUpdates = snapshot.vehicleUpdates;
    history.vehicleInfo = snapshot.vehicleInfo;
    history.AppendSample();
    analytics.Observe(history);
  }
  ASSERT_TRUE(sim.SessionOver());

  const ScoringReportV2& end = sim.Report();
  ASSERT_EQ(analytics.Cars().size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const VehicleScoringV2& v = end.vehicles[i];
    const int index = analytics.FindCarByName(std::string(v.driverName, strnlen(v.driverName, 32)));
    ASSERT_GE(index, 0);
    const CarAnalytics& car = analytics.Cars()[static_cast<std::size_t>(index)];
    const std::vector<int>& plan = sim.PitPlan(i);

    // In on the lap after the planned one, across the line, out on the next.
    ASSERT_EQ(car.pitStops.size(), plan.size()) << car.name;
    std::map<int, std::pair<bool, bool>> pitLaps;  // lap -> (out-lap, in-lap)
    for (std::size_t k = 0; k < plan.size(); ++k) {
      const PitStop& stop = car.pitStops[k];
      EXPECT_EQ(stop.lap, plan[k] + 1) << car.name;
      EXPECT_EQ(stop.exitLap, plan[k] + 2) << car.name;
      // 18 to 26 s standing, 3.5 s out and 5 s in at the pit lane's limit.
      ASSERT_TRUE(stop.timeLost.has_value()) << car.name << " stop " << k;
      EXPECT_GT(*stop.timeLost, 24.0f) << car.name;
      EXPECT_LT(*stop.timeLost, 37.0f) << car.name;
      pitLaps[plan[k] + 1].second = true;
      pitLaps[plan[k] + 2].first = true;
    }
    EXPECT_EQ(car.stintStartLaps, plan.back() + 1);

    // Every lap seen, with the simulator's own time and sectors adding up to it.
    ASSERT_EQ(car.laps.size(), static_cast<std::size_t>(v.lapsCompleted)) << car.name;
    for (const LapRecord& lap : car.laps) {
      ASSERT_TRUE(lap.lapTime && lap.sector1 && lap.sector2 && lap.sector3) << car.name << " lap " << lap.lap;
      EXPECT_EQ(*lap.lapTime, truth[static_cast<std::size_t>(i)].at(lap.lap)) << car.name << " lap " << lap.lap;
      EXPECT_NEAR(*lap.sector1 + *lap.sector2 + *lap.sector3, *lap.lapTime, 1e-3);
      const auto flags = pitLaps.count(lap.lap) ? pitLaps[lap.lap] : std::pair<bool, bool>{false, false};
      EXPECT_EQ(lap.beganInPits, flags.first) << car.name << " lap " << lap.lap;
      EXPECT_EQ(lap.endedInPits, flags.second) << car.name << " lap " << lap.lap;
    }
  }
  EXPECT_TRUE(analytics.PitLossMeasured());
  // The session's best lap is the one the simulator names, set on a lap seen here.
  const BestTime& best = analytics.SessionBest(LapCell::kLap);
  ASSERT_TRUE(best.Known());
  EXPECT_GT(best.lap, 0);
  EXPECT_EQ(analytics.CellState(best.car, best.lap, LapCell::kLap), BestState::kSessionBest);
  float fastest = 1e9f;
  for (int i = 0; i < 16; ++i) fastest = std::min(fastest, end.vehicles[i].bestLapTime);
  EXPECT_EQ(best.time, fastest);
}

}  // namespace
}  // namespace circuitcast

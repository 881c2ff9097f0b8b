// The stand-in's scripted multi-class race, captured by the plug-in's capture
// into a history and its race context, read by the analytics and the
// race-control feed: every scripted event is told once, in order, within a
// sample of its time, and the class standings match ones worked out here from
// the simulator's own report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "CirclePath.h"
#include "ClassStandings.h"
#include "RaceAnalytics.h"
#include "RaceControlFeed.h"
#include "ScoringCapture.h"
#include "ScriptedRaceEvents.h"
#include "SessionSimulator.h"
#include "TimingHistory.h"

namespace circuitcast {
namespace {

using test::Reference;
using test::ReferenceStandings;
using test::Text;

TEST(StandInRaceControlTest, TellsTheScriptedRaceOnceInOrderAndOnTime) {
  SimulatorConfig config;
  config.cars = 12;
  config.classes = 3;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 8;
  config.seed = 11;
  SessionSimulator sim(config, std::make_shared<CirclePath>(300.0));  // about 50 s laps
  ScoringCapture capture([](auto, const auto&) {});
  TimingData snapshot;
  RaceContext context;
  TimingHistory history;
  RaceAnalytics analytics;
  RaceControlFeed feed;
  sim.StartSession();
  ASSERT_TRUE(sim.Script().Active());

  const double step = 0.5;
  double flagAt = -1.0;
  int compared = 0;
  for (int n = 0; n < 20000 && !sim.SessionOver(); ++n) {
    if (n > 0) sim.Advance(step);
    const ScoringReportV2& report = sim.Report();
    if (flagAt < 0.0 && sim.ChequeredFlag()) flagAt = sim.SessionTime();
    capture.CaptureScoring(report);
    capture.CopyTo(snapshot);
    capture.CopyContextTo(context);
    if (history.SampleCount() == 0) history.sessionInfo = snapshot.sessionInfo;
    history.sessionStatus = snapshot.sessionStatus;
    history.Grow(snapshot.sessionStatus.vehicleCount);
    history.vehicleUpdates = snapshot.vehicleUpdates;
    history.vehicleInfo = snapshot.vehicleInfo;
    history.AppendSample();
    analytics.Observe(history);
    feed.Observe(analytics, history, context);

    // The class standings of what was captured against the simulator's own.
    const std::size_t count = snapshot.sessionStatus.vehicleCount;
    const std::vector<ClassStanding> rows = ClassStandings::Compute(
        std::span<const VehicleUpdateRecord>(snapshot.vehicleUpdates.data(), count),
        std::span<const VehicleContextRecord>(context.vehicles.data(), std::min(count, context.vehicles.size())), true);
    const std::map<std::uint8_t, Reference> reference = ReferenceStandings(report);
    for (const ClassStanding& row : rows) {
      const Reference& want = reference.at(row.place);
      ASSERT_EQ(row.classPlace, want.classPlace) << "place " << int(row.place) << " at " << sim.SessionTime();
      const std::uint8_t finish = VehicleFlags::FinishStatus(snapshot.FindVehicleUpdate(row.slot)->flags);
      if (finish >= VehicleFlags::kDidNotFinish || row.classPlace == 1) continue;
      ASSERT_EQ(row.lapsDown, want.lapsDown) << "place " << int(row.place) << " at " << sim.SessionTime();
      if (want.lapsDown == 0) {
        ASSERT_TRUE(row.gap.has_value());
        EXPECT_NEAR(*row.gap, std::max(0.0f, want.gap), 1e-3);
        ++compared;
      }
    }
  }
  ASSERT_TRUE(sim.SessionOver());
  ASSERT_GT(flagAt, 0.0);
  EXPECT_GT(compared, 1000);

  std::vector<std::string> drivers;
  const ScoringReportV2& end = sim.Report();
  for (int i = 0; i < end.vehicleCount; ++i) drivers.push_back(Text(end.vehicles[i].driverName, 32));
  std::vector<test::ExpectedEvent> want = test::ExpectedFromScript(sim.Script(), drivers);
  want.push_back({flagAt, RaceEventKind::kPhase, {}, "Chequered flag"});
  test::CheckPlannedEvents(want, feed.EventsSince(0), step);

  // The feed's own findings in a race of three classes: a fastest lap and a
  // lead in each, and pit stops told with their exits.
  std::map<std::string, int> fastest, pitEntries, pitExits;
  for (const RaceEvent& e : feed.EventsSince(0)) {
    if (e.kind == RaceEventKind::kFastestLap) ++fastest[e.carClass];
    if (e.kind == RaceEventKind::kPitEntry) ++pitEntries[e.cars[0]];
    if (e.kind == RaceEventKind::kPitExit) ++pitExits[e.cars[0]];
  }
  EXPECT_EQ(fastest.size(), 4u) << "overall and three classes";
  EXPECT_EQ(pitEntries, pitExits);
  EXPECT_FALSE(pitEntries.empty());
}

}  // namespace
}  // namespace circuitcast

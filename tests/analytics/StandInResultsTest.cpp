// The results of the stand-in simulator's seeded race: captured by the
// plug-in's capture once a second, fed to the analytics and written to a
// recording as the relay does; the results read back from the file equal
// those of the analytics that followed the race live, and both follow the
// race as driven (places, laps, planned stops, every lap's time).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "CirclePath.h"
#include "RaceAnalytics.h"
#include "RaceResults.h"
#include "RecordingResults.h"
#include "RecordingWriter.h"
#include "ResultsFormat.h"
#include "ScoringCapture.h"
#include "SessionSimulator.h"
#include "TempDirectory.h"

namespace circuitcast {
namespace {

// The writer is created on the first captured sample, because RecordingWriter::Create needs the
// session info that only a snapshot provides.
TEST(StandInResultsTest, RecordedRaceGivesTheAnalyticsResults) {
  constexpr int kCars = 12;
  SimulatorConfig config;
  config.cars = kCars;
  config.sessions = {SessionSimulator::kRaceSession};
  config.raceLaps = 12;
  config.pitStint = 5;
  config.retirementChance = 0.0;
  config.seed = 5;
  SessionSimulator sim(config, std::make_shared<CirclePath>(300.0));  // 50 s laps
  ScoringCapture capture([](auto, const auto&) {});
  TimingData snapshot;
  RaceAnalytics analytics;
  testing::ScratchDirectory scratch;
  const std::string path = scratch.Path("race.sqlite");
  std::unique_ptr<RecordingWriter> writer;
  sim.StartSession();

  std::vector<std::map<int, float>> truth(kCars);  // each car's lap times by lap, as the simulator reported them
  // Each step is 0.25 s of race. The 40000-step cap bounds the loop even if the session never
  // ends, and the assertion after the loop turns that case into a failure.
  for (int step = 1; step < 40000 && !sim.SessionOver(); ++step) {
    sim.Advance(0.25);
    const ScoringReportV2& report = sim.Report();
    for (int i = 0; i < report.vehicleCount; ++i) {
      const VehicleScoringV2& v = report.vehicles[i];
      // emplace leaves an existing key untouched, so each lap keeps the lastLapTime from the first
      // report after the lap closed, and later reports cannot overwrite it.
      if (v.lapsCompleted > 0) truth[static_cast<std::size_t>(i)].emplace(v.lapsCompleted, v.lastLapTime);
    }
    // Only every fourth step is captured, so the recording and the analytics see one sample per
    // simulated second while the truth is read four times as often.
    if (step % 4 != 0) continue;
    capture.CaptureScoring(report);
    capture.CopyTo(snapshot);
    const std::size_t count = snapshot.sessionStatus.vehicleCount;
    std::string error;
    if (!writer) writer = RecordingWriter::Create(path, snapshot.sessionInfo, 1'765'000'000'000, error);
    ASSERT_TRUE(writer) << error;
    RecordedSample sample;
    // The received time tracks the step: step 4 gives the base plus 1000 ms, so recorded times
    // advance with session time.
    sample.receivedMs = 1'765'000'000'000 + step * 250;
    sample.status = snapshot.sessionStatus;
    // Only the first count records are kept, so the sample and the identities span the same cars.
    sample.records.assign(snapshot.vehicleUpdates.begin(), snapshot.vehicleUpdates.begin() + count);
    const std::span<const VehicleInfoRecord> identities(snapshot.vehicleInfo.data(), count);
    ASSERT_TRUE(writer->Append(sample, identities)) << writer->Error();
    // The analytics get exactly the records and identities written to the file, so the live and
    // recorded results start from the same input.
    analytics.AddSample(snapshot.sessionInfo, snapshot.sessionStatus, sample.records, identities);
  }
  ASSERT_TRUE(sim.SessionOver());
  // The file is closed before RecordingResults reads it back.
  writer->Close();

  const std::size_t count = snapshot.sessionStatus.vehicleCount;
  const SessionResults live = RaceResults::Classify(
      analytics, snapshot.sessionInfo, snapshot.sessionStatus,
      std::span<const VehicleUpdateRecord>(snapshot.vehicleUpdates.data(), count));
  SessionResults recorded;
  std::string error;
  ASSERT_TRUE(RecordingResults::Read(path, recorded, error)) << error;
  // Whole JSON and CSV texts are compared, so a difference in any field shows.
  EXPECT_EQ(ResultsFormat::Json(recorded), ResultsFormat::Json(live));
  EXPECT_EQ(ResultsFormat::Csv(recorded), ResultsFormat::Csv(live));

  EXPECT_TRUE(recorded.over);
  EXPECT_EQ(recorded.kind, "race");
  ASSERT_EQ(recorded.rows.size(), static_cast<std::size_t>(kCars));
  const ScoringReportV2& end = sim.Report();
  for (int i = 0; i < kCars; ++i) {
    const VehicleScoringV2& v = end.vehicles[i];
    const std::string name(v.driverName, strnlen(v.driverName, sizeof v.driverName));
    SCOPED_TRACE(name);
    // Rows are taken by place minus one, which requires the rows to be in finishing order with
    // 1-based places.
    const ResultRow& row = recorded.rows[static_cast<std::size_t>(v.place - 1)];
    EXPECT_EQ(row.driver, name);
    EXPECT_EQ(row.place, v.place);
    // The car number expected is the simulator's car index.
    EXPECT_EQ(row.number, i);
    EXPECT_EQ(row.laps, v.lapsCompleted);
    EXPECT_EQ(row.status, ResultStatus::kFinished);
    EXPECT_EQ(row.pitStops, static_cast<int>(sim.PitPlan(i).size()));
    if (v.place == 1) {
      EXPECT_EQ(row.laps, config.raceLaps);
      ASSERT_TRUE(row.totalTime.has_value());
      double total = 0.0;
      for (const auto& [lap, time] : truth[static_cast<std::size_t>(i)]) total += time;
      // The winner's total is the sum of every lap time the simulator reported, here twelve laps.
      EXPECT_NEAR(*row.totalTime, total, 1e-3);
    } else {
      // Every car behind the leader must carry either a time gap or a count of laps down.
      EXPECT_TRUE(row.gap.has_value() || row.lapsDown > 0);
    }

    // Every lap, with the simulator's own time and the planned stops' in- and out-laps.
    ASSERT_EQ(row.history.size(), static_cast<std::size_t>(v.lapsCompleted));
    // A stop planned after lap p makes lap p+1 end in the pits and lap p+2 begin from them. For
    // example, a plan of 5 marks lap 6 as pitIn and lap 7 as pitOut.
    std::map<int, std::pair<bool, bool>> pitLaps;  // lap -> (out, in)
    for (const int planned : sim.PitPlan(i)) {
      pitLaps[planned + 1].second = true;
      pitLaps[planned + 2].first = true;
    }
    float best = 1e9f;
    int bestLap = 0;
    for (const ResultLap& lap : row.history) {
      ASSERT_TRUE(lap.time && lap.sector1 && lap.sector2 && lap.sector3) << "lap " << lap.lap;
      EXPECT_EQ(*lap.time, truth[static_cast<std::size_t>(i)].at(lap.lap)) << "lap " << lap.lap;
      const auto flags = pitLaps.count(lap.lap) ? pitLaps[lap.lap] : std::pair<bool, bool>{false, false};
      EXPECT_EQ(lap.pitOut, flags.first) << "lap " << lap.lap;
      EXPECT_EQ(lap.pitIn, flags.second) << "lap " << lap.lap;
      // The strict comparison keeps the earliest of equal laps, so the expected bestLapNumber is
      // the first lap that set the best time.
      if (*lap.time < best) {
        best = *lap.time;
        bestLap = lap.lap;
      }
    }
    ASSERT_TRUE(row.bestLap.has_value());
    EXPECT_EQ(*row.bestLap, best);
    EXPECT_EQ(row.bestLapNumber, bestLap);
  }
}

}  // namespace
}  // namespace circuitcast

// Capture of a full 255-car scoring report beside its physical baseline: a
// plain copy of the report's vehicle array.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ScoringCapture.h"

namespace circuitcast {
namespace {

struct Report {
  explicit Report(int cars) : vehicles(static_cast<std::size_t>(cars)) {
    std::snprintf(report.trackName, sizeof report.trackName, "Bench Ring");
    report.sessionNumber = 7;
    report.vehicleCount = cars;
    report.vehicles = vehicles.data();
    for (int i = 0; i < cars; ++i) {
      VehicleScoringV2& v = vehicles[static_cast<std::size_t>(i)];
      std::snprintf(v.driverName, sizeof v.driverName, "Driver %d", i);
      // Sector cycles 0, 1, 2; best lap spans 90 to 106 s (i % 17 gives 0 to 16); place is
      // 1-based, so car 254 gets 255, the largest a uint8_t holds.
      v.sector = static_cast<std::int8_t>(i % 3);
      v.bestLapTime = 90.0f + static_cast<float>(i % 17);
      v.place = static_cast<std::uint8_t>(i + 1);
      // Rows 0 and 2 are unit vectors at right angles (0.6² + 0.8² = 1; dot product −0.48 + 0.48 =
      // 0).
      v.orientation[0] = HostVector3{0.6f, 0.0f, 0.8f};
      v.orientation[2] = HostVector3{-0.8f, 0.0f, 0.6f};
    }
  }
  ScoringReportV2 report{};
  std::vector<VehicleScoringV2> vehicles;
};

void BM_CaptureScoring(benchmark::State& state) {
  Report r(static_cast<int>(state.range(0)));
  // The strip callback discards its arguments, so only the capture itself is timed.
  ScoringCapture capture([](std::shared_ptr<TrackStrip>, const std::string&) {});
  for (auto _ : state) {
    // Moving the clock on keeps successive captures from seeing an identical report.
    r.report.currentTime += 0.5f;
    capture.CaptureScoring(r.report);
    benchmark::ClobberMemory();
  }
  // Items are cars, so the 20-car and 255-car runs compare per vehicle.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CaptureScoring)->Arg(20)->Arg(255);

void BM_CopyVehicleArray(benchmark::State& state) {
  Report r(static_cast<int>(state.range(0)));
  std::vector<VehicleScoringV2> copy(r.vehicles.size());
  for (auto _ : state) {
    // Reads exactly the vector's bytes, the array report.vehicles points into.
    std::memcpy(copy.data(), r.report.vehicles, copy.size() * sizeof(VehicleScoringV2));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyVehicleArray)->Arg(20)->Arg(255);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

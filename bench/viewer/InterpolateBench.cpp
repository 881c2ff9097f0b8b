// The interpolation step for a full field, with the samples of a few seconds
// and with those of a two-hour session at one update a second: the step's cost
// must not grow with the length of the session. A linear walk over the same
// pairs, as a search from the oldest sample would do it, stands beside it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <memory>

#include "TimingHistory.h"

namespace circuitcast {
namespace {

constexpr int kCars = 60;

// `samples` updates one second apart, every car moving along its lap.
std::unique_ptr<TimingHistory> MakeHistory(int samples) {
  // Every sample kept, so the long case still measures a search over two hours.
  auto history = std::make_unique<TimingHistory>(std::numeric_limits<double>::infinity());
  history->sessionInfo.lapDistance = 4000.0f;
  history->Grow(kCars);
  history->sessionStatus.valid = 1;
  history->sessionStatus.vehicleCount = kCars;
  for (int s = 0; s < samples; ++s) {
    history->sessionStatus.currentTime = static_cast<float>(s);
    for (int c = 0; c < kCars; ++c) {
      VehicleUpdateRecord& car = history->vehicleUpdates[c];
      car.slot = static_cast<std::uint8_t>(c);
      car.place = static_cast<std::uint8_t>(c + 1);
      car.lapDistance = std::fmod(50.0f * static_cast<float>(s) + 60.0f * static_cast<float>(c), 4000.0f);
      car.posX = std::cos(car.lapDistance / 4000.0f * 6.2831853f) * 600.0f;
      car.posZ = std::sin(car.lapDistance / 4000.0f * 6.2831853f) * 600.0f;
      car.heading = car.lapDistance / 4000.0f * 6.2831853f - 3.1415926f;
      car.timeBehindLeader = static_cast<float>(c) * 0.8f;
    }
    history->AppendSample();
  }
  return history;
}

// As the animation timer runs it: 33 ms steps across the last second of the
// window the display clock keeps, 3 s behind the newest sample.
void BM_Interpolate60Cars(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  auto history = MakeHistory(samples);
  const float newest = static_cast<float>(samples - 1);
  float clock = newest - 3.0f;
  for (auto _ : state) {
    history->Interpolate(clock);
    clock += 0.033f;
    if (clock > newest - 2.0f) clock = newest - 3.0f;
    benchmark::DoNotOptimize(history->vehicleUpdates.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCars);
}
BENCHMARK(BM_Interpolate60Cars)->Arg(10)->Arg(7200);

// Baseline: only the pair search, walked from the oldest sample.
void BM_LinearPairWalk(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  auto history = MakeHistory(samples);
  const float x = static_cast<float>(samples - 1) - 2.5f;
  for (auto _ : state) {
    int found = -1;
    for (int i = 0; i + 1 < history->SampleCount(); ++i) {
      const float t0 = history->Samples()[i].status.currentTime;
      const float t1 = history->Samples()[i + 1].status.currentTime;
      if ((t0 <= x && x <= t1) || t0 > x) {
        found = i;
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LinearPairWalk)->Arg(10)->Arg(7200);

// The bisection the step uses, on its own.
void BM_FindPair(benchmark::State& state) {
  const int samples = static_cast<int>(state.range(0));
  auto history = MakeHistory(samples);
  const float x = static_cast<float>(samples - 1) - 2.5f;
  for (auto _ : state) benchmark::DoNotOptimize(history->FindPair(x));
}
BENCHMARK(BM_FindPair)->Arg(10)->Arg(7200);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

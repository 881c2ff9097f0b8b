// Bytes held by the timing history and the race analytics while a 60-car race
// runs for 24 hours of session time at one sample a second: the stand-in's
// simulator reports, the plug-in's capture copies, and the samples go into a
// history and the analytics the way the viewer's client stores them.
//
// Two measures, side by side: the containers' capacities (what each object
// says it holds) and the live heap bytes counted by the replaced operator new
// and delete. The baseline in the same run is a history that keeps every
// sample, as it did before the window, over the first hour.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "CirclePath.h"
#include "RaceAnalytics.h"
#include "ScoringCapture.h"
#include "SessionSimulator.h"
#include "TimingHistory.h"

namespace {

// Live heap bytes of the whole process. Each block carries its size in front
// of it, so unsized deletes can be counted too.
std::atomic<long long> g_liveBytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedAlloc(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  g_liveBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return static_cast<char*>(block) + kHeader;
}

void CountedFree(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_liveBytes.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAlloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace circuitcast {
namespace {

constexpr int kCars = 60;
constexpr double kMegabyte = 1024.0 * 1024.0;

std::size_t HistoryBytes(const TimingHistory& history) {
  std::size_t bytes = history.Samples().capacity() * sizeof(TimingHistory::Sample);
  for (const TimingHistory::Sample& sample : history.Samples())
    bytes += sample.records.capacity() * sizeof(VehicleUpdateRecord);
  bytes += history.vehicleInfo.capacity() * sizeof(VehicleInfoRecord);
  bytes += history.vehicleUpdates.capacity() * sizeof(VehicleUpdateRecord);
  bytes += history.PlaceTable().capacity() * sizeof(VehicleUpdateRecord*);
  return bytes;
}

// A 60-car race with no lap limit in reach and no retirements (every car
// keeps adding laps), pitting every 25 laps, on the 3.1 km circle (83 s laps).
class Race {
 public:
  Race() : sim_(Config(), std::make_shared<CirclePath>(500.0)), capture_([](auto, const auto&) {}) {
    sim_.StartSession();
    Step();
  }

  static SimulatorConfig Config() {
    SimulatorConfig config;
    config.cars = kCars;
    config.sessions = {SessionSimulator::kRaceSession};
    config.raceLaps = 10000;
    config.pitStint = 25;
    config.retirementChance = 0.0;
    config.seed = 24;
    return config;
  }

  /// One second of session time, then the snapshot as a results client stores it.
  void Step() {
    sim_.Advance(1.0);
    capture_.CaptureScoring(sim_.Report());
    capture_.CopyTo(snapshot_);
  }

  void StoreInto(TimingHistory& history) const {
    if (history.SampleCount() == 0) history.sessionInfo = snapshot_.sessionInfo;
    history.sessionStatus = snapshot_.sessionStatus;
    const std::uint8_t count = snapshot_.sessionStatus.vehicleCount;
    history.Grow(count);
    std::copy_n(snapshot_.vehicleUpdates.begin(), count, history.vehicleUpdates.begin());
    std::copy_n(snapshot_.vehicleInfo.begin(), count, history.vehicleInfo.begin());
    history.AppendSample();
  }

 private:
  SessionSimulator sim_;
  ScoringCapture capture_;
  TimingData snapshot_;
};

void Report(benchmark::State& state, const TimingHistory& history, const RaceAnalytics* analytics, long long heap,
            int seconds) {
  const std::size_t historyBytes = HistoryBytes(history);
  const std::size_t analyticsBytes = analytics ? analytics->BytesHeld() : 0;
  std::size_t laps = 0;
  if (analytics)
    for (const CarAnalytics& car : analytics->Cars()) laps += car.laps.size();
  state.counters["history_MB"] = static_cast<double>(historyBytes) / kMegabyte;
  state.counters["analytics_MB"] = static_cast<double>(analyticsBytes) / kMegabyte;
  state.counters["held_MB"] = static_cast<double>(historyBytes + analyticsBytes) / kMegabyte;
  state.counters["heap_MB"] = static_cast<double>(heap) / kMegabyte;
  // What the same samples are as raw wire records: the status block and 48 bytes a car.
  state.counters["raw_samples_MB"] =
      static_cast<double>(seconds) * (sizeof(SessionStatusRecord) + kCars * sizeof(VehicleUpdateRecord)) / kMegabyte;
  state.counters["samples"] = history.SampleCount();
  state.counters["laps"] = static_cast<double>(laps);
}

// The history with its window and the analytics, after `hours` of racing.
void BM_WindowedHistoryAndAnalytics(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0)) * 3600;
  for (auto _ : state) {
    Race race;
    const long long before = g_liveBytes.load();
    auto history = std::make_unique<TimingHistory>();
    auto analytics = std::make_unique<RaceAnalytics>();
    for (int s = 0; s < seconds; ++s) {
      race.Step();
      race.StoreInto(*history);
      analytics->Observe(*history);
      history->Interpolate(history->sessionStatus.currentTime - 3.0f);
    }
    Report(state, *history, analytics.get(), g_liveBytes.load() - before, seconds);
  }
}
BENCHMARK(BM_WindowedHistoryAndAnalytics)->Arg(1)->Arg(6)->Arg(24)->Iterations(1)->Unit(benchmark::kSecond);

// Baseline: every sample kept, as the history did before; its 24-hour figure
// is the first hour's times 24.
void BM_UnboundedHistory(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0)) * 3600;
  for (auto _ : state) {
    Race race;
    const long long before = g_liveBytes.load();
    auto history = std::make_unique<TimingHistory>(std::numeric_limits<double>::infinity());
    for (int s = 0; s < seconds; ++s) {
      race.Step();
      race.StoreInto(*history);
      history->Interpolate(history->sessionStatus.currentTime - 3.0f);
    }
    Report(state, *history, nullptr, g_liveBytes.load() - before, seconds);
    state.counters["held_24h_MB"] = state.counters["held_MB"] * 24.0 / static_cast<double>(state.range(0));
  }
}
BENCHMARK(BM_UnboundedHistory)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

// Reply building against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "MessageBuilder.h"

namespace circuitcast {
namespace {

// Times building an update-data reply from a status claiming 255 cars and 255 zeroed records,
// reusing one output buffer for every iteration.
void BM_UpdateDataReply255(benchmark::State& state) {
  SessionStatusRecord status{};
  status.vehicleCount = 255;
  std::vector<VehicleUpdateRecord> records(255);
  MessageBuilder::Buffer out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MessageBuilder::UpdateDataReply(0, status, records.data(), out));
    // Keeps the writes into the buffer from being optimized away.
    benchmark::ClobberMemory();
  }
  // A fixed byte count per iteration, the same as the baseline's, so the two throughputs compare
  // directly.
  state.SetBytesProcessed(state.iterations() * 12264);
}
BENCHMARK(BM_UpdateDataReply255);

void BM_UpdateDataMemcpyBaseline(benchmark::State& state) {
  std::vector<std::uint8_t> source(12264), target(12264);
  for (auto _ : state) {
    // One block copy of the same byte count: the floor the reply builder is measured against.
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 12264);
}
BENCHMARK(BM_UpdateDataMemcpyBaseline);


void BM_TrackstripChunks2x1000(benchmark::State& state) {
  TrackStrip strip;
  strip.SetSegmentCount(2);
  // Two segments of 1000 points each; the sink below copies each chunk into `wire` and returns
  // true to keep the chunks coming.
  for (auto& segment : strip.segments) segment.Resize(1000);
  MessageBuilder::Buffer out;
  std::vector<std::uint8_t> wire(40 * 1689);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::size_t at = 0;
    MessageBuilder::TrackstripChunks(strip, out, [&](const std::uint8_t* p, std::size_t n) {
      std::memcpy(wire.data() + at, p, n);
      at += n;
      return true;
    });
    bytes = at;
    benchmark::ClobberMemory();
  }
  // Throughput uses the byte total the sink saw in the last iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TrackstripChunks2x1000);

void BM_TrackstripMemcpyBaseline(benchmark::State& state) {
  // The same bytes the chunks carry: 40 chunks of 24 + 400 bytes, copied twice
  // (into the reply buffer and out to the wire), as one block each.
  const std::size_t bytes = 40 * (24 + 400);
  std::vector<std::uint8_t> source(bytes), middle(bytes), wire(bytes);
  for (auto _ : state) {
    std::memcpy(middle.data(), source.data(), bytes);
    std::memcpy(wire.data(), middle.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_TrackstripMemcpyBaseline);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

// Recording benchmarks on a 60-car race of the stand-in's session model
// (SessionSimulator on the 3.1 km circle, one sample a second, pit stops every
// 25 laps), captured by the plug-in's capture as a relay would receive it:
//
// - BM_RecordSamples: the cost of one sample through RecordingWriter (its
//   side-file write, and the blocks its thread stores), beside BM_WriteRawSamples,
//   the same bytes written to a plain file with one write() a sample.
// - BM_SessionSize: the recording of one hour beside the raw samples' bytes.
// - BM_BlockLength: bytes per sample of a block by its length, beside the
//   first block layout.
// - BM_SeekToFullState: a recording of 1 or 24 hours made at speed (sample,
//   lap and stop rows as a relay writes them), then 1,000 seeks from random
//   times to the full state: the sample and identities at that time and every
//   lap and stop up to it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AnalyticsRowTracker.h"
#include "CirclePath.h"
#include "RaceAnalytics.h"
#include "RecordingReader.h"
#include "RecordingWriter.h"
#include "ScoringCapture.h"
#include "TimingData.h"
#include "SessionSimulator.h"

namespace circuitcast {
namespace {

constexpr int kCars = 60;
constexpr double kMegabyte = 1e6;

/// A scratch folder for the benchmark's files, removed with the object.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "circuitcast-recbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// The stand-in's race, one sample a second as a relay stores it.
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

  void Step() {
    sim_.Advance(1.0);
    capture_.CaptureScoring(sim_.Report());
    capture_.CopyTo(snapshot_);
    const std::uint8_t count = snapshot_.sessionStatus.vehicleCount;
    sample_.receivedMs = 1765955700000 + static_cast<std::int64_t>(snapshot_.sessionStatus.currentTime * 1000.0f) + 3;
    sample_.status = snapshot_.sessionStatus;
    sample_.records.assign(snapshot_.vehicleUpdates.begin(), snapshot_.vehicleUpdates.begin() + count);
    identities_.assign(snapshot_.vehicleInfo.begin(), snapshot_.vehicleInfo.begin() + count);
  }

  const SessionInfoRecord& Header() const { return snapshot_.sessionInfo; }
  const RecordedSample& Sample() const { return sample_; }
  const std::vector<VehicleInfoRecord>& Identities() const { return identities_; }

 private:
  SessionSimulator sim_;
  ScoringCapture capture_;
  TimingData snapshot_;
  RecordedSample sample_;
  std::vector<VehicleInfoRecord> identities_;
};

struct Samples {
  SessionInfoRecord header{};
  std::vector<RecordedSample> samples;
  std::vector<VehicleInfoRecord> identities;
};

const Samples& TenMinutes() {
  static const Samples made = [] {
    Samples s;
    Race race;
    s.header = race.Header();
    s.identities = race.Identities();
    for (int k = 0; k < 600; ++k, race.Step()) s.samples.push_back(race.Sample());
    return s;
  }();
  return made;
}

std::size_t RawBytes(const RecordedSample& sample) {
  return sizeof(SessionStatusRecord) + sample.records.size() * sizeof(VehicleUpdateRecord);
}

void BM_RecordSamples(benchmark::State& state) {
  const Samples& input = TenMinutes();
  Scratch scratch;
  int run = 0;
  for (auto _ : state) {
    std::string error;
    auto writer = RecordingWriter::Create(scratch.File("run" + std::to_string(run++) + ".sqlite"), input.header,
                                          input.samples.front().receivedMs, error);
    if (!writer) {
      state.SkipWithError(error.c_str());
      return;
    }
    for (const RecordedSample& sample : input.samples)
      if (!writer->Append(sample, input.identities)) state.SkipWithError(writer->Error().c_str());
    writer->Close();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.samples.size()));
}
BENCHMARK(BM_RecordSamples)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Baseline: the sample's receive time and bytes, one write() each, as an
// append-only log with the same loss on a kill would be written.
void BM_WriteRawSamples(benchmark::State& state) {
  const Samples& input = TenMinutes();
  Scratch scratch;
  int run = 0;
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    const std::string path = scratch.File("run" + std::to_string(run++) + ".raw");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      state.SkipWithError("cannot create the file");
      return;
    }
    for (const RecordedSample& sample : input.samples) {
      buffer.resize(8 + RawBytes(sample));
      std::memcpy(buffer.data(), &sample.receivedMs, 8);
      const std::vector<std::uint8_t> raw = SampleBlock::Raw(sample);
      std::memcpy(buffer.data() + 8, raw.data(), raw.size());
      if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
        state.SkipWithError("cannot write");
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.samples.size()));
}
BENCHMARK(BM_WriteRawSamples)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Steady state, one sample an iteration: a writer kept open (its folds into
// blocks and checkpoints come in their turn), beside the same copy of the
// sample written to a plain file with one write(). The ten minutes repeat
// with their times moved on, so every sample is later than the one before.
RecordedSample Repeated(const Samples& input, std::int64_t k) {
  const auto n = static_cast<std::int64_t>(input.samples.size());
  RecordedSample sample = input.samples[static_cast<std::size_t>(k % n)];
  const auto lap = static_cast<float>(k / n) * 600.0f;
  sample.status.currentTime += lap;
  sample.receivedMs += static_cast<std::int64_t>(lap) * 1000;
  return sample;
}

void BM_AppendSample(benchmark::State& state) {
  const Samples& input = TenMinutes();
  Scratch scratch;
  std::string error;
  auto writer = RecordingWriter::Create(scratch.File("steady.sqlite"), input.header,
                                        input.samples.front().receivedMs, error);
  if (!writer) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::int64_t k = 0;
  for (auto _ : state) {
    const RecordedSample sample = Repeated(input, k++);
    if (!writer->Append(sample, input.identities)) {
      state.SkipWithError(writer->Error().c_str());
      break;
    }
  }
  writer->Close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendSample)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
// The same with the CPU of every thread (the writer's own, which encodes and
// stores the blocks, included).
BENCHMARK(BM_AppendSample)->Name("BM_AppendSample_AllThreads")->Unit(benchmark::kMicrosecond)->MinTime(2.0)
    ->MeasureProcessCPUTime();

// Encoding alone, a block as the writer's thread makes one (a minute of
// samples) at a time; items are samples.
void BM_EncodeBlock(benchmark::State& state) {
  const Samples& input = TenMinutes();
  constexpr auto kLength = static_cast<std::size_t>(RecordingWriter::kBlockSeconds);
  std::size_t at = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (at + kLength > input.samples.size()) at = 0;
    bytes += SampleBlock::Encode({input.samples.data() + at, kLength}).size();
    at += kLength;
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLength));
}
BENCHMARK(BM_EncodeBlock)->Unit(benchmark::kMicrosecond);

void BM_WriteRawSample(benchmark::State& state) {
  const Samples& input = TenMinutes();
  Scratch scratch;
  const int fd = ::open(scratch.File("steady.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  std::vector<std::uint8_t> buffer;
  std::int64_t k = 0;
  for (auto _ : state) {
    const RecordedSample sample = Repeated(input, k++);
    buffer.resize(8 + RawBytes(sample));
    std::memcpy(buffer.data(), &sample.receivedMs, 8);
    std::memcpy(buffer.data() + 8, &sample.status, sizeof sample.status);
    std::memcpy(buffer.data() + 8 + sizeof sample.status, sample.records.data(),
                sample.records.size() * sizeof(VehicleUpdateRecord));
    if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
      state.SkipWithError("cannot write");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRawSample)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_SessionSize(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Scratch scratch;
    const std::string path = scratch.File("hour.sqlite");
    Race race;
    std::string error;
    auto writer = RecordingWriter::Create(path, race.Header(), race.Sample().receivedMs, error);
    if (!writer) {
      state.SkipWithError(error.c_str());
      return;
    }
    double raw = 0.0;
    for (int s = 0; s < seconds; ++s, race.Step()) {
      writer->Append(race.Sample(), race.Identities());
      raw += static_cast<double>(RawBytes(race.Sample()));
    }
    writer->Close();
    const double hours = seconds / 3600.0;
    const double file = static_cast<double>(std::filesystem::file_size(path));
    state.counters["file_MB_per_h"] = file / kMegabyte / hours;
    state.counters["raw_MB_per_h"] = raw / kMegabyte / hours;
    state.counters["raw_over_file"] = raw / file;
  }
}
BENCHMARK(BM_SessionSize)->Arg(3600)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace circuitcast


namespace circuitcast {
namespace {

// The first layout (schema 1), as the baseline: each sample XORed whole with
// the one before, the receive time as 8 bytes, zstd at the same level.
std::size_t XorBlockSize(std::span<const RecordedSample> samples) {
  std::vector<std::uint8_t> plain(8, 0);
  std::vector<std::uint8_t> previous;
  for (const RecordedSample& sample : samples) {
    const auto* time = reinterpret_cast<const std::uint8_t*>(&sample.receivedMs);
    plain.insert(plain.end(), time, time + 8);
    std::vector<std::uint8_t> raw = SampleBlock::Raw(sample);
    const bool delta = previous.size() == raw.size();
    plain.push_back(delta ? 1 : 0);
    for (std::size_t i = 0; i < raw.size(); ++i) plain.push_back(delta ? raw[i] ^ previous[i] : raw[i]);
    previous = std::move(raw);
  }
  std::vector<std::uint8_t> packed(ZSTD_compressBound(plain.size()));
  return ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), SampleBlock::kLevel);
}

// Bytes per sample of one block by the number of samples it holds (the
// writer folds 60 s, sixty samples; 5 s before): what the first sample of a block, which
// nothing before it predicts, costs beside the others; and the first layout's
// bytes for the same blocks.
void BM_BlockLength(benchmark::State& state) {
  const Samples& input = TenMinutes();
  const auto length = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    double total = 0.0, xorTotal = 0.0;
    std::size_t samples = 0;
    for (std::size_t s = 0; s + length <= input.samples.size(); s += length, samples += length) {
      total += static_cast<double>(SampleBlock::Encode({input.samples.data() + s, length}).size());
      xorTotal += static_cast<double>(XorBlockSize({input.samples.data() + s, length}));
    }
    state.counters["bytes_per_sample"] = total / static_cast<double>(samples);
    state.counters["xor_bytes_per_sample"] = xorTotal / static_cast<double>(samples);
    state.counters["raw_bytes_per_sample"] = static_cast<double>(8 + RawBytes(input.samples.front()));
  }
}
BENCHMARK(BM_BlockLength)->Arg(1)->Arg(5)->Arg(10)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Feeds the analytics and stores the laps and stops they add or complete,
/// as a relay does after each sample.
class AnalyticsRecorder {
 public:
  bool Take(const Race& race, RecordingWriter& writer) {
    const RecordedSample& sample = race.Sample();
    analytics_.AddSample(race.Header(), sample.status, sample.records, race.Identities());
    rows_.Take(analytics_, sample.status.currentTime);
    return writer.StoreAnalytics(rows_.Laps(), rows_.Stops());
  }

 private:
  RaceAnalytics analytics_;
  AnalyticsRowTracker rows_;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// A recording of `hours` of the race written at speed, then 1,000 seeks from
// random times to the full state with one open reader, as a relay serves a
// recording. The file is made once, outside the timed loop.
void BM_SeekToFullState(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0)) * 3600;
  Scratch scratch;
  const std::string path = scratch.File("long.sqlite");
  const auto madeFrom = std::chrono::steady_clock::now();
  {
    Race race;
    AnalyticsRecorder recorder;
    std::string error;
    auto writer = RecordingWriter::Create(path, race.Header(), race.Sample().receivedMs, error);
    if (!writer) {
      state.SkipWithError(error.c_str());
      return;
    }
    for (int s = 0; s < seconds; ++s, race.Step())
      if (!writer->Append(race.Sample(), race.Identities()) || !recorder.Take(race, *writer)) {
        state.SkipWithError(writer->Error().c_str());
        return;
      }
    writer->Close();
  }
  const double making = std::chrono::duration<double>(std::chrono::steady_clock::now() - madeFrom).count();
  std::string error;
  auto reader = RecordingReader::Open(path, error);
  if (!reader) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double first = reader->Info().firstTime, last = reader->Info().lastTime;
  std::vector<double> times;
  std::size_t lapRows = 0;
  for (auto _ : state) {
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> at(first, last);
    RecordingReader::State moment;
    std::vector<LapRow> laps;
    std::vector<StopRow> stops;
    for (int k = 0; k < 1000; ++k) {
      const double time = at(random);
      const auto from = std::chrono::steady_clock::now();
      if (!reader->StateAt(time, moment, error) || !reader->AnalyticsAt(time, laps, stops, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count());
      lapRows += laps.size();
    }
  }
  state.counters["seek_p50_ms"] = Percentile(times, 0.50);
  state.counters["seek_p99_ms"] = Percentile(times, 0.99);
  state.counters["seek_max_ms"] = Percentile(times, 1.0);
  state.counters["lap_rows_per_seek"] = static_cast<double>(lapRows) / static_cast<double>(times.size());
  state.counters["make_s"] = making;
  state.counters["make_x_realtime"] = seconds / making;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / kMegabyte;
}
BENCHMARK(BM_SeekToFullState)->Arg(1)->Arg(24)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

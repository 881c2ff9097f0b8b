// The track strip builder's two slow steps, each next to what the machine
// cannot avoid doing for it:
//   LocateAiw in a tracks tree of 2,000 layouts (about 20,000 files) whose wanted
//   track is listed last, against plain recursive walks of the same tree;
//   LoadAiw + BuildOutline of a 10,000-waypoint AI file, against reading its bytes.
// Compare with: compare.py filters ./track_bench Locate Walk (and Load ReadBytes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "DirectoryList.h"
#include "TrackFiles.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

namespace fs = std::filesystem;

// Generated once per run in a scratch directory, removed at exit.
class Fixture {
 public:
  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string tracks;    // the tracks directory
  std::string bigAiw;    // a 10,000-waypoint AI file
  bool ok = false;

 private:
  Fixture() {
    std::random_device device;
    root_ = fs::temp_directory_path() / ("cc_track_bench_" + std::to_string(device()));
    fs::create_directories(root_);
    TrackSpec plan;
    std::string aiw, error;
    ok = TrackFiles::WriteBigTree((root_ / "tree").string(), plan, 1000, aiw, error);
    plan.waypoints = 10000;
    plan.pitLane = false;
    ok = ok && TrackFiles::WriteTrack((root_ / "big").string(), plan, bigAiw, error);
    if (!ok) std::fprintf(stderr, "track_bench: %s\n", error.c_str());
    tracks = (root_ / "tree" / "GameData" / "Locations").string();
  }
  fs::path root_;
};

void LocateAiwInBigTree(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ok) return state.SkipWithError("no fixture");
  TrackStripBuilder builder(nullptr);
  std::string path;
  for (auto _ : state) {
    if (!builder.SearchDirectory(f.tracks, "Circuitcast Park", path)) return state.SkipWithError("not found");
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(LocateAiwInBigTree)->Unit(benchmark::kMillisecond);

// Baseline: list every directory and ask whether each entry is one, as the
// search must, without opening any file.
std::size_t WalkWithSeam(const std::string& dir) {
  std::vector<std::string> names;
  if (!DirectoryList::List(dir, names)) return 0;
  std::size_t files = 0;
  for (const std::string& name : names) {
    const std::string path = dir + DirectoryList::Separator() + name;
    if (!DirectoryList::IsDirectory(path)) {
      ++files;
    } else if (name != "." && name != "..") {
      files += WalkWithSeam(path);
    }
  }
  return files;
}

void WalkTreeListAndStat(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ok) return state.SkipWithError("no fixture");
  for (auto _ : state) benchmark::DoNotOptimize(WalkWithSeam(f.tracks));
}
BENCHMARK(WalkTreeListAndStat)->Unit(benchmark::kMillisecond);

// Baseline: the standard library's recursive walk (entry types from the listing).
void WalkTreeFilesystem(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ok) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(f.tracks)) files += !entry.is_directory();
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(WalkTreeFilesystem)->Unit(benchmark::kMillisecond);

void LoadAiw10000Waypoints(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ok) return state.SkipWithError("no fixture");
  TrackStripBuilder builder(nullptr);
  for (auto _ : state) {
    TrackStrip strip;
    if (!builder.LoadAiw(strip, f.bigAiw)) return state.SkipWithError("not read");
    benchmark::DoNotOptimize(strip.segments.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(f.bigAiw)));
}
BENCHMARK(LoadAiw10000Waypoints)->Unit(benchmark::kMillisecond);

// Baseline: read the same file's bytes.
void ReadBytes10000Waypoints(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.ok) return state.SkipWithError("no fixture");
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    std::FILE* file = std::fopen(f.bigAiw.c_str(), "rb");
    if (!file) return state.SkipWithError("not opened");
    std::size_t total = 0;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file)) total += n;
    std::fclose(file);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(f.bigAiw)));
}
BENCHMARK(ReadBytes10000Waypoints)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

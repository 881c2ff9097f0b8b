// circuitcast-trackgen: writes road courses in the simulator's file formats,
// laid out as the simulator keeps them, for the demo, the tests and the
// benchmarks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RoadCourse.h"
#include "TrackFiles.h"

namespace {

void Usage(std::FILE* out) {
  std::fputs(
      "usage: circuitcast-trackgen [options]\n"
      "  --out DIR        where Config.ini and GameData/Locations go (default: .)\n"
      "  --name NAME      the track's name (default: \"Circuitcast Park\")\n"
      "  --folder NAME    its folder and file base name (default: the name's letters and digits)\n"
      "  --seed N         layout seed (default: 2)\n"
      "  --waypoints N    main-path waypoints (default: 400)\n"
      "  --lf             line feeds only (default: carriage return and line feed)\n"
      "  --no-pit         no pit lane\n"
      "  --big-tree [N]   a tracks tree of N venues with two layouts each, about ten\n"
      "                   files per layout, the named track last (default N: 1000)\n",
      out);
}

bool ParseInt(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using circuitcast::RoadCourse;
  circuitcast::TrackSpec plan;
  std::string outDir = ".";
  long venues = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "--out" && hasValue) {
      outDir = argv[++i];
    } else if (arg == "--name" && hasValue) {
      plan.name = argv[++i];
    } else if (arg == "--folder" && hasValue) {
      plan.folder = argv[++i];
    } else if (arg == "--seed" && hasValue && ParseInt(argv[i + 1], 0, 4294967295L, number)) {
      plan.seed = static_cast<std::uint32_t>(number);
      ++i;
    } else if (arg == "--waypoints" && hasValue &&
               ParseInt(argv[i + 1], RoadCourse::kMinWaypoints, RoadCourse::kMaxWaypoints, number)) {
      plan.waypoints = static_cast<int>(number);
      ++i;
    } else if (arg == "--lf") {
      plan.crlf = false;
    } else if (arg == "--no-pit") {
      plan.pitLane = false;
    } else if (arg == "--big-tree") {
      venues = 1000;
      if (hasValue && ParseInt(argv[i + 1], 1, 100000, number)) {
        venues = number;
        ++i;
      }
    } else {
      std::fprintf(stderr, "circuitcast-trackgen: bad or incomplete option: %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (plan.name.empty() || plan.name.find_first_of("\r\n\t") != std::string::npos) {
    std::fprintf(stderr, "circuitcast-trackgen: the track name must be one non-empty line\n");
    return 2;
  }
  if (!plan.folder.empty() && plan.folder.find_first_of("/\\:") != std::string::npos) {
    std::fprintf(stderr, "circuitcast-trackgen: the folder must be a plain name\n");
    return 2;
  }

  std::string aiwPath, error;
  const bool ok = venues > 0 ? circuitcast::TrackFiles::WriteBigTree(outDir, plan, static_cast<int>(venues),
                                                                     aiwPath, error)
                             : circuitcast::TrackFiles::WriteTrack(outDir, plan, aiwPath, error);
  if (!ok) {
    std::fprintf(stderr, "circuitcast-trackgen: %s\n", error.c_str());
    return 1;
  }
  const RoadCourse course(plan.seed, plan.waypoints, plan.pitLane);
  std::printf("%s: %zu main-path waypoints, %zu pit waypoints, lap %.1f m\n", aiwPath.c_str(),
              course.MainPath().size(), course.PitLane().size(), course.Length());
  return 0;
}

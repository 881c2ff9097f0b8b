// circuitcast-trackgen: writes road courses in the simulator's file formats,
// laid out as the simulator keeps them, for the demo, the tests and the
// benchmarks.
#include <cstdio>
#include <string>

#include "RoadCourse.h"
#include "TrackFiles.h"
#include "ToolOptions.h"

// Reads the command line into a TrackSpec, rejects a multi-line name or a folder holding a path
// separator, then writes either one track or, when --big-tree is given, a benchmark tree with that
// track last. On success it prints the AI file's path, the two waypoint counts and the lap length.
// It exits with 2 for bad options, 1 when writing fails, and 0 otherwise.
int main(int argc, char** argv) {
  using circuitcast::RoadCourse;
  circuitcast::TrackSpec plan;
  std::string outDir = ".";
  // Stays 0 unless --big-tree sets it, and 0 selects the single-track write below.
  long venues = 0;
  bool lineFeeds = false, noPit = false;
  CLI::App app("Writes a road course in the simulator's file formats, laid out as the simulator keeps them.",
               "circuitcast-trackgen");
  app.add_option("--out", outDir, "where Config.ini and GameData/Locations go (default: .)");
  app.add_option("--name", plan.name, "the track's name (default: \"Circuitcast Park\")");
  app.add_option("--folder", plan.folder, "its folder and file base name (default: the name's letters and digits)");
  app.add_option("--seed", plan.seed, "layout seed (default: 2)");
  app.add_option("--waypoints", plan.waypoints, "main-path waypoints (default: 400)")
      ->check(CLI::Range(RoadCourse::kMinWaypoints, RoadCourse::kMaxWaypoints));
  app.add_flag("--lf", lineFeeds, "line feeds only (default: carriage return and line feed)");
  app.add_flag("--no-pit", noPit, "no pit lane");
  app.add_option("--big-tree", venues,
                 "a tracks tree of N venues with two layouts each, about ten\n"
                 "files per layout, the named track last (default N: 1000)")
      ->expected(0, 1)
      ->default_str("1000")
      ->check(CLI::Range(1L, 100000L));
  // A status of zero or more means the parser has already finished the run, for help or an error,
  // so main returns it unchanged.
  if (const int status = circuitcast::ToolOptions::Parse(app, argc, argv, 2); status >= 0) return status;
  if (lineFeeds) plan.crlf = false;
  if (noPit) plan.pitLane = false;
  if (plan.name.empty() || plan.name.find_first_of("\r\n\t") != std::string::npos) {
    std::fprintf(stderr, "circuitcast-trackgen: the track name must be one non-empty line\n");
    return 2;
  }
  // Separators and colons are refused so the files stay inside GameData/Locations.
  if (!plan.folder.empty() && plan.folder.find_first_of("/\\:") != std::string::npos) {
    std::fprintf(stderr, "circuitcast-trackgen: the folder must be a plain name\n");
    return 2;
  }

  std::string aiwPath, error;
  // The range check on --big-tree (1 to 100000) keeps this cast to int lossless.
  const bool ok = venues > 0 ? circuitcast::TrackFiles::WriteBigTree(outDir, plan, static_cast<int>(venues),
                                                                     aiwPath, error)
                             : circuitcast::TrackFiles::WriteTrack(outDir, plan, aiwPath, error);
  if (!ok) {
    std::fprintf(stderr, "circuitcast-trackgen: %s\n", error.c_str());
    return 1;
  }
  // The course is built again from the seed, waypoint count and pit choice that were just written,
  // only to report its sizes.
  const RoadCourse course(plan.seed, plan.waypoints, plan.pitLane);
  std::printf("%s: %zu main-path waypoints, %zu pit waypoints, lap %.1f m\n", aiwPath.c_str(),
              course.MainPath().size(), course.PitLane().size(), course.Length());
  return 0;
}

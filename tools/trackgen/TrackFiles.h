#pragma once
// Writes road courses in the simulator's own file formats and lays them out as
// the simulator keeps them: <out>/Config.ini and
// <out>/GameData/Locations/<folder>/<folder>.gdb and .aiw.
//
// Stateless; used by the trackgen tool, the tests and the benchmarks on one
// thread. Failures come back as false with a message, never as exceptions.
#include <cstdint>
#include <string>

#include "RoadCourse.h"

namespace circuitcast {

/// What to generate for one track.
struct TrackSpec {
  std::string name = "Circuitcast Park";  // the .gdb's TrackName
  std::string folder;                     // folder and file base name; empty: from the name
  std::uint32_t seed = 2;
  int waypoints = RoadCourse::kDefaultWaypoints;
  bool crlf = true;     // line ends as the simulator's Windows files have them
  bool pitLane = true;
};

class TrackFiles {
 public:
  /// The folder a name is stored under: its letters and digits ("CircuitcastPark").
  static std::string FolderFor(const std::string& name);

  /// Text of the track description file naming `name`.
  static std::string GdbText(const std::string& name, const RoadCourse& course, bool crlf);
  /// Text of the AI file: a few sections, then [Waypoint] with the main path
  /// chained around the lap from waypoint 0 and the pit lane after it.
  static std::string AiwText(const std::string& name, const RoadCourse& course, std::uint32_t seed, bool crlf);
  /// Text of a Config.ini naming the tracks directory the simulator's way.
  static std::string ConfigIniText(bool crlf);

  /// Writes one track under `outDir` (and Config.ini when there is none yet).
  /// `aiwPath` gets the AI file's path.
  static bool WriteTrack(const std::string& outDir, const TrackSpec& plan, std::string& aiwPath,
                         std::string& error);

  /// Writes a large tracks tree for the search benchmark: `venues` venue folders
  /// of two layouts each (about ten files per layout), the last layout of the
  /// last venue being `plan`'s track, and every other layout a small filler.
  static bool WriteBigTree(const std::string& outDir, const TrackSpec& plan, int venues, std::string& aiwPath,
                           std::string& error);
};

}  // namespace circuitcast

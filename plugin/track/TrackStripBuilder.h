#pragma once
// Builds a track's outline from the simulator's own files: finds the track's
// description file (".gdb", whose TrackName names the track) under the tracks
// directory, reads the AI waypoint file (".aiw") beside it and turns the main
// path of its waypoints into two closed point strips.
//
// One builder per build: BuildTrackStrip is the body of the builder thread the
// capture starts for each track change. A builder is used by one thread; several
// builders may run at once. The tracks directory text is the only state they
// share, read once per library load. The strip it fills must outlive the call
// (the caller keeps its own reference for the thread); the strip is published
// by its `ready` flag (release) only once every point is in place.
//
// The simulator stand-in reuses LoadAiw and MainPath to drive its cars along the
// same main path.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TrackStrip.h"

namespace circuitcast {

/// One waypoint of an AI file. Positions and vectors in world metres.
struct Waypoint {
  float pos[3] = {0.0f, 0.0f, 0.0f};     // X, Y, Z
  float perp[3] = {0.0f, 0.0f, 0.0f};    // across the track
  float width[4] = {0.0f, 0.0f, 0.0f, 0.0f};   // [0] road edge along -perp, [1] along +perp
  float dwidth[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // second (wider) pair of edge distances
  std::int32_t links[4] = {-1, -1, -1, -1};    // [1] = next waypoint of the main path
};

/// One waypoint of the main path, in lap order from waypoint 0.
struct PathPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;               // world metres
  float perpX = 0.0f, perpY = 0.0f, perpZ = 0.0f;   // across the track
  float width0 = 0.0f;       // road edge distance along -perp, metres
  float width1 = 0.0f;       // road edge distance along +perp, metres
  float lapDistance = 0.0f;  // metres along the path from waypoint 0 (straight lines between waypoints)
  std::int32_t waypoint = 0; // index in the AI file
};

class TrackStripBuilder {
 public:
  using LogFunction = std::function<void(const std::string&)>;

  /// The tracks directory used when Config.ini names none.
  static constexpr const char* kDefaultTracksDir = "GameData\\Locations";
  /// Waypoint counts above this are refused (the file is treated as unreadable).
  static constexpr std::int32_t kMaxWaypoints = 262144;

  /// `log` receives whole log lines, line end included; it may be empty.
  explicit TrackStripBuilder(LogFunction log);
  virtual ~TrackStripBuilder();

  /// Finds the AI file of `trackName` and builds `strip` from it. Logs
  /// "Failed to locate AIW for Track: %s\n" or "Error reading AIW file: %s\n" on
  /// failure, leaving the strip not ready.
  void BuildTrackStrip(const std::string& trackName, TrackStrip& strip);

  /// Searches the tracks directory for the AI file of `trackName`. True with its
  /// path (as the platform opens it) in `aiwPath`; false with it empty.
  bool LocateAiw(const std::string& trackName, std::string& aiwPath);

  /// The tracks directory as configured: "TracksDir" of section [COMPONENTS] of
  /// "Config.ini" in the current directory, read on the first call of this library
  /// load, else kDefaultTracksDir. Any thread.
  static std::string FindTracksDir();

  /// What FindTracksDir reads from one configuration file: its TracksDir value,
  /// or `fallback` when the file, the section or a non-empty value is missing.
  static std::string ReadTracksDir(const std::string& configPath, const std::string& fallback);

  /// One pass over `dir`, depth first (its files in listing order, then its
  /// subdirectories), for a description file naming `trackName` with its AI file
  /// beside it: the first whose TrackName equals the name wins; when none does,
  /// the first whose TrackName only begins with it. When more than one file
  /// matched, one log line names the chosen one. `dir` may be written with
  /// backslashes and in any case.
  bool SearchDirectory(const std::string& dir, const std::string& trackName, std::string& aiwPath);

  /// How a description file's TrackName relates to a wanted name.
  enum class NameMatch { kNone, kPrefix, kExact };

  /// Compares the first TrackName entry of description file `gdbPath` with
  /// `trackName`, case-sensitively: kExact when they are equal once trailing
  /// spaces, tabs and line ends are dropped from both, kPrefix when the value
  /// only begins with the name. An empty track name names nothing.
  static NameMatch MatchGdb(const std::string& gdbPath, const std::string& trackName);

  /// True when MatchGdb finds the name exactly or as the value's beginning.
  static bool GdbNamesTrack(const std::string& gdbPath, const std::string& trackName);

  /// Reads the waypoints of AI file `aiwPath` and builds the outline into
  /// `strip`; false when the file cannot be opened or has no [Waypoint] section
  /// with a positive number_waypoints (the strip is then left not ready).
  bool LoadAiw(TrackStrip& strip, const std::string& aiwPath);

  /// The two closed strips from the waypoints: segment 0 (kind 1) from dwidth,
  /// segment 1 (kind 0) from width, walking the main path from waypoint 0. A path
  /// that leaves the waypoints or loops without returning to waypoint 0 ends at
  /// its last good waypoint, is closed there, and is logged.
  void BuildOutline(TrackStrip& strip);

  /// The waypoints read by the last LoadAiw.
  const std::vector<Waypoint>& Waypoints() const { return waypoints_; }
  /// The main path found by the last BuildOutline, in lap order.
  const std::vector<PathPoint>& MainPath() const { return mainPath_; }
  /// Length of the closed lap along MainPath, back to its first point, metres.
  float LapLength() const { return lapLength_; }
  /// False when the last main path had to be cut short.
  bool MainPathClosed() const { return mainPathClosed_; }

 private:
  struct Search;
  bool SearchIn(Search& search, const std::string& dir);
  void ReadWaypoints(class TextLineReader& reader);
  void WalkMainPath();
  void Log(const std::string& line) const;

  LogFunction log_;
  std::string aiwPath_;  // the file being loaded, for log lines
  std::vector<Waypoint> waypoints_;
  std::vector<PathPoint> mainPath_;
  float lapLength_ = 0.0f;
  bool mainPathClosed_ = false;
};

}  // namespace circuitcast

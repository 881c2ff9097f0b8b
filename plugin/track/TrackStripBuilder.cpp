/*
 * Finds and loads the AI waypoint file for a named track, then turns it into a two-part outline.
 * FindTracksDir reads the tracks directory from Config.ini once per library load. SearchIn walks
 * that tree depth first for a .gdb whose TrackName matches and that has a readable .aiw beside it.
 * LoadAiw reads the [Waypoint] section into waypoints_, then BuildOutline runs WalkMainPath to
 * chain waypoints into mainPath_ and writes the strip's segments. LoadAiw resets the member state
 * (aiwPath_, waypoints_, mainPath_, lapLength_, mainPathClosed_) first, and the rest of the
 * pipeline reads only what it set.
 */
#include "TrackStripBuilder.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <set>

#include "DirectoryList.h"
#include "NameList.h"
#include "TextLine.h"
#include "TextLineReader.h"

namespace circuitcast {

namespace {

// Read once per library load; every builder thread reads it afterwards.
std::once_flag g_tracksDirOnce;
// Written only inside the call_once in FindTracksDir; call_once orders that write before any
// thread's later read, so it needs no lock.
std::string g_tracksDir;

// Accepts '/' on every platform as well as the native separator, so a directory ending in either
// gets no second separator.
bool IsSeparator(char c) { return c == '/' || c == DirectoryList::Separator(); }

// Example on POSIX: Join("Locations", "X") and Join("Locations/", "X") both give "Locations/X"; an
// empty dir gives the bare name.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (IsSeparator(dir.back())) return dir + name;
  return dir + DirectoryList::Separator() + name;
}

// A list element read as double keeps its old value when it does not fit a float.
void ReadFloats(std::string_view value, float* target, std::size_t count) {
  // read has four slots, so count must not exceed 4 (callers pass 3 or 4); seeding it from target
  // lets elements that ReadList skips keep their old values.
  double read[4];
  for (std::size_t i = 0; i < count; ++i) read[i] = target[i];
  TextLine::ReadList(value, read, count);
  for (std::size_t i = 0; i < count; ++i)
    if (std::fabs(read[i]) <= FLT_MAX) target[i] = static_cast<float>(read[i]);
}

void ReadLinks(std::string_view value, std::int32_t* links) {
  double read[4];
  for (std::size_t i = 0; i < 4; ++i) read[i] = links[i];
  TextLine::ReadList(value, read, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    // Rounds half up: 2.5 becomes 3 and -2.5 becomes -2; a result outside the int32 range leaves
    // the old link in place.
    const double rounded = std::floor(read[i] + 0.5);
    if (rounded >= INT32_MIN && rounded <= INT32_MAX) links[i] = static_cast<std::int32_t>(rounded);
  }
}

float Distance(const Waypoint& a, const Waypoint& b) {
  // The differences are taken in double so large coordinates keep their precision through the
  // squaring.
  const double dx = static_cast<double>(b.pos[0]) - a.pos[0];
  const double dy = static_cast<double>(b.pos[1]) - a.pos[1];
  const double dz = static_cast<double>(b.pos[2]) - a.pos[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Drops trailing spaces, tabs, CRs and LFs; text made only of these becomes empty.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

// State shared by every recursive SearchIn call of one search; trackName and aiwPath refer to the
// caller's strings, so a Search lives only within SearchDirectory.
struct TrackStripBuilder::Search {
  const std::string& trackName;
  std::string& aiwPath;       // set by the first exact match, which ends the walk
  std::string exactGdb;
  std::string firstPrefixAiw;  // kept while the walk looks on for an exact match
  std::string firstPrefixGdb;
  int matches = 0;             // usable description files seen (AI file beside them)
  // Directories already searched: links that loop back are not followed twice.
  std::set<DirectoryIdentity> visited;
};

TrackStripBuilder::TrackStripBuilder(LogFunction log) : log_(std::move(log)) {}

TrackStripBuilder::~TrackStripBuilder() = default;

void TrackStripBuilder::Log(const std::string& line) const {
  if (log_) log_(line);
}

// When no file is found the strip is left untouched; when loading fails, LoadAiw has already
// marked it not ready.
void TrackStripBuilder::BuildTrackStrip(const std::string& trackName, TrackStrip& strip) {
  std::string aiwPath;
  if (!LocateAiw(trackName, aiwPath)) {
    Log("Failed to locate AIW for Track: " + trackName + "\n");
    return;
  }
  if (!LoadAiw(strip, aiwPath)) Log("Error reading AIW file: " + aiwPath + "\n");
}

bool TrackStripBuilder::LocateAiw(const std::string& trackName, std::string& aiwPath) {
  aiwPath.clear();
  // Each call clears aiwPath and searches the whole tree again; only the tracks directory is
  // cached.
  return SearchDirectory(FindTracksDir(), trackName, aiwPath);
}

std::string TrackStripBuilder::FindTracksDir() {
  // The relative name "Config.ini" resolves against the working directory, and NativePath lets a
  // copy with different case open on POSIX. The result is then fixed until the library is
  // unloaded.
  std::call_once(g_tracksDirOnce, [] {
    g_tracksDir = ReadTracksDir(DirectoryList::NativePath("Config.ini"), kDefaultTracksDir);
  });
  return g_tracksDir;
}

std::string TrackStripBuilder::ReadTracksDir(const std::string& configPath, const std::string& fallback) {
  TextLineReader reader;
  // On success FindSection leaves the reader just behind the [COMPONENTS] header, so the scan
  // below starts there.
  if (!reader.Open(configPath) || !reader.FindSection("[COMPONENTS]")) return fallback;
  // The first TracksDir line after the header decides, even in a later section.
  std::string line;
  while (reader.ReadLine(line)) {
    if (!TextLine::IsContent(line)) continue;
    const std::string_view rest = TextLine::SkipSpace(line);
    if (!TextLine::StartsWithIgnoringCase(rest, "TracksDir")) continue;
    std::string_view key, value;
    // A TracksDir line without '=' or with an empty value ends the scan with the fallback; no
    // later line is tried.
    if (!TextLine::Split(rest, key, value) || value.empty()) return fallback;
    return std::string(value);
  }
  return fallback;
}

bool TrackStripBuilder::SearchDirectory(const std::string& dir, const std::string& trackName,
                                        std::string& aiwPath) {
  aiwPath.clear();
  Search search{trackName, aiwPath, {}, {}, {}, 0, {}};
  // Layouts of one venue often extend each other's names ("X GP" beside "X GP
  // Short"), so a value that only begins with the name is a fallback: the walk
  // goes on for an exact one and remembers the first such file meanwhile.
  const bool exact = SearchIn(search, DirectoryList::NativePath(dir));
  // Example: wanted "X GP", the tree holds "X GP Short" and no exact file; the walk returns false,
  // and aiwPath becomes the .aiw of the first prefix file seen.
  if (!exact && search.firstPrefixAiw.empty()) return false;
  if (!exact) aiwPath = search.firstPrefixAiw;
  // matches counts only the usable files seen before the walk stopped, so an exact match found
  // early gives a lower count.
  if (search.matches > 1)
    Log("Track " + trackName + ": " + std::to_string(search.matches) + " description files match, using " +
        (exact ? search.exactGdb : search.firstPrefixGdb) + "\n");
  return true;
}

bool TrackStripBuilder::SearchIn(Search& search, const std::string& dir) {
  DirectoryIdentity identity;
  // A directory whose identity cannot be read is searched without loop protection. One already
  // visited returns false, so the caller moves on to its next sibling.
  if (DirectoryList::Identity(dir, identity) && !search.visited.insert(identity).second) return false;

  std::vector<std::string> entries;
  if (!DirectoryList::List(dir, entries)) return false;
  NameList files;
  NameList subdirectories;
  for (const std::string& name : entries) {
    // IsDirectory follows links, so a link to a directory is searched as a subdirectory; "." and
    // ".." are left out.
    if (DirectoryList::IsDirectory(Join(dir, name))) {
      if (name != "." && name != "..") subdirectories.Add(name);
    } else {
      files.Add(name);  // also entries whose status cannot be read
    }
  }

  // All files of a directory are checked before any subdirectory, so an exact match here beats any
  // deeper one; subdirectories follow in listing order, depth first.
  files.Rewind();
  while (const std::string* name = files.Next()) {
    // The name needs at least one character before the extension, and the extension compare
    // ignores case.
    if (name->size() <= 4 || !TextLine::EqualsIgnoringCase(std::string_view(*name).substr(name->size() - 4), ".gdb"))
      continue;
    const std::string gdbPath = Join(dir, *name);
    const NameMatch match = MatchGdb(gdbPath, search.trackName);
    if (match == NameMatch::kNone) continue;
    // The pair may differ in case ("X_REV.gdb" beside "X_rev.AIW").
    const std::string aiwPath = DirectoryList::NativePath(gdbPath.substr(0, gdbPath.size() - 4) + ".aiw");
    TextLineReader probe;
    // A description file without a readable AI file beside it is neither counted nor kept as a
    // fallback.
    if (!probe.Open(aiwPath)) continue;
    ++search.matches;
    // An exact match ends the walk: true returns up through every SearchIn frame unchanged.
    if (match == NameMatch::kExact) {
      search.aiwPath = aiwPath;
      search.exactGdb = gdbPath;
      return true;
    }
    // Only the first prefix match is kept; later ones only raise the count.
    if (search.firstPrefixAiw.empty()) {
      search.firstPrefixAiw = aiwPath;
      search.firstPrefixGdb = gdbPath;
    }
  }

  subdirectories.Rewind();
  while (const std::string* name = subdirectories.Next()) {
    if (SearchIn(search, Join(dir, *name))) return true;
  }
  return false;
}

TrackStripBuilder::NameMatch TrackStripBuilder::MatchGdb(const std::string& gdbPath, const std::string& trackName) {
  // An empty name would match the first description file of the whole tree.
  const std::string_view wanted = WithoutTrailingBlanks(trackName);
  if (wanted.empty()) return NameMatch::kNone;
  TextLineReader reader;
  if (!reader.Open(gdbPath)) return NameMatch::kNone;
  std::string line;
  while (reader.ReadLine(line)) {
    if (!TextLine::IsContent(line)) continue;
    std::string_view key, value;
    if (!TextLine::Split(line, key, value)) continue;
    // Only the first key beginning with TrackName decides; the file is not read further.
    if (!TextLine::StartsWithIgnoringCase(key, "TrackName")) continue;
    if (WithoutTrailingBlanks(value) == wanted) return NameMatch::kExact;
    // Both tests compare case-sensitively. The prefix test uses trackName as passed: wanted "X GP"
    // with value "X GP Short" gives kPrefix, and value "x gp" gives kNone.
    return value.starts_with(trackName) ? NameMatch::kPrefix : NameMatch::kNone;
  }
  return NameMatch::kNone;
}

// True for either an exact or a prefix match.
bool TrackStripBuilder::GdbNamesTrack(const std::string& gdbPath, const std::string& trackName) {
  return MatchGdb(gdbPath, trackName) != NameMatch::kNone;
}

bool TrackStripBuilder::LoadAiw(TrackStrip& strip, const std::string& aiwPath) {
  // Marks the strip not ready and resets all per-file state first, so a failed load leaves no
  // waypoints from an earlier file.
  strip.SetReady(false);
  aiwPath_ = aiwPath;
  waypoints_.clear();
  mainPath_.clear();
  lapLength_ = 0.0f;
  mainPathClosed_ = false;

  TextLineReader reader;
  if (!reader.Open(DirectoryList::NativePath(aiwPath))) return false;
  // Lines before the first [Waypoint] content line are skipped; a file without one fails.
  if (!reader.FindSection("[Waypoint]")) return false;
  ReadWaypoints(reader);
  reader.Close();
  // A section without a positive waypoint count has nothing to build from.
  if (waypoints_.empty()) return false;

  BuildOutline(strip);
  strip.SetReady(true);
  return true;
}

// filling indexes the waypoint being filled, and only a WP_PTRS line advances it, so each
// waypoint's other fields must come before its WP_PTRS.
void TrackStripBuilder::ReadWaypoints(TextLineReader& reader) {
  std::size_t filling = 0;
  std::string line;
  while (reader.ReadLine(line)) {
    if (!TextLine::IsContent(line)) continue;
    std::string_view key, value;
    if (!TextLine::Split(line, key, value)) continue;

    // An empty value reads as missing: the fields keep their values, but a
    // WP_PTRS line still completes its waypoint.
    if (TextLine::EqualsIgnoringCase(key, "number_waypoints")) {
      double count = 0.0;
      if (!TextLine::ReadNumber(value, count)) continue;
      // Example: 12.4 gives 12 waypoints, and 0.4 gives 0 and is ignored. Each valid count line
      // discards the waypoints read so far and restarts filling at 0.
      const double rounded = std::floor(count + 0.5);
      if (rounded <= 0.0) continue;
      // A count above kMaxWaypoints is logged and ignored; any array from an earlier count stays.
      if (rounded > kMaxWaypoints) {
        Log("Too many waypoints (" + std::string(value) + ") in AIW file: " + aiwPath_ + "\n");
        continue;
      }
      waypoints_.assign(static_cast<std::size_t>(rounded), Waypoint{});
      filling = 0;
      continue;
    }

    // Entries written beyond the announced count have no waypoint to go to.
    if (!TextLine::StartsWithIgnoringCase(line, "wp_") || filling >= waypoints_.size()) continue;
    Waypoint& waypoint = waypoints_[filling];
    // Keys must match whole, ignoring case; since a key keeps spaces before '=', such a key
    // matches none of these.
    if (TextLine::EqualsIgnoringCase(key, "wp_pos")) {
      ReadFloats(value, waypoint.pos, 3);
    } else if (TextLine::EqualsIgnoringCase(key, "wp_perp")) {
      ReadFloats(value, waypoint.perp, 3);
    } else if (TextLine::EqualsIgnoringCase(key, "wp_width")) {
      ReadFloats(value, waypoint.width, 4);
    } else if (TextLine::EqualsIgnoringCase(key, "wp_dwidth")) {
      ReadFloats(value, waypoint.dwidth, 4);
    } else if (TextLine::EqualsIgnoringCase(key, "WP_PTRS")) {
      ReadLinks(value, waypoint.links);
      ++filling;
    }
  }
}

// Starts at waypoint 0 and follows links[1] as the successor, adding one point per waypoint
// visited. Each point's lapDistance is the straight-line distance summed from waypoint 0.
void TrackStripBuilder::WalkMainPath() {
  mainPath_.clear();
  lapLength_ = 0.0f;
  mainPathClosed_ = false;
  const auto count = static_cast<std::int32_t>(waypoints_.size());
  if (count == 0) return;

  // Each waypoint is visited at most once, so the walk ends on any chain.
  std::vector<bool> visited(waypoints_.size(), false);
  double distance = 0.0;
  std::int32_t current = 0;
  for (;;) {
    visited[static_cast<std::size_t>(current)] = true;
    const Waypoint& w = waypoints_[static_cast<std::size_t>(current)];
    PathPoint point;
    point.x = w.pos[0];
    point.y = w.pos[1];
    point.z = w.pos[2];
    point.perpX = w.perp[0];
    point.perpY = w.perp[1];
    point.perpZ = w.perp[2];
    point.width0 = w.width[0];
    point.width1 = w.width[1];
    point.lapDistance = static_cast<float>(distance);
    point.waypoint = current;
    mainPath_.push_back(point);

    const std::int32_t next = w.links[1];
    // Only a link back to waypoint 0 counts as a closed lap and sets mainPathClosed_.
    if (next == 0) {
      mainPathClosed_ = true;
      break;
    }
    if (next < 0 || next >= count) {
      Log("AIW main path leaves the waypoints after waypoint " + std::to_string(current) + " (next " +
          std::to_string(next) + "), outline closed there: " + aiwPath_ + "\n");
      break;
    }
    if (visited[static_cast<std::size_t>(next)]) {
      Log("AIW main path returns to waypoint " + std::to_string(next) + " instead of 0 after waypoint " +
          std::to_string(current) + ", outline closed there: " + aiwPath_ + "\n");
      break;
    }
    distance += Distance(w, waypoints_[static_cast<std::size_t>(next)]);
    current = next;
  }
  // The leg back to waypoint 0 is added even when the walk stopped early. Example: 0→1→2→0 with
  // each leg 10 m gives lapLength_ 30.
  distance += Distance(waypoints_[static_cast<std::size_t>(current)], waypoints_[0]);
  lapLength_ = static_cast<float>(distance);
}

void TrackStripBuilder::BuildOutline(TrackStrip& strip) {
  WalkMainPath();
  // Segment 0 is the wide outline built from dwidth, segment 1 the road built from width.
  strip.SetSegmentCount(2);
  for (std::size_t s = 0; s < 2; ++s) {
    StripSegment& segment = strip.segments[s];
    const bool wide = s == 0;
    segment.kind = wide ? StripSegment::kWide : StripSegment::kRoad;
    const std::size_t visited = mainPath_.size();
    // Two points per visited waypoint plus a repeat of the first pair: 5 waypoints give 12 points.
    segment.Resize(visited == 0 ? 0 : static_cast<std::int32_t>(2 * visited + 2));
    for (std::size_t i = 0; i < visited; ++i) {
      const Waypoint& w = waypoints_[static_cast<std::size_t>(mainPath_[i].waypoint)];
      const float w0 = wide ? w.dwidth[0] : w.width[0];
      const float w1 = wide ? w.dwidth[1] : w.width[1];
      // Even indexes hold the +perp side, scaled by the second width; odd indexes hold the -perp
      // side, scaled by the first. Only X and Z are kept, the ground plane.
      segment.points[2 * i] = StripPoint{w.pos[0] + w.perp[0] * w1, w.pos[2] + w.perp[2] * w1};
      segment.points[2 * i + 1] = StripPoint{w.pos[0] - w.perp[0] * w0, w.pos[2] - w.perp[2] * w0};
    }
    if (visited > 0) {
      // Repeating the first pair closes the outline even when the main path stopped early.
      segment.points[2 * visited] = segment.points[0];
      segment.points[2 * visited + 1] = segment.points[1];
    }
  }
  // Bounds are computed only after both segments are filled.
  strip.ComputeBounds();
}

}  // namespace circuitcast

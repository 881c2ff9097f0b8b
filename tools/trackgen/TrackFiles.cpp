/*
 * Writes generated road courses as track files under GameData/Locations in an output directory: a
 * .gdb description, an .aiw waypoint file and, if none exists yet, a Config.ini. Text gathers
 * lines with CRLF or LF endings, the small formatters give fixed-precision fields, and
 * WaypointLines writes one waypoint block. WriteTrack lays out one course. WriteBigTree first
 * fills the tree with many filler venues of two layouts each, then puts the wanted track in the
 * last venue's second layout. Both fail with an error when the RoadCourse has an empty main path.
 */
#include "TrackFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace circuitcast {

namespace {

namespace fs = std::filesystem;

// Collects lines with the chosen line end.
class Text {
 public:
  // `end_` points at a string literal, so it stays valid for the Text's whole life.
  explicit Text(bool crlf) : end_(crlf ? "\r\n" : "\n") {}
  Text& Line(const std::string& line) {
    text_ += line;
    text_ += end_;
    return *this;
  }
  // Returned by reference so callers can move the text out; the Text is not used after that.
  std::string& Str() { return text_; }

 private:
  const char* end_;
  std::string text_;
};

// `format` must take exactly one double; output longer than 63 characters is cut off.
std::string Format(const char* format, double a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

std::string Triple(double a, double b, double c) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "(%.6f,%.6f,%.6f)", a, b, c);
  return buffer;
}

std::string Quad(double a, double b, double c, double d) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "(%.6f,%.6f,%.6f,%.6f)", a, b, c, d);
  return buffer;
}

std::string Links(int a, int b, int c, int d) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "(%d,%d,%d,%d)", a, b, c, d);
  return buffer;
}

bool WriteFile(const fs::path& path, const std::string& text, std::string& error) {
  // Binary mode writes the chosen line ends as given, with no newline translation on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Checking after close() also catches a failed open or a failed final flush, not only a failed
  // write.
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool MakeDirectories(const fs::path& path, std::string& error) {
  std::error_code code;
  // Succeeds when the directories already exist; reports through the error code instead of
  // throwing.
  fs::create_directories(path, code);
  if (code) {
    error = "cannot create " + path.string() + ": " + code.message();
    return false;
  }
  return true;
}

void WaypointLines(Text& text, const CoursePoint& p, const CoursePoint& next, int sector, std::int32_t prev,
                   std::int32_t nextIndex, std::int32_t branch, bool pit) {
  // Corner speed from 1.4 g of lateral grip, v = sqrt(1.4 * 9.81 / |curvature|), capped at 80. For
  // example, curvature 0.01 (100 m radius) gives sqrt(137.34) ≈ 11.7; straights get 80.
  const double speed = p.curvature == 0.0 ? 80.0 : std::min(80.0, std::sqrt(1.4 * 9.81 / std::fabs(p.curvature)));
  // wp_vect points at the next waypoint, which wraps to the first for the last main one. On a
  // straight, curvature * -30 is -0.0; adding 0.0 turns it into +0.0, so it prints "0.000000"
  // instead of "-0.000000".
  text.Line("wp_pos=" + Triple(p.x, p.y, p.z))
      .Line("wp_perp=" + Triple(p.perpX, 0.0, p.perpZ))
      .Line("wp_normal=" + Triple(0.0, 1.0, 0.0))
      .Line("wp_vect=" + Triple(next.x - p.x, next.y - p.y, next.z - p.z))
      .Line("wp_width=" + Quad(p.width0, p.width1, p.width0, p.width1))
      .Line("wp_dwidth=" + Quad(p.dwidth0, p.dwidth1, p.dwidth0, p.dwidth1))
      .Line("wp_path=(0.000000,0.000000)")
      .Line("wp_lockedAlphas=(0,0)")
      .Line("wp_galpha=" + Format("%.6f", 0.0))
      .Line("wp_groove_lat=" + Format("%.6f", p.curvature * -30.0 + 0.0))
      .Line("wp_test_speed=" + Format("%.2f", speed))
      .Line("wp_score=(" + std::to_string(sector) + "," + Format("%.4f", p.distance) + ")")
      .Line("wp_cheat=-1.000000")
      .Line("wp_pathstate=(0,0)")
      .Line(std::string("wp_pitlane=") + (pit ? "1" : "0"))
      .Line("wp_branchID=0")
      .Line("wp_bitfields=0")
      .Line("wp_lane=0")
      .Line("wp_radius=" + Format("%.2f", p.curvature == 0.0 ? 0.0 : 1.0 / std::fabs(p.curvature)))
      .Line("wp_rcam=(-1,-1)")
      .Line("WP_PTRS=" + Links(prev, nextIndex, branch, -1))
      .Line("");
}

}  // namespace

// Keeps only ASCII letters and digits, so "Big Park 2" becomes "BigPark2"; a name with none of
// them becomes "Track".
std::string TrackFiles::FolderFor(const std::string& name) {
  std::string folder;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) folder += c;
  return folder.empty() ? "Track" : folder;
}

// The terrain file is referenced one folder up as ..\Folder.tdf; Length is rounded to whole
// metres.
std::string TrackFiles::GdbText(const std::string& name, const RoadCourse& course, bool crlf) {
  Text text(crlf);
  text.Line(name)
      .Line("{")
      .Line("  Filter Properties = RoadCourse Circuitcast")
      .Line("  Attrition = 30")
      .Line("  TrackName = " + name)
      .Line("  GrandPrixName = " + name + " Grand Prix")
      .Line("  EventName = " + name + " Grand Prix")
      .Line("  VenueName = " + name)
      .Line("  Location = Circuitcast County")
      .Line("  Length = " + Format("%.0f", course.Length()) + " m")
      .Line("  TrackType = Permanent Road Course")
      .Line("  Track Record = Nobody, 0.000")
      .Line("  TerrainDataFile = ..\\" + FolderFor(name) + ".tdf")
      .Line("  HeadlightsRequired = false")
      .Line("  Latitude = 52.0")
      .Line("  GarageDepth = 3.0")
      .Line("  RacePitKPH = 80.0")
      .Line("  NormalPitKPH = 80.0")
      .Line("  FormationSpeedKPH = 120.0")
      .Line("  NumStartingLights = 5")
      .Line("  SettingsFolder = " + FolderFor(name))
      .Line("  SettingsCopy = " + FolderFor(name) + ".svm")
      .Line("}");
  return std::move(text.Str());
}

// Main waypoints take indices 0..n-1 and pit waypoints take n..n+p-1, so number_waypoints counts
// both.
std::string TrackFiles::AiwText(const std::string& name, const RoadCourse& course, std::uint32_t seed, bool crlf) {
  const std::vector<CoursePoint>& main = course.MainPath();
  const std::vector<CoursePoint>& pit = course.PitLane();
  const int n = static_cast<int>(main.size());
  const int p = static_cast<int>(pit.size());
  Text text(crlf);
  text.Line("//[[" + name + " AI waypoints, made by circuitcast-trackgen, seed " + std::to_string(seed) + "]]")
      .Line("[Header]")
      .Line("Version=1.100")
      .Line("TrackName=" + name)
      .Line("")
      .Line("[Defaults]")
      .Line("PitLaneSpeed=" + Format("%.1f", 80.0 / 3.6))
      .Line("GridSpacing=8.000000")
      .Line("RacePitKPH=80.0")
      .Line("")
      .Line("[Grid]")
      .Line("GridDirection=1")
      .Line("GridCount=24")
      .Line("")
      .Line("[Waypoint]")
      .Line("trackstate=0")
      .Line("pitlanes=" + std::to_string(p > 0 ? 1 : 0))
      .Line("lap_length=" + Format("%.4f", course.Length()))
      .Line("sector_count=3")
      .Line("number_waypoints=" + std::to_string(n + p))
      .Line("");
  for (int i = 0; i < n; ++i) {
    // Splits the lap into thirds by index: with n = 400, i = 133 gives 1 + 399/400 = 1, i = 134
    // gives 2, and i = 399 gives 1 + 1197/400 = 3.
    const int sector = 1 + (3 * i) / n;
    // Only the pit-entry waypoint branches, and it branches to index n, the first pit waypoint.
    const int branch = (p > 0 && i == course.PitEntry()) ? n : -1;
    WaypointLines(text, main[i], main[(i + 1) % n], sector, (i + n - 1) % n, (i + 1) % n, branch, false);
  }
  for (int q = 0; q < p; ++q) {
    // The first pit waypoint links back to the entry waypoint and the last one links on to the
    // exit waypoint; the ones between link to their neighbours offset by n.
    const int prev = q == 0 ? course.PitEntry() : n + q - 1;
    const int next = q == p - 1 ? course.PitExit() : n + q + 1;
    const CoursePoint& after = q == p - 1 ? main[course.PitExit()] : pit[q + 1];
    WaypointLines(text, pit[q], after, 1, prev, next, -1, true);
  }
  return std::move(text.Str());
}

std::string TrackFiles::ConfigIniText(bool crlf) {
  Text text(crlf);
  text.Line("[GENERAL]")
      .Line("Version=1.255")
      .Line("")
      .Line("[COMPONENTS]")
      .Line("Version=1.255")
      .Line("VehiclesDir=GameData\\Vehicles\\")
      .Line("TracksDir=GameData\\Locations\\")
      .Line("TalentDir=GameData\\Talent\\")
      .Line("CommentaryDir=GameData\\Commentary\\")
      .Line("")
      .Line("[PLUGINS]")
      .Line("Plugin_Dir=Plugins\\");
  return std::move(text.Str());
}

bool TrackFiles::WriteTrack(const std::string& outDir, const TrackSpec& plan, std::string& aiwPath,
                            std::string& error) {
  // Comes back with an empty main path when every layout attempt was rejected.
  const RoadCourse course(plan.seed, plan.waypoints, plan.pitLane);
  if (course.MainPath().empty()) {
    error = "no course could be laid out for seed " + std::to_string(plan.seed);
    return false;
  }
  // An explicit folder overrides the one derived from the name.
  const std::string folder = plan.folder.empty() ? FolderFor(plan.name) : plan.folder;
  const fs::path root(outDir);
  const fs::path trackDir = root / "GameData" / "Locations" / folder;
  if (!MakeDirectories(trackDir, error)) return false;
  const fs::path config = root / "Config.ini";
  // An existing Config.ini is left as it is.
  if (!fs::exists(config) && !WriteFile(config, ConfigIniText(plan.crlf), error)) return false;
  const fs::path aiw = trackDir / (folder + ".aiw");
  if (!WriteFile(trackDir / (folder + ".gdb"), GdbText(plan.name, course, plan.crlf), error)) return false;
  if (!WriteFile(aiw, AiwText(plan.name, course, plan.seed, plan.crlf), error)) return false;
  // aiwPath is set only once both files have been written.
  aiwPath = aiw.string();
  return true;
}

bool TrackFiles::WriteBigTree(const std::string& outDir, const TrackSpec& plan, int venues, std::string& aiwPath,
                              std::string& error) {
  // A venue count below 1 is treated as 1.
  if (venues < 1) venues = 1;
  const fs::path root(outDir);
  const fs::path locations = root / "GameData" / "Locations";
  // One small course serves every filler layout; only its name changes.
  const RoadCourse filler(plan.seed + 1, RoadCourse::kMinWaypoints, false);
  static constexpr const char* kOtherFiles[] = {".cam", ".scn", ".wet", ".trk", ".hdr", "_loading.jpg", "_map.bmp"};
  char venueName[32];
  for (int v = 0; v < venues; ++v) {
    // Zero-padded to four digits, e.g. v = 7 gives "Venue_0007".
    std::snprintf(venueName, sizeof venueName, "Venue_%04d", v);
    const fs::path venueDir = locations / venueName;
    for (const char* layout : {"Layout_A", "Layout_B"}) {
      const fs::path layoutDir = venueDir / layout;
      if (!MakeDirectories(layoutDir, error)) return false;
      // layout[7] is 'A' or 'B'. The last venue's Layout_B directory is created here but left
      // empty for the wanted track.
      if (v == venues - 1 && layout[7] == 'B') continue;  // the wanted track, written below
      // layout[6] is '_', so for example venue 3, layout A gives "Venue_0003_A".
      const std::string base = std::string(venueName) + layout[6] + layout[7];
      const std::string name = std::string(venueName) + " " + (layout[7] == 'A' ? "National" : "Club");
      if (!WriteFile(layoutDir / (base + ".gdb"), GdbText(name, filler, plan.crlf), error)) return false;
      if (!WriteFile(layoutDir / (base + ".aiw"), AiwText(name, filler, plan.seed + 1, plan.crlf), error))
        return false;
      for (const char* extension : kOtherFiles)
        if (!WriteFile(layoutDir / (base + extension), "filler\r\n", error)) return false;
    }
    // These placeholders are written for every venue, including the last.
    if (!WriteFile(venueDir / (std::string(venueName) + ".tdf"), "filler\r\n", error)) return false;
    if (!WriteFile(venueDir / (std::string(venueName) + ".mas"), "filler\r\n", error)) return false;
  }
  // Names the last venue again for the wanted track's directory.
  std::snprintf(venueName, sizeof venueName, "Venue_%04d", venues - 1);
  const RoadCourse course(plan.seed, plan.waypoints, plan.pitLane);
  if (course.MainPath().empty()) {
    error = "no course could be laid out for seed " + std::to_string(plan.seed);
    return false;
  }
  const fs::path wantedDir = locations / venueName / "Layout_B";
  // Files in the wanted directory are named from the track name; plan.folder is not used here.
  const std::string base = FolderFor(plan.name);
  // As in WriteTrack, Config.ini is written only if absent.
  if (!fs::exists(root / "Config.ini") && !WriteFile(root / "Config.ini", ConfigIniText(plan.crlf), error))
    return false;
  if (!WriteFile(wantedDir / (base + ".gdb"), GdbText(plan.name, course, plan.crlf), error)) return false;
  const fs::path aiw = wantedDir / (base + ".aiw");
  if (!WriteFile(aiw, AiwText(plan.name, course, plan.seed, plan.crlf), error)) return false;
  for (const char* extension : kOtherFiles)
    if (!WriteFile(wantedDir / (base + extension), "filler\r\n", error)) return false;
  aiwPath = aiw.string();
  return true;
}

}  // namespace circuitcast

// The generated track files, in the simulator's formats: the plug-in's track
// builder finds and reads them back.
#include "TrackFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RoadCourse.h"
#include "TempDirectory.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::ScratchDirectory;

// Covers CRLF and LF line ends, and a large course of 10000 waypoints.
TEST(TrackFilesTest, GeneratedTrackIsFoundAndReadBack) {
  struct Case {
    int waypoints;
    bool crlf;
  } cases[] = {{400, true}, {400, false}, {10000, true}};
  for (const Case& c : cases) {
    ScratchDirectory tree;
    const std::string root = tree.Path().string();
    TrackSpec plan;
    plan.waypoints = c.waypoints;
    plan.crlf = c.crlf;
    std::string aiwPath, error;
    ASSERT_TRUE(TrackFiles::WriteTrack(root, plan, aiwPath, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(tree.Path("Config.ini")));
    // Config.ini names the tracks directory with Windows separators, relative to the root.
    EXPECT_EQ(TrackStripBuilder::ReadTracksDir(tree.Path("Config.ini"), ""), "GameData\\Locations\\");

    std::vector<std::string> log;
    TrackStripBuilder builder([&log](const std::string& line) { log.push_back(line); });
    std::string found;
    // The track is searched by its name under the root, with the same separators the simulator
    // uses.
    ASSERT_TRUE(builder.SearchDirectory(root + "\\GameData\\Locations\\", "Circuitcast Park", found));
    EXPECT_EQ(found, aiwPath);
    TrackStrip strip;
    ASSERT_TRUE(builder.LoadAiw(strip, found));
    // An empty log means the builder reported nothing while searching or loading.
    EXPECT_TRUE(log.empty());

    const RoadCourse course(plan.seed, plan.waypoints);
    // The file holds the pit lane's waypoints after the main path, and the builder keeps them out
    // of MainPath.
    ASSERT_EQ(builder.Waypoints().size(), course.MainPath().size() + course.PitLane().size());
    ASSERT_EQ(builder.MainPath().size(), course.MainPath().size()) << "the pit lane is off the main path";
    EXPECT_TRUE(builder.MainPathClosed());
    // Lap length must agree within 0.2% of the generated length.
    EXPECT_NEAR(builder.LapLength(), course.Length(), 0.002 * course.Length());
    for (const StripSegment& segment : strip.segments)
      EXPECT_EQ(segment.pointCount, static_cast<std::int32_t>(2 * c.waypoints + 2));
    // Every 97th waypoint is compared, a spread sample around the lap.
    for (std::size_t i = 0; i < builder.MainPath().size(); i += 97) {
      EXPECT_NEAR(builder.MainPath()[i].x, course.MainPath()[i].x, 1e-3);
      EXPECT_NEAR(builder.MainPath()[i].lapDistance, course.MainPath()[i].distance, 0.002 * course.Length());
    }
  }
}

// Five venues of 20 files each make 100 regular files, and the wanted track sits in the last
// venue, Venue_0004.
TEST(TrackFilesTest, BigTreeHasTheWantedTrackLast) {
  ScratchDirectory tree;
  const std::string root = tree.Path().string();
  TrackSpec plan;
  std::string aiwPath, error;
  ASSERT_TRUE(TrackFiles::WriteBigTree(root, plan, 5, aiwPath, error)) << error;
  TrackStripBuilder builder(nullptr);
  std::string found;
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("GameData/Locations"), "Circuitcast Park", found));
  EXPECT_EQ(found, aiwPath);
  EXPECT_NE(found.find("Venue_0004"), std::string::npos);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Path("GameData/Locations")))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 5u * 20u);
  // Another venue's track is found by its own name and must load too.
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("GameData/Locations"), "Venue_0002 Club", found));
  TrackStrip strip;
  EXPECT_TRUE(builder.LoadAiw(strip, found));
}

}  // namespace
}  // namespace circuitcast

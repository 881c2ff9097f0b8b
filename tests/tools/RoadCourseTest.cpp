// The generated road courses: believable shapes in the simulator's formats,
// and the builder reads them back.
#include "RoadCourse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "TempTree.h"
#include "TrackFiles.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::TempTree;

TEST(RoadCourseTest, ClosedRoadOfStraightsAndCorners) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const RoadCourse course(seed, 400);
    const auto& path = course.MainPath();
    ASSERT_EQ(path.size(), 400u) << "seed " << seed;
    const double spacing = course.Length() / 400.0;
    EXPECT_GT(course.Length(), 1500.0) << "seed " << seed;
    EXPECT_LT(course.Length(), 8000.0) << "seed " << seed;
    // Even spacing all the way round, the last waypoint included.
    for (std::size_t i = 0; i < path.size(); ++i) {
      const CoursePoint& a = path[i];
      const CoursePoint& b = path[(i + 1) % path.size()];
      EXPECT_NEAR(std::hypot(b.x - a.x, b.z - a.z), spacing, 0.05 * spacing) << "seed " << seed << " at " << i;
      EXPECT_NEAR(std::hypot(a.perpX, a.perpZ), 1.0, 1e-9);
      EXPECT_GT(a.width0, 5.0);
      EXPECT_GT(a.dwidth0, a.width0);
      EXPECT_GT(a.dwidth1, a.width1);
    }
    // Straights and corners of several radii.
    std::size_t straight = 0;
    for (const CoursePoint& p : path) straight += p.curvature == 0.0;
    EXPECT_GT(straight, path.size() / 5) << "seed " << seed;
    EXPECT_LT(straight, path.size() * 9 / 10) << "seed " << seed;
    std::set<long> radii;
    for (double r : course.CornerRadii()) {
      EXPECT_GE(r, 15.0);
      radii.insert(std::lround(r / 5.0));
    }
    EXPECT_GE(radii.size(), 3u) << "seed " << seed;
    // The road never runs over itself: parts far apart along the lap stay apart.
    for (std::size_t i = 0; i < path.size(); i += 4) {
      for (std::size_t j = i + 1; j < path.size(); ++j) {
        const double along = std::min(path[j].distance - path[i].distance,
                                      course.Length() - (path[j].distance - path[i].distance));
        if (along > 200.0) {
          ASSERT_GT(std::hypot(path[j].x - path[i].x, path[j].z - path[i].z), 40.0) << "seed " << seed;
        }
      }
    }
    EXPECT_FALSE(course.PitLane().empty());
  }
}

TEST(RoadCourseTest, SameSeedSameCourse) {
  const RoadCourse a(7, 300), b(7, 300), c(8, 300);
  EXPECT_EQ(a.MainPath()[123].x, b.MainPath()[123].x);
  EXPECT_NE(a.MainPath()[123].x, c.MainPath()[123].x);
}

TEST(RoadCourseTest, GeneratedTrackIsFoundAndReadBack) {
  struct Case {
    int waypoints;
    bool crlf;
  } cases[] = {{400, true}, {400, false}, {10000, true}};
  for (const Case& c : cases) {
    TempTree tree;
    TrackSpec plan;
    plan.waypoints = c.waypoints;
    plan.crlf = c.crlf;
    std::string aiwPath, error;
    ASSERT_TRUE(TrackFiles::WriteTrack(tree.Path(), plan, aiwPath, error)) << error;
    EXPECT_TRUE(std::filesystem::exists(tree.Path("Config.ini")));
    EXPECT_EQ(TrackStripBuilder::ReadTracksDir(tree.Path("Config.ini"), ""), "GameData\\Locations\\");

    std::vector<std::string> log;
    TrackStripBuilder builder([&log](const std::string& line) { log.push_back(line); });
    std::string found;
    ASSERT_TRUE(builder.SearchDirectory(tree.Path() + "\\GameData\\Locations\\", "Circuitcast Park", found));
    EXPECT_EQ(found, aiwPath);
    TrackStrip strip;
    ASSERT_TRUE(builder.LoadAiw(strip, found));
    EXPECT_TRUE(log.empty());

    const RoadCourse course(plan.seed, plan.waypoints);
    ASSERT_EQ(builder.Waypoints().size(), course.MainPath().size() + course.PitLane().size());
    ASSERT_EQ(builder.MainPath().size(), course.MainPath().size()) << "the pit lane is off the main path";
    EXPECT_TRUE(builder.MainPathClosed());
    EXPECT_NEAR(builder.LapLength(), course.Length(), 0.002 * course.Length());
    for (const StripSegment& segment : strip.segments)
      EXPECT_EQ(segment.pointCount, static_cast<std::int32_t>(2 * c.waypoints + 2));
    for (std::size_t i = 0; i < builder.MainPath().size(); i += 97) {
      EXPECT_NEAR(builder.MainPath()[i].x, course.MainPath()[i].x, 1e-3);
      EXPECT_NEAR(builder.MainPath()[i].lapDistance, course.MainPath()[i].distance, 0.002 * course.Length());
    }
  }
}

TEST(RoadCourseTest, BigTreeHasTheWantedTrackLast) {
  TempTree tree;
  TrackSpec plan;
  std::string aiwPath, error;
  ASSERT_TRUE(TrackFiles::WriteBigTree(tree.Path(), plan, 5, aiwPath, error)) << error;
  TrackStripBuilder builder(nullptr);
  std::string found;
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("GameData/Locations"), "Circuitcast Park", found));
  EXPECT_EQ(found, aiwPath);
  EXPECT_NE(found.find("Venue_0004"), std::string::npos);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Path("GameData/Locations")))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 5u * 20u);
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("GameData/Locations"), "Venue_0002 Club", found));
  TrackStrip strip;
  EXPECT_TRUE(builder.LoadAiw(strip, found));
}

}  // namespace
}  // namespace circuitcast

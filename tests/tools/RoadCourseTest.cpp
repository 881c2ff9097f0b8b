// The generated road courses: believable shapes, the same for the same seed.
#include "RoadCourse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace circuitcast {
namespace {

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

}  // namespace
}  // namespace circuitcast

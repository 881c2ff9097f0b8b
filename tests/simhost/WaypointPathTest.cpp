/*
 * Tests WaypointPath on a 100 m square. It checks the length including the closing leg, and
 * position and direction at distances along the path, past its end and before its start. It also
 * checks the error when a track is not found.
 */
#include "WaypointPath.h"

#include <gtest/gtest.h>

namespace circuitcast {
namespace {

// A 100 m square driven anticlockwise seen from above: (0,0) -> (100,0) -> (100,100) -> (0,100).
WaypointPath Square() {
  return WaypointPath({{0, 0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0, 0}, {100, 0, 100, 0, 0, 0, 0},
                       {0, 0, 100, 0, 0, 0, 0}});
}

TEST(WaypointPathTest, LengthIncludesTheClosingLeg) { EXPECT_DOUBLE_EQ(Square().Length(), 400.0); }

TEST(WaypointPathTest, PointsAlongTheLegs) {
  const WaypointPath path = Square();
  struct Case {
    double distance, x, z, forwardX, forwardZ;
  };
  // 450 wraps to 50 (450 - 400). -50 wraps to 350, on the closing leg from (0,100) back to (0,0),
  // heading -z.
  for (const Case c : {Case{0, 0, 0, 1, 0}, Case{50, 50, 0, 1, 0}, Case{150, 100, 50, 0, 1},
                       Case{350, 0, 50, 0, -1}, Case{450, 50, 0, 1, 0}, Case{-50, 0, 50, 0, -1}}) {
    const PathSample p = path.At(c.distance);
    EXPECT_NEAR(p.x, c.x, 1e-9) << c.distance;
    EXPECT_NEAR(p.z, c.z, 1e-9) << c.distance;
    EXPECT_NEAR(p.forwardX, c.forwardX, 1e-9) << c.distance;
    EXPECT_NEAR(p.forwardZ, c.forwardZ, 1e-9) << c.distance;
    // Left is forward turned a quarter anticlockwise, towards the inside of this lap.
    EXPECT_NEAR(p.leftX, -c.forwardZ, 1e-9) << c.distance;
    EXPECT_NEAR(p.leftZ, c.forwardX, 1e-9) << c.distance;
  }
}

TEST(WaypointPathTest, MissingTrackIsReported) {
  std::string error;
  // Load returns null and puts the track name in error when no track is found.
  EXPECT_EQ(WaypointPath::Load("No Such Track Anywhere", error), nullptr);
  EXPECT_NE(error.find("No Such Track Anywhere"), std::string::npos);
}

}  // namespace
}  // namespace circuitcast

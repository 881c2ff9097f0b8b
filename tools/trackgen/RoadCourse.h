#pragma once
// A believable road course for tests, demos and benchmarks: a closed centre
// line of straights and corners of several radii, sampled into evenly spaced
// waypoints, with road edges, wider run-off edges, gentle elevation and a pit
// lane beside the start straight.
//
// Built once by its constructor, then read-only; any thread may read it. The
// same seed gives the same course on the same platform.
#include <cstdint>
#include <vector>

namespace circuitcast {

/// One waypoint of a course. World metres (X and Z span the ground, Y is up).
struct CoursePoint {
  double x = 0.0, y = 0.0, z = 0.0;
  double tangentX = 0.0, tangentZ = 0.0;  // unit direction of travel
  double perpX = 0.0, perpZ = 0.0;        // unit, across the track, to the left of travel
  double curvature = 0.0;                 // 1/m, positive in left-hand corners
  double distance = 0.0;                  // metres from waypoint 0 along the centre line
  double width0 = 0.0, width1 = 0.0;      // road edges along -perp and +perp
  double dwidth0 = 0.0, dwidth1 = 0.0;    // run-off edges along -perp and +perp
};

class RoadCourse {
 public:
  static constexpr int kDefaultWaypoints = 400;
  static constexpr int kMinWaypoints = 16;
  static constexpr int kMaxWaypoints = 200000;

  /// `waypointCount` main-path waypoints (clamped to the limits above);
  /// `pitLane` adds pit waypoints that branch off and rejoin the main path.
  RoadCourse(std::uint32_t seed, int waypointCount, bool pitLane = true);

  /// Main path in lap order from the start line (on the longest straight).
  const std::vector<CoursePoint>& MainPath() const { return main_; }
  /// Pit lane in driving order; empty without one.
  const std::vector<CoursePoint>& PitLane() const { return pit_; }
  /// Main-path waypoints where the pit lane leaves and rejoins.
  int PitEntry() const { return pitEntry_; }
  int PitExit() const { return pitExit_; }
  /// Length of the closed centre line, metres.
  double Length() const { return length_; }
  /// Radius of every corner, metres, in lap order of the underlying layout.
  const std::vector<double>& CornerRadii() const { return radii_; }

 private:
  bool Build(std::uint32_t seed, int waypointCount, bool pitLane);

  std::vector<CoursePoint> main_;
  std::vector<CoursePoint> pit_;
  int pitEntry_ = -1;
  int pitExit_ = -1;
  double length_ = 0.0;
  std::vector<double> radii_;
};

}  // namespace circuitcast

#pragma once
// The main path of a track's AI waypoint file as the line the stand-in's cars
// drive: straight legs between waypoints, closed back to waypoint 0. Read-only
// after construction. Distances and coordinates in metres.
#include <memory>
#include <string>
#include <vector>

#include "TrackPath.h"

namespace circuitcast {

class WaypointPath final : public TrackPath {
 public:
  /// Looks up `trackName` in the tracks tree of the current directory (as the
  /// plug-in does) and reads its main path; nullptr with `error` set when the
  /// track cannot be found or has fewer than three waypoints on its main path.
  static std::unique_ptr<WaypointPath> Load(const std::string& trackName, std::string& error);

  /// Points of the closed path in lap order (the closing leg is implied).
  explicit WaypointPath(std::vector<PathSample> points);

  double Length() const override;
  PathSample At(double distance) const override;

 private:
  std::vector<PathSample> points_;
  std::vector<double> start_;  // distance of points_[i] from the start line
  double length_ = 0.0;
};

}  // namespace circuitcast

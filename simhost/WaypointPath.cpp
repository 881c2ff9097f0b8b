/*
 * Builds a closed TrackPath from the main path of a track's AI waypoint file. Load finds and reads
 * the file through TrackStripBuilder and copies the waypoint positions. The constructor works out
 * each leg's ground-plane length, start distance and direction, with the last leg closing back to
 * the first point. At wraps a distance into one lap, finds its leg by binary search over the start
 * distances and interpolates the position along that leg.
 */
#include "WaypointPath.h"

#include <algorithm>
#include <cmath>

#include "TrackStripBuilder.h"

namespace circuitcast {

std::unique_ptr<WaypointPath> WaypointPath::Load(const std::string& trackName, std::string& error) {
  std::string log;
  TrackStripBuilder builder([&log](const std::string& line) { log += line; });
  std::string aiw;
  if (!builder.LocateAiw(trackName, aiw)) {
    error = "no AI waypoint file found for track \"" + trackName + "\"";
    return nullptr;
  }
  TrackStrip strip;
  if (!builder.LoadAiw(strip, aiw)) {
    error = "cannot read " + aiw;
    return nullptr;
  }
  std::vector<PathSample> points;
  for (const PathPoint& p : builder.MainPath())
    points.push_back(PathSample{p.x, p.y, p.z, 0.0, 0.0, 0.0, 0.0});
  // Paths with fewer than three points are refused.
  if (points.size() < 3) {
    error = aiw + " has fewer than three waypoints on its main path";
    return nullptr;
  }
  return std::make_unique<WaypointPath>(std::move(points));
}

WaypointPath::WaypointPath(std::vector<PathSample> points) : points_(std::move(points)) {
  const std::size_t n = points_.size();
  start_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    PathSample& p = points_[i];
    const PathSample& next = points_[(i + 1) % n];
    const double dx = next.x - p.x;
    const double dz = next.z - p.z;
    const double leg = std::hypot(dx, dz);
    start_[i] = length_;
    length_ += leg;
    // Forward along the leg in the ground plane; left is forward turned a quarter anticlockwise.
    p.forwardX = leg > 0 ? dx / leg : 1.0;
    p.forwardZ = leg > 0 ? dz / leg : 0.0;
    p.leftX = -p.forwardZ;
    p.leftZ = p.forwardX;
  }
  // If all points coincide, the length would be 0; setting it to 1 keeps Length above zero and
  // keeps the fmod in At defined.
  if (length_ <= 0.0) length_ = 1.0;
}

double WaypointPath::Length() const { return length_; }

PathSample WaypointPath::At(double distance) const {
  double d = std::fmod(distance, length_);
  if (d < 0) d += length_;
  const std::size_t i =
      static_cast<std::size_t>(std::upper_bound(start_.begin(), start_.end(), d) - start_.begin()) - 1;
  const PathSample& a = points_[i];
  const PathSample& b = points_[(i + 1) % points_.size()];
  const double legEnd = i + 1 < start_.size() ? start_[i + 1] : length_;
  const double leg = legEnd - start_[i];
  const double t = leg > 0 ? (d - start_[i]) / leg : 0.0;
  // The direction vectors are copied from the leg's start point and not interpolated. y is
  // interpolated too, even though leg lengths use only x and z.
  PathSample out = a;
  out.x = a.x + (b.x - a.x) * t;
  out.y = a.y + (b.y - a.y) * t;
  out.z = a.z + (b.z - a.z) * t;
  return out;
}

}  // namespace circuitcast

#pragma once
// The line the stand-in's cars drive along: a closed path in the ground plane,
// addressed by distance from the start line. The built-in circle is one; a
// path from a track's waypoints is another. Read-only after construction, so
// any thread may use it. Distances and coordinates in metres.
namespace circuitcast {

struct PathSample {
  double x;
  double y;
  double z;
  double forwardX;  // unit direction of travel in the ground plane
  double forwardZ;
  double leftX;     // unit vector across the path, to the driver's left
  double leftZ;
};

class TrackPath {
 public:
  virtual ~TrackPath() = default;
  /// Length of one lap, > 0.
  virtual double Length() const = 0;
  /// The point at `distance` from the start line; any distance is taken modulo the length.
  virtual PathSample At(double distance) const = 0;
};

}  // namespace circuitcast

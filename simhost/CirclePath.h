#pragma once
// A circle around the origin, driven anticlockwise seen from above: the
// stand-in's track when no track outline is available.
#include "TrackPath.h"

namespace circuitcast {

class CirclePath final : public TrackPath {
 public:
  /// `radius` in metres, > 0.
  explicit CirclePath(double radius);
  double Length() const override;
  PathSample At(double distance) const override;

 private:
  double radius_;
};

}  // namespace circuitcast

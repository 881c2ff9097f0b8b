#include "CirclePath.h"

#include <cmath>
#include <numbers>

namespace circuitcast {

CirclePath::CirclePath(double radius) : radius_(radius) {}

double CirclePath::Length() const { return 2.0 * std::numbers::pi * radius_; }

PathSample CirclePath::At(double distance) const {
  const double angle = std::fmod(distance, Length()) / radius_;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // Anticlockwise in the X-Z plane: forward is the tangent, left points inwards.
  return PathSample{radius_ * c, 0.0, radius_ * s, -s, c, -c, -s};
}

}  // namespace circuitcast

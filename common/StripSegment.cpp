/*
 * Resizes segment points, keeping pointCount matched; negative counts become zero.
 */
#include "StripSegment.h"

namespace circuitcast {

void StripSegment::Resize(std::int32_t count) {
  if (count < 0) count = 0;
  points.resize(static_cast<std::size_t>(count));
  pointCount = count;
}

}  // namespace circuitcast

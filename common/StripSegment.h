#pragma once
// One closed strip of a track outline: points 2k and 2k+1 are the two edges of
// the track at one place along it; the last two points repeat the first two.
#include <cstdint>
#include <vector>

namespace circuitcast {

/// A point in the ground plane, world metres.
struct StripPoint {
  float x;
  float z;
};
static_assert(sizeof(StripPoint) == 8, "points travel as 8-byte x,z pairs");

class StripSegment {
 public:
  /// Kinds: 0 = road edges (the strip the track map fills), 1 = the wider edges.
  static constexpr std::int32_t kRoad = 0;
  static constexpr std::int32_t kWide = 1;

  /// Sets the number of points; points already stored stay up to the new size,
  /// added points are zero until filled.
  void Resize(std::int32_t count);

  std::int32_t pointCount = 0;
  std::vector<StripPoint> points;  // always pointCount entries
  std::int32_t kind = kRoad;
  std::int32_t chunksPending = 0;  // the viewer counts outstanding chunks here
};

}  // namespace circuitcast

/*
 * Keeps the track outline's name, segments and bounds, and assembles the outline from chunks.
 * ApplyChunk validates a chunk, sizes the segments from its table and copies its points. When no
 * segment still counts pending chunks, it computes the bounds and then publishes the strip through
 * SetReady.
 */
#include "TrackStrip.h"

#include <cstring>

#include "ByteOrder.h"

namespace circuitcast {

void TrackStrip::SetName(const char* text) {
  name.clear();
  if (text && *text) name = text;
}

void TrackStrip::SetSegmentCount(std::int32_t n) {
  // An unchanged count keeps the segments, their points and chunksPending, so the chunks of one
  // strip accumulate across calls.
  if (n == segmentCount) return;
  segments.clear();
  segmentCount = n;
  if (n > 0) segments.resize(static_cast<std::size_t>(n));
}

void TrackStrip::ComputeBounds() {
  bool first = true;
  for (const StripSegment& segment : segments) {
    for (const StripPoint& p : segment.points) {
      if (first) {
        bounds[0] = bounds[2] = p.x;
        bounds[1] = bounds[3] = p.z;
        first = false;
        continue;
      }
      if (p.x < bounds[0]) bounds[0] = p.x;
      if (p.z < bounds[1]) bounds[1] = p.z;
      if (p.x > bounds[2]) bounds[2] = p.x;
      if (p.z > bounds[3]) bounds[3] = p.z;
    }
  }
}

std::size_t TrackStrip::TotalPoints() const {
  std::size_t total = 0;
  for (const StripSegment& segment : segments) total += segment.points.size();
  return total;
}

bool TrackStrip::ApplyChunk(const std::uint8_t* body, std::size_t length) {
  if (length < 1) return false;
  const std::size_t s = body[0];
  // Each table entry is a kind byte followed by a 32-bit point count. With s = 2 the table ends at
  // 11, so the segment index sits at 11, first at 12, count at 16, and the points start at 20.
  const std::size_t tableEnd = 1 + 5 * s;
  if (s == 0 || length < tableEnd + 9) return false;
  const std::size_t index = body[tableEnd];
  const std::uint32_t first = ReadU32(body + tableEnd + 1);
  const std::uint32_t count = ReadU32(body + tableEnd + 5);
  if (index >= s) return false;
  if (length < tableEnd + 9 + static_cast<std::size_t>(count) * 8) return false;
  const std::uint32_t declared = ReadU32(body + 1 + 5 * index + 1);
  // Written as count > declared - first so that first + count cannot wrap.
  if (first > declared || count > declared - first) return false;
  // A point count that cannot be a real outline is refused before anything is allocated.
  constexpr std::uint64_t kMaxPointsPerSegment = 1u << 20;
  constexpr std::uint64_t kMaxPointsPerStrip = 1u << 22;
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < s; ++k) {
    const std::uint32_t n = ReadU32(body + 1 + 5 * k + 1);
    if (n > kMaxPointsPerSegment) return false;
    total += n;
  }
  if (total > kMaxPointsPerStrip) return false;

  // Nothing is resized or copied until every check above has passed.
  SetSegmentCount(static_cast<std::int32_t>(s));
  for (std::size_t k = 0; k < s; ++k) {
    StripSegment& segment = segments[k];
    segment.kind = body[1 + 5 * k];
    segment.Resize(static_cast<std::int32_t>(ReadU32(body + 1 + 5 * k + 1)));
  }
  StripSegment& target = segments[index];
  if (count > 0)
    std::memcpy(&target.points[first], body + tableEnd + 9, static_cast<std::size_t>(count) * 8);

  --target.chunksPending;
  if (target.chunksPending >= 1) return true;
  // Any other segment still awaiting chunks keeps the strip unpublished.
  for (const StripSegment& segment : segments)
    if (segment.chunksPending >= 1) return true;
  ComputeBounds();
  SetReady(true);
  return true;
}

}  // namespace circuitcast

// Fuzzes the common message reader and the application of Trackstrip chunks.
// The first input byte sets the size of each read (0: the whole rest at once);
// the rest is the byte stream. Every whole message's body is applied to one
// strip, chunk after chunk, so chunks of differing tables meet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "TrackStrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace circuitcast;
  if (size == 0) return 0;
  const std::size_t step = data[0] == 0 ? size : data[0];
  ++data;
  --size;

  TrackStrip strip;
  fuzz::ForEachMessage(data, size, step, [&](const MessageHeader&, const std::uint8_t* body, std::size_t bodyLength) {
    strip.ApplyChunk(body, bodyLength);
    // The table and the points it names must agree whatever was applied.
    if (strip.segments.size() != static_cast<std::size_t>(strip.segmentCount < 0 ? 0 : strip.segmentCount))
      std::abort();
    for (const StripSegment& segment : strip.segments)
      if (segment.points.size() != static_cast<std::size_t>(segment.pointCount)) std::abort();
  });
  return 0;
}

#pragma once
// The outline of the current track as a few closed strips of ground-plane points,
// with the track's name and bounding rectangle.
//
// In the plug-in a builder thread fills a strip and then publishes it by setting
// `ready` (release); request handlers read the points only after seeing `ready`
// (acquire) and never write. In the viewer everything runs on the UI thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StripSegment.h"

namespace circuitcast {

class TrackStrip {
 public:
  TrackStrip() = default;
  virtual ~TrackStrip() = default;
  TrackStrip(const TrackStrip&) = delete;
  TrackStrip& operator=(const TrackStrip&) = delete;

  /// Replaces the name; nullptr or "" leaves the strip without a name.
  void SetName(const char* text);
  bool HasName() const { return !name.empty(); }

  /// n equal to the current count keeps the segments and their points; any other
  /// n replaces them with n empty segments (none when n <= 0).
  void SetSegmentCount(std::int32_t n);

  /// Bounds over every point of every segment; left as they were without points.
  void ComputeBounds();

  bool IsReady() const { return ready.load(std::memory_order_acquire) != 0; }
  void SetReady(bool value) { ready.store(value ? 1 : 0, std::memory_order_release); }

  /// Total number of points over all segments.
  std::size_t TotalPoints() const;

  /// Stores one Trackstrip chunk (the message body after its 4-byte header).
  /// Resizes the segments to the chunk's table and copies its points. A chunk
  /// whose table or point range does not fit its own length, or whose segment
  /// index or point range lies outside the table, is refused (false) and writes
  /// nothing outside the strip. On success the bounds are recomputed and the
  /// strip is ready once no segment counts pending chunks.
  bool ApplyChunk(const std::uint8_t* body, std::size_t length);

  std::atomic<std::uint8_t> ready{0};
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min X, min Z, max X, max Z
  std::string name;                            // empty: no name
  std::int32_t segmentCount = 0;
  std::vector<StripSegment> segments;          // segmentCount entries
};

}  // namespace circuitcast

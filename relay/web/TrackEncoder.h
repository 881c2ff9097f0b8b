#pragma once
// The outline as the JSON of GET /api/track, with an ETag taken from its
// content (the same outline gives the same ETag, across relay restarts too).
#include <string>

#include "TrackStrip.h"

namespace circuitcast {

class TrackEncoder {
 public:
  struct Output {
    std::string json;
    std::string etag;  // quoted
  };
  /// Reads the strip's name, bounds and points; the caller keeps it unchanged meanwhile.
  static Output Encode(const TrackStrip& strip);
};

}  // namespace circuitcast

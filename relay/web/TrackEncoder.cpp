/*
 * Turns a track outline into the JSON body for GET /api/track (name, four bounds, and per segment
 * its kind and a flat list of x,z coordinates) and derives a quoted ETag from a 64-bit FNV-1a hash
 * of exactly that text, so equal outlines give equal tags.
 */
#include "TrackEncoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "SampleEncoder.h"

namespace circuitcast {

namespace {

// Centimetres are plenty for a map and halve the text.
double Rounded(float value) {
  // Non-finite input becomes NaN, which nlohmann dumps as null, so one bad coordinate cannot make
  // the JSON invalid.
  if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
  // Two decimals: 12.3456 becomes 1234.56, rounds to 1235, giving 12.35.
  return std::round(static_cast<double>(value) * 100.0) / 100.0;
}

}  // namespace

TrackEncoder::Output TrackEncoder::Encode(const TrackStrip& strip) {
  using nlohmann::json;
  json track = json::object();
  track["name"] = SampleEncoder::NameText(strip.name.data(), strip.name.size());
  track["bounds"] = json::array({Rounded(strip.bounds[0]), Rounded(strip.bounds[1]),
                                 Rounded(strip.bounds[2]), Rounded(strip.bounds[3])});
  json segments = json::array();
  for (const StripSegment& segment : strip.segments) {
    json points = json::array();
    // Two numbers per point, stored as [x0, z0, x1, z1, ...]; the vertical axis is not sent.
    points.get_ref<json::array_t&>().reserve(segment.points.size() * 2);
    for (const StripPoint& p : segment.points) {
      points.push_back(Rounded(p.x));
      points.push_back(Rounded(p.z));
    }
    json item = json::object();
    item["kind"] = segment.kind;
    item["points"] = std::move(points);
    segments.push_back(std::move(item));
  }
  track["segments"] = std::move(segments);

  Output out;
  out.json = track.dump();
  // FNV-1a over the text: whatever changes the answer changes the tag.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : out.json) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[40];
  // Sixteen zero-padded hex digits inside quotes, 20 characters plus the terminator, well within
  // the 40-byte buffer.
  std::snprintf(text, sizeof text, "\"t-%016llx\"", static_cast<unsigned long long>(hash));
  out.etag = text;
  return out;
}

}  // namespace circuitcast

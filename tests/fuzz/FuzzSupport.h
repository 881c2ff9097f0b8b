#pragma once
// Small helpers shared by the fuzz harnesses: a scratch file per process that
// a harness rewrites with each input, for the readers that take a file name;
// an input cut into the pieces a socket might deliver, and the whole messages
// read from them; a ready track outline to answer from.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MessageReader.h"
#include "TrackStrip.h"

namespace circuitcast::fuzz {

/// A directory of this process under TMPDIR (or /tmp), made on first use and
/// left for the system to clean; every harness run is one process.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/circuitcast-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

/// Writes `size` bytes to `name` in the scratch directory and returns its path.
inline std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchDir() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

/// Calls `piece(bytes, length)` for `size` bytes in pieces of `step` (the
/// last one shorter), as a socket might hand them over; stops early when it
/// returns false.
template <typename Piece>
void ForEachPiece(const std::uint8_t* data, std::size_t size, std::size_t step, Piece&& piece) {
  for (std::size_t offset = 0; offset < size; offset += step) {
    const std::size_t length = size - offset < step ? size - offset : step;
    if (!piece(data + offset, length)) return;
  }
}

/// Reads `size` bytes, in pieces of `step`, with a message reader and calls
/// `message(header, body, bodyLength)` for each whole message; what the reader
/// skips is passed over.
template <typename Message>
void ForEachMessage(const std::uint8_t* data, std::size_t size, std::size_t step, Message&& message) {
  MessageReader reader;
  ForEachPiece(data, size, step, [&](const std::uint8_t* bytes, std::size_t length) {
    reader.Append(bytes, length);
    for (;;) {
      MessageHeader header;
      const std::uint8_t* body = nullptr;
      std::size_t bodyLength = 0;
      const MessageReader::Result result = reader.Next(header, body, bodyLength);
      if (result == MessageReader::Result::kNeedMore) break;
      if (result != MessageReader::Result::kMessage) continue;
      if (bodyLength + kHeaderSize != header.length) std::abort();
      message(header, body, bodyLength);
    }
    return true;
  });
}

/// A ready outline named "Fuzz Ring": a wide and a road segment of 60 points
/// each, more than one Trackstrip chunk's worth.
inline void FillOutline(TrackStrip& strip) {
  strip.SetName("Fuzz Ring");
  strip.SetSegmentCount(2);
  for (std::int32_t s = 0; s < 2; ++s) {
    StripSegment& segment = strip.segments[static_cast<std::size_t>(s)];
    segment.kind = s == 0 ? StripSegment::kWide : StripSegment::kRoad;
    segment.Resize(60);
    for (std::int32_t i = 0; i < segment.pointCount; ++i)
      segment.points[static_cast<std::size_t>(i)] = {static_cast<float>(i) * 3.0f, static_cast<float>(s + i % 2)};
  }
  strip.ComputeBounds();
  strip.SetReady(true);
}

}  // namespace circuitcast::fuzz

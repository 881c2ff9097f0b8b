// Fuzzes the simulator text files the track outline is built from. Each input
// is read as all three kinds of file: as Config.ini (its TracksDir), as a ".gdb"
// description (its TrackName) and as an ".aiw" waypoint file, whose outline is
// then built, cut into Trackstrip chunks and applied to a second strip the way
// a viewer receives it: a strip the builder made must always travel whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "MessageBuilder.h"
#include "TrackStrip.h"
#include "TrackStripBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace circuitcast;
  const std::string path = fuzz::WriteScratchFile("input.txt", data, size);

  TrackStripBuilder::ReadTracksDir(path, TrackStripBuilder::kDefaultTracksDir);
  TrackStripBuilder::GdbNamesTrack(path, "Fuzz Ring");

  TrackStripBuilder builder(nullptr);
  TrackStrip strip;
  if (!builder.LoadAiw(strip, path)) return 0;
  if (!strip.IsReady()) return 0;

  TrackStrip received;
  MessageBuilder::Buffer buffer;
  bool whole = true;
  MessageBuilder::TrackstripChunks(strip, buffer, [&](const std::uint8_t* message, std::size_t length) {
    if (length < kHeaderSize || !received.ApplyChunk(message + kHeaderSize, length - kHeaderSize)) whole = false;
    return true;
  });
  if (!whole || received.TotalPoints() != strip.TotalPoints()) std::abort();
  return 0;
}

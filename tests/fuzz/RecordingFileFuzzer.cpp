// Fuzzes the recording reader with whole files: each input is written as a
// recording file and opened, then everything a relay or viewer asks of one is
// asked of it (the summary, the state at the first, middle and last time and
// at times outside the session, every sample in order, the outline). A damaged
// file must give an error that names it, never a crash or a read outside a
// buffer; what the reader hands out must agree with itself.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "FuzzSupport.h"
#include "RaceContext.h"
#include "RecordingReader.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;

void CheckError(const std::string& path, const std::string& error) {
  if (error.compare(0, path.size(), path) != 0) std::abort();
}

void CheckSample(const RecordedSample& sample) {
  if (sample.records.size() != sample.status.vehicleCount) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteScratchFile("input.sqlite", data, size);
  // Each input stands alone: no log or index left by the one before.
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
  unlink((path + "-journal").c_str());

  std::string error;
  auto reader = RecordingReader::Open(path, error);
  if (!reader) {
    CheckError(path, error);
    return 0;
  }
  const RecordingReader::Summary& info = reader->Info();
  const double times[] = {info.firstTime,
                          info.lastTime,
                          (info.firstTime + info.lastTime) / 2.0,
                          info.firstTime - 1.0,
                          info.lastTime + 1e6,
                          -1.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
  for (const double time : times) {
    RecordingReader::State state;
    error.clear();
    if (reader->StateAt(time, state, error)) {
      CheckSample(state.sample);
      if (state.sample.status.currentTime > time) std::abort();
    } else {
      CheckError(path, error);
    }
  }

  double last = -std::numeric_limits<double>::infinity();
  error.clear();
  const bool whole = reader->ForEachSample(
      [&](const RecordedSample& sample, std::span<const VehicleInfoRecord>) {
        CheckSample(sample);
        // Handed on in rising time order, whatever order the file holds.
        if (!(sample.status.currentTime > last)) std::abort();
        last = sample.status.currentTime;
      },
      error);
  if (!whole) CheckError(path, error);

  // The race context at each time: a full field of cars, at most the lines a
  // relay keeps, their numbering rising.
  for (const double time : times) {
    RaceContext context;
    error.clear();
    if (reader->ContextAt(time, context, error)) {
      if (context.vehicles.size() != static_cast<std::size_t>(TimingData::kMaxVehicles) ||
          context.messages.size() > RaceContext::kMaxMessagesKept)
        std::abort();
      for (std::size_t i = 1; i < context.messages.size(); ++i)
        if (static_cast<std::int32_t>(context.messages[i].sequence - context.messages[i - 1].sequence) <= 0)
          std::abort();
    } else if (!error.empty()) {
      CheckError(path, error);
    }
  }

  TrackStrip strip;
  error.clear();
  if (reader->ReadTrack(strip, error)) {
    if (strip.segments.size() != static_cast<std::size_t>(strip.segmentCount)) std::abort();
    for (const StripSegment& segment : strip.segments)
      if (segment.points.size() != static_cast<std::size_t>(segment.pointCount)) std::abort();
  } else if (!error.empty()) {
    CheckError(path, error);
  }
  return 0;
}

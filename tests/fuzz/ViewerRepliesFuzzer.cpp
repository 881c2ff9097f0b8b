// Fuzzes what a viewer does with a stream of replies, on the pieces the
// results client drives: the common message reader, the viewer's timing
// history (samples, interpolation, place table) and the track strip. The client
// itself needs the main frame and a live X display, so it is not built here;
// its socket-free entry (HandleMessage) is exercised by its own tests.
//
// The first input byte sets the size of each read (0: the whole rest at once).
// Each whole reply is stored the way the client stores it, after the same size
// checks, and every reply moves the display time, so interpolation runs before,
// between and after the samples.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "MessageHeader.h"
#include "MessageReader.h"
#include "TimingHistory.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;

volatile std::uint32_t walkSink = 0;

// Touches every record the history hands out, so a stale or out-of-range
// pointer is caught by the address sanitizer here rather than in a display.
std::uint32_t Walk(const TimingHistory& history) {
  std::uint32_t sum = 0;
  for (const VehicleUpdateRecord* record : history.placeTable)
    if (record) sum += record->place + record->slot;
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  if (status && records)
    for (std::size_t i = 0; i < status->vehicleCount; ++i) sum += records[i].slot;
  return sum;
}

void Store(TimingHistory& history, TrackStrip& strip, const MessageHeader& header, const std::uint8_t* body,
           std::size_t length) {
  switch (header.type) {
    case kUpdateData: {
      SessionStatusRecord status;
      if (length < sizeof status) return;
      std::memcpy(&status, body, sizeof status);
      const std::size_t n = status.vehicleCount;
      if (length < sizeof status + n * sizeof(VehicleUpdateRecord)) return;
      history.sessionStatus = status;
      history.Grow(status.vehicleCount);
      if (n > 0) std::memcpy(history.vehicleUpdates.data(), body + sizeof status, n * sizeof(VehicleUpdateRecord));
      history.AppendSample();
      break;
    }
    case kSessionInfo:
      if (length != sizeof(SessionInfoRecord)) return;
      std::memcpy(&history.sessionInfo, body, sizeof(SessionInfoRecord));
      history.ClearSamples();
      break;
    case kVehicleInfo: {
      std::size_t n = length / sizeof(VehicleInfoRecord);
      if (n > 0 && (history.vehicleUpdates.empty() || n > history.sessionStatus.vehicleCount)) n = 0;
      if (n > history.vehicleInfo.size()) n = history.vehicleInfo.size();
      if (n > 0) std::memcpy(history.vehicleInfo.data(), body, n * sizeof(VehicleInfoRecord));
      break;
    }
    case kTrackstrip:
      strip.ApplyChunk(body, length);
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] == 0 ? size : data[0];
  ++data;
  --size;

  MessageReader reader;
  TimingHistory history;
  TrackStrip strip;
  std::uint32_t sum = 0;
  for (std::size_t offset = 0; offset < size; offset += step) {
    const std::size_t piece = size - offset < step ? size - offset : step;
    reader.Append(data + offset, piece);
    for (;;) {
      MessageHeader header;
      const std::uint8_t* body = nullptr;
      std::size_t bodyLength = 0;
      const MessageReader::Result result = reader.Next(header, body, bodyLength);
      if (result == MessageReader::Result::kNeedMore) break;
      if (result != MessageReader::Result::kMessage) continue;
      Store(history, strip, header, body, bodyLength);
      // Display times around the newest sample: the change mask byte picks the
      // offset, so a reply chooses where the next frame is drawn.
      const float now = history.sessionStatus.currentTime;
      const float time = std::isfinite(now) ? now - 0.25f * static_cast<float>(header.changeMask % 9) : 0.0f;
      history.Interpolate(time);
      history.FindPair(time);
      sum += Walk(history);
    }
  }
  walkSink = sum;  // keeps the walk from being optimised away
  return 0;
}

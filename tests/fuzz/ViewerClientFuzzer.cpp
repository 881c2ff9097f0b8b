// Fuzzes what a viewer does with a stream of replies: the bytes go through the
// common message reader into the viewer's own ReplyHandler, the code its
// results client runs, storing into a real timing history and track strip.
// After every reply the display time moves and the history interpolates, so
// the blend runs before, between and after the samples; then the history's
// invariants are checked, every record it hands out is touched, and the relay's
// snapshot read builds the replies a relay-mode viewer would send from it.
// The race-context replies go into the history's context, whose invariants are
// checked too, and the relay's replies built from it must decode again.
//
// The first input byte sets the size of each read (0: the whole rest at once).
// Unlike the client, the harness goes on after a refused handshake: the
// handler must hold whatever order the replies come in.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "MessageBuilder.h"
#include "MessageDecoder.h"
#include "MessageHeader.h"
#include "RaceContext.h"
#include "RelaySnapshot.h"
#include "ReplyHandler.h"
#include "TimingHistory.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;

volatile std::uint32_t walkSink = 0;

// Counts what the handler asks for; a stray type or an empty mask is a fault.
class CountingListener : public ReplyHandler::Listener {
 public:
  void RequestAgain(MessageType type) override {
    if (type != kSessionInfo && type != kVehicleInfo && !IsContextType(type)) std::abort();
    ++requests;
  }
  void DataStored() override { ++stored; }
  void FirstVehicles() override { ++stored; }
  void ChangesMarked(std::uint8_t mask) override {
    if (mask == 0) std::abort();
  }
  void Log(const char* text) override {
    if (!text || !*text) std::abort();
  }
  void ContextStored(MessageType type, bool changed) override {
    if (!IsContextType(type)) std::abort();
    stored += changed;
  }

  std::uint32_t requests = 0;
  std::uint32_t stored = 0;
};

// What the displays and the relay rely on: parallel arrays of `capacity`
// records, a live vehicle count within them, samples in strictly rising finite
// time each holding as many records as its count, and a place table whose
// entries point into the live records.
void Check(const TimingHistory& history) {
  const std::size_t capacity = history.capacity;
  if (history.vehicleInfo.size() != capacity || history.vehicleUpdates.size() != capacity ||
      history.PlaceTable().size() != capacity)
    std::abort();
  if (history.sessionStatus.vehicleCount > capacity) std::abort();
  if (history.SampleCount() < 0 || static_cast<std::size_t>(history.SampleCount()) != history.Samples().size() ||
      history.SampleCount() > history.SampleCapacity())
    std::abort();
  for (std::size_t i = 0; i < history.Samples().size(); ++i) {
    const TimingHistory::Sample& sample = history.Samples()[i];
    if (sample.records.size() != sample.status.vehicleCount || !std::isfinite(sample.status.currentTime)) std::abort();
    if (i > 0 && !(sample.status.currentTime > history.Samples()[i - 1].status.currentTime)) std::abort();
  }
  const VehicleUpdateRecord* first = history.vehicleUpdates.data();
  for (const VehicleUpdateRecord* record : history.PlaceTable())
    if (record && (record < first || record >= first + capacity)) std::abort();
}

// Touches every record the history hands out, so a stale or out-of-range
// pointer is caught by the address sanitizer here rather than in a display.
std::uint32_t Walk(const TimingHistory& history, const TrackStrip& strip) {
  std::uint32_t sum = 0;
  for (const VehicleUpdateRecord* record : history.PlaceTable())
    if (record) sum += record->place + record->slot;
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  if (status && records)
    for (std::size_t i = 0; i < status->vehicleCount; ++i) sum += records[i].slot;
  for (std::size_t i = 0; i < history.sessionStatus.vehicleCount; ++i)
    sum += history.vehicleInfo[i].slot + history.vehicleUpdates[i].slot;
  if (strip.segments.size() != static_cast<std::size_t>(std::max(strip.segmentCount, 0))) std::abort();
  for (const StripSegment& segment : strip.segments) {
    if (segment.points.size() != static_cast<std::size_t>(segment.pointCount)) std::abort();
    if (!segment.points.empty()) sum += static_cast<std::uint32_t>(segment.points.back().x != 0.0f);
  }
  return sum;
}

// The replies a relay builds from this history: each names the vehicle count
// of the snapshot and reads that many records from it.
std::size_t Relay(TimingHistory& history, MessageBuilder::Buffer& out) {
  std::size_t length = 0;
  ReadRelaySnapshot(&history, [&](const SnapshotView& view) {
    length += MessageBuilder::UpdateDataReply(0, *view.status, view.updates, out);
    length += MessageBuilder::VehicleInfoReply(0, view.infos, view.status->vehicleCount, out);
    length += MessageBuilder::SessionInfoReply(0, *view.sessionInfo, out);
  });
  if (history.IsBusy()) std::abort();
  return length;
}

// The context keeps 255 car records, at most the kept count of messages, each
// text within its bound and the sequences rising; the relay's replies from it
// are what a viewer of the relay decodes again.
std::size_t RelayContext(TimingHistory& history, RequestPacer& pacer, MessageBuilder::Buffer& out) {
  const RaceContext& context = *history.raceContext;
  if (context.vehicles.size() != 255 || context.messages.size() > RaceContext::kMaxMessagesKept) std::abort();
  for (std::size_t i = 0; i < context.messages.size(); ++i) {
    if (context.messages[i].text.size() > RaceContext::kMaxRaceControlText) std::abort();
    if (i > 0 && static_cast<std::int32_t>(context.messages[i].sequence - context.messages[i - 1].sequence) <= 0)
      std::abort();
  }
  std::size_t length = 0;
  ReadRelayRaceContext(&history, context, pacer, [&](const RaceContext& race, std::uint8_t count) {
    if (count > history.capacity) std::abort();
    std::size_t n = MessageBuilder::VehicleContextReply(0, race.vehicles.data(), count, out);
    std::size_t decoded = 0;
    static VehicleContextRecord records[255];
    if (!MessageDecoder::VehicleContext(out.data() + kHeaderSize, n - kHeaderSize, records, 255, decoded) ||
        decoded != count)
      std::abort();
    length += n;
    n = MessageBuilder::RaceControlReply(0, race.messages, pacer.raceControlFrom, out);
    std::vector<RaceControlMessage> messages;
    if (!MessageDecoder::RaceControl(out.data() + kHeaderSize, n - kHeaderSize, messages)) std::abort();
    length += n;
  });
  if (history.IsBusy()) std::abort();
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] == 0 ? size : data[0];
  ++data;
  --size;

  CountingListener listener;
  ReplyHandler handler(listener);
  TimingHistory history;
  history.raceContext = std::make_unique<RaceContext>();
  TrackStrip strip;
  RequestPacer relayPacer;
  static MessageBuilder::Buffer relayBuffer;
  std::uint32_t sum = 0;
  fuzz::ForEachMessage(data, size, step, [&](const MessageHeader& header, const std::uint8_t* body,
                                             std::size_t bodyLength) {
    handler.Handle(header, body, bodyLength, &history, &strip, history.raceContext.get());
    // Display times around the newest sample: the change mask byte picks the
    // offset, so a reply chooses where the next frame is drawn.
    const float now = history.sessionStatus.currentTime;
    const float time = std::isfinite(now) ? now - 0.25f * static_cast<float>(header.changeMask % 9) : 0.0f;
    history.Interpolate(time);
    Check(history);
    sum += Walk(history, strip);
    sum += static_cast<std::uint32_t>(Relay(history, relayBuffer));
    sum += static_cast<std::uint32_t>(RelayContext(history, relayPacer, relayBuffer));
  });
  walkSink = sum + listener.requests + listener.stored;  // keeps the walk from being optimised away
  return 0;
}

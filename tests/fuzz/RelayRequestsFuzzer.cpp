// Fuzzes a relay's handling of what a downstream viewer sends: the relay's own
// request loop (RequestLoop) and snapshot read (ReadRelaySnapshot),
// through the shared request answering, against a recording context in place
// of the socket. The relay's history holds five cars' arrays and a newest
// sample of three; its strip is a finished two-segment outline.
//
// Input: the size of each read (0: the whole rest at once), a mode byte, then
// what the viewer sent. Mode bits: 1 disconnected upstream (no history),
// 2 strip not ready, 4 every send fails, 8 the connection is dropped once
// replies pile up, 16 the relay is over its connection limit, 32 the upstream
// client marks every change before each read, 64 the upstream has answered the
// race context (the relay then answers its types from a context of five cars'
// records and a few race-control lines; otherwise it logs them as unknown). The tick moves 30 ms per read,
// so pacing both holds and releases requests. Each input is a fresh connection.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ChangeMarks.h"
#include "FuzzSupport.h"
#include "MessageBuilder.h"
#include "MessageDecoder.h"
#include "MessageHeader.h"
#include "RaceContext.h"
#include "RelaySnapshot.h"
#include "RequestContext.h"
#include "RequestLoop.h"
#include "TickCounter.h"
#include "TimingHistory.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;

std::atomic<TickCount> fakeNow{100000};

enum Mode : std::uint8_t {
  kNoHistory = 1,
  kStripNotReady = 2,
  kSendsFail = 4,
  kDropWhenPiled = 8,
  kOverLimit = 16,
  kMarkChanges = 32,
  kKeepsContext = 64,
};

constexpr int kConnectionLimit = 25;
constexpr std::size_t kPiledBytes = 4096;

void FillHistory(TimingHistory& history) {
  history.sessionInfo.lapDistance = 2639.0f;
  history.sessionInfo.sessionNumber = 7;
  // Five cars once, three now: the arrays are larger than the newest sample.
  for (std::uint8_t count : {5, 3}) {
    history.sessionStatus.valid = 1;
    history.sessionStatus.currentTime += 1.0f;
    history.sessionStatus.vehicleCount = count;
    history.Grow(count);
    for (std::uint8_t i = 0; i < count; ++i) {
      history.vehicleInfo[i].slot = i;
      history.vehicleUpdates[i].slot = i;
      history.vehicleUpdates[i].place = static_cast<std::uint8_t>(i + 1);
    }
    history.AppendSample();
  }
}

// Built once: neither is changed by answering.
struct Fixture {
  TimingHistory history;
  TrackStrip strip;
  ChangeMarks marks;
  MessageBuilder::Buffer replyBuffer;
  RaceContext context;

  Fixture() {
    TickCounter::SetSource([] { return fakeNow.load(); });
    FillHistory(history);
    fuzz::FillOutline(strip);
    for (std::uint8_t i = 0; i < 5; ++i) {
      context.vehicles[i].slot = i;
      context.vehicles[i].vehicleClass[0] = static_cast<char>('A' + i % 2);
    }
    context.session.valid = 1;
    // Sequences near the wrap, so a connection's position passes it.
    context.nextSequence = 0xFFFFFFFEu;
    const char lines[] = "Green flag\nCar 2 penalty\r\n\nChequered flag";
    context.AddResultsText(lines, sizeof lines, 600.0f);
  }
};

Fixture& TheFixture() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

// Stands in for the relay's connection: answers from the fixture through the
// relay's own snapshot read and checks every message it is asked to send.
class RecordingContext : public RequestContext {
 public:
  RecordingContext(Fixture& fixture, std::uint8_t mode) : fixture_(fixture), mode_(mode) {}

  RequestPacer& Pacer() override { return pacer_; }
  const ChangeMarks& Marks() override { return fixture_.marks; }
  int ConnectionLimit() override { return kConnectionLimit; }
  int OpenConnections() override { return (mode_ & kOverLimit) ? kConnectionLimit + 1 : 1; }
  void ReadSnapshot(const SnapshotReader& reader) override {
    ReadRelaySnapshot((mode_ & kNoHistory) ? nullptr : &fixture_.history, reader);
  }
  std::shared_ptr<const TrackStrip> ReadyStrip() override {
    if (mode_ & kStripNotReady) return nullptr;
    return std::shared_ptr<const TrackStrip>(&fixture_.strip, [](const TrackStrip*) {});
  }
  bool Send(const std::uint8_t* data, std::size_t length) override {
    CheckReply(data, length);
    sent_ += length;
    return !(mode_ & kSendsFail);
  }
  void Log(const std::string& text) override {
    if (text.empty() || text.back() != '\n') std::abort();
  }
  std::string PeerText() override { return "127.0.0.1"; }
  MessageBuilder::Buffer& ReplyBuffer() override { return fixture_.replyBuffer; }
  bool KeepsRaceContext() override { return (mode_ & kKeepsContext) != 0; }
  void ReadRaceContext(const RaceContextReader& reader) override {
    if (!(mode_ & kKeepsContext)) std::abort();
    ReadRelayRaceContext((mode_ & kNoHistory) ? nullptr : &fixture_.history, fixture_.context, pacer_, reader);
  }

  bool Abandoned() override { return (mode_ & kDropWhenPiled) && sent_ > kPiledBytes; }

 private:
  // One whole reply per send, its length what its header says and what its
  // record count needs; never more cars than the history's arrays hold.
  void CheckReply(const std::uint8_t* data, std::size_t length) const {
    if (length < kHeaderSize || length > kMaxMessageLength) std::abort();
    const MessageHeader header = ReadHeader(data);
    if (header.length != length || header.type >= kAllMessageTypeCount) std::abort();
    if (IsContextType(header.type) && !(mode_ & kKeepsContext)) std::abort();
    const std::size_t body = length - kHeaderSize;
    const std::size_t cars = (mode_ & kNoHistory) ? 0 : fixture_.history.capacity;
    switch (header.type) {
      case kHandshakeInfo:
        if (length != MessageBuilder::kHandshakeLength) std::abort();
        break;
      case kUpdateData: {
        if (body < sizeof(SessionStatusRecord)) std::abort();
        const std::size_t n = data[kHeaderSize + offsetof(SessionStatusRecord, vehicleCount)];
        if (n > cars || body != sizeof(SessionStatusRecord) + n * sizeof(VehicleUpdateRecord)) std::abort();
        break;
      }
      case kSessionInfo:
        if (length != MessageBuilder::kSessionInfoLength) std::abort();
        break;
      case kVehicleInfo:
        if (body % sizeof(VehicleInfoRecord) != 0 || body / sizeof(VehicleInfoRecord) > cars) std::abort();
        break;
      case kTrackstrip:
        if (mode_ & kStripNotReady) std::abort();
        break;
      case kVehicleContext:
        if (body % sizeof(VehicleContextRecord) != 0 || body / sizeof(VehicleContextRecord) > cars) std::abort();
        break;
      case kSessionContext:
        if (length != MessageBuilder::kSessionContextLength) std::abort();
        break;
      case kRaceControl: {
        // What the relay sends, its own clients must read back whole.
        std::vector<RaceControlMessage> messages;
        if (!MessageDecoder::RaceControl(data + kHeaderSize, body, messages)) std::abort();
        break;
      }
    }
  }

  Fixture& fixture_;
  const std::uint8_t mode_;
  RequestPacer pacer_;
  std::size_t sent_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& fixture = TheFixture();
  if (size < 2) return 0;
  const std::size_t step = data[0] == 0 ? size : data[0];
  const std::uint8_t mode = data[1];
  data += 2;
  size -= 2;

  RecordingContext context(fixture, mode);
  RequestLoop loop;
  fuzz::ForEachPiece(data, size, step, [&](const std::uint8_t* piece, std::size_t length) {
    if (mode & kMarkChanges) fixture.marks.Mark(ChangeBits::kAll | ChangeBits::kContext);
    // Anything but kOpen closes the connection in the relay.
    if (loop.Receive(context, piece, length) != RequestLoop::Outcome::kOpen) return false;
    fakeNow.fetch_add(30);
    return true;
  });
  if (fixture.history.IsBusy()) std::abort();
  fakeNow.fetch_add(1000);
  return 0;
}

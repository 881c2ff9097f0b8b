// Fuzzes the plug-in server's walk of a received batch: ClientConnection's
// HandleReceive over a small snapshot (three cars and a finished outline),
// answering into one end of a socket pair that a thread drains, as a viewer
// would. The first input byte sets the size of each receive (0: the largest a
// connection reads); the rest is what the viewer sent. Each input is a fresh
// connection; the clock moves 30 ms between receives so pacing both holds and
// releases requests.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ClientConnection.h"
#include "ReportBuilder.h"
#include "ResultsServer.h"
#include "ScoringCapture.h"
#include "TickCounter.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;

std::atomic<TickCount> fakeNow{100000};

void FillOutline(TrackStrip& strip) {
  strip.SetName("Fuzz Ring");
  strip.SetSegmentCount(2);
  for (std::int32_t s = 0; s < 2; ++s) {
    StripSegment& segment = strip.segments[static_cast<std::size_t>(s)];
    segment.kind = s == 0 ? StripSegment::kWide : StripSegment::kRoad;
    segment.Resize(60);  // more than one chunk's worth
    for (std::int32_t i = 0; i < segment.pointCount; ++i)
      segment.points[static_cast<std::size_t>(i)] = {static_cast<float>(i) * 3.0f, static_cast<float>(s + i % 2)};
  }
  strip.ComputeBounds();
  strip.SetReady(true);
}

// Lives for the whole process: the connection of each input needs a server, a
// capture and a socket, and libFuzzer never returns from its loop.
struct Fixture {
  ResultsServer server;
  std::shared_ptr<ScoringCapture> capture = std::make_shared<ScoringCapture>(
      [](std::shared_ptr<TrackStrip> strip, const std::string&) { FillOutline(*strip); });
  int sockets[2] = {-1, -1};

  Fixture() {
    TickCounter::SetSource([] { return fakeNow.load(); });
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) std::abort();
    testing::ReportBuilder report(3);
    capture->CaptureScoring(report);
    std::thread([fd = sockets[1]] {
      char sink[65536];
      while (read(fd, sink, sizeof sink) > 0) {
      }
    }).detach();
  }
};

Fixture& TheFixture() {
  static Fixture* fixture = new Fixture;  // never freed: the drain thread uses it to the end
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& fixture = TheFixture();
  if (size == 0) return 0;
  const std::size_t step = data[0] == 0 ? ClientConnection::kReceiveSize : data[0];
  ++data;
  --size;

  ClientConnection connection(fixture.server, fixture.capture, fixture.sockets[0], 0x7F000001u);
  for (std::size_t offset = 0; offset < size; offset += step) {
    const std::size_t piece = size - offset < step ? size - offset : step;
    if (!connection.HandleReceive(data + offset, piece)) break;
    fakeNow.fetch_add(30);
  }
  fakeNow.fetch_add(1000);
  return 0;
}

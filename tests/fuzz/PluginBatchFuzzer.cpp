// Fuzzes the plug-in server's walk of a received batch: ClientConnection's
// HandleReceive over a small snapshot (three cars and a finished outline),
// answering into one end of a socket pair that a thread drains, as a viewer
// would. The race-context types (5-7) have cars with classes, a session record
// and race-control lines to answer with. The first input byte sets the size of each receive (0: the largest a
// connection reads); the rest is what the viewer sent. Each input is a fresh
// connection; the clock moves 30 ms between receives so pacing both holds and
// releases requests.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ClientConnection.h"
#include "FuzzSupport.h"
#include "ReportBuilder.h"
#include "ResultsServer.h"
#include "ScoringCapture.h"
#include "TickCounter.h"
#include "TrackStrip.h"

namespace {

using namespace circuitcast;

std::atomic<TickCount> fakeNow{100000};

// Lives for the whole process: the connection of each input needs a server, a
// capture and a socket, and libFuzzer never returns from its loop.
struct Fixture {
  ResultsServer server;
  std::shared_ptr<ScoringCapture> capture = std::make_shared<ScoringCapture>(
      [](std::shared_ptr<TrackStrip> strip, const std::string&) { fuzz::FillOutline(*strip); });
  int sockets[2] = {-1, -1};

  Fixture() {
    TickCounter::SetSource([] { return fakeNow.load(); });
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) std::abort();
    testing::ReportBuilder report(3);
    for (int i = 0; i < 3; ++i) std::snprintf(report.Vehicle(i).vehicleClass, 32, "Class %d", i % 2);
    report.Report().state.gamePhase = 6;
    char lines[] = "Full course yellow\nCar 2 penalty\n";
    report.Report().resultsText = lines;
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
  fuzz::ForEachPiece(data, size, step, [&](const std::uint8_t* piece, std::size_t length) {
    if (!connection.HandleReceive(piece, length)) return false;
    fakeNow.fetch_add(30);
    return true;
  });
  fakeNow.fetch_add(1000);
  return 0;
}

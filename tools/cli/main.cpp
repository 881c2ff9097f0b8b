// circuitcast-cli: asks a Circuitcast results server (the plug-in or a relay)
// what it serves and prints it as a table or as JSON; `results FILE` prints a
// recorded session's classification and lap history instead.
#include <atomic>
#include <chrono>
#include <csignal>
#include <algorithm>
#include <iostream>
#include <span>
#include <vector>
#include <string>
#include <thread>

#include "HostPort.h"
#include "ProbePrinter.h"
#include "RaceAnalytics.h"
#include "RaceControlFeed.h"
#include "RecordingResults.h"
#include "ResultsFormat.h"
#include "ResultsProbe.h"
#include "ToolOptions.h"

namespace {

// Set from the signal handler and read by the watch loop between polls; a poll in progress still
// runs to its own timeout.
std::atomic<bool> g_stop{false};
extern "C" void OnSignal(int) { g_stop.store(true); }

// Matches the exit codes of the help footer: 2 for no or lost connection, 3 for a refused
// handshake, 4 for malformed replies and timeouts.
int ExitCode(circuitcast::ResultsProbe::Status status) {
  using Status = circuitcast::ResultsProbe::Status;
  switch (status) {
    case Status::kOk: return 0;
    case Status::kConnectFailed:
    case Status::kClosed: return 2;
    case Status::kHandshakeFailed: return 3;
    default: return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace circuitcast;
  std::string address;
  // Used when the address names no port; the 1 to 65535 check keeps the cast to a 16-bit port
  // exact.
  int port = 34647;
  bool json = false, points = false, noStrip = false, watch = false;
  long count = 0;
  int timeout = 3000;

  CLI::App app(
      "Connects to a Circuitcast results server (the plug-in, or a viewer's relay), completes\n"
      "the handshake and prints the session, the vehicles and the track strip.",
      "circuitcast-cli");
  app.add_option("server", address, "HOST[:PORT], [IPv6]:PORT (default 127.0.0.1:34647)");
  app.add_option("--port", port, "port, when not given with the host")->check(CLI::Range(1, 65535));
  app.add_flag("--json", json, "print one JSON object per fetch instead of a table");
  app.add_flag("--points", points, "with --json, include every point of the track strip");
  app.add_flag("--no-trackstrip", noStrip, "do not ask for the track strip");
  app.add_flag("--watch", watch, "keep polling once a second, like the viewer, until interrupted");
  app.add_option("--count", count, "with --watch, stop after N polls")->check(CLI::Range(1L, 1000000000L));
  app.add_option("--timeout", timeout, "how long to wait for the connection and each reply, ms (default 3000)")
      ->check(CLI::Range(1, 600000));
  std::string recording;
  bool csv = false;
  CLI::App* results = app.add_subcommand(
      "results", "prints the results (classification and every car's laps) of a recording file, as JSON");
  results->add_option("FILE", recording, "a recording of circuitcast-relay (.sqlite)")->required();
  results->add_flag("--csv", csv, "print CSV instead of JSON");
  app.require_subcommand(0, 1);
  app.footer(
      "Exit status: 0 done, 1 bad usage, 2 no connection or connection closed,\n"
      "3 handshake refused, 4 malformed reply or no reply in time,\n"
      "5 (results) the file cannot be read as a recording (missing, not a recording,\n"
      "truncated or damaged, or written by a newer version) or the output not written.");
  // A status of zero or more means parsing ended the run (help or bad usage) and is returned as
  // is.
  if (const int status = ToolOptions::Parse(app, argc, argv, 1); status >= 0) return status;
  // The results subcommand only reads the file and never connects.
  if (results->parsed()) {
    SessionResults table;
    std::string error;
    if (!RecordingResults::Read(recording, table, error)) {
      std::cerr << "circuitcast-cli: " << error << "\n";
      return 5;
    }
    if (csv)
      std::cout << ResultsFormat::Csv(table);
    else
      std::cout << ResultsFormat::Json(table).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                << "\n";
    std::cout.flush();
    // Flushed first so a failed write shows in the stream state and gives status 5.
    return std::cout ? 0 : 5;
  }
  std::string host;
  std::uint16_t serverPort = 0;
  if (!ToolOptions::ServerAddress(app, address, "127.0.0.1", static_cast<std::uint16_t>(port), host, serverPort))
    return 1;
  const bool strip = !noStrip;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const std::string server = HostPort{host, serverPort}.ToString();
  ResultsProbe probe(timeout);
  // The race-control feed as every screen tells it, from the samples this
  // client sees: each print shows the events new since the one before.
  RaceAnalytics analytics;
  RaceControlFeed feed;
  RaceContext noContext;
  auto print = [&] {
    const TimingData& t = probe.Timing();
    // Capped by the vector sizes, and names equals n only when identities cover every car in the
    // update.
    const std::size_t n = std::min<std::size_t>(t.sessionStatus.vehicleCount, t.vehicleUpdates.size());
    const std::size_t names = std::min<std::size_t>(n, t.vehicleInfo.size());
    std::vector<RaceEvent> events;
    if (t.sessionStatus.valid == 1 && names == n) {
      // The sequence is taken before Observe, so EventsSince returns exactly the events this
      // sample added.
      const std::uint32_t told = feed.NextSequence();
      const auto updates = std::span(t.vehicleUpdates.data(), n);
      const auto infos = std::span(t.vehicleInfo.data(), n);
      analytics.AddSample(t.sessionInfo, t.sessionStatus, updates, infos);
      feed.Observe(analytics, t.sessionInfo, t.sessionStatus, updates, infos,
                   probe.Context() ? *probe.Context() : noContext);
      events = feed.EventsSince(told);
    }
    if (json)
      ProbePrinter::PrintJson(std::cout, server, probe, points, events);
    else
      ProbePrinter::PrintTable(std::cout, server, probe, events);
    std::cout.flush();
  };
  auto fail = [&](ResultsProbe::Status status) {
    std::cerr << "circuitcast-cli: " << probe.Error() << "\n";
    return ExitCode(status);
  };

  ResultsProbe::Status status = probe.Connect(host, serverPort);
  if (status != ResultsProbe::Status::kOk) return fail(status);
  status = probe.FetchAll(strip);
  if (status != ResultsProbe::Status::kOk) return fail(status);
  print();
  if (!watch) return 0;

  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now();
  // The first fetch counts as poll 1, so --count 3 prints three times: the fetch and two polls.
  for (long polls = 1; count == 0 || polls < count; ++polls) {
    // The next target advances a second from the previous target, not from the end of the poll;
    // after a slow poll the following waits are shorter until the schedule is met.
    next += std::chrono::seconds(1);
    while (!g_stop.load() && Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (g_stop.load()) break;
    status = probe.Poll(strip);
    if (status != ResultsProbe::Status::kOk) return fail(status);
    // Tables are separated by a blank line; JSON stays one object per line.
    if (!json) std::cout << "\n";
    print();
  }
  return 0;
}

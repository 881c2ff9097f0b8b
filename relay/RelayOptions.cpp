#include "RelayOptions.h"

#include <CLI/CLI.hpp>

#include <filesystem>

#include "HostPort.h"
#include "ReplayClock.h"

namespace circuitcast {

std::string RelayOptions::RecordingFolder() const {
  if (!recordDir.empty()) return recordDir;
  return (std::filesystem::path(logPath).parent_path() / "recordings").string();
}

RelayOptions::Parse RelayOptions::FromCommandLine(int argc, const char* const* argv, RelayOptions& options,
                                                  std::string& message) {
  CLI::App app{
      "circuitcast-relay: follows one results server (the plug-in or another relay) and serves its live\n"
      "timing to desktop viewers over the binary protocol and to browsers over HTTP; or serves a recorded\n"
      "session the same way (--replay).",
      "circuitcast-relay"};
  std::string upstream = options.upstreamHost + ":" + std::to_string(options.upstreamPort);
  auto* upstreamOption =
      app.add_option("--upstream", upstream, "Results server to follow, host:port ([v6]:port; port 34647 when left out)")
          ->capture_default_str();
  app.add_option("--bind", options.bind, "Local address both ports listen on")->capture_default_str();
  app.add_option("--port", options.port, "Port for binary viewers (0: any free port)")->capture_default_str();
  app.add_option("--http", options.http, "Port for the web page and its API (0: any free port)")
      ->capture_default_str();
  app.add_option("--max-viewers", options.maxViewers,
                 "Binary viewers served; more are told the server is full in their handshake")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  app.add_option("--max-web", options.maxWeb, "Open HTTP and WebSocket connections")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--log", options.logPath, "Log file (also written to standard error)")->capture_default_str();
  auto* recordOption = app.add_option("--record", options.recordDir,
                                      "Folder of the session recordings (default: \"recordings\" beside the log)");
  bool noRecord = false;
  app.add_flag("--no-record", noRecord, "Record nothing")->excludes(recordOption);
  app.add_option("--keep-days", options.keepDays, "Delete recordings older than this many days (0: keep them)")
      ->check(CLI::Range(0.0, 100000.0))
      ->capture_default_str();
  app.add_option("--keep-gb", options.keepGb,
                 "Delete the oldest recordings beyond this many gigabytes in total (0: no limit)")
      ->check(CLI::Range(0.0, 1000000.0))
      ->capture_default_str();
  auto* replayOption = app.add_option("--replay", options.replayPath,
                                      "Serve this recording as if live instead of following an upstream (records nothing)")
                           ->excludes(upstreamOption)
                           ->excludes(recordOption);
  app.add_option("--speed", options.replaySpeed, "Pace of the replay, times the recorded pace")
      ->check(CLI::Range(ReplayClock::kMinSpeed, ReplayClock::kMaxSpeed))
      ->needs(replayOption)
      ->capture_default_str();
  double from = 0;
  auto* fromOption =
      app.add_option("--from", from, "Session time (s) the replay starts at (default: the first sample)")
          ->needs(replayOption);
  app.add_option("--producer-token", options.producerTokenFile,
                 "File with the token of the producer page /producer, which steers the overlays; a new token is "
                 "written there (readable by its owner only) when the file does not exist");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    message = app.help();
    return Parse::kExitOk;
  } catch (const CLI::ParseError& e) {
    message = e.what();
    return Parse::kError;
  }
  options.record = !noRecord;
  if (fromOption->count() > 0) options.replayFrom = from;
  HostPort address;
  std::string error;
  if (!HostPort::Parse(upstream, "127.0.0.1", 34647, address, error)) {
    message = "--upstream " + upstream + ": " + error;
    return Parse::kError;
  }
  options.upstreamHost = address.host;
  options.upstreamPort = address.port;
  return Parse::kRun;
}

}  // namespace circuitcast

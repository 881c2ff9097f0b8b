/*
 * Turns the command line into RelayOptions with CLI11 and names the default recording folder.
 * FromCommandLine starts from whatever values `options` already holds, so those become the
 * defaults the help text shows. CLI11 enforces the ranges and which options exclude or need
 * others; the checks after parsing cover the rest: the token file that publishing and ingesting
 * need, the ingest address, and the upstream host:port. Fields are written in place as parsing
 * goes, so after kError `options` may be partly changed.
 */
#include "RelayOptions.h"

#include <CLI/CLI.hpp>

#include <filesystem>

#include "HostPort.h"
#include "ReplayClock.h"

namespace circuitcast {

// With the default logPath "circuitcast-relay.log" the parent path is empty, so this yields plain
// "recordings", relative to the working directory.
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
  // Kept apart from options.record so CLI11 can make it exclude --record; it is inverted into
  // options.record once parsing succeeds.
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
  // A plain double because replayFrom is optional: it is copied over only when --from was actually
  // given, so otherwise the replay starts at the first sample.
  double from = 0;
  auto* fromOption =
      app.add_option("--from", from, "Session time (s) the replay starts at (default: the first sample)")
          ->needs(replayOption);
  app.add_option("--producer-token", options.producerTokenFile,
                 "File with the token of the producer page /producer, which steers the overlays; a new token is "
                 "written there (readable by its owner only) when the file does not exist");
  auto* publishOption = app.add_option("--publish", options.publishUrl,
                                       "Also publish the session to a public relay: wss://host[:port]/path")
                            ->excludes(replayOption);
  auto* tokenOption =
      app.add_option("--token", options.tokenPath, "File whose first line is the publish (or ingest) token");
  app.add_option("--ca", options.caPath, "CA file to verify the public relay's certificate (default: the system's)")
      ->needs(publishOption);
  app.add_option("--publish-name", options.publishName, "Who publishes, for the public relay's log (default: host name)")
      ->needs(publishOption);
  std::string ingest;
  auto* ingestOption =
      app.add_option("--ingest", ingest,
                     "Take a publisher instead of following an upstream, on [address:]port (address 127.0.0.1 when "
                     "left out: put a TLS front such as nginx before it)")
          ->excludes(upstreamOption)
          ->excludes(replayOption)
          ->excludes(publishOption);
  app.add_flag("--ingest-replace", options.ingestReplace,
               "A new publisher with the token replaces the one publishing (default: it is refused)")
      ->needs(ingestOption);
  app.add_option("--nchan", options.nchanUrl,
                 "Also publish every push state once to Nchan's publisher location: http://host[:port]/path");
  // --help surfaces as an exception; its text goes back in `message` with kExitOk so main can
  // print it and exit without running.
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
  // CLI11 rules above cannot say that either of two options needs a third, so it is checked here;
  // the message names whichever of the two was given.
  if ((publishOption->count() > 0 || ingestOption->count() > 0) && tokenOption->count() == 0) {
    message = std::string(publishOption->count() > 0 ? "--publish" : "--ingest") + " needs --token FILE";
    return Parse::kError;
  }
  if (ingestOption->count() > 0) {
    HostPort at{"127.0.0.1", 0};
    std::string why;
    const bool portOnly = !ingest.empty() && ingest.size() <= 5 &&
                          ingest.find_first_not_of("0123456789") == std::string::npos && std::stoi(ingest) <= 65535;
    if (portOnly) {
      // The cast is safe because portOnly already bounded the value to 65535.
      at.port = static_cast<std::uint16_t>(std::stoi(ingest));  // 0: any free port
    } else if (!HostPort::Parse(ingest, "127.0.0.1", 0, at, why)) {
      message = "--ingest " + ingest + ": " + why;
      return Parse::kError;
    }
    options.ingest = true;
    options.ingestBind = at.host;
    options.ingestPort = at.port;
  }
  if (fromOption->count() > 0) options.replayFrom = from;
  HostPort address;
  std::string error;
  // Runs in every mode, including replay and ingest where the upstream goes unused; a host given
  // without a port gets 34647, as the help promises.
  if (!HostPort::Parse(upstream, "127.0.0.1", 34647, address, error)) {
    message = "--upstream " + upstream + ": " + error;
    return Parse::kError;
  }
  // Only reached after every check passed, so kRun always leaves a parsed upstream host and port
  // in the options.
  options.upstreamHost = address.host;
  options.upstreamPort = address.port;
  return Parse::kRun;
}

}  // namespace circuitcast

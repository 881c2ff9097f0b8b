#pragma once
// The relay's command line: where its upstream is (or the recording it
// replays instead), where it listens and how many clients it takes, where it
// logs and records. Parsing only; main acts on the result.
#include <cstdint>
#include <optional>
#include <string>

namespace circuitcast {

struct RelayOptions {
  std::string upstreamHost = "127.0.0.1";
  std::uint16_t upstreamPort = 34647;
  std::string bind = "0.0.0.0";
  std::uint16_t port = 34400;  // binary viewers; 0 picks a free port
  std::uint16_t http = 8080;   // web page and API; 0 picks a free port
  int maxViewers = 10000;
  int maxWeb = 10000;
  std::string logPath = "circuitcast-relay.log";
  /// Folder of the session recordings; empty: "recordings" beside the log.
  std::string recordDir;
  bool record = true;   // --no-record clears it
  double keepDays = 0;  // recordings older are deleted; 0 keeps them
  double keepGb = 0;    // the oldest are deleted beyond this total; 0: no limit
  /// A recording to serve as if live instead of following an upstream; empty: none.
  std::string replayPath;
  double replaySpeed = 1.0;          // session seconds per wall second
  std::optional<double> replayFrom;  // session seconds; none: from the first sample
  /// The file holding the producer's token (made when missing); empty: no producer page.
  std::string producerTokenFile;
  /// The token read from it (main fills it in before the relay starts).
  std::string producerToken;

  /// Publishing to a public relay (wss://host[:port]/path); empty: none.
  std::string publishUrl;
  std::string publishName;  // who publishes, for the public relay's log; default: the host name
  /// The file holding the publish or ingest token.
  std::string tokenPath;
  std::string caPath;  // a CA file for the public relay's certificate; empty: the system's store
  /// Taking a publisher instead of following an upstream: its address and port.
  bool ingest = false;
  std::string ingestBind = "127.0.0.1";
  std::uint16_t ingestPort = 0;
  bool ingestReplace = false;

  /// Nchan's publisher location for the push messages (http://...); empty: none.
  std::string nchanUrl;

  /// The folder recordings go to (recordDir, or the default beside the log).
  std::string RecordingFolder() const;

  enum class Parse { kRun, kExitOk, kError };

  /// Fills `options` from the command line. kExitOk after --help (the text is
  /// in `message`), kError with the reason in `message`.
  static Parse FromCommandLine(int argc, const char* const* argv, RelayOptions& options, std::string& message);
};

}  // namespace circuitcast

// circuitcast-relay: follows one results server and serves its live timing to
// desktop viewers (binary protocol) and browsers (HTTP and WebSocket), all on
// one I/O thread.
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "FileLimit.h"
#include "ProducerToken.h"
#include "ProgramFolder.h"
#include "Relay.h"
#include "RelayLog.h"
#include "RelayOptions.h"
#include "StopSignals.h"

int main(int argc, char** argv) {
  using namespace circuitcast;
  RelayOptions options;
  options.logPath = ProgramFolder::Beside(options.logPath);
  std::string message;
  switch (RelayOptions::FromCommandLine(argc, argv, options, message)) {
    case RelayOptions::Parse::kExitOk:
      std::fputs(message.c_str(), stdout);
      return 0;
    case RelayOptions::Parse::kError:
      std::fprintf(stderr, "circuitcast-relay: %s\nRun with --help for the options.\n", message.c_str());
      return 2;
    case RelayOptions::Parse::kRun:
      break;
  }
#ifdef SIGPIPE
  // A viewer gone mid-write is an error result of that write, not the end of the relay.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef __GLIBC__
  // Each sample allocates and frees the write operations of thousands of push
  // clients at once: keep that memory rather than hand it back to the system
  // and fault it in again every second.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif

  RelayLog log(options.logPath);
  if (!log.Writable()) {
    std::fprintf(stderr, "circuitcast-relay: cannot write the log file '%s'\n", options.logPath.c_str());
    return 1;
  }
  if (options.ingest)
    log.Line("\ncircuitcast-relay starting: taking a publisher.\n");
  else if (options.replayPath.empty())
    log.Line("\ncircuitcast-relay starting: upstream " + options.upstreamHost + ":" +
             std::to_string(options.upstreamPort) + ".\n");
  else
    log.Line("\ncircuitcast-relay starting: replaying " + options.replayPath + ".\n");
  std::string error;
  const long files = FileLimit::Raise();
  if (files > 0) log.Line("Open file limit: " + std::to_string(files) + ".\n");

  if (!options.producerTokenFile.empty()) {
    ProducerToken token;
    bool created = false;
    if (!token.Load(options.producerTokenFile, created, error)) {
      log.Line("ERROR: " + error + ".\n");
      return 1;
    }
    // The file is named, never the token: logs get copied around.
    log.Line(std::string(created ? "Producer token generated into " : "Producer token read from ") +
             options.producerTokenFile + ".\n");
    options.producerToken = token.Value();
  }

  boost::asio::io_context io(1);
  // Destroyed after the relay: on Windows a console being closed waits for that.
  StopSignals stopSignals(io);
  Relay relay(io, options, log);
  if (!relay.Start(error)) {
    log.Line("ERROR: " + error + ".\n");
    return 1;
  }

  stopSignals.AsyncWait([&](const std::string& why) {
    log.Line("Stopping on " + why + ".\n");
    relay.Stop();
    // Every socket and timer is closed; handlers still queued are dropped.
    io.stop();
  });
  io.run();
  return 0;
}

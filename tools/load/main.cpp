// circuitcast-load: many viewers polling one results server, with the round
// trip of every reply measured; optionally the same load against a baseline
// server that answers with bytes of the same size and does nothing else.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "BaselineServer.h"
#include "LoadClient.h"
#include "ToolOptions.h"

namespace {

// Shared by the signal handler and the run loops: LoadClient::Run takes its address, and the serve
// loop checks it every 50 ms.
volatile bool g_stop = false;
// Only sets the flag, so the running load or the serve loop returns and its results still print.
extern "C" void OnSignal(int) { g_stop = true; }

// Formats one run into a 1024-byte buffer, as one JSON object or one text line, and writes it to
// stdout; snprintf cuts anything longer. max is Percentile(1.0), the last of the sorted replies.
void Print(const std::string& label, const circuitcast::LoadSettings& s, const circuitcast::LoadResult& r, bool json) {
  char line[1024];
  if (json) {
    std::snprintf(line, sizeof line,
                  "{\"target\":\"%s\",\"viewers\":%d,\"rate\":%g,\"seconds\":%.2f,\"connected\":%d,\"requests\":%lld,"
                  "\"replies\":%lld,\"repliesPerSecond\":%.1f,\"p50Ms\":%.3f,\"p99Ms\":%.3f,\"maxMs\":%.3f,"
                  "\"replyBytes\":%zu,\"errors\":%lld,\"connectFailures\":%d,\"handshakesRefused\":%d,"
                  "\"closedByServer\":%d,\"malformedReplies\":%d,\"unanswered\":%lld,\"bytesPerViewerSecond\":%.1f}\n",
                  label.c_str(), s.viewers, s.rate, r.seconds, r.connected, r.requests, r.replies, r.RepliesPerSecond(),
                  r.Percentile(0.5), r.Percentile(0.99), r.Percentile(1.0), r.replyBytes, r.Errors(), r.connectFailures,
                  r.handshakesRefused, r.closedByServer, r.malformedReplies, r.unanswered, r.BytesPerViewerSecond());
  } else {
    std::snprintf(line, sizeof line,
                  "%-9s %d viewers at %g Hz for %.1f s: %lld requests, %lld replies (%.1f/s) of %zu bytes, "
                  "round trip p50 %.3f ms, p99 %.3f ms, max %.3f ms, errors %lld (connect %d, handshake %d, "
                  "closed %d, malformed %d, unanswered %lld); %.1f bytes/s per viewer received\n",
                  label.c_str(), s.viewers, s.rate, r.seconds, r.requests, r.replies, r.RepliesPerSecond(), r.replyBytes,
                  r.Percentile(0.5), r.Percentile(0.99), r.Percentile(1.0), r.Errors(), r.connectFailures,
                  r.handshakesRefused, r.closedByServer, r.malformedReplies, r.unanswered, r.BytesPerViewerSecond());
  }
  // Flushed so each run's line appears before the next run starts, even when output is piped.
  std::cout << line << std::flush;
}

}  // namespace

// Exit status: 0 when the target run had replies and no errors, 3 otherwise, 1 for a bad address,
// and 2 when a server cannot listen. In --serve mode it is 0 after the server stops.
int main(int argc, char** argv) {
  using namespace circuitcast;
  LoadSettings settings;
  bool baseline = false, json = false, serve = false;
  // replyBytes is a double so CLI::Range can check it. duration −1 means "not given": the load
  // keeps its default of 60 s, and --serve runs until interrupted.
  double replyBytes = 984, duration = -1;
  CLI::App app(
      "Opens many viewer connections to a results server, handshakes, and asks each for\n"
      "UpdateData at a steady rate; prints replies per second, p50/p99 round trip and errors.\n"
      "With --serve it is the baseline server instead: circuitcast-load --serve [--port N]\n"
      "[--reply-bytes N] [--duration S].",
      "circuitcast-load");
  app.add_option("--host", settings.host, "server address, HOST or HOST:PORT (default 127.0.0.1)");
  app.add_option("--port", settings.port, "server port (default 34647)")->check(CLI::Range(0, 65535));
  app.add_option("--viewers", settings.viewers, "connections (default 200)")->check(CLI::Range(1, 10000));
  app.add_option("--rate", settings.rate, "requests per second per viewer (default 10)")->check(CLI::Range(0.1, 1000.0));
  // For a load, 0 means no polling; for --serve, 0 means no time limit.
  app.add_option("--duration", duration, "seconds of polling (default 60)")->check(CLI::Range(0.0, 86400.0));
  app.add_flag("--baseline", baseline,
               "then run the same load against a baseline server in this process\n"
               "that answers with replies of the size the server sent");
  app.add_flag("--json", json, "one JSON object per run instead of text");
  app.add_flag("--follow-marks", settings.followMarks,
               "ask SessionInfo and VehicleInfo when a change mask says so, as a viewer does");
  app.add_flag("--context", settings.context,
               "also ask the race context after the handshake and when its change bits come (implies --follow-marks)");
  app.add_flag("--serve", serve, "be the baseline server (on 127.0.0.1) until interrupted");
  // The lower bound of 24 is also the size used at 166 when the target run returned no UpdateData
  // reply.
  app.add_option("--reply-bytes", replyBytes, "with --serve: size of each UpdateData reply (default 984, 20 cars)")
      ->check(CLI::Range(24.0, 12264.0));
  // A status of 0 or more means parsing has settled the run (help or an error), and main returns
  // that status.
  if (const int status = ToolOptions::Parse(app, argc, argv, 1); status >= 0) return status;
  // The port of --port 0 stands until --host names one (0 lets --serve pick).
  std::uint16_t port = static_cast<std::uint16_t>(settings.port);
  if (!ToolOptions::ServerAddress(app, settings.host, "127.0.0.1", port, settings.host, port)) return 1;
  settings.port = port;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Ignored so a write on a connection the server closed fails with an error the client can count,
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  if (serve) {
    // The cast drops any fraction, so 984.7 becomes 984.
    BaselineServer server(static_cast<std::size_t>(replyBytes));
    if (!server.Start(settings.port)) {
      std::cerr << "circuitcast-load: cannot listen on port " << settings.port << "\n";
      return 2;
    }
    // Port() rather than settings.port, because with port 0 the real port is known only after
    // Start.
    std::cout << "baseline server on 127.0.0.1:" << server.Port() << ", UpdateData replies of "
              << static_cast<int>(replyBytes) << " bytes\n"
              << std::flush;
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop && (duration <= 0 || std::chrono::steady_clock::now() - start < std::chrono::duration<double>(duration)))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Stop();
    return 0;
  }

  // Overrides the default only when --duration was given.
  if (duration >= 0) settings.duration = duration;
  const LoadResult target = LoadClient(settings).Run(&g_stop);
  Print("server", settings, target, json);
  // The exit status depends on the target run alone; errors in the baseline run do not change it.
  int status = target.Errors() == 0 && target.replies > 0 ? 0 : 3;
  // Skipped after an interrupt, because g_stop stays set and would end the baseline run at once.
  if (baseline && !g_stop) {
    // Replies are sized like the last UpdateData the target sent, so both runs move the same bytes
    // per reply. The fallback is 24 when no reply arrived.
    BaselineServer server(target.replyBytes ? target.replyBytes : 24);
    if (!server.Start(0)) {
      std::cerr << "circuitcast-load: cannot start the baseline server\n";
      return 2;
    }
    // Viewers, rate, duration and marks stay the same; only the address changes to the local
    // baseline.
    LoadSettings local = settings;
    local.host = "127.0.0.1";
    local.port = server.Port();
    const LoadResult base = LoadClient(local).Run(&g_stop);
    server.Stop();
    Print("baseline", local, base, json);
  }
  return status;
}

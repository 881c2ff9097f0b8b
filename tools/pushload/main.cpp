// circuitcast-pushload: many WebSocket clients on a relay's push channel, with
// the delay of every sample from the relay's receipt to the client measured.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "PushBaselineServer.h"
#include "PushLoadClient.h"
#include "ToolOptions.h"

namespace {

// Set only by the signal handler below; both modes are given its address.
volatile bool g_stop = false;
extern "C" void OnSignal(int) { g_stop = true; }

// Flushed at once so a script reading standard output sees the port right away, including the one
// picked when --serve-port is 0.
void PrintPort(std::uint16_t port) { std::cout << "baseline push server on 127.0.0.1:" << port << "\n" << std::flush; }

}  // namespace

int main(int argc, char** argv) {
  using namespace circuitcast;
  PushLoadSettings settings;
  // Split into host and port by ServerAddress after parsing.
  std::string address = "127.0.0.1:8080";
  bool json = false;
  CLI::App app(
      "Opens many WebSocket clients on a relay's push channel (/api/live), reads every message and\n"
      "measures each sample's delay from the relay receiving it (its \"receivedAt\" stamp) to the\n"
      "client receiving it: p50/p99, bytes per client per second, and with --pid the relay's CPU\n"
      "share and peak memory over the measured time. Same machine only (one clock).",
      "circuitcast-pushload");
  app.add_option("--server", address, "relay's web address HOST:PORT (default 127.0.0.1:8080)");
  app.add_option("--path", settings.path, "push channel path (default /api/live)");
  // Out-of-range values fail the parse, and Parse then returns the usage status 1.
  app.add_option("--clients", settings.clients, "connections (default 100)")->check(CLI::Range(1, 20000));
  app.add_option("--duration", settings.duration, "seconds measured once all are connected (default 30)")
      ->check(CLI::Range(1.0, 86400.0));
  app.add_option("--connect-at-once", settings.connectAtOnce, "handshakes in flight at one time (default 200)")
      ->check(CLI::Range(1, 20000));
  app.add_option("--pid", settings.serverPid, "the relay's process id, for its CPU and memory");
  app.add_flag("--json", json, "one JSON object instead of text");
  bool serve = false;
  // These three are read only with --serve-baseline.
  int messageBytes = 2000, periodMs = 1000, servePort = 0;
  app.add_flag("--serve-baseline", serve,
               "be the baseline push server instead (127.0.0.1, --serve-port): every client gets the\n"
               "same prebuilt stamped message of --message-bytes once per --period-ms");
  app.add_option("--serve-port", servePort, "with --serve-baseline: port (default 0, any)")->check(CLI::Range(0, 65535));
  app.add_option("--message-bytes", messageBytes, "with --serve-baseline: message size (default 2000)")
      ->check(CLI::Range(100, 1000000));
  app.add_option("--period-ms", periodMs, "with --serve-baseline: ms between messages (default 1000)")
      ->check(CLI::Range(10, 60000));
  // Parse returns -1 to go on, 0 after --help, or 1 after a bad command line.
  if (const int status = ToolOptions::Parse(app, argc, argv, 1); status >= 0) return status;
  std::uint16_t port = 8080;
  // A bad address is reported by ServerAddress and exits with 1.
  if (!ToolOptions::ServerAddress(app, address, "127.0.0.1", 8080, settings.host, port)) return 1;
  settings.port = port;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Ignoring SIGPIPE means writing to a socket the peer has closed returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Baseline mode ignores the client settings; it exits with 2 if Run returns false, otherwise 0.
  if (serve) {
    if (!PushBaselineServer(static_cast<std::size_t>(messageBytes), periodMs)
             .Run(static_cast<std::uint16_t>(servePort), PrintPort, &g_stop)) {
      std::cerr << "circuitcast-pushload: cannot listen on 127.0.0.1:" << servePort << "\n";
      return 2;
    }
    return 0;
  }

  const PushLoadResult r = PushLoadClient(settings).Run(&g_stop);
  // snprintf cuts the report off at 1023 characters.
  char line[1024];
  if (json) {
    // Percentile(1.0) is reported as the maximum.
    std::snprintf(line, sizeof line,
                  "{\"clients\":%d,\"connected\":%d,\"connectFailures\":%d,\"connectSeconds\":%.2f,\"seconds\":%.2f,"
                  "\"messages\":%llu,\"fulls\":%llu,\"deltas\":%llu,\"gaps\":%llu,\"closedByServer\":%d,"
                  "\"samples\":%zu,\"p50Ms\":%.2f,\"p99Ms\":%.2f,\"maxMs\":%.2f,\"bytesPerClientPerSecond\":%.0f,"
                  "\"serverCpuPercent\":%.1f,\"serverRssMb\":%.1f,\"clientCpuPercent\":%.1f}\n",
                  settings.clients, r.connected, r.connectFailures, r.connectSeconds, r.seconds,
                  static_cast<unsigned long long>(r.messages), static_cast<unsigned long long>(r.fulls),
                  static_cast<unsigned long long>(r.deltas), static_cast<unsigned long long>(r.gaps), r.closedByServer,
                  r.delaysMs.size(), r.Percentile(0.5), r.Percentile(0.99), r.Percentile(1.0),
                  r.BytesPerClientPerSecond(), r.serverCpuPercent, r.serverRssMb, r.clientCpuPercent);
  } else {
    // The same figures as the JSON form, in reading order.
    std::snprintf(line, sizeof line,
                  "%d/%d clients connected in %.2f s (%d failed); %.1f s measured: %llu messages (%llu full, %llu delta), "
                  "%zu delays p50 %.2f ms, p99 %.2f ms, max %.2f ms; %.0f bytes per client per second; "
                  "gaps %llu, closed by server %d; relay CPU %.1f %% of a core, peak RSS %.1f MB; this client's CPU %.1f %%\n",
                  r.connected, settings.clients, r.connectSeconds, r.connectFailures, r.seconds,
                  static_cast<unsigned long long>(r.messages), static_cast<unsigned long long>(r.fulls),
                  static_cast<unsigned long long>(r.deltas), r.delaysMs.size(), r.Percentile(0.5), r.Percentile(0.99),
                  r.Percentile(1.0), r.BytesPerClientPerSecond(), static_cast<unsigned long long>(r.gaps),
                  r.closedByServer, r.serverCpuPercent, r.serverRssMb, r.clientCpuPercent);
  }
  std::cout << line << std::flush;
  // Exits 0 only if every client connected, there were no gaps and no server closes, and at least
  // one delay was measured. For example, 99 of 100 connected gives 3.
  const bool ok = r.connected == settings.clients && r.gaps == 0 && r.closedByServer == 0 && !r.delaysMs.empty();
  return ok ? 0 : 3;
}

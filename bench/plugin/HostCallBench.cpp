// The simulator's calls into the real plug-in library, each timed on its own
// over whole load cycles (load, start-up, session start, a 20-car report with a
// viewer connected, session end, shut-down, unload), the slowest kept: the
// simulator's thread must never wait long in any of them. Beside them, what
// the machine needs at least for the same work: opening a listening socket and
// starting a thread that waits on it (start-up), waking and joining that
// thread and closing the socket (shut-down), copying the report's vehicle
// array (scoring report).
// Run: ./plugin_host_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PluginHost.h"
#include "Socket.h"

namespace circuitcast {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCars = 20;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The library opens its files by bare name: a scratch directory of its own.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cc-host-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
    std::filesystem::current_path(path_);
    std::FILE* settings = std::fopen("CircuitcastPlugin.ini", "w");
    if (settings) {
      std::fputs("[GENERAL]\nPort=0\nMaxConnections=2\n", settings);
      std::fclose(settings);
    }
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // The port of the newest log file's name (the library names it after its port).
  int NewestPort() const {
    int port = 0;
    auto newest = std::filesystem::file_time_type::min();
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("CircuitcastPlugin_", 0) != 0) continue;
      if (entry.last_write_time() >= newest) {
        newest = entry.last_write_time();
        port = std::atoi(name.c_str() + 18);
      }
    }
    return port;
  }
  void RemoveLogs() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      if (entry.path().extension() == ".log") std::filesystem::remove(entry.path());
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

struct Report {
  Report() : vehicles(kCars) {
    std::snprintf(report.trackName, sizeof report.trackName, "Bench Ring");
    report.vehicleCount = kCars;
    report.vehicles = vehicles.data();
    for (int i = 0; i < kCars; ++i) {
      std::snprintf(vehicles[static_cast<std::size_t>(i)].driverName, 32, "Driver %d", i);
      vehicles[static_cast<std::size_t>(i)].place = static_cast<std::uint8_t>(i + 1);
    }
  }
  ScoringReportV2 report{};
  std::vector<VehicleScoringV2> vehicles;
};

// A viewer that has had its handshake answered and stays connected.
net::SocketHandle ConnectViewer(int port) {
  std::uint32_t loopback = 0;
  net::ParseAddress("127.0.0.1", loopback);
  const net::SocketHandle socket = net::CreateTcpSocket();
  if (!net::ConnectSocket(socket, loopback, static_cast<std::uint16_t>(port), 5000)) return socket;
  const std::uint8_t handshake[8] = {8, 0, 0, 0, 1, 0, 0, 0};
  net::SendSome(socket, handshake, sizeof handshake);
  std::uint8_t reply[8];
  if (net::WaitReadable(socket, 5000) == 1) net::ReceiveSome(socket, reply, sizeof reply);
  return socket;
}

struct Slowest {
  double startup = 0, sessionStarted = 0, scoring = 0, sessionEnded = 0, shutdown = 0;
};

void HostCallsOfALoadCycle(benchmark::State& state) {
  ScratchDirectory dir;
  Report report;
  Slowest slowest;
  double total = 0;
  for (auto _ : state) {
    PluginHost host;
    std::string error;
    if (!host.Load(CIRCUITCAST_PLUGIN_PATH, error)) return state.SkipWithError(error.c_str());
    auto start = Clock::now();
    host.GameStartup();
    double took = Since(start);
    slowest.startup = std::max(slowest.startup, took);
    total += took;
    start = Clock::now();
    host.SessionStarted();
    slowest.sessionStarted = std::max(slowest.sessionStarted, Since(start));
    report.report.currentTime += 0.5f;
    start = Clock::now();
    host.Scoring(report.report);
    slowest.scoring = std::max(slowest.scoring, Since(start));
    const net::SocketHandle viewer = ConnectViewer(dir.NewestPort());
    start = Clock::now();
    host.SessionEnded();
    slowest.sessionEnded = std::max(slowest.sessionEnded, Since(start));
    start = Clock::now();
    host.GameShutdown();
    took = Since(start);
    slowest.shutdown = std::max(slowest.shutdown, took);
    total += took;
    host.Unload();
    net::ResetSocket(viewer);
    dir.RemoveLogs();
  }
  state.counters["startup_max_us"] = slowest.startup;
  state.counters["session_started_max_us"] = slowest.sessionStarted;
  state.counters["scoring_max_us"] = slowest.scoring;
  state.counters["session_ended_max_us"] = slowest.sessionEnded;
  state.counters["shutdown_max_us"] = slowest.shutdown;
  state.counters["startup_shutdown_mean_us"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(HostCallsOfALoadCycle)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Baseline: a listening socket and one thread waiting on it, opened and closed.
void ListenerAndThreadOpenedAndClosed(benchmark::State& state) {
  double open = 0, close = 0, total = 0;
  std::uint32_t any = 0;
  net::ParseAddress("0.0.0.0", any);
  for (auto _ : state) {
    auto start = Clock::now();
    const net::SocketHandle socket = net::CreateTcpSocket();
    net::BindSocket(socket, any, 0);
    net::ListenSocket(socket);
    std::thread waiter([socket] { net::WaitReadable(socket, 10000); });
    double took = Since(start);
    open = std::max(open, took);
    total += took;
    start = Clock::now();
    net::ShutdownSocket(socket);
    waiter.join();
    net::CloseSocket(socket);
    took = Since(start);
    close = std::max(close, took);
    total += took;
  }
  state.counters["open_max_us"] = open;
  state.counters["close_max_us"] = close;
  state.counters["open_close_mean_us"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(ListenerAndThreadOpenedAndClosed)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Baseline: copying the report's vehicle array, the least a capture does.
void CopyVehicleArraySlowest(benchmark::State& state) {
  Report report;
  std::vector<VehicleScoringV2> copy(kCars);
  double slowest = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::memcpy(copy.data(), report.report.vehicles, copy.size() * sizeof(VehicleScoringV2));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    slowest = std::max(slowest, Since(start));
  }
  state.counters["copy_max_us"] = slowest;
}
BENCHMARK(CopyVehicleArraySlowest)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace circuitcast

BENCHMARK_MAIN();

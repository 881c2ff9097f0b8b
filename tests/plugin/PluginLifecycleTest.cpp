// The real plug-in library's whole life in one process: a stop with a full
// house of viewers in every state, and many load / start / session / stop /
// unload cycles. Afterwards no thread of the plug-in, no socket and no mapping
// of its library is left. Memory leaks are LeakSanitizer's part (the ASan build
// checks at exit) or valgrind's.
//
// Linux only: threads, descriptors and mappings are counted under /proc/self.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PluginHost.h"
#include "ReportBuilder.h"
#include "TempDirectory.h"
#include "TestViewer.h"
#include "TimingData.h"

namespace circuitcast {
namespace {

using testing::Message;
using testing::ReportBuilder;
using testing::TempDirectory;
using testing::TestViewer;

std::size_t CountEntries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}
std::size_t ThreadCount() { return CountEntries("/proc/self/task"); }
// The iterator's own descriptor is open during both counts, so they compare.
std::size_t OpenDescriptors() { return CountEntries("/proc/self/fd"); }

// A joined thread may stay listed for a moment after the join returns.
bool WaitForThreadCount(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Threads of the process blocked in a send (as the system reports their call).
std::size_t ThreadsInSend() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream call(entry.path() / "syscall");
    long number = -1;
    if (call >> number && number == SYS_sendto) ++n;
  }
  return n;
}

bool LibraryMapped() {
  const std::string library = std::filesystem::canonical(CIRCUITCAST_PLUGIN_PATH).string();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(library) != std::string::npos) return true;
  return false;
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Runs a host call that must return (a stop or an unload). One that hangs ends
// the process with a message instead of waiting for the test runner's timeout.
void Bounded(const char* what, const std::function<void()>& call) {
  std::promise<void> done;
  auto returned = done.get_future();
  std::thread runner([&] {
    call();
    done.set_value();
  });
  if (returned.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within 30 s\n", what);
    std::abort();
  }
  runner.join();
}

// A description file and an AI file for a round track of `waypoints` points.
void WriteTrack(const TempDirectory& dir, const std::string& trackName, int waypoints) {
  const std::filesystem::path folder = dir.Path() / "GameData" / "Locations" / "Ring";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Ring.gdb") << "Ring\n{\n  TrackName = " << trackName << "\n}\n";
  std::ofstream aiw(folder / "Ring.aiw");
  aiw << "[Waypoint]\nnumber_waypoints=" << waypoints << "\n";
  for (int i = 0; i < waypoints; ++i) {
    const double angle = 2.0 * 3.14159265358979 * i / waypoints;
    aiw << "wp_pos=(" << 500.0 * std::cos(angle) << ",0," << 500.0 * std::sin(angle) << ")\n"
        << "wp_perp=(" << std::cos(angle) << ",0," << std::sin(angle) << ")\n"
        << "wp_width=(6,6,6,6)\nwp_dwidth=(9,9,9,9)\nWP_PTRS=(-1," << (i + 1) % waypoints << ",-1,-1)\n";
  }
}

// A viewer that keeps connecting while a stop runs, so connections arrive at
// every point of it. Once Finish is called (after the stop has returned) the
// connection it holds must be closed by the server.
class Latecomer {
 public:
  explicit Latecomer(int port) : thread_([this, port] { Run(port); }) {}
  ~Latecomer() { Finish(); }

  /// True when no connection outlived the stop.
  bool Finish() {
    stopped_.store(true);
    if (thread_.joinable()) thread_.join();
    return !leftOpen_;
  }

 private:
  void Run(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stopped_.load() && std::chrono::steady_clock::now() < deadline) {
      TestViewer viewer;
      if (!viewer.Connect(port) || !viewer.SendHandshake()) {
        std::this_thread::yield();
        continue;
      }
      viewer.Read(20);
      if (stopped_.load() && !viewer.WaitClosed()) leftOpen_ = true;
    }
  }

  std::atomic<bool> stopped_{false};
  bool leftOpen_ = false;  // the thread's own until the join
  std::thread thread_;
};

class PluginLifecycleTest : public ::testing::Test {
 protected:
  // A sanitizer's runtime starts a helper thread of its own along with the
  // process's first thread; one started and joined here keeps it out of the counts.
  PluginLifecycleTest() { std::thread([] {}).join(); }

  // The port of the one log file other than the one of `except`.
  int FindLogPort(int except = -1) const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("CircuitcastPlugin_", 0) != 0 || entry.path().extension() != ".log") continue;
      const int found = std::stoi(name.substr(18));
      if (found != except) return found;
    }
    return 0;
  }
  std::string Log(int port) const { return dir.Read("CircuitcastPlugin_" + std::to_string(port) + ".log"); }
  void RemoveLogs() const {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().extension() == ".log") logs.push_back(entry.path());
    for (const auto& path : logs) std::filesystem::remove(path);
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  bool WaitForLog(int port, const std::string& part, int times) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count(Log(port), part) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static std::uint16_t VehicleCount(const Message& update) {
    SessionStatusRecord status;
    std::memcpy(&status, update.body.data(), sizeof status);
    return status.vehicleCount;
  }

  TempDirectory dir;
  PluginHost host;
};

// How the server of the stop test ends.
struct StopCase {
  const char* name;
  // Started a second time after a shut-down: the viewers are on the second
  // server, which only the library's unload stops.
  bool restartedInTheSameLoad;
  // Printed by name: the default prints the raw bytes, padding included.
  friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class PluginStopTest : public PluginLifecycleTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PluginStopTest, FiftyViewersInEveryStateAreClosedAndNoThreadRemains) {
  constexpr int kViewers = 50;
  const std::string trackName = "Lifecycle Ring";
  // A long outline: a viewer that does not read it keeps its connection thread
  // blocked in a send when the stop comes.
  WriteTrack(dir, trackName, 20000);
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=" + std::to_string(kViewers) + "\n");
  const std::size_t threadsBefore = ThreadCount();
  const std::size_t descriptorsBefore = OpenDescriptors();

  std::string error;
  ASSERT_TRUE(host.Load(CIRCUITCAST_PLUGIN_PATH, error)) << error;
  host.GameStartup();
  int port = FindLogPort();
  ASSERT_GT(port, 0);
  if (GetParam().restartedInTheSameLoad) {
    host.GameShutdown();
    host.GameStartup();
    port = FindLogPort(port);
    ASSERT_GT(port, 0);
  }
  host.SessionStarted();
  ReportBuilder report(20, trackName);
  host.Scoring(report);

  // The outline is ready once a Trackstrip request is answered.
  {
    TestViewer probe;
    ASSERT_TRUE(probe.Connect(port));
    ASSERT_EQ(probe.Handshake(), kHandshakeAccepted);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::optional<Message> chunk;
    while (!chunk && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(probe.SendRequests({kTrackstrip}));
      chunk = probe.Read(100);
    }
    ASSERT_TRUE(chunk) << "no outline was built:\n" << Log(port);
    ASSERT_EQ(chunk->header.type, kTrackstrip);
  }
  ASSERT_TRUE(WaitForLog(port, "Connection closed by client", 1));

  std::vector<std::unique_ptr<TestViewer>> viewers;
  std::vector<TestViewer*> slowReaders;
  int cutMessages = 0;
  for (int i = 0; i < kViewers; ++i) {
    auto viewer = std::make_unique<TestViewer>();
    const bool slowReader = i % 10 == 0;
    ASSERT_TRUE(viewer->Connect(port, [slowReader](net::SocketHandle socket) {
      if (!slowReader) return;
      const int size = 2048;
      setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }));
    ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted) << "viewer " << i;
    switch (i % 10) {
      case 0:  // asks for the outline again and again and reads none of it (below)
        slowReaders.push_back(viewer.get());
        break;
      case 1:
      case 2:
      case 3:  // requests whose replies are never read
        ASSERT_TRUE(viewer->SendRequests({kSessionInfo, kVehicleInfo, kUpdateData}));
        break;
      case 4:  // a request cut short: the rest never comes
        ASSERT_TRUE(viewer->Send({12, 0, kUpdateData, 0, 1, 2, 3}));
        ++cutMessages;
        break;
      default: {  // served and idle
        ASSERT_TRUE(viewer->SendRequests({kUpdateData}));
        const auto update = viewer->Read();
        ASSERT_TRUE(update);
        ASSERT_EQ(update->header.type, kUpdateData);
        EXPECT_EQ(VehicleCount(*update), 20);
      }
    }
    viewers.push_back(std::move(viewer));
  }
  // Until the socket buffers are full and the connection threads of the slow
  // readers wait in a send.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ThreadsInSend() < slowReaders.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ThreadsInSend() << " threads wait in a send";
    for (TestViewer* viewer : slowReaders) ASSERT_TRUE(viewer->SendRequests({kTrackstrip}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WaitForLog(port, "with wrong length from 127.0.0.1.\n", cutMessages));
  ASSERT_TRUE(WaitForLog(port, "Accepted connection", kViewers + 1));
  EXPECT_EQ(Count(Log(port), "Connection closed by client"), 1);

  if (GetParam().restartedInTheSameLoad)
    Bounded("Unload", [&] { host.Unload(); });
  else
    Bounded("GameShutdown", [&] { host.GameShutdown(); });

  for (int i = 0; i < kViewers; ++i) EXPECT_TRUE(viewers[i]->WaitClosed()) << "viewer " << i;
  const std::string log = Log(port);
  EXPECT_EQ(Count(log, "Server shutdown.\n"), 1);
  EXPECT_EQ(Count(log, "Connection closed by client (127.0.0.1).\n"), kViewers + 1);

  Bounded("Unload", [&] { host.Unload(); });
  EXPECT_TRUE(WaitForThreadCount(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
  EXPECT_FALSE(LibraryMapped());
  viewers.clear();
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

INSTANTIATE_TEST_SUITE_P(Stops, PluginStopTest,
                         ::testing::Values(StopCase{"GameShutdown", false},
                                           StopCase{"UnloadAfterASecondStart", true}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A connection thread that does not end at the shut-down (blocked by the
// plug-in's test hook): the shut-down returns within its bound all the same,
// the host's unload leaves the library mapped under that thread, the thread
// ends by itself, and the next load and unload let the library go.
TEST_F(PluginLifecycleTest, AThreadLeftRunningByTheStopKeepsTheLibraryUntilItEnds) {
  if (!CIRCUITCAST_PLUGIN_TEST_HOOKS) GTEST_SKIP() << "plug-in built without CIRCUITCAST_PLUGIN_TEST_HOOKS";
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=2\n");
  const std::size_t threadsBefore = ThreadCount();
  setenv("CIRCUITCAST_PLUGIN_TEST_HOOKS", "block-connection=6000", 1);
  std::string error;
  ASSERT_TRUE(host.Load(CIRCUITCAST_PLUGIN_PATH, error)) << error;
  host.GameStartup();
  unsetenv("CIRCUITCAST_PLUGIN_TEST_HOOKS");  // read by the start-up only
  const int port = FindLogPort();
  ASSERT_GT(port, 0);
  const std::size_t threadsServing = ThreadCount();
  TestViewer viewer;
  ASSERT_TRUE(viewer.Connect(port));
  ASSERT_TRUE(viewer.SendHandshake());
  ASSERT_TRUE(WaitForLog(port, "Accepted connection from 127.0.0.1.", 1));
  // The connection is logged before its thread starts, and a stop in between
  // never serves it: wait for the thread itself.
  ASSERT_TRUE(WaitForThreadCount(threadsServing + 1)) << ThreadCount() << " threads, " << threadsServing << " serving";
  host.Scoring(ReportBuilder(4, "Nowhere"));

  const auto stopped = std::chrono::steady_clock::now();
  Bounded("GameShutdown", [&] { host.GameShutdown(); });
  // The bound is 2 s; the rest is room for a loaded machine or valgrind (the thread is blocked for 6 s).
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(4500));
  EXPECT_EQ(Count(Log(port), "ERROR: Thread 'connection from 127.0.0.1' has not ended 2000 ms after the stop; "
                             "it is left to end on its own.\n"),
            1);
  Bounded("Unload", [&] { host.Unload(); });
  EXPECT_TRUE(LibraryMapped());

  ASSERT_TRUE(WaitForLog(port, "Connection closed by client (127.0.0.1).\n", 1));
  EXPECT_TRUE(viewer.WaitClosed());
  // Gone from the process: nothing of the plug-in runs any more.
  ASSERT_TRUE(WaitForThreadCount(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
  ASSERT_TRUE(host.Load(CIRCUITCAST_PLUGIN_PATH, error)) << error;
  Bounded("Unload", [&] { host.Unload(); });
  EXPECT_FALSE(LibraryMapped());
}

int CyclesToRun() {
  const char* text = std::getenv("CIRCUITCAST_LIFECYCLE_CYCLES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 100;
}

TEST_F(PluginLifecycleTest, RepeatedLoadStartStopUnloadLeavesNothingBehind) {
  const int cycles = CyclesToRun();
  const std::string trackName = "Lifecycle Ring";
  WriteTrack(dir, trackName, 3000);
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=2\n");
  const std::size_t threadsBefore = ThreadCount();
  const std::size_t descriptorsBefore = OpenDescriptors();

  for (int cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    std::string error;
    ASSERT_TRUE(host.Load(CIRCUITCAST_PLUGIN_PATH, error)) << error;
    host.GameStartup();
    const int port = FindLogPort();
    ASSERT_GT(port, 0);
    host.SessionStarted();
    // Every other cycle names a track that is not there: its builder ends at once.
    ReportBuilder report(20, cycle % 2 == 0 ? trackName : "Nowhere");
    host.Scoring(report);

    TestViewer served;
    ASSERT_TRUE(served.Connect(port));
    ASSERT_EQ(served.Handshake(), kHandshakeAccepted);
    ASSERT_TRUE(served.SendRequests({kSessionInfo, kUpdateData}));
    const auto session = served.Read();
    const auto update = served.Read();
    ASSERT_TRUE(session && update);
    EXPECT_EQ(VehicleCount(*update), 20);
    // A second viewer whose requests are still in flight at the stop.
    TestViewer waiting;
    ASSERT_TRUE(waiting.Connect(port));
    ASSERT_TRUE(waiting.SendHandshake());
    ASSERT_TRUE(waiting.SendRequests({kVehicleInfo, kUpdateData}));

    report.Vehicle(3).lapsCompleted = 9;
    host.Scoring(report);
    host.SessionEnded();
    host.SessionStarted();
    host.Scoring(report);

    // The three ways a load ends: a shut-down before the unload, the unload's
    // own shut-down, and a second start that only the unload stops.
    Latecomer latecomer(port);
    switch (cycle % 3) {
      case 0:
        Bounded("GameShutdown", [&] { host.GameShutdown(); });
        break;
      case 1:
        break;
      case 2:
        Bounded("GameShutdown", [&] { host.GameShutdown(); });
        host.GameStartup();
        break;
    }
    Bounded("Unload", [&] { host.Unload(); });
    EXPECT_TRUE(latecomer.Finish());
    EXPECT_TRUE(served.WaitClosed());
    EXPECT_TRUE(waiting.WaitClosed());
    ASSERT_TRUE(WaitForThreadCount(threadsBefore)) << ThreadCount() << " threads, " << threadsBefore << " before";
    ASSERT_FALSE(LibraryMapped());
    RemoveLogs();

    if (cycle == 10 || cycle == cycles) {
      const long kilobytes = ResidentKilobytes();
      RecordProperty("VmRSS_kB_after_cycle_" + std::to_string(cycle), std::to_string(kilobytes));
      std::printf("[ lifecycle ] VmRSS after cycle %d: %ld kB\n", cycle, kilobytes);
    }
  }
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace circuitcast

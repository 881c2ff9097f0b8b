// The server inside the test process, where its counters can be read directly.
#include "ResultsServer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "ReportBuilder.h"
#include "TempDirectory.h"
#include "TestViewer.h"

namespace circuitcast {
namespace {

using testing::ReportBuilder;
using testing::TempDirectory;
using testing::TestViewer;

TEST(ResultsServerTest, StopEndsEveryThreadAndCountsTheConnectionsOut) {
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  server.CaptureScoring(ReportBuilder(3));

  TestViewer a, b, c;
  for (TestViewer* viewer : {&a, &b, &c}) {
    ASSERT_TRUE(viewer->Connect(server.BoundPort()));
    ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);
  }
  EXPECT_EQ(server.ActiveConnections(), 3);
  server.Stop();

  EXPECT_EQ(server.ActiveConnections(), 0);
  EXPECT_EQ(server.ThreadCount(), 0u);
  EXPECT_EQ(server.Capture(), nullptr);
  for (TestViewer* viewer : {&a, &b, &c}) EXPECT_TRUE(viewer->WaitClosed());
  // Reports after the stop find no snapshot and are ignored.
  server.CaptureScoring(ReportBuilder(3));
}

TEST(ResultsServerTest, FinishedConnectionThreadsAreJoinedWhileRunning) {
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=2\n");
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  for (int i = 0; i < 5; ++i) {
    {
      TestViewer viewer;
      ASSERT_TRUE(viewer.Connect(server.BoundPort()));
      ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.ActiveConnections() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.ActiveConnections(), 0);
  }
  // Each accept joins the threads that already ended: the listener, its
  // watchdog, the new connection and at most the one that was just finishing remain.
  TestViewer last;
  ASSERT_TRUE(last.Connect(server.BoundPort()));
  ASSERT_EQ(last.Handshake(), kHandshakeAccepted);
  EXPECT_LE(server.ThreadCount(), 4u);
  server.Stop();
  EXPECT_EQ(server.ThreadCount(), 0u);
}

TEST(ResultsServerTest, PortSearchEndsAtTheHighestPort) {
  TempDirectory dir;
  // Ports above 65535 do not exist; cut to 16 bits they would be 4464 and up.
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=70000\n");
  ResultsServer server;
  EXPECT_FALSE(server.Start());
  EXPECT_EQ(server.BoundPort(), 0);
  server.Stop();
}

TEST(ResultsServerTest, SecondStartServesTheSameSnapshotOnAnotherPort) {
  TempDirectory dir;
  // Room for both viewers: the first may still be counted while the second connects.
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=2\n");
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  const int first = server.BoundPort();
  ASSERT_TRUE(server.Start());
  const int second = server.BoundPort();
  EXPECT_NE(first, second);
  server.CaptureScoring(ReportBuilder(7));

  for (int port : {first, second}) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(port));
    ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
    ASSERT_TRUE(viewer.SendRequests({kUpdateData}));
    const auto reply = viewer.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.length, 24 + 48 * 7);
  }
  server.Stop();
  EXPECT_EQ(server.ThreadCount(), 0u);
}

// Capture on this thread while viewers poll on theirs: under the thread
// sanitizer this shows any unguarded access to the snapshot or the strip.
TEST(ResultsServerTest, CaptureAndRequestsRunSideBySide) {
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  ReportBuilder report(10, "Track A");
  server.CaptureScoring(report);

  std::vector<std::thread> viewers;
  std::atomic<int> replies{0};
  for (int v = 0; v < 3; ++v) {
    viewers.emplace_back([&] {
      TestViewer viewer;
      if (!viewer.Connect(server.BoundPort()) || viewer.Handshake() != kHandshakeAccepted) return;
      for (int i = 0; i < 40; ++i) {
        viewer.SendRequests({kUpdateData, kVehicleInfo, kSessionInfo, kTrackstrip});
        for (int k = 0; k < 3; ++k)
          if (viewer.Read()) ++replies;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    report.SetVehicleCount(5 + i % 20);
    if (i % 50 == 0) {
      server.ResetSession(true);
      report.SetTrack(i % 100 == 0 ? "Track B" : "Track A");
    }
    server.CaptureScoring(report);
  }
  for (std::thread& t : viewers) t.join();
  EXPECT_EQ(replies.load(), 3 * 40 * 3);
  server.Stop();
}

// The race context over the socket while the capture changes it: a new viewer
// gets every type answered (a 255-car VehicleContext is the longest reply), an
// old one never sees bits 5-7. Under the thread sanitizer this also shows any
// unguarded access to the context.
TEST(ResultsServerTest, RaceContextIsServedBesideTheCapture) {
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  ReportBuilder report(255, "Track A");
  server.CaptureScoring(report);

  std::atomic<int> contextReplies{0};
  std::atomic<int> oldReplies{0};
  std::atomic<int> oldMasksWithContextBits{0};
  std::atomic<int> longestVehicleContext{0};
  std::thread newViewer([&] {
    TestViewer viewer;
    if (!viewer.Connect(server.BoundPort()) || viewer.Handshake() != kHandshakeAccepted) return;
    for (int i = 0; i < 30; ++i) {
      viewer.SendRequests({kUpdateData, kVehicleContext, kSessionContext, kRaceControl});
      for (int k = 0; k < 4; ++k) {
        const auto reply = viewer.Read();
        if (!reply) continue;
        if (IsContextType(reply->header.type)) ++contextReplies;
        if (reply->header.type == kVehicleContext)
          longestVehicleContext = std::max<int>(longestVehicleContext, reply->header.length);
      }
    }
  });
  std::thread oldViewer([&] {
    TestViewer viewer;
    if (!viewer.Connect(server.BoundPort()) || viewer.Handshake() != kHandshakeAccepted) return;
    for (int i = 0; i < 30; ++i) {
      viewer.SendRequests({kUpdateData, kVehicleInfo});
      for (int k = 0; k < 2; ++k)
        if (const auto reply = viewer.Read()) {
          ++oldReplies;
          if (reply->header.changeMask & ChangeBits::kContext) ++oldMasksWithContextBits;
        }
    }
  });
  std::string line;
  for (int i = 0; i < 200; ++i) {
    report.Vehicle(i % 255).pitStops = static_cast<std::int16_t>(i);
    report.Report().state.gamePhase = static_cast<std::int8_t>(i % 9);
    line = "Message " + std::to_string(i) + "\n";
    report.Report().resultsText = line.data();
    if (i % 50 == 0) server.ResetSession(true);
    server.CaptureScoring(report);
  }
  newViewer.join();
  oldViewer.join();
  EXPECT_EQ(contextReplies.load(), 30 * 3);
  EXPECT_EQ(longestVehicleContext.load(), 4 + 255 * 101);
  EXPECT_EQ(oldReplies.load(), 30 * 2);
  EXPECT_EQ(oldMasksWithContextBits.load(), 0);
  server.Stop();
}

// The plug-in's test hooks (TestHooks.h) for one test; read by each Start of a
// server built with them (the test builds).
#define SKIP_WITHOUT_TEST_HOOKS()                                                                   \
  if (!TestHooks::ReadAtStart()) GTEST_SKIP() << "plug-in built without CIRCUITCAST_PLUGIN_TEST_HOOKS"

class ScopedHooks {
 public:
  explicit ScopedHooks(const char* value) { setenv(TestHooks::kVariable, value, 1); }
  ~ScopedHooks() { Clear(); }
  void Clear() { unsetenv(TestHooks::kVariable); }
};

using Clock = std::chrono::steady_clock;

std::string ServerLog(const TempDirectory& dir, const ResultsServer& server) {
  return dir.Read(PluginLog::FileName(server.BoundPort()));
}

// Waits (bounded) for `condition`; the waits of these tests are all generous.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A stop is never held up by a thread that does not end: it returns after the
// bound, names the thread, and the thread ends by itself later.
struct StuckCase {
  const char* name;
  const char* hooks;
  const char* threadName;
  const char* endLine;  // what the thread logs as it ends
  friend void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }
};

class StopBoundTest : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StopBoundTest, StopReturnsWithinTheBoundAndTheThreadEndsLater) {
  SKIP_WITHOUT_TEST_HOOKS();
  const StuckCase& c = GetParam();
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  ScopedHooks hooks(c.hooks);
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  server.CaptureScoring(ReportBuilder(3, "Stuck Ring"));  // starts a builder (no tracks here)
  TestViewer viewer;
  ASSERT_TRUE(viewer.Connect(server.BoundPort()));
  ASSERT_TRUE(viewer.SendHandshake());
  // Counted before its thread starts: a stop in between never serves it, and
  // there would be no thread to leave behind.
  ASSERT_TRUE(WaitFor([&] { return server.ActiveConnections() == 1 && server.ConnectionThreadCount() == 1; }));

  const auto stopped = Clock::now();
  server.Stop();
  const auto took = Clock::now() - stopped;
  // The bound, plus room for a loaded machine; the blocked thread holds on for 5 s.
  EXPECT_LT(took, std::chrono::milliseconds(ResultsServer::kStopBoundMs + 2000));
  EXPECT_TRUE(server.ReapLeftBehind());
  EXPECT_TRUE(server.HoldsLibrary());
  const std::string leftLine = std::string("ERROR: Thread '") + c.threadName +
                               "' has not ended 2000 ms after the stop; it is left to end on its own.\n";
  EXPECT_NE(ServerLog(dir, server).find(leftLine), std::string::npos) << ServerLog(dir, server);
  EXPECT_TRUE(viewer.WaitClosed(10000));

  ASSERT_TRUE(WaitFor([&] { return !server.ReapLeftBehind(); }));
  EXPECT_EQ(server.ThreadCount(), 0u);
  EXPECT_FALSE(server.HoldsLibrary());
  EXPECT_EQ(server.ActiveConnections(), 0);
  // The thread ended its own way, after the line about it.
  const std::string log = ServerLog(dir, server);
  EXPECT_NE(log.find(c.endLine, log.find(leftLine)), std::string::npos) << log;

  // The same server starts again and serves.
  hooks.Clear();
  ASSERT_TRUE(server.Start());
  TestViewer again;
  ASSERT_TRUE(again.Connect(server.BoundPort()));
  EXPECT_EQ(again.Handshake(), kHandshakeAccepted);
  server.Stop();
  EXPECT_EQ(server.ThreadCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Threads, StopBoundTest,
    ::testing::Values(StuckCase{"ConnectionThread", "block-connection=5000", "connection from 127.0.0.1",
                                "Connection closed by client (127.0.0.1).\n"},
                      StuckCase{"BuilderThread", "block-builder=5000", "track builder for Stuck Ring",
                                "Failed to locate AIW for Track: Stuck Ring\n"}),
    [](const ::testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.name); });

// A listener that stops serving while its port stays bound is noticed, logged
// and replaced by one on the same port.
struct ListenerFault {
  const char* name;
  const char* hooks;
  friend void PrintTo(const ListenerFault& c, std::ostream* out) { *out << c.name; }
};

class ListenerWatchdogTest : public ::testing::TestWithParam<ListenerFault> {};

TEST_P(ListenerWatchdogTest, IsRestartedOnItsPort) {
  SKIP_WITHOUT_TEST_HOOKS();
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=4\n");
  ScopedHooks hooks(GetParam().hooks);
  ResultsServer server;
  ASSERT_TRUE(server.Start());
  const int port = server.BoundPort();
  const std::string noticed =
      "ERROR: The listener on port " + std::to_string(port) + " has stopped accepting connections; restarting it.\n";
  const std::string restarted = "Listening on port " + std::to_string(port) + " again.\n";
  ASSERT_TRUE(WaitFor([&] { return ServerLog(dir, server).find(restarted) != std::string::npos; }))
      << ServerLog(dir, server);
  const std::string log = ServerLog(dir, server);
  EXPECT_LT(log.find(noticed), log.find(restarted));

  TestViewer viewer;
  ASSERT_TRUE(viewer.Connect(port));
  EXPECT_EQ(viewer.Handshake(), kHandshakeAccepted);
  // Restarted once: the new listener serves on.
  EXPECT_EQ(ServerLog(dir, server).find(noticed, log.find(noticed) + 1), std::string::npos);
  server.Stop();
  EXPECT_TRUE(viewer.WaitClosed());
}

INSTANTIATE_TEST_SUITE_P(Faults, ListenerWatchdogTest,
                         ::testing::Values(ListenerFault{"LoopEndedEarly", "end-listener"},
                                           ListenerFault{"WaitThatNeverReturns", "stall-listener=9000"}),
                         [](const ::testing::TestParamInfo<ListenerFault>& info) {
                           return std::string(info.param.name);
                         });

// Under the thread sanitizer too: each cycle's listener accepts, and no stop
// waits for anything but the threads it woke.
TEST(ResultsServerTest, RepeatedStartConnectStopCycles) {
  TempDirectory dir;
  dir.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=2\n");
  ResultsServer server;
  Clock::duration slowest{};
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ASSERT_TRUE(server.Start());
    server.CaptureScoring(ReportBuilder(5, "Cycle Ring"));
    TestViewer served, waiting;
    ASSERT_TRUE(served.Connect(server.BoundPort()));
    ASSERT_EQ(served.Handshake(), kHandshakeAccepted);
    ASSERT_TRUE(waiting.Connect(server.BoundPort()));
    ASSERT_TRUE(waiting.SendHandshake());
    const auto stopped = Clock::now();
    server.Stop();
    slowest = std::max(slowest, Clock::now() - stopped);
    ASSERT_EQ(server.ThreadCount(), 0u);
    EXPECT_TRUE(served.WaitClosed());
  }
  EXPECT_LT(slowest, std::chrono::milliseconds(ResultsServer::kStopBoundMs));
}

}  // namespace
}  // namespace circuitcast

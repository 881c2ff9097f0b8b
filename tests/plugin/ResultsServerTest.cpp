// The server inside the test process, where its counters can be read directly.
#include "ResultsServer.h"

#include <gtest/gtest.h>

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
  // Each accept joins the threads that already ended: the listener, the new
  // connection and at most the one that was just finishing remain.
  TestViewer last;
  ASSERT_TRUE(last.Connect(server.BoundPort()));
  ASSERT_EQ(last.Handshake(), kHandshakeAccepted);
  EXPECT_LE(server.ThreadCount(), 3u);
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

}  // namespace
}  // namespace circuitcast

// The real plug-in library, loaded and driven the way the simulator does it,
// answering viewers over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ByteOrder.h"
#include "PluginHost.h"
#include "ReportBuilder.h"
#include "TempDirectory.h"
#include "TestViewer.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {
namespace {

using testing::Message;
using testing::ReportBuilder;
using testing::TempDirectory;
using testing::TestViewer;

const std::string kPeer = "127.0.0.1";

class PluginLibraryTest : public ::testing::Test {
 protected:
  void Load() {
    std::string error;
    ASSERT_TRUE(host.Load(CIRCUITCAST_PLUGIN_PATH, error)) << error;
  }
  // Loads, starts the game and finds the port from the log file's name.
  void StartWith(const std::string& settings) {
    dir.Write("CircuitcastPlugin.ini", settings);
    Load();
    host.GameStartup();
    port = FindLogPort();
    ASSERT_GT(port, 0) << "the plug-in wrote no log";
  }
  // The port of a log file other than the one of `except`.
  int FindLogPort(int except = -1) const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("CircuitcastPlugin_", 0) != 0 || entry.path().extension() != ".log") continue;
      const int found = std::stoi(name.substr(18));
      if (found != except) return found;
    }
    return 0;
  }
  std::string Log() const { return dir.Read("CircuitcastPlugin_" + std::to_string(port) + ".log"); }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Waits (bounded) until the log holds `part` at least `times` times.
  bool WaitForLog(const std::string& part, int times = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count(Log(), part) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::unique_ptr<TestViewer> Viewer() {
    auto viewer = std::make_unique<TestViewer>();
    EXPECT_TRUE(viewer->Connect(port));
    return viewer;
  }
  static SessionStatusRecord Status(const Message& m) {
    SessionStatusRecord status;
    std::memcpy(&status, m.body.data(), sizeof status);
    return status;
  }

  TempDirectory dir;
  PluginHost host;
  int port = 0;
};

TEST_F(PluginLibraryTest, FirstReportOfTwentyCarsAndSessionReset) {
  StartWith("[GENERAL]\nPort=0\n");
  host.SessionStarted();
  ReportBuilder report(20, "Mills Long");
  report.Vehicle(5).bestLapTime = 88.25f;
  host.Scoring(report);

  auto viewer = Viewer();
  ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);
  // No outline is ready, so the Trackstrip request gets no answer: the next reply is the session's.
  ASSERT_TRUE(viewer->SendRequests({kTrackstrip, kSessionInfo, kVehicleInfo, kUpdateData}));
  const auto session = viewer->Read();
  const auto vehicles = viewer->Read();
  const auto update = viewer->Read();
  ASSERT_TRUE(session && vehicles && update);
  ASSERT_EQ(session->header.type, kSessionInfo);
  ASSERT_EQ(session->header.length, 84);
  SessionInfoRecord info;
  std::memcpy(&info, session->body.data(), sizeof info);
  EXPECT_STREQ(info.trackName, "Mills Long");
  EXPECT_EQ(info.maxLaps, 12);

  ASSERT_EQ(vehicles->header.type, kVehicleInfo);
  ASSERT_EQ(vehicles->header.length, 4 + 33 * 20);
  EXPECT_EQ(vehicles->body[33 * 7], 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(&vehicles->body[33 * 7 + 1]), "Driver 7");

  ASSERT_EQ(update->header.type, kUpdateData);
  ASSERT_EQ(update->header.length, 24 + 48 * 20);
  SessionStatusRecord status = Status(*update);
  EXPECT_EQ(status.valid, 1);
  EXPECT_EQ(status.vehicleCount, 20);
  EXPECT_FLOAT_EQ(status.bestLapTime, 88.25f);
  EXPECT_EQ(status.bestLapSlot, 5);
  VehicleUpdateRecord car;
  std::memcpy(&car, update->body.data() + 20 + 48 * 19, sizeof car);
  EXPECT_EQ(car.slot, 19);
  EXPECT_EQ(car.place, 20);
  EXPECT_FLOAT_EQ(car.posX, 190.0f);

  // A new session: not valid and no best lap until the next report. Marks are
  // millisecond ticks compared strictly, and the library's counter cannot be
  // faked from here: let one tick pass since the last reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  host.SessionEnded();
  host.SessionStarted();
  // Inside the pacing interval the answer only waits for the end of its group.
  ASSERT_TRUE(viewer->SendRequests({kUpdateData}));
  auto reset = viewer->Read();
  ASSERT_TRUE(reset);
  status = Status(*reset);
  EXPECT_EQ(status.valid, 0);
  EXPECT_FLOAT_EQ(status.bestLapTime, -1.0f);
  EXPECT_NE(reset->header.changeMask & ChangeBits::kSession, 0);

  report.Report().maxLaps = 40;
  host.Scoring(report);
  ASSERT_TRUE(viewer->SendRequests({kSessionInfo}));
  const auto again = viewer->Read();
  ASSERT_TRUE(viewer->SendRequests({kUpdateData}));
  const auto fresh = viewer->Read();
  ASSERT_TRUE(again && fresh);
  ASSERT_EQ(again->header.type, kSessionInfo);
  std::memcpy(&info, again->body.data(), sizeof info);
  EXPECT_EQ(info.maxLaps, 40);
  EXPECT_EQ(Status(*fresh).valid, 1);
}

// Layouts of one venue whose names extend one another: the plug-in serves
// each the outline of its own AI file (3, 4 and 5 waypoints), whichever
// folder lists first.
TEST_F(PluginLibraryTest, EachLayoutOfAVenueIsServedItsOwnOutline) {
  const auto aiw = [](int waypoints) {
    std::string text = "[Waypoint]\r\nnumber_waypoints=" + std::to_string(waypoints) + "\r\n";
    for (int i = 0; i < waypoints; ++i)
      text += "wp_pos=(" + std::to_string(i * 10) + ",0,0)\r\nwp_perp=(0,0,1)\r\nwp_width=(5,5,5,5)\r\n"
              "wp_dwidth=(9,9,9,9)\r\nWP_PTRS=(-1," + std::to_string((i + 1) % waypoints) + ",-1,-1)\r\n";
    return text;
  };
  struct Layout {
    const char* folder;  // listing order: Short, Long, GP
    const char* name;
    int waypoints;
  };
  const Layout layouts[] = {{"A_Short", "X GP Short", 3}, {"B_Long", "X GP Long", 4}, {"C_GP", "X GP", 5}};
  for (const Layout& layout : layouts) {
    const std::filesystem::path folder = dir.Path() / "GameData" / "Locations" / "XVenue" / layout.folder;
    std::filesystem::create_directories(folder);
    dir.Write((folder / "track.gdb").string(), std::string("[Track]\r\nTrackName = ") + layout.name + "\r\n");
    dir.Write((folder / "track.aiw").string(), aiw(layout.waypoints));
  }
  StartWith("[GENERAL]\nPort=0\nMaxConnections=4\n");

  // Built in an order other than the listing's, each after a session start.
  for (const Layout* layout : {&layouts[2], &layouts[0], &layouts[1]}) {
    SCOPED_TRACE(layout->name);
    host.SessionStarted();
    host.Scoring(ReportBuilder(2, layout->name));
    // A viewer of its own, so no answer meant for the previous outline is read.
    auto viewer = Viewer();
    ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);
    TrackStrip strip;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!strip.IsReady() && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(viewer->SendRequests({kTrackstrip}));
      while (const auto chunk = viewer->Read(200)) {
        ASSERT_EQ(chunk->header.type, kTrackstrip);
        ASSERT_TRUE(strip.ApplyChunk(chunk->body.data(), chunk->body.size()));
        if (strip.IsReady()) break;
      }
    }
    ASSERT_TRUE(strip.IsReady()) << Log();
    ASSERT_EQ(strip.segmentCount, 2);
    for (const StripSegment& segment : strip.segments)
      EXPECT_EQ(segment.pointCount, 2 * layout->waypoints + 2);
    // Spaced 10 m apart along X: the outline ends where its last waypoint is.
    EXPECT_FLOAT_EQ(strip.bounds[2], 10.0f * static_cast<float>(layout->waypoints - 1));
  }
  EXPECT_EQ(Count(Log(), "Failed to locate AIW"), 0);
  // "X GP" also begins the other two names, which list before it.
  EXPECT_EQ(Count(Log(), "Track X GP: 3 description files match, using "), 1) << Log();
}

TEST_F(PluginLibraryTest, ConnectionLimitOfOne) {
  StartWith("[GENERAL]\nPort=0\n");
  host.Scoring(ReportBuilder(2));
  auto first = Viewer();
  ASSERT_EQ(first->Handshake(), kHandshakeAccepted);
  auto second = Viewer();
  ASSERT_EQ(second->Handshake(), kHandshakeServerFull);
  // Told it is one too many, but answered all the same.
  ASSERT_TRUE(second->SendRequests({kUpdateData}));
  const auto reply = second->Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header.type, kUpdateData);
  // A third is closed without a word.
  auto third = Viewer();
  EXPECT_TRUE(third->WaitClosed());
  EXPECT_NE(Log().find("Accepted connection from 127.0.0.1. 2/1 active connection(s).\n"), std::string::npos);
  EXPECT_EQ(Count(Log(), "Accepted connection"), 2);
}

TEST_F(PluginLibraryTest, RequestsOfOneReceiveAreAnsweredInOrderAndPaced) {
  StartWith("[GENERAL]\nPort=0\nMaxConnections=2\n");
  host.Scoring(ReportBuilder(3));
  auto viewer = Viewer();
  ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);
  ASSERT_TRUE(viewer->SendRequests({kSessionInfo, kUpdateData}));
  auto a = viewer->Read();
  auto b = viewer->Read();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->header.type, kSessionInfo);
  EXPECT_EQ(b->header.type, kUpdateData);

  // On a fresh connection, three UpdateData and a VehicleInfo in one receive:
  // the first UpdateData and the VehicleInfo are answered in place, the two
  // early ones get one answer after the group, and nothing more follows.
  auto paced = Viewer();
  ASSERT_EQ(paced->Handshake(), kHandshakeAccepted);
  ASSERT_TRUE(paced->SendRequests({kUpdateData, kUpdateData, kVehicleInfo, kUpdateData}));
  std::vector<std::uint8_t> types;
  for (int i = 0; i < 3; ++i) {
    const auto reply = paced->Read();
    ASSERT_TRUE(reply);
    types.push_back(reply->header.type);
  }
  EXPECT_EQ(types, (std::vector<std::uint8_t>{kUpdateData, kVehicleInfo, kUpdateData}));
  ASSERT_TRUE(paced->SendRequests({kSessionInfo}));
  const auto next = paced->Read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->header.type, kSessionInfo);
}

TEST_F(PluginLibraryTest, MessagesCutByAReceiveAreCompletedByTheNext) {
  StartWith("[GENERAL]\nPort=0\n");
  host.Scoring(ReportBuilder(1));
  auto viewer = Viewer();
  ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);
  // An UpdateData request claiming 12 bytes of which 8 arrive: the rest is
  // awaited (and the cut is logged), then it is answered.
  ASSERT_TRUE(viewer->Send({12, 0, kUpdateData, 0, 1, 2, 3, 4}));
  ASSERT_TRUE(WaitForLog("Received message(s) with wrong length from " + kPeer + ".\n"));
  EXPECT_FALSE(viewer->Read(200));
  ASSERT_TRUE(viewer->Send({5, 6, 7, 8}));
  const auto reply = viewer->Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header.type, kUpdateData);
}

TEST_F(PluginLibraryTest, ImpossibleLengthsEndTheConnection) {
  StartWith("[GENERAL]\nPort=0\nMaxConnections=10\n");
  struct Case {
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {{0, 0, kUpdateData, 0}},                      // 0: the walk would never advance
      {{3, 0, kUpdateData, 0}},                      // shorter than its own header
      {{0x03, 0xA0, kUpdateData, 0}},                // 40963: above any message
      {{4, 0, kSessionInfo, 0, 2, 0, kUpdateData, 0}},  // a good request, then a bad one
  };
  int lines = 0;
  for (const Case& c : cases) {
    auto viewer = Viewer();
    ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);
    ASSERT_TRUE(viewer->Send(c.bytes));
    EXPECT_TRUE(viewer->WaitClosed());
    ++lines;
    EXPECT_TRUE(WaitForLog("Received message(s) with wrong length from " + kPeer + ".\n", lines));
  }
}

TEST_F(PluginLibraryTest, StopWithTwoViewersConnected) {
  StartWith("[GENERAL]\nPort=0\nMaxConnections=2\n");
  host.Scoring(ReportBuilder(4));
  auto a = Viewer();
  auto b = Viewer();
  ASSERT_EQ(a->Handshake(), kHandshakeAccepted);
  ASSERT_EQ(b->Handshake(), kHandshakeAccepted);

  host.GameShutdown();
  // Everything is written once the shut-down has returned.
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Server shutdown.\n"), 1);
  EXPECT_EQ(Count(log, "ERROR: accept() failed.\n"), 1);
  EXPECT_EQ(Count(log, "ERROR: Socket Error receiving data from client (" + kPeer +
                           "). Assuming client connection lost.\n"),
            2);
  EXPECT_EQ(Count(log, "Connection closed by client (" + kPeer + ").\n"), 2);
  EXPECT_LT(log.find("Server shutdown.\n"), log.find("Connection closed by client"));
  EXPECT_TRUE(a->WaitClosed());
  EXPECT_TRUE(b->WaitClosed());

  // A destroy request after the shut-down stops nothing and logs nothing.
  host.Object()->DestroyRequest();
  EXPECT_EQ(Log(), log);

  // Started again in the same load, the server counts from zero.
  host.GameStartup();
  port = FindLogPort(port);
  auto c = Viewer();
  ASSERT_EQ(c->Handshake(), kHandshakeAccepted);
  EXPECT_TRUE(WaitForLog("Accepted connection from 127.0.0.1. 1/2 active connection(s).\n"));
  // That server has no shut-down left; unloading the library must still end it cleanly.
  host.Unload();
  EXPECT_TRUE(c->WaitClosed());
}

TEST_F(PluginLibraryTest, DestroyRequestWithoutShutdownStopsTheServer) {
  StartWith("[GENERAL]\nPort=0\n");
  host.Object()->DestroyRequest();
  EXPECT_EQ(Count(Log(), "Server shutdown.\n"), 1);
  host.Unload();
  EXPECT_EQ(Count(Log(), "Server shutdown.\n"), 1);
}

TEST_F(PluginLibraryTest, MissingSettingsFileIsWrittenWithTheDefaultPort) {
  Load();
  host.GameStartup();
  EXPECT_EQ(dir.Read("CircuitcastPlugin.ini"), "[GENERAL]\nPort=34647\n");
  port = FindLogPort();
  // 34647 may be taken by another run on this machine; the search goes on from there.
  EXPECT_GE(port, 34647);
  EXPECT_LE(port, 34666);
  EXPECT_EQ(Log().rfind("Bound to port " + std::to_string(port) + ".\n", 0), 0u);
}

TEST_F(PluginLibraryTest, BusyPortMovesToTheNextAndNamesTheLogAfterIt) {
  // Hold a port so the plug-in finds it busy.
  net::SocketHandle holder = net::CreateTcpSocket();
  std::uint32_t loopback = 0;
  net::ParseAddress("0.0.0.0", loopback);
  ASSERT_TRUE(net::BindSocket(holder, loopback, 0));
  ASSERT_TRUE(net::ListenSocket(holder));
  const int busy = net::LocalPort(holder);
  StartWith("[GENERAL]\nPort=" + std::to_string(busy) + "\n");
  EXPECT_GT(port, busy);
  EXPECT_LE(port, busy + 19);
  // The log is named after the bound port and starts with its line; the busy line went nowhere.
  EXPECT_EQ(Log().rfind("Bound to port " + std::to_string(port) + ".\n", 0), 0u);
  EXPECT_EQ(Log().find("busy"), std::string::npos);
  host.Unload();
  net::CloseSocket(holder);
}

TEST_F(PluginLibraryTest, SecondStartLogsTheSettingsToTheFirstLog) {
  StartWith("[GENERAL]\nPort=0\n# comment text\nmaxconnections=3\n");
  const std::string firstStart = Log();
  EXPECT_EQ(firstStart.find("Unknown INI field"), std::string::npos);  // before the first bind: dropped
  host.GameStartup();
  const std::string log = Log();
  EXPECT_NE(log.find("\nReading INI file...\nStartingPort=0\nUnknown INI field found: 'comment'\n"
                     "Unknown INI field found: 'text'\n\nNew server running up...\n"),
            std::string::npos);
  EXPECT_EQ(Count(log, "Bound to port"), 1);  // the second port logs to a file of its own
}

}  // namespace
}  // namespace circuitcast

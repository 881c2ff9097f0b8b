// circuitcast-relay as a program between the stand-in (with the real plug-in)
// and viewers: what it serves is what the plug-in served (the race context
// included), it keeps serving
// when the simulator dies and follows it when it is back, and it refuses bad
// command lines and busy ports with a clear message.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HttpGet.h"
#include "RelayProcess.h"
#include "StandInProcess.h"
#include "TempDirectory.h"
#include "WaitFor.h"
#include "WireViewer.h"

namespace circuitcast::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Bytes = std::vector<std::uint8_t>;

float TimeOf(const Bytes& updateData) {
  float time = 0;
  std::memcpy(&time, updateData.data() + kHeaderSize + offsetof(SessionStatusRecord, currentTime), sizeof time);
  return time;
}
int CarsOf(const Bytes& updateData) {
  return updateData[kHeaderSize + offsetof(SessionStatusRecord, vehicleCount)];
}
Bytes BodyOf(const Bytes& reply) { return Bytes(reply.begin() + kHeaderSize, reply.end()); }

/// The reply to one request of `type` (the next reply of that type).
std::optional<Bytes> Ask(WireViewer& viewer, std::uint8_t type) {
  if (!viewer.Send(RequestOf(type))) return std::nullopt;
  for (int i = 0; i < 8; ++i) {
    auto reply = viewer.Next();
    if (!reply) return std::nullopt;
    if ((*reply)[2] == type) return reply;
  }
  return std::nullopt;
}

/// Every chunk of the outline, once the server has one (asked until it sends).
std::vector<Bytes> Outline(WireViewer& viewer) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // Nothing comes back until the outline is ready; the UpdateData behind the
    // request marks the end of the answer.
    if (!viewer.Send(Joined({RequestOf(kTrackstrip), RequestOf(kUpdateData)}))) return {};
    std::vector<Bytes> chunks;
    for (;;) {
      auto reply = viewer.Next();
      if (!reply) return {};
      if ((*reply)[2] == kUpdateData) break;
      if ((*reply)[2] == kTrackstrip) chunks.push_back(*reply);
    }
    if (!chunks.empty()) return chunks;
    std::this_thread::sleep_for(milliseconds(2100));  // Trackstrip's pacing interval
  }
  return {};
}


class RelayEndToEnd : public ::testing::Test {
 protected:
  void StartChain() {
    ASSERT_TRUE(standIn.GenerateTrack());
    ASSERT_TRUE(standIn.Start({"--cars", "12"}));
    ASSERT_TRUE(relay.Start({"--upstream", "127.0.0.1:" + std::to_string(standIn.port), "--port", "0", "--http", "0",
                             "--bind", "127.0.0.1"}))
        << relay.Output();
  }

  /// A relay viewer past its handshake, once the relay holds the session's cars.
  std::unique_ptr<WireViewer> RelayViewer() {
    auto viewer = std::make_unique<WireViewer>(relay.port);
    EXPECT_EQ(viewer->Handshake(), kHandshakeAccepted);
    EXPECT_TRUE(WaitUntil(
        [&] {
          auto update = Ask(*viewer, kUpdateData);
          return update && CarsOf(*update) == 12;
        },
        seconds(30)));
    return viewer;
  }

  ScratchDirectory scratch;
  StandInProcess standIn{scratch.Path() / "standin"};
  RelayProcess relay{scratch.Path() / "relay"};
};

TEST_F(RelayEndToEnd, ServesWhatThePluginServedByteForByte) {
  ASSERT_NO_FATAL_FAILURE(StartChain());
  auto viaRelay = RelayViewer();
  WireViewer direct(standIn.port);
  ASSERT_EQ(direct.Handshake(), kHandshakeAccepted);

  // The relay's sample is one the plug-in served: poll the plug-in often enough
  // to see every sample and compare when the session times meet.
  std::map<float, Bytes> served;
  bool compared = false;
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (!compared && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 5; ++i) {
      auto update = Ask(direct, kUpdateData);
      ASSERT_TRUE(update);
      served[TimeOf(*update)] = BodyOf(*update);
      std::this_thread::sleep_for(milliseconds(110));
    }
    auto relayed = Ask(*viaRelay, kUpdateData);
    ASSERT_TRUE(relayed);
    const auto match = served.find(TimeOf(*relayed));
    if (match == served.end()) continue;
    EXPECT_EQ(BodyOf(*relayed), match->second) << "UpdateData at session time " << match->first;
    compared = true;
  }
  EXPECT_TRUE(compared) << "no UpdateData of the relay matched a sample the plug-in served";

  for (std::uint8_t type : {kSessionInfo, kVehicleInfo}) {
    auto fromPlugin = Ask(direct, type);
    auto fromRelay = Ask(*viaRelay, type);
    ASSERT_TRUE(fromPlugin && fromRelay) << "type " << int(type);
    EXPECT_EQ(BodyOf(*fromRelay), BodyOf(*fromPlugin)) << "type " << int(type);
  }

  // The race context: the relay asks it of the plug-in and answers the same
  // bytes (asked again when a change lands between the two asks).
  for (std::uint8_t type : {kVehicleContext, kSessionContext, kRaceControl}) {
    bool equal = false;
    const auto until = std::chrono::steady_clock::now() + seconds(30);
    while (!equal && std::chrono::steady_clock::now() < until) {
      auto fromPlugin = Ask(direct, type);
      auto fromRelay = Ask(*viaRelay, type);
      equal = fromPlugin && fromRelay && *fromRelay == *fromPlugin;
      if (!equal) std::this_thread::sleep_for(milliseconds(600));
    }
    EXPECT_TRUE(equal) << "type " << int(type);
  }

  const std::vector<Bytes> pluginOutline = Outline(direct);
  ASSERT_FALSE(pluginOutline.empty());
  ASSERT_TRUE(WaitForLogText(relay.dir / "relay.log", "Track outline received", 1, seconds(30)));
  EXPECT_EQ(Outline(*viaRelay), pluginOutline);

  EXPECT_EQ(relay.Stop(), 0);
  EXPECT_NE(relay.Log().find("Relay stopped."), std::string::npos);
}

TEST_F(RelayEndToEnd, SimulatorKilledLeavesTheLastDataServedAndItsReturnBringsNewData) {
  ASSERT_NO_FATAL_FAILURE(StartChain());
  auto viewer = RelayViewer();
  ASSERT_TRUE(WaitUntil([&] { return HttpGet(relay.httpPort, "/api/session").find("\"upstream\":\"live\"") !=
                                     std::string::npos; }));

  standIn.Kill();
  ASSERT_TRUE(WaitForLogText(relay.dir / "relay.log", "Upstream lost: serving the last data, marked stale.", 1,
                             seconds(30)));
  auto kept = Ask(*viewer, kUpdateData);
  ASSERT_TRUE(kept);
  EXPECT_EQ(CarsOf(*kept), 12);
  EXPECT_NE(HttpGet(relay.httpPort, "/api/session").find("\"upstream\":\"stale\""), std::string::npos);
  std::this_thread::sleep_for(milliseconds(1500));
  auto stillKept = Ask(*viewer, kUpdateData);
  ASSERT_TRUE(stillKept);
  EXPECT_EQ(BodyOf(*stillKept), BodyOf(*kept)) << "the data moved without an upstream";

  ASSERT_TRUE(standIn.Restart());
  ASSERT_TRUE(WaitForLogText(relay.dir / "relay.log", "Upstream back: serving live data.", 1, seconds(60)));
  // The restarted simulator begins its session again: a time the kept data never had.
  EXPECT_TRUE(WaitUntil(
      [&] {
        auto update = Ask(*viewer, kUpdateData);
        return update && CarsOf(*update) == 12 && TimeOf(*update) != TimeOf(*kept);
      },
      seconds(30)));
  EXPECT_TRUE(WaitUntil([&] { return HttpGet(relay.httpPort, "/api/session").find("\"upstream\":\"live\"") !=
                                     std::string::npos; }));
  EXPECT_EQ(relay.Stop(), 0);
}

struct BadStart {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* says;
};

class RelayRefusesToStart : public ::testing::TestWithParam<BadStart> {};

TEST_P(RelayRefusesToStart, WithAClearMessage) {
  ScratchDirectory scratch;
  RelayProcess relay(scratch.Path());
  EXPECT_EQ(relay.RunToExit(GetParam().args), GetParam().status);
  EXPECT_NE(relay.Output().find(GetParam().says), std::string::npos) << relay.Output();
}

INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, RelayRefusesToStart,
    ::testing::Values(
        BadStart{"UnclosedBracket", {"--upstream", "[::1:34647"}, 2, "--upstream"},
        BadStart{"PortOutOfRange", {"--upstream", "127.0.0.1:70000"}, 2, "--upstream"},
        BadStart{"UnbracketedIPv6", {"--upstream", "::1:34647"}, 2, "--upstream"},
        BadStart{"BinaryPortNotANumber", {"--port", "lots"}, 2, "--port"},
        BadStart{"UnknownOption", {"--frobnicate"}, 2, "frobnicate"},
        BadStart{"BindNotAnAddress", {"--bind", "everywhere", "--port", "0", "--http", "0"}, 1,
                 "'everywhere' is not an IP address"},
        BadStart{"BindNotOfThisMachine", {"--bind", "192.0.2.7", "--port", "0", "--http", "0"}, 1,
                 "not an address of this machine"}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return info.param.name; });

TEST(RelayBusyPort, EitherPortTakenEndsTheStartWithAClearError) {
  ScratchDirectory scratch;
  // A relay holding both ports; a second one asks for each in turn.
  RelayProcess first(scratch.Path() / "first");
  ASSERT_TRUE(first.Start({"--port", "0", "--http", "0", "--bind", "127.0.0.1"}));
  RelayProcess second(scratch.Path() / "second");
  EXPECT_EQ(second.RunToExit({"--port", std::to_string(first.port), "--http", "0", "--bind", "127.0.0.1"}), 1);
  EXPECT_NE(second.Output().find("binary port: port " + std::to_string(first.port) + " on 127.0.0.1 is busy"),
            std::string::npos)
      << second.Output();
  RelayProcess third(scratch.Path() / "third");
  EXPECT_EQ(third.RunToExit({"--port", "0", "--http", std::to_string(first.httpPort), "--bind", "127.0.0.1"}), 1);
  EXPECT_NE(third.Output().find("HTTP port"), std::string::npos) << third.Output();
  EXPECT_EQ(first.Stop(), 0);
}

}  // namespace
}  // namespace circuitcast::testing

// The shared request/reply cases (tests/servers/ServerCases.h) against the
// viewer's relay, answering from a session of three cars on the test's own
// thread: the toolkit's event loop runs whenever a case waits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RelayFixture.h"
#include "ResultsRelay.h"
#include "ServerCases.h"
#include "TimingHistory.h"
#include "ViewerSession.h"
#include "ViewerTestSupport.h"

namespace circuitcast::testing {
namespace {

class ViewerRelayServer : public ServerUnderTest {
 public:
  explicit ViewerRelayServer(int limit) : port_(FreePort()) {
    TimingHistory& history = session_.StartHistory();
    std::strcpy(history.sessionInfo.trackName, "Suite Ring");
    history.sessionInfo.lapDistance = 2500.0f;
    history.sessionStatus.valid = 1;
    history.sessionStatus.currentTime = 100.0f;
    history.sessionStatus.vehicleCount = 3;
    history.Grow(3);
    for (std::uint8_t i = 0; i < 3; ++i) {
      history.vehicleInfo[i].slot = i;
      std::strcpy(history.vehicleInfo[i].driverName, "Driver");
      history.vehicleUpdates[i].slot = i;
      history.vehicleUpdates[i].place = static_cast<std::uint8_t>(i + 1);
    }
    history.AppendSample();
    relay_ = std::make_unique<ResultsRelay>(session_, port_, limit);
  }
  std::uint16_t Port() override { return port_; }
  void Idle() override { PumpPending(); }
  bool Started() const { return relay_->listening; }

 private:
  TempWorkDir dir_;  // the relay's log goes here
  ViewerSession session_;
  std::uint16_t port_;
  std::unique_ptr<ResultsRelay> relay_;
};

std::unique_ptr<ServerUnderTest> StartViewerRelay(int limit) {
  auto server = std::make_unique<ViewerRelayServer>(limit);
  if (!server->Started()) return nullptr;
  return server;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSuite, ::testing::Values(ServerFactory{"ViewerRelay", StartViewerRelay}),
                         [](const ::testing::TestParamInfo<ServerFactory>& info) { return info.param.name; });

}  // namespace
}  // namespace circuitcast::testing

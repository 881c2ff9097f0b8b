// The shared request/reply cases (tests/servers/ServerCases.h) against the
// viewer's relay, answering from a session of three cars on the test's own
// thread: the toolkit's event loop runs whenever a case waits.
#include <gtest/gtest.h>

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
    FillSuiteHistory(session_.StartHistory());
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

// The shared request/reply cases against the plug-in's results server and the
// headless relay's binary server, each in this process on a free port.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "BinaryServer.h"
#include "RelayData.h"
#include "RelayLog.h"
#include "ReportBuilder.h"
#include "ResultsServer.h"
#include "ServerCases.h"
#include "TempDirectory.h"

namespace circuitcast::testing {
namespace {

// The plug-in's server with three cars and the suite's race context captured;
// it reads its settings from the current directory, which the TempDirectory is
// while it lives.
class PluginServer : public ServerUnderTest {
 public:
  explicit PluginServer(int limit) {
    dir_.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=" + std::to_string(limit) + "\n");
    started_ = server_.Start();
    ReportBuilder report(3);
    for (int i = 0; i < 3; ++i) {
      VehicleScoringV2& v = report.Vehicle(i);
      SetNameField(v.vehicleClass, kSuiteCars[i].vehicleClass);
      SetNameField(v.vehicleName, kSuiteCars[i].vehicleName);
      v.pitStops = kSuiteCars[i].pitStops;
      v.penalties = kSuiteCars[i].penalties;
    }
    const SessionContextRecord s = SuiteSessionContext();
    ScoringSessionState& state = report.Report().state;
    state.gamePhase = s.gamePhase;
    state.yellowFlagState = s.yellowFlagState;
    for (int sector = 1; sector <= 3; ++sector) state.sectorFlags[HostSectorFlagIndex(sector)] = s.sectorYellow[sector - 1];
    state.startLight = s.startLight;
    state.redLights = s.redLights;
    state.rain = s.rain;
    state.cloudDarkness = s.cloudDarkness;
    state.ambientTemperature = s.ambientTemperature;
    state.trackTemperature = s.trackTemperature;
    state.onPathWetness = s.onPathWetness;
    state.offPathWetness = s.offPathWetness;
    std::string text = std::string(kSuiteMessage) + "\n";
    report.Report().resultsText = text.data();
    report.Report().currentTime = kSuiteMessageTime;
    server_.CaptureScoring(report);
  }
  ~PluginServer() override { server_.Stop(); }
  std::uint16_t Port() override { return static_cast<std::uint16_t>(server_.BoundPort()); }
  bool Started() const { return started_; }

 private:
  TempDirectory dir_;
  ResultsServer server_;
  bool started_ = false;
};

// The headless relay's binary server on its own I/O thread, answering from a
// history that holds one sample of three cars.
class HeadlessRelayServer : public ServerUnderTest {
 public:
  explicit HeadlessRelayServer(int limit)
      : log_("", false), server_(io_, BinaryServer::Options{"127.0.0.1", 0, limit}, data_, log_) {
    FillSuiteHistory(data_.history);
    FillSuiteContext(data_.context);
    data_.contextAnswered = true;
    std::string error;
    started_ = server_.Start(error);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HeadlessRelayServer() override {
    // The server is the I/O thread's: stop it there, then let the thread end.
    std::promise<void> stopped;
    boost::asio::post(io_, [&] {
      server_.Stop();
      stopped.set_value();
    });
    stopped.get_future().wait();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  std::uint16_t Port() override { return server_.Port(); }
  bool Started() const { return started_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  RelayData data_;
  RelayLog log_;
  BinaryServer server_;
  std::thread thread_;
  bool started_ = false;
};

template <class Server>
std::unique_ptr<ServerUnderTest> StartServer(int limit) {
  auto server = std::make_unique<Server>(limit);
  if (!server->Started()) return nullptr;
  return server;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerSuite,
                         ::testing::Values(ServerFactory{"Plugin", StartServer<PluginServer>},
                                           ServerFactory{"HeadlessRelay", StartServer<HeadlessRelayServer>}),
                         [](const ::testing::TestParamInfo<ServerFactory>& info) { return info.param.name; });

}  // namespace
}  // namespace circuitcast::testing

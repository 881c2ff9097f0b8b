// The headless relay's race context, in this process over loopback sockets:
// behind the plug-in it answers the context types with the plug-in's bytes and
// tells a change only to viewers that asked them (once the new context is in);
// behind a server that ignores them it serves exactly as before them.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BinaryServer.h"
#include "RelayData.h"
#include "RelayLog.h"
#include "ReportBuilder.h"
#include "ResultsServer.h"
#include "SuiteHistory.h"
#include "TempDirectory.h"
#include "UpstreamClient.h"
#include "WireViewer.h"

namespace circuitcast::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct QuietObserver : UpstreamClient::Observer {
  void SampleArrived() override {}
  void SessionChanged() override {}
  void TrackReady() override {}
  void UpstreamLost() override {}
};

/// A relay (upstream client and binary server) on its own I/O thread.
class RelayUnderTest {
 public:
  explicit RelayUnderTest(std::uint16_t upstreamPort)
      : log_("", false),
        upstream_(io_, "127.0.0.1", upstreamPort, data_, log_, observer_),
        server_(io_, BinaryServer::Options{"127.0.0.1", 0, 8}, data_, log_) {
    std::string error;
    started_ = server_.Start(error);
    upstream_.Start();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RelayUnderTest() {
    OnIoThread([this] {
      upstream_.Stop();
      server_.Stop();
    });
    work_.reset();
    io_.stop();
    thread_.join();
  }
  bool Started() const { return started_; }
  std::uint16_t Port() { return server_.Port(); }
  /// Runs `work` on the relay's thread and waits for it.
  template <class Work>
  void OnIoThread(Work work) {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }
  bool ContextAnswered() {
    bool answered = false;
    OnIoThread([&] { answered = data_.contextAnswered; });
    return answered;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(io_);
  RelayLog log_;
  RelayData data_;
  QuietObserver observer_;
  UpstreamClient upstream_;
  BinaryServer server_;
  std::thread thread_;
  bool started_ = false;
};

/// The next reply of `type` to one request of it, replies of other types passed over.
std::optional<Bytes> Ask(WireViewer& viewer, std::uint8_t type, std::chrono::milliseconds timeout = 10s) {
  if (!viewer.Send(RequestOf(type))) return std::nullopt;
  for (int i = 0; i < 8; ++i) {
    auto reply = viewer.Next(timeout);
    if (!reply) return std::nullopt;
    if ((*reply)[2] == type) return reply;
  }
  return std::nullopt;
}

/// Polls UpdateData until the server holds `cars` cars; masks seen are or-ed into `seen`.
bool WaitForCars(WireViewer& viewer, int cars, std::uint8_t& seen) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto reply = Ask(viewer, kUpdateData);
    if (!reply) return false;
    seen |= (*reply)[3];
    if ((*reply)[kHeaderSize + offsetof(SessionStatusRecord, vehicleCount)] == cars) return true;
    std::this_thread::sleep_for(150ms);
  }
  return false;
}

Bytes WithoutMask(Bytes reply) {
  reply[3] = 0;
  return reply;
}

// The plug-in's server with three cars of the suite's classes.
class PluginUpstream {
 public:
  PluginUpstream() : report_(3) {
    dir_.Write("CircuitcastPlugin.ini", "[GENERAL]\nPort=0\nMaxConnections=8\n");
    started_ = server_.Start();
    for (int i = 0; i < 3; ++i) {
      SetNameField(report_.Vehicle(i).vehicleClass, kSuiteCars[i].vehicleClass);
      SetNameField(report_.Vehicle(i).vehicleName, kSuiteCars[i].vehicleName);
    }
    Capture("Green flag\n");
  }
  ~PluginUpstream() { server_.Stop(); }
  void Capture(std::string results) {
    report_.Report().resultsText = results.data();
    report_.Report().currentTime += 1.0f;
    server_.CaptureScoring(report_);
    report_.Report().resultsText = nullptr;
  }
  ReportBuilder& Report() { return report_; }
  bool Started() const { return started_; }
  std::uint16_t Port() { return static_cast<std::uint16_t>(server_.BoundPort()); }

 private:
  TempDirectory dir_;
  ResultsServer server_;
  ReportBuilder report_;
  bool started_ = false;
};

TEST(RelayContext, FollowsThePluginByteForByteAndTellsOnlyViewersThatAsked) {
  PluginUpstream plugin;
  ASSERT_TRUE(plugin.Started());
  RelayUnderTest relay(plugin.Port());
  ASSERT_TRUE(relay.Started());

  WireViewer direct(plugin.Port());
  WireViewer asking(relay.Port());
  WireViewer old(relay.Port());
  for (WireViewer* viewer : {&direct, &asking, &old}) ASSERT_EQ(viewer->Handshake(), kHandshakeAccepted);

  // Until its upstream has answered, the relay answers no context type.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!relay.ContextAnswered() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(relay.ContextAnswered());
  std::uint8_t oldMasks = 0;
  ASSERT_TRUE(WaitForCars(old, 3, oldMasks));

  for (std::uint8_t type : {kVehicleContext, kSessionContext, kRaceControl}) {
    const auto fromPlugin = Ask(direct, type);
    const auto fromRelay = Ask(asking, type);
    ASSERT_TRUE(fromPlugin && fromRelay) << "type " << int(type);
    EXPECT_EQ(*fromRelay, *fromPlugin) << "type " << int(type);
  }

  // The marks of the relay's first context are taken up by this UpdateData.
  ASSERT_TRUE(Ask(asking, kUpdateData));

  // A penalty and a race-control line: the viewer that asked is told, after
  // the relay has the new context, and fetches what the plug-in has.
  plugin.Report().Vehicle(2).penalties = 1;
  plugin.Capture("Car 3 penalty\n");
  // A change marked in the millisecond of a reply may be told twice, so a
  // bit alone does not prove the new context arrived: the answers must also
  // come to equal the plug-in's.
  std::uint8_t seen = 0;
  const std::uint8_t both = ChangeBits::kVehicleContext | ChangeBits::kRaceControl;
  bool same = false;
  const auto told = std::chrono::steady_clock::now() + 30s;
  while (!same && std::chrono::steady_clock::now() < told) {
    std::this_thread::sleep_for(150ms);
    const auto reply = Ask(asking, kUpdateData);
    ASSERT_TRUE(reply);
    seen |= (*reply)[3];
    if ((seen & both) != both) continue;
    same = true;
    for (std::uint8_t type : {kVehicleContext, kRaceControl}) {
      const auto fromPlugin = Ask(direct, type);
      const auto fromRelay = Ask(asking, type);
      ASSERT_TRUE(fromPlugin && fromRelay) << "type " << int(type);
      same = same && *fromRelay == *fromPlugin;
    }
  }
  EXPECT_EQ(seen & both, both) << "bits seen " << int(seen);
  EXPECT_TRUE(same) << "the relay's context never came to equal the plug-in's";

  // The viewer that never asked saw the same time pass without a context bit,
  // and its original replies are the plug-in's.
  for (int i = 0; i < 3; ++i) {
    const auto update = Ask(old, kUpdateData);
    ASSERT_TRUE(update);
    oldMasks |= (*update)[3];
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_EQ(oldMasks & ChangeBits::kContext, 0);
  for (std::uint8_t type : {kSessionInfo, kVehicleInfo}) {
    const auto fromPlugin = Ask(direct, type);
    const auto fromRelay = Ask(old, type);
    ASSERT_TRUE(fromPlugin && fromRelay) << "type " << int(type);
    EXPECT_EQ(WithoutMask(*fromRelay), WithoutMask(*fromPlugin)) << "type " << int(type);
  }
}

TEST(RelayContext, BehindAServerThatIgnoresTheContextServesAsBefore) {
  // The upstream: a binary server whose own data never had a context, which
  // logs the context types as unknown, as a server built before them does.
  boost::asio::io_context io;
  RelayLog log("", false);
  RelayData served;
  FillSuiteHistory(served.history);
  BinaryServer upstream(io, BinaryServer::Options{"127.0.0.1", 0, 8}, served, log);
  std::string error;
  ASSERT_TRUE(upstream.Start(error)) << error;
  auto work = boost::asio::make_work_guard(io);
  std::thread upstreamThread([&] { io.run(); });

  {
    RelayUnderTest relay(upstream.Port());
    ASSERT_TRUE(relay.Started());
    WireViewer viewer(relay.Port());
    ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
    std::uint8_t masks = 0;
    ASSERT_TRUE(WaitForCars(viewer, 3, masks));

    // Asked and not answered; the connection goes on with the original replies.
    ASSERT_TRUE(viewer.Send(Joined({RequestOf(kVehicleContext), RequestOf(kSessionContext), RequestOf(kRaceControl),
                                    RequestOf(kSessionInfo)})));
    const auto reply = viewer.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[2], kSessionInfo);
    EXPECT_FALSE(relay.ContextAnswered());
    const auto update = Ask(viewer, kUpdateData);
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)[3] & ChangeBits::kContext, 0);
  }
  std::promise<void> stopped;
  boost::asio::post(io, [&] {
    upstream.Stop();
    stopped.set_value();
  });
  stopped.get_future().wait();
  work.reset();
  io.stop();
  upstreamThread.join();
}

}  // namespace
}  // namespace circuitcast::testing

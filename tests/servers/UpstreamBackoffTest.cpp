// The headless relay's upstream reconnects with a doubling wait while nothing
// answers, and starts again from 1 s once a server has shaken hands.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>

#include "BinaryServer.h"
#include "RelayData.h"
#include "RelayLog.h"
#include "SuiteHistory.h"
#include "TempDirectory.h"
#include "UpstreamClient.h"

namespace circuitcast::testing {
namespace {

using namespace std::chrono_literals;

struct CountingObserver : UpstreamClient::Observer {
  void SampleArrived() override {}
  void SessionChanged() override {}
  void TrackReady() override {}
  void UpstreamLost() override { ++lost; }
  int lost = 0;
};

std::uint16_t UnusedPort(boost::asio::io_context& io) {
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(UpstreamBackoff, DoublesWhileRefusedAndStartsAgainAfterAHandshake) {
  ScratchDirectory dir;
  boost::asio::io_context io;
  const std::uint16_t port = UnusedPort(io);
  RelayLog log(dir.Path("client.log"), false);
  RelayData data;
  CountingObserver observer;
  UpstreamClient client(io, "127.0.0.1", port, data, log, observer);

  // Refused at once, then again after 1 s: the waits go 1, 2 and 4 next.
  client.Start();
  io.run_for(1500ms);
  std::string lines = dir.Read("client.log");
  EXPECT_EQ(Count(lines, "Connecting again in 1 s.\n"), 1u) << lines;
  EXPECT_EQ(Count(lines, "Connecting again in 2 s.\n"), 1u) << lines;
  EXPECT_EQ(client.NextBackoffSeconds(), 4);
  EXPECT_FALSE(client.HandshakeDone());

  // A server appears on the port: the attempt after the 2 s wait shakes hands
  // and the next loss waits 1 s again.
  RelayLog serverLog("", false);
  RelayData served;
  FillSuiteHistory(served.history);
  BinaryServer server(io, BinaryServer::Options{"127.0.0.1", port, 8}, served, serverLog);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  io.run_for(2500ms);
  EXPECT_TRUE(client.HandshakeDone());
  EXPECT_EQ(client.NextBackoffSeconds(), 1);

  const int lostBefore = observer.lost;
  server.Stop();
  io.run_for(300ms);
  EXPECT_FALSE(client.HandshakeDone());
  EXPECT_GT(observer.lost, lostBefore);
  lines = dir.Read("client.log");
  EXPECT_EQ(Count(lines, "Connecting again in 1 s.\n"), 2u) << lines;
  EXPECT_EQ(client.NextBackoffSeconds(), 2);
  client.Stop();
}

}  // namespace
}  // namespace circuitcast::testing

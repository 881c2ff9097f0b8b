#pragma once
// One suite of request/reply cases run against every results server of the
// system (the plug-in's, the headless relay's and the viewer's relay) over
// real loopback sockets: framing, requests split over writes, impossible
// lengths, the connection limit and pacing. Each test program supplies the
// servers it can run as ServerFactory values and instantiates the suite with
// them. Test thread only; the viewer's relay runs its event loop in Idle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "SuiteHistory.h"
#include "WireViewer.h"

namespace circuitcast::testing {

/// A results server started for one test, holding a session of a few cars.
class ServerUnderTest {
 public:
  virtual ~ServerUnderTest() = default;
  virtual std::uint16_t Port() = 0;
  /// Lets the server run while the test waits; a server on a thread of its own
  /// needs nothing.
  virtual void Idle() {}
};

struct ServerFactory {
  std::string name;
  /// A running server whose handshake admits `limit` connections.
  std::function<std::unique_ptr<ServerUnderTest>(int limit)> start;
};

/// The first `length` bytes of a reply buffer.
inline std::vector<std::uint8_t> Bytes(const MessageBuilder::Buffer& buffer, std::size_t length) {
  return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
}

inline std::ostream& operator<<(std::ostream& out, const ServerFactory& factory) { return out << factory.name; }

class ServerSuite : public ::testing::TestWithParam<ServerFactory> {
 protected:
  void Start(int limit = 25) {
    server = GetParam().start(limit);
    ASSERT_NE(server, nullptr);
  }
  /// A connected viewer past its accepted handshake.
  std::unique_ptr<WireViewer> Viewer() {
    auto viewer = std::make_unique<WireViewer>(server->Port(), [this] { server->Idle(); });
    EXPECT_TRUE(viewer->Connected());
    EXPECT_EQ(viewer->Handshake(), kHandshakeAccepted);
    return viewer;
  }
  std::unique_ptr<ServerUnderTest> server;
};

TEST_P(ServerSuite, RequestsSharingAWriteAreAnsweredInOrder) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(kSessionInfo), RequestOf(kVehicleInfo), RequestOf(kUpdateData)})));
  for (std::uint8_t type : {kSessionInfo, kVehicleInfo, kUpdateData}) {
    const auto reply = viewer->Next();
    ASSERT_TRUE(reply) << "no reply of type " << int(type);
    EXPECT_EQ(TypeOf(reply), type);
    EXPECT_TRUE(WellFormed(*reply)) << "type " << int(type) << ", " << reply->size() << " bytes";
  }
}

TEST_P(ServerSuite, RequestSplitOverWritesIsAnsweredOnceWhole) {
  ASSERT_NO_FATAL_FAILURE(Start());
  WireViewer viewer(server->Port(), [this] { server->Idle(); });
  ASSERT_TRUE(viewer.Connected());
  // The handshake one byte at a time: nothing until its eighth byte.
  const auto handshake = MessageBuilder::HandshakeRequest();
  for (std::size_t i = 0; i + 1 < handshake.size(); ++i) {
    ASSERT_TRUE(viewer.Send({handshake[i]}));
    EXPECT_TRUE(viewer.NothingWithin(std::chrono::milliseconds(30))) << "answered after byte " << i;
  }
  ASSERT_TRUE(viewer.Send({handshake.back()}));
  const auto accepted = viewer.Next();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(TypeOf(accepted), kHandshakeInfo);

  // A whole request and half of the next: the first is answered now, the
  // second once its other half comes.
  const auto session = RequestOf(kSessionInfo);
  ASSERT_TRUE(viewer.Send(Joined({RequestOf(kUpdateData), {session[0], session[1]}})));
  EXPECT_EQ(TypeOf(viewer.Next()), kUpdateData);
  EXPECT_TRUE(viewer.NothingWithin(std::chrono::milliseconds(100)));
  ASSERT_TRUE(viewer.Send({session[2], session[3]}));
  EXPECT_EQ(TypeOf(viewer.Next()), kSessionInfo);
}

TEST_P(ServerSuite, ImpossibleLengthClosesTheConnectionAfterTheRequestsBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Below the header's own size, or above the largest message: the stream
  // cannot be walked past such a header.
  for (std::uint16_t length : {0, 1, 3, 40963, 65535}) {
    SCOPED_TRACE("length " + std::to_string(length));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->Send(Joined({RequestOf(kSessionInfo), RequestOf(kUpdateData, length), RequestOf(kVehicleInfo)})));
    EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo);
    EXPECT_TRUE(viewer->WaitClosed());
  }
  // The largest length a message may have is still walked over.
  auto viewer = Viewer();
  std::vector<std::uint8_t> largest = RequestOf(9, 40962);
  largest.resize(40962);
  ASSERT_TRUE(viewer->Send(Joined({largest, RequestOf(kUpdateData)})));
  EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData);
}

TEST_P(ServerSuite, UnknownTypeIsNotAnsweredAndTheConnectionGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  // 8: the first type no server answers (the race context's are 5 to 7).
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(8), RequestOf(200), RequestOf(kSessionInfo)})));
  EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo);
}

TEST_P(ServerSuite, HandshakeOverTheLimitGetsResultFourAndIsStillServed) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  auto first = Viewer();
  WireViewer second(server->Port(), [this] { server->Idle(); });
  ASSERT_TRUE(second.Connected());
  EXPECT_EQ(second.Handshake(), kHandshakeServerFull);
  ASSERT_TRUE(second.Send(RequestOf(kUpdateData)));
  const auto reply = second.Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(TypeOf(reply), kUpdateData);
  EXPECT_TRUE(WellFormed(*reply));
}

TEST_P(ServerSuite, ClosedConnectionsLeaveTheCount) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  auto first = Viewer();
  {
    WireViewer second(server->Port(), [this] { server->Idle(); });
    ASSERT_TRUE(second.Connected());
    EXPECT_EQ(second.Handshake(), kHandshakeServerFull);
  }
  // Once the server has seen the second one go, the first is within the limit again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int result = -1;
  while (result != kHandshakeAccepted && std::chrono::steady_clock::now() < deadline) result = first->Handshake();
  EXPECT_EQ(result, kHandshakeAccepted);
}

TEST_P(ServerSuite, LimitZeroRefusesEveryHandshake) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  WireViewer viewer(server->Port(), [this] { server->Idle(); });
  ASSERT_TRUE(viewer.Connected());
  EXPECT_EQ(viewer.Handshake(), kHandshakeServerFull);
}

TEST_P(ServerSuite, RequestsOfOneTypeInOneWriteGetAtMostTwoAnswers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  // The first is admitted (the connection's first of its type), the others are
  // held back and answered once, at the end of their group.
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(kUpdateData), RequestOf(kUpdateData), RequestOf(kUpdateData)})));
  EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData);
  EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData);
  // Replies keep their order, so a third UpdateData would come before this one.
  ASSERT_TRUE(viewer->Send(RequestOf(kSessionInfo)));
  EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo);
}

TEST_P(ServerSuite, RequestTooSoonAfterTheLastIsStillAnswered) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  // Well inside the 100 ms interval of UpdateData (and the 500 ms of
  // SessionInfo): held back by pacing, each is answered at the end of its group.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(viewer->Send(RequestOf(kUpdateData)));
    EXPECT_EQ(TypeOf(viewer->Next()), kUpdateData) << "request " << i;
    ASSERT_TRUE(viewer->Send(RequestOf(kSessionInfo)));
    EXPECT_EQ(TypeOf(viewer->Next()), kSessionInfo) << "request " << i;
  }
}

TEST_P(ServerSuite, RaceContextRepliesAreTheSuiteContextByteForByte) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto viewer = Viewer();
  // What the plug-in builds from the suite's context: every server, whatever
  // its source, answers these same bytes.
  RaceContext suite;
  FillSuiteContext(suite);
  MessageBuilder::Buffer out;
  std::uint32_t from = 0;
  const std::vector<std::uint8_t> expected[] = {
      Bytes(out, MessageBuilder::VehicleContextReply(0, suite.vehicles.data(), 3, out)),
      Bytes(out, MessageBuilder::SessionContextReply(0, suite.session, out)),
      Bytes(out, MessageBuilder::RaceControlReply(0, suite.messages, from, out))};
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(kVehicleContext), RequestOf(kSessionContext), RequestOf(kRaceControl)})));
  for (const auto& want : expected) {
    const auto reply = viewer->Next();
    ASSERT_TRUE(reply) << "no reply of type " << int(want[2]);
    EXPECT_EQ(*reply, want) << "type " << int(want[2]);
  }
  // Each race-control line reaches a connection once; a second viewer has its own.
  ASSERT_TRUE(viewer->Send(RequestOf(kRaceControl)));
  const auto again = viewer->Next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->size(), MessageBuilder::kRaceControlFixed);
  auto other = Viewer();
  ASSERT_TRUE(other->Send(RequestOf(kRaceControl)));
  const auto first = other->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, expected[2]);
}

TEST_P(ServerSuite, ViewerThatNeverAsksTheContextGetsTheOriginalRepliesAndMasks) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // A viewer built before the race context: its replies carry no context bit,
  // however the context changed since the server started.
  auto viewer = Viewer();
  for (std::uint8_t type : {kUpdateData, kSessionInfo, kVehicleInfo}) {
    ASSERT_TRUE(viewer->Send(RequestOf(type)));
    const auto reply = viewer->Next();
    ASSERT_TRUE(reply) << "type " << int(type);
    EXPECT_EQ((*reply)[3] & ChangeBits::kContext, 0) << "type " << int(type);
    EXPECT_TRUE(WellFormed(*reply));
  }
}

}  // namespace circuitcast::testing

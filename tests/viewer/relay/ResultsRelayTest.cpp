// The relay server against downstream viewers over loopback: the connection
// limit, pacing that still answers at once, what it answers from, change masks
// passed on, bad requests, and the life of its connections.
#include "ResultsRelay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Downstream.h"
#include "FakeTick.h"
#include "MessageBuilder.h"
#include "RelayFixture.h"

namespace circuitcast::testing {
namespace {

class ResultsRelayTest : public RelayFixture {};

using std::chrono::milliseconds;

// The bytes a relay must send as the body of an UpdateData reply for this status and these records.
std::vector<std::uint8_t> UpdateBody(const SessionStatusRecord& status, const VehicleUpdateRecord* records) {
  std::vector<std::uint8_t> body(sizeof status + status.vehicleCount * sizeof(VehicleUpdateRecord));
  std::memcpy(body.data(), &status, sizeof status);
  if (status.vehicleCount) std::memcpy(body.data() + sizeof status, records, body.size() - sizeof status);
  return body;
}

template <typename Record>
std::vector<std::uint8_t> Bytes(const Record* records, std::size_t count) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(records);
  return {p, p + count * sizeof(Record)};
}

// The relay runs in this process, so its end of a viewer's connection is one
// of our descriptors. A small fixed send buffer there (the kernel's own grows to
// megabytes) makes the replies a viewer does not read pile up in the relay.
bool ShrinkRelaySendBuffer(const Downstream& viewer, std::uint16_t relayPort) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in local{}, peer{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
    length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (ntohs(local.sin_port) != relayPort || ntohs(peer.sin_port) != viewer.LocalPort()) continue;
    const int size = 4096;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
  }
  return false;
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// ----------------------------------------------------------------------------
// connection limit
// ----------------------------------------------------------------------------

// A refused viewer is counted until it goes, and the slot is the first
// viewer's for as long as it stays: a third viewer gets 0 only once it has left.
TEST_F(ResultsRelayTest, LimitOneServesOneViewerAtATime) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(StartRelay(1));
  auto first = std::make_unique<Downstream>(frame->RelayPort());
  EXPECT_EQ(first->Handshake(), kHandshakeAccepted);
  EXPECT_EQ(StatusAfterTick(frame), "1 Clients (Max 1)");
  {
    Downstream second(frame->RelayPort());
    EXPECT_EQ(second.Handshake(), kHandshakeServerFull);
    EXPECT_EQ(frame->Relay()->clientCount, 2);
  }
  ASSERT_TRUE(CountReaches(1));
  {
    Downstream whileFirstStays(frame->RelayPort());
    EXPECT_EQ(whileFirstStays.Handshake(), kHandshakeServerFull);
  }
  ASSERT_TRUE(CountReaches(1));
  first.reset();
  ASSERT_TRUE(CountReaches(0));
  Downstream third(frame->RelayPort());
  EXPECT_EQ(third.Handshake(), kHandshakeAccepted);
  EXPECT_EQ(StatusAfterTick(frame), "1 Clients (Max 1)");
}

TEST_F(ResultsRelayTest, LimitZeroRefusesEveryViewer) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(StartRelay(0));
  for (int i = 0; i < 3; ++i) {
    Downstream viewer(frame->RelayPort());
    EXPECT_EQ(viewer.Handshake(), kHandshakeServerFull) << "viewer " << i;
  }
}

// ----------------------------------------------------------------------------
// pacing: every request is answered at once
// ----------------------------------------------------------------------------

class AnsweredAtOnce : public RelayFixture, public ::testing::WithParamInterface<MessageType> {};

// The tick never moves past the pacing interval here, so a reply that waited
// for a later tick would never come.
TEST_P(AnsweredAtOnce, RequestFiftyMillisecondsAfterThePreviousOne) {
  FakeTick tick;
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(3));
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream viewer(frame->RelayPort());
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);

  ASSERT_TRUE(viewer.Request(GetParam()));
  const auto first = viewer.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->header.type, GetParam());
  tick.Advance(50);
  ASSERT_TRUE(viewer.Request(GetParam()));
  const auto second = viewer.Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->header.type, GetParam());
  EXPECT_EQ(second->body, first->body);

  // Answered once: the next message is the reply to the next request.
  tick.Advance(50);
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
}

INSTANTIATE_TEST_SUITE_P(ResultsRelay, AnsweredAtOnce, ::testing::Values(kUpdateData, kSessionInfo, kVehicleInfo),
                         [](const auto& info) { return std::string(MessageTypeName(info.param)); });

// ----------------------------------------------------------------------------
// what the answers are made of
// ----------------------------------------------------------------------------

TEST_F(ResultsRelayTest, UpdateDataIsTheNewestSampleNotTheInterpolatedRecords) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(4, 100.0f));
  std::vector<VehicleUpdateRecord> moved = Cars(4);
  for (auto& car : moved) car.posX += 50.0f;
  ASSERT_TRUE(upstream.Send(UpdateDataReply(Status(101.0f, 4), moved)));
  ASSERT_TRUE(PumpUntil([&] { return frame->History()->SampleCount() == 2; }));
  // What the track map would do between the two samples: the live records move.
  frame->History()->Interpolate(100.5f);
  ASSERT_NE(frame->History()->vehicleUpdates[1].posX, moved[1].posX);
  ASSERT_NO_FATAL_FAILURE(StartRelay());

  Downstream viewer(frame->RelayPort());
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
  ASSERT_TRUE(viewer.Request(kUpdateData));
  const auto update = viewer.Next();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->body, UpdateBody(Status(101.0f, 4), moved.data()));

  ASSERT_TRUE(viewer.Request(kVehicleInfo));
  const auto infos = viewer.Next();
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->body, Bytes(frame->History()->vehicleInfo.data(), 4));
  ASSERT_TRUE(viewer.Request(kSessionInfo));
  const auto session = viewer.Next();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->body, Bytes(&frame->History()->sessionInfo, 1));
}

struct EmptyCase {
  const char* name;
  bool disconnected;  // the relay's viewer left its server (no history at all)
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class NoSession : public RelayFixture, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(NoSession, EveryAnswerSaysThereIsNoValidSession) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  if (GetParam().disconnected) {
    ASSERT_NO_FATAL_FAILURE(FeedSession(5));
    SendCommand(frame, ID_DISCONNECT);
    ASSERT_EQ(frame->History(), nullptr);
  }
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream viewer(frame->RelayPort());
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);

  ASSERT_TRUE(viewer.Request(kUpdateData));
  const auto update = viewer.Next();
  ASSERT_TRUE(update);
  ASSERT_EQ(update->body.size(), sizeof(SessionStatusRecord));
  SessionStatusRecord status;
  std::memcpy(&status, update->body.data(), sizeof status);
  EXPECT_EQ(status.valid, 0);
  EXPECT_EQ(status.vehicleCount, 0);

  ASSERT_TRUE(viewer.Request(kSessionInfo));
  const auto session = viewer.Next();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->body, std::vector<std::uint8_t>(sizeof(SessionInfoRecord), 0));

  ASSERT_TRUE(viewer.Request(kVehicleInfo));
  const auto infos = viewer.Next();
  ASSERT_TRUE(infos);
  EXPECT_EQ(infos->header.type, kVehicleInfo);
  EXPECT_TRUE(infos->body.empty());
  EXPECT_EQ(frame->Relay()->clientCount, 1);
}

INSTANTIATE_TEST_SUITE_P(ResultsRelay, NoSession,
                         ::testing::Values(EmptyCase{"beforeAnyData", false}, EmptyCase{"viewerDisconnected", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StripCase {
  const char* name;
  bool ready;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class TrackstripAnswer : public RelayFixture, public ::testing::WithParamInterface<StripCase> {};

// A Trackstrip request, then an UpdateData: with the strip not ready the next
// message is the UpdateData reply; with it ready, the strip's chunks come first.
TEST_P(TrackstripAnswer, ChunksOnlyOnceTheStripIsReady) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(2));
  // An outline of two segments, 120 and 10 points, the way the client fills it.
  TrackStrip source;
  source.SetSegmentCount(2);
  source.segments[0].Resize(120);
  source.segments[1].Resize(10);
  source.segments[1].kind = StripSegment::kWide;
  for (auto& segment : source.segments)
    for (std::size_t i = 0; i < segment.points.size(); ++i)
      segment.points[i] = {static_cast<float>(i), static_cast<float>(segment.kind * 1000 + i)};
  MessageBuilder::Buffer buffer;
  std::vector<std::vector<std::uint8_t>> chunks;
  MessageBuilder::TrackstripChunks(source, buffer, [&](const std::uint8_t* data, std::size_t size) {
    chunks.emplace_back(data, data + size);
    return true;
  });
  for (const auto& chunk : chunks) ASSERT_TRUE(frame->Strip().ApplyChunk(chunk.data() + 4, chunk.size() - 4));
  ASSERT_TRUE(frame->Strip().IsReady());
  frame->Strip().SetReady(GetParam().ready);
  ASSERT_NO_FATAL_FAILURE(StartRelay());

  Downstream viewer(frame->RelayPort());
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);
  ASSERT_TRUE(viewer.Request(kTrackstrip));
  ASSERT_TRUE(viewer.Request(kUpdateData));
  if (GetParam().ready) {
    for (const auto& chunk : chunks) {
      const auto reply = viewer.Next();
      ASSERT_TRUE(reply);
      ASSERT_EQ(reply->header.type, kTrackstrip);
      EXPECT_EQ(reply->body, std::vector<std::uint8_t>(chunk.begin() + 4, chunk.end()));
    }
  }
  const auto next = viewer.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->header.type, kUpdateData);
}

INSTANTIATE_TEST_SUITE_P(ResultsRelay, TrackstripAnswer,
                         ::testing::Values(StripCase{"notReady", false}, StripCase{"ready", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------------------
// change masks
// ----------------------------------------------------------------------------

TEST_F(ResultsRelayTest, ChangeMaskFromUpstreamReachesEachViewerOnce) {
  FakeTick tick;
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(3, 100.0f));
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream a(frame->RelayPort()), b(frame->RelayPort());
  ASSERT_EQ(a.Handshake(), kHandshakeAccepted);
  ASSERT_EQ(b.Handshake(), kHandshakeAccepted);

  tick.Advance(1000);
  ASSERT_TRUE(a.Request(kUpdateData));
  const auto before = a.Next();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->header.changeMask, 0);

  tick.Advance(1000);
  ASSERT_NO_FATAL_FAILURE(Feed(4, 101.0f, ChangeBits::kVehicles));
  tick.Advance(1000);
  ASSERT_TRUE(a.Request(kUpdateData));
  ASSERT_TRUE(b.Request(kSessionInfo));
  const auto toA = a.Next();
  const auto toB = b.Next();
  ASSERT_TRUE(toA);
  ASSERT_TRUE(toB);
  EXPECT_EQ(toA->header.changeMask, ChangeBits::kVehicles);
  EXPECT_EQ(toB->header.changeMask, ChangeBits::kVehicles);

  tick.Advance(1000);
  ASSERT_TRUE(a.Request(kUpdateData));
  const auto after = a.Next();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->header.changeMask, 0);
}

// ----------------------------------------------------------------------------
// how requests arrive
// ----------------------------------------------------------------------------

TEST_F(ResultsRelayTest, RequestSplitOverReadsIsGatheredAndRequestsSharingAReadAreAllAnswered) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(2));
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream viewer(frame->RelayPort());
  ASSERT_TRUE(CountReaches(1));

  // The 8-byte handshake in three writes; the relay sees each before the next.
  const auto handshake = MessageBuilder::HandshakeRequest();
  const std::vector<std::vector<std::uint8_t>> pieces = {
      {handshake.begin(), handshake.begin() + 1},
      {handshake.begin() + 1, handshake.begin() + 6},
      {handshake.begin() + 6, handshake.end()}};
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    ASSERT_TRUE(viewer.Send(pieces[i]));
    EXPECT_TRUE(viewer.NothingWithin(milliseconds(100))) << "answered after piece " << i;
  }
  ASSERT_TRUE(viewer.Send(pieces.back()));
  const auto reply = viewer.Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header.type, kHandshakeInfo);
  ASSERT_EQ(reply->body.size(), 4u);
  EXPECT_EQ(reply->body[2], kHandshakeAccepted);

  std::vector<std::uint8_t> three;
  for (MessageType type : {kSessionInfo, kVehicleInfo, kUpdateData}) {
    const auto bytes = RequestBytes(type);
    three.insert(three.end(), bytes.begin(), bytes.end());
  }
  ASSERT_TRUE(viewer.Send(three));
  for (MessageType type : {kSessionInfo, kVehicleInfo, kUpdateData}) {
    const auto next = viewer.Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->header.type, type);
  }
}

TEST_F(ResultsRelayTest, UnknownTypesAreLoggedAndImpossibleLengthsCloseTheConnection) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream viewer(frame->RelayPort());
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);

  ASSERT_TRUE(viewer.Send(RequestBytes(9)));
  ASSERT_TRUE(viewer.Request(kUpdateData));
  const auto reply = viewer.Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header.type, kUpdateData);
  EXPECT_TRUE(LogHas("CLIENT: Received unknown message type (9) from 127.0.0.1."));
  EXPECT_EQ(frame->Relay()->clientCount, 1);

  // A length above any message: the stream's framing is lost, the relay closes.
  ASSERT_TRUE(viewer.Send(RequestBytes(kUpdateData, 50000)));
  EXPECT_TRUE(CountReaches(0));
  EXPECT_TRUE(LogHas("CLIENT: Received event that is too long! Ignoring event."));
}

// ----------------------------------------------------------------------------
// life of the connections
// ----------------------------------------------------------------------------

TEST_F(ResultsRelayTest, StoppingTheRelayClosesEveryOpenConnection) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(2));
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  std::vector<std::unique_ptr<Downstream>> viewers;
  for (int i = 0; i < 3; ++i) {
    viewers.push_back(std::make_unique<Downstream>(frame->RelayPort()));
    ASSERT_EQ(viewers.back()->Handshake(), kHandshakeAccepted);
  }
  // A request still on its way when the relay goes must not reach a relay that is gone.
  ASSERT_TRUE(viewers[0]->Request(kUpdateData));
  frame->StopRelayServer();
  EXPECT_EQ(frame->Relay(), nullptr);
  for (auto& viewer : viewers) EXPECT_TRUE(viewer->WaitClosed());
  EXPECT_TRUE(LogHas("CLIENT: Closing relay server"));
  EXPECT_EQ(StatusAfterTick(frame), "Connected");
  EXPECT_EQ(Downstream(frame->RelayPort()).Connected(), false);
}

TEST_F(ResultsRelayTest, LostConnectionsAreCountedOutAndTheirSocketsReleased) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  PumpPending();
  const std::size_t before = OpenDescriptors();
  {
    std::vector<std::unique_ptr<Downstream>> viewers;
    for (int i = 0; i < 5; ++i) {
      viewers.push_back(std::make_unique<Downstream>(frame->RelayPort()));
      ASSERT_EQ(viewers.back()->Handshake(), kHandshakeAccepted);
    }
    EXPECT_EQ(frame->Relay()->clientCount, 5);
    EXPECT_EQ(OpenDescriptors(), before + 10);  // each viewer's end and the relay's
  }
  ASSERT_TRUE(CountReaches(0));
  EXPECT_TRUE(PumpUntil([&] { return OpenDescriptors() == before; })) << OpenDescriptors() << " != " << before;
}

TEST_F(ResultsRelayTest, ABurstOfConnectsIsQueuedBySystemAndTakenInFewEvents) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(StartRelay(100));
  PumpPending();
  // Twenty connects while the relay runs no events: only a listen backlog
  // wider than the toolkit's 5 lets the system complete them all; with the
  // narrow one the rest wait on retries that never succeed while nobody accepts.
  constexpr int kBurst = 20;
  std::vector<int> sockets;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(frame->RelayPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kBurst; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockets.push_back(fd);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  int completed = 0;
  for (int fd : sockets) {
    pollfd p{fd, POLLOUT, 0};
    int error = -1;
    socklen_t size = sizeof error;
    if (::poll(&p, 1, 3000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
      ++completed;
  }
  EXPECT_EQ(completed, kBurst);
  EXPECT_TRUE(CountReaches(kBurst));
  const auto lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CLIENT: New client connection accepted"), kBurst);
  EXPECT_FALSE(LogHas("CLIENT: Error: couldn't accept a new connection"));
  for (int fd : sockets) ::close(fd);
  EXPECT_TRUE(CountReaches(0));
}

TEST_F(ResultsRelayTest, ViewerThatReadsLateGetsEveryReplyInOrder) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(20));
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream late(frame->RelayPort(), 4096);
  ASSERT_EQ(late.Handshake(), kHandshakeAccepted);
  ASSERT_TRUE(ShrinkRelaySendBuffer(late, frame->RelayPort()));

  // Requests in many small writes, each read a pacing group of its own (at most
  // two answers of a type per group): a few hundred replies of 984 bytes, far
  // more than the two socket buffers take, less than the relay keeps for a
  // viewer, so most wait in the relay until it reads.
  for (int i = 0; i < 90; ++i) {
    std::vector<std::uint8_t> requests;
    for (int k = 0; k < 10; ++k) {
      const auto bytes = RequestBytes(kUpdateData);
      requests.insert(requests.end(), bytes.begin(), bytes.end());
    }
    ASSERT_TRUE(late.Send(requests));
    PumpUntil([] { return false; }, milliseconds(5));  // the relay answers what it can meanwhile
  }
  ASSERT_TRUE(late.Send(RequestBytes(kSessionInfo)));
  PumpUntil([] { return false; }, milliseconds(300));

  // Every reply arrives whole and in order: the updates, then the session.
  int updates = 0;
  for (;;) {
    const auto reply = late.Next();
    ASSERT_TRUE(reply) << "reply " << updates;
    if (reply->header.type == kSessionInfo) break;
    ASSERT_EQ(reply->header.type, kUpdateData) << "reply " << updates;
    ASSERT_EQ(reply->body.size(), sizeof(SessionStatusRecord) + 20 * sizeof(VehicleUpdateRecord));
    ++updates;
  }
  EXPECT_GE(updates, 20);
  EXPECT_EQ(frame->Relay()->clientCount, 1);
}

TEST_F(ResultsRelayTest, ViewerThatNeverReadsIsDroppedWhileTheOthersAreServed) {
  ASSERT_NO_FATAL_FAILURE(ConnectRelayFrame());
  ASSERT_NO_FATAL_FAILURE(FeedSession(20));
  ASSERT_NO_FATAL_FAILURE(StartRelay());
  Downstream reader(frame->RelayPort());
  ASSERT_EQ(reader.Handshake(), kHandshakeAccepted);
  Downstream stuck(frame->RelayPort(), 4096);
  ASSERT_EQ(stuck.Handshake(), kHandshakeAccepted);
  ASSERT_TRUE(ShrinkRelaySendBuffer(stuck, frame->RelayPort()));

  // Groups of three requests, each read a pacing group of its own, until the
  // replies (up to 3.4 kB a group) pass what the socket buffers and the
  // relay's queue hold together and the relay drops the viewer.
  std::vector<std::uint8_t> group;
  for (MessageType type : {kUpdateData, kVehicleInfo, kSessionInfo}) {
    const auto bytes = RequestBytes(type);
    group.insert(group.end(), bytes.begin(), bytes.end());
  }
  for (int i = 0; i < 4000 && frame->Relay()->clientCount == 2; ++i) {
    if (!stuck.Send(group)) break;  // the relay has dropped it
    PumpPending();
  }
  ASSERT_TRUE(CountReaches(1));
  EXPECT_TRUE(LogHas("CLIENT: Dropping relay client 127.0.0.1: it does not read its replies."));

  ASSERT_TRUE(reader.Request(kUpdateData));
  const auto reply = reader.Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->header.type, kUpdateData);
  EXPECT_EQ(reply->body.size(), sizeof(SessionStatusRecord) + 20 * sizeof(VehicleUpdateRecord));
  EXPECT_TRUE(stuck.WaitClosed());
  EXPECT_EQ(frame->Relay()->clientCount, 1);
}

}  // namespace
}  // namespace circuitcast::testing

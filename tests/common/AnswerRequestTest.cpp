/*
 * Tests how requests are answered over a fake connection. RecordingContext implements
 * RequestContext over a three-car TimingData, a RaceContext, change marks and a pacer, keeping
 * every sent message and log line. Tests either call AnswerRequest directly or call Group, which
 * admits each request of a batch and then answers the ones held back. A FakeTick is advanced
 * between groups to drive pacing. The checks read reply bytes: the length in the first bytes, the
 * type at byte 2, the change mask at byte 3, and the payload from byte 4.
 */
#include "AnswerRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "FakeTick.h"
#include "MessageReader.h"

namespace circuitcast {
namespace {

using testing::FakeTick;

// A connection that records what it sends and logs, over a three-car snapshot.
class RecordingContext : public RequestContext {
 public:
  // Each of the three cars gets slot i and place i+1, and the snapshot is marked valid, so every
  // reply describes three cars.
  RecordingContext() {
    std::strcpy(data.sessionInfo.trackName, "Mills Short");
    data.Grow(3);
    data.sessionStatus.valid = 1;
    data.sessionStatus.vehicleCount = 3;
    for (int i = 0; i < 3; ++i) {
      data.vehicleInfo[i].slot = static_cast<std::uint8_t>(i);
      data.vehicleUpdates[i].slot = static_cast<std::uint8_t>(i);
      data.vehicleUpdates[i].place = static_cast<std::uint8_t>(i + 1);
    }
  }

  RequestPacer& Pacer() override { return pacer; }
  const ChangeMarks& Marks() override { return marks; }
  int ConnectionLimit() override { return limit; }
  int OpenConnections() override { return open; }
  void ReadSnapshot(const SnapshotReader& reader) override {
    reader(SnapshotView{&data.sessionInfo, &data.sessionStatus, data.vehicleUpdates.data(),
                        data.vehicleInfo.data()});
  }
  std::shared_ptr<const TrackStrip> ReadyStrip() override {
    // A strip is handed out only once it exists and reports itself ready, which the trackstrip
    // tests depend on.
    return strip && strip->IsReady() ? strip : nullptr;
  }
  bool Send(const std::uint8_t* p, std::size_t n) override {
    // Bytes are recorded even when the send is made to fail, so failed replies still count in
    // sent.
    sent.emplace_back(p, p + n);
    return sendWorks;
  }
  void Log(const std::string& text) override { log.push_back(text); }
  std::string PeerText() override { return "10.1.2.3"; }
  MessageBuilder::Buffer& ReplyBuffer() override { return buffer; }
  bool KeepsRaceContext() override { return keepsContext; }
  // The reader is given the snapshot's car count, so context replies follow the snapshot rather
  // than the size of the context's vehicle array.
  void ReadRaceContext(const RaceContextReader& reader) override { reader(race, data.sessionStatus.vehicleCount); }

  std::vector<std::uint8_t> types() const {
    std::vector<std::uint8_t> t;
    // Byte 2 of each message holds its type.
    for (const auto& m : sent) t.push_back(m[2]);
    return t;
  }

  // One group: the requests that arrived together.
  void Group(const std::vector<std::uint8_t>& requestTypes) {
    // AnswerIfAdmitted answers or holds back each request as it arrives, and AnswerPending then
    // sends the held-back ones once the whole group is in.
    for (std::uint8_t type : requestTypes) AnswerIfAdmitted(*this, type);
    AnswerPending(*this);
  }

  FakeTick tick{100000};
  TimingData data;
  ChangeMarks marks;
  RequestPacer pacer;
  std::shared_ptr<TrackStrip> strip;
  MessageBuilder::Buffer buffer;
  int limit = 1;
  int open = 1;
  bool sendWorks = true;
  bool keepsContext = false;  // false: a server from before the race context
  RaceContext race;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<std::string> log;
};

TEST(AnswerRequestTest, HandshakeResultFollowsTheLimit) {
  struct Case {
    int limit, open;
    std::uint8_t result;
  };
  // Byte 6 of the 8-byte reply is 0 while open connections are within the limit and 4 otherwise:
  // (1,1) gives 0, (1,2) gives 4, (0,1) gives 4, (3,3) gives 0.
  for (const Case c : {Case{1, 1, 0}, Case{1, 2, 4}, Case{0, 1, 4}, Case{3, 3, 0}}) {
    RecordingContext context;
    context.limit = c.limit;
    context.open = c.open;
    AnswerRequest(context, kHandshakeInfo);
    ASSERT_EQ(context.sent.size(), 1u);
    EXPECT_EQ(context.sent[0], (std::vector<std::uint8_t>{8, 0, 0, 0, 1, 0, c.result, 0}));
  }
}

TEST(AnswerRequestTest, RepliesCarrySnapshotImages) {
  RecordingContext context;
  AnswerRequest(context, kUpdateData);
  AnswerRequest(context, kSessionInfo);
  AnswerRequest(context, kVehicleInfo);
  ASSERT_EQ(context.sent.size(), 3u);
  // An update reply is 168 bytes, a 24-byte head plus three 48-byte car records; the car records
  // are compared raw at offset 24 below.
  EXPECT_EQ(context.sent[0].size(), 168u);
  EXPECT_EQ(context.sent[1].size(), 84u);
  // Vehicle info is a 4-byte head plus three 33-byte records, and the track name starts at byte 4
  // of the session info reply.
  EXPECT_EQ(context.sent[2].size(), 4u + 3 * 33);
  EXPECT_EQ(std::memcmp(context.sent[0].data() + 24, context.data.vehicleUpdates.data(), 3 * 48), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(context.sent[1].data() + 4), "Mills Short");
}

TEST(AnswerRequestTest, EarlyRequestsOfOneGroupGetTwoAnswers) {
  // Whether two or three identical update requests arrive together soon after an answer, exactly
  // two replies go out, so extra duplicates collapse into one pending answer.
  for (int requests : {2, 3}) {
    RecordingContext context;
    context.Group({kUpdateData});
    context.tick.Advance(500);
    context.sent.clear();
    context.Group(std::vector<std::uint8_t>(requests, kUpdateData));
    EXPECT_EQ(context.sent.size(), 2u) << requests;
  }
}

TEST(AnswerRequestTest, EarlyRequestIsAnsweredAfterTheRestOfItsGroup) {
  RecordingContext context;
  context.Group({kUpdateData});
  // After only 50 ms the update request is held back, so the session info reply leaves first and
  // the update follows at the group's end.
  context.tick.Advance(50);
  context.sent.clear();
  context.Group({kUpdateData, kSessionInfo});
  EXPECT_EQ(context.types(), (std::vector<std::uint8_t>{kSessionInfo, kUpdateData}));
  // The late answer did not count as admitted: 60 ms on, a request passes.
  context.tick.Advance(60);
  context.sent.clear();
  context.Group({kUpdateData});
  EXPECT_EQ(context.sent.size(), 1u);
  // The pacer's timestamp is the time of this admitted answer, not the time of the held-back one,
  // which is why a request 110 ms after the first answer passes.
  EXPECT_EQ(context.pacer.lastAnswered[kUpdateData], context.tick.Now());
}

TEST(AnswerRequestTest, SessionStartIsReportedInTheNextMaskOnly) {
  RecordingContext context;
  context.tick.Advance(10);
  // The handshake takes up marks made before it. A later mark appears as 1 in byte 3 of the first
  // update reply (sent[1]) and as 0 in the next, so each change is reported once.
  AnswerRequest(context, kHandshakeInfo);  // absorbs the server's start marks
  context.tick.Advance(10);
  context.marks.Mark(ChangeBits::kSession);
  context.tick.Advance(10);
  AnswerRequest(context, kUpdateData);
  AnswerRequest(context, kUpdateData);
  EXPECT_EQ(context.sent[1][3], 1);
  EXPECT_EQ(context.sent[2][3], 0);
}

TEST(AnswerRequestTest, HandshakeSwallowsAPendingChange) {
  RecordingContext context;
  context.tick.Advance(10);
  AnswerRequest(context, kUpdateData);
  context.marks.Mark(ChangeBits::kSession);
  context.tick.Advance(10);
  // A mark still pending when a handshake arrives is dropped: the handshake reply has no mask, and
  // no later update reports it.
  AnswerRequest(context, kHandshakeInfo);
  context.tick.Advance(10);
  AnswerRequest(context, kUpdateData);
  EXPECT_EQ(context.sent[1][3], 0);  // the handshake carries no mask
  EXPECT_EQ(context.sent[2][3], 0);  // and the bit is never reported
}

TEST(AnswerRequestTest, TrackstripOnlyFromAReadyStrip) {
  RecordingContext context;
  // Nothing is sent without a strip, nor while a strip exists but is not ready. Once ready, this
  // two-segment strip goes out as three messages.
  AnswerRequest(context, kTrackstrip);
  EXPECT_TRUE(context.sent.empty());
  context.strip = std::make_shared<TrackStrip>();
  context.strip->SetSegmentCount(2);
  context.strip->segments[0].Resize(10);
  context.strip->segments[1].Resize(60);
  AnswerRequest(context, kTrackstrip);
  EXPECT_TRUE(context.sent.empty());
  context.strip->SetReady(true);
  AnswerRequest(context, kTrackstrip);
  EXPECT_EQ(context.sent.size(), 3u);
}

TEST(AnswerRequestTest, FailedSendsAreLoggedByTypeAndTheRestStillGoesOut) {
  RecordingContext context;
  context.sendWorks = false;
  context.strip = std::make_shared<TrackStrip>();
  context.strip->SetSegmentCount(1);
  context.strip->segments[0].Resize(120);
  context.strip->SetReady(true);
  // Types 0 to 4 are all attempted even though every send fails. The one-segment strip still
  // yields three messages, so seven sends in total, each failure logged by type name in order.
  for (std::uint8_t type = 0; type < 5; ++type) AnswerRequest(context, type);
  EXPECT_EQ(context.sent.size(), 4u + 3u);
  const std::vector<std::string> expected = {
      "Error processing HandshakeInfo request.\n", "Error processing UpdateData request.\n",
      "Error processing SessionInfo request.\n",   "Error processing VehicleInfo request.\n",
      "Error processing Trackstrip request.\n",    "Error processing Trackstrip request.\n",
      "Error processing Trackstrip request.\n"};
  EXPECT_EQ(context.log, expected);
}

TEST(AnswerRequestTest, UnknownTypeIsLoggedAndNotAnswered) {
  RecordingContext context;
  // Type 9 is logged once with the peer text, and nothing is sent.
  context.Group({9});
  EXPECT_TRUE(context.sent.empty());
  ASSERT_EQ(context.log.size(), 1u);
  EXPECT_EQ(context.log[0], "Received unknown message type (9) from 10.1.2.3.\n");
}

TEST(AnswerRequestTest, FourthRequestByteIsIgnored) {
  RecordingContext a, b;
  MessageReader reader;
  // Two requests differing only in their fourth byte must produce identical replies.
  const std::uint8_t requests[] = {4, 0, kUpdateData, 0, 4, 0, kUpdateData, 0xFF};
  AnswerRequest(a, ReadHeader(requests).type);
  AnswerRequest(b, ReadHeader(requests + 4).type);
  EXPECT_EQ(a.sent, b.sent);
}

// A server without race context (both relays today) keeps treating types 5-7
// as unknown: each logged at once, never paced, never answered.
TEST(AnswerRequestTest, ContextTypesAreUnknownToAServerWithoutContext) {
  RecordingContext context;
  // Without race context, types 5 to 7 are logged in arrival order, the repeated type 6 included,
  // and nothing is sent.
  context.Group({kVehicleContext, kSessionContext, kRaceControl, kSessionContext});
  EXPECT_TRUE(context.sent.empty());
  const std::vector<std::string> expected = {"Received unknown message type (5) from 10.1.2.3.\n",
                                             "Received unknown message type (6) from 10.1.2.3.\n",
                                             "Received unknown message type (7) from 10.1.2.3.\n",
                                             "Received unknown message type (6) from 10.1.2.3.\n"};
  EXPECT_EQ(context.log, expected);
}

// Before any report: an empty car list, an invalid session record, no messages.
TEST(AnswerRequestTest, ContextTypesAreAnsweredEvenBeforeAnyReport) {
  RecordingContext context;
  context.keepsContext = true;
  context.data.sessionStatus.vehicleCount = 0;
  context.Group({kVehicleContext, kSessionContext, kRaceControl});
  ASSERT_EQ(context.types(), (std::vector<std::uint8_t>{kVehicleContext, kSessionContext, kRaceControl}));
  EXPECT_EQ(context.sent[0].size(), 4u);
  // The session context reply is 36 bytes, and its valid byte at offset 4 stays 0 because the race
  // session was never filled.
  ASSERT_EQ(context.sent[1].size(), 36u);
  EXPECT_EQ(context.sent[1][4], 0);  // valid
  // The race control reply is 8 bytes, and byte 4, where the message count sits, is 0.
  EXPECT_EQ(context.sent[2].size(), 8u);
  EXPECT_EQ(context.sent[2][4], 0);
  EXPECT_TRUE(context.log.empty());
}

TEST(AnswerRequestTest, ContextRepliesFollowTheSnapshotsCarsAndArePaced) {
  RecordingContext context;
  context.keepsContext = true;
  context.race.vehicles[2].slot = 2;
  std::strcpy(context.race.vehicles[2].vehicleClass, "GT3");
  context.race.session.valid = 1;
  context.race.session.gamePhase = 5;
  context.race.AddResultsText("Lap 1", 8, 1.0f);
  context.Group({kVehicleContext, kSessionContext, kRaceControl});
  ASSERT_EQ(context.sent.size(), 3u);
  EXPECT_EQ(context.sent[0].size(), 4u + 3 * sizeof(VehicleContextRecord));
  // The third car's record starts at 4 + 2 × 101, and its class name begins one byte into the
  // record.
  EXPECT_STREQ(reinterpret_cast<const char*>(context.sent[0].data() + 4 + 2 * 101 + 1), "GT3");
  // Byte 5 of the session context reply carries game phase 5, and byte 4 of the race control reply
  // counts the one message.
  EXPECT_EQ(context.sent[1][5], 5);
  EXPECT_EQ(context.sent[2][4], 1);

  // Early repeats of one group: answered once more at its end, as the old types are.
  context.tick.Advance(100);
  // The repeated session context request collapses: one session context and one race control reply
  // are appended.
  context.Group({kSessionContext, kSessionContext, kRaceControl});
  EXPECT_EQ(context.types(), (std::vector<std::uint8_t>{kVehicleContext, kSessionContext, kRaceControl,
                                                        kSessionContext, kRaceControl}));
  EXPECT_EQ(context.sent[4][4], 0);  // the message went out once
  // 500 ms later a single request is answered at once, giving six messages.
  context.tick.Advance(500);
  context.Group({kSessionContext});
  EXPECT_EQ(context.sent.size(), 6u);
}

// A viewer that only speaks the original types gets the very bytes an old
// server sends, however the race context changes meanwhile.
TEST(AnswerRequestTest, OldRequestsGetByteEqualRepliesWhateverTheContextDoes) {
  RecordingContext before, now;
  // before never keeps race context; now keeps it and changes it before every group with a context
  // mark, a new message and a new phase. Both get the same vehicle mark for two-request groups and
  // none otherwise, and their sent bytes and logs must match exactly.
  now.keepsContext = true;
  const std::vector<std::vector<std::uint8_t>> groups = {
      {kHandshakeInfo}, {kSessionInfo, kVehicleInfo}, {kUpdateData}, {kUpdateData, kUpdateData}, {kUpdateData},
      {kVehicleInfo, kUpdateData}, {9, kUpdateData}};
  for (const auto& group : groups) {
    for (RecordingContext* c : {&before, &now}) c->tick.Advance(120);
    now.marks.Mark(ChangeBits::kContext);
    now.race.AddResultsText("Something happened", 32, 5.0f);
    now.race.session.gamePhase = 6;
    before.marks.Mark(group.size() == 2 ? ChangeBits::kVehicles : 0);
    now.marks.Mark(group.size() == 2 ? ChangeBits::kVehicles : 0);
    before.Group(group);
    now.Group(group);
  }
  EXPECT_EQ(now.sent, before.sent);
  EXPECT_EQ(now.log, before.log);
  // More than seven messages across the seven groups shows that the comparison covered real
  // replies and not just empty lists.
  EXPECT_GT(before.sent.size(), 7u);
}

}  // namespace
}  // namespace circuitcast

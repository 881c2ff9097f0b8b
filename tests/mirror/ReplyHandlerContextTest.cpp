// The race context as a viewer or a relay stores what its server answers:
// race-control lines merged across reconnections and server restarts, and
// malformed context replies dropped whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "RaceContext.h"
#include "ReplyHandler.h"

namespace circuitcast {
namespace {

// A race-control line as a test case writes it: its sequence number and its text.
struct Line {
  std::uint32_t sequence;
  const char* text;
};

// The merge's `added` result must equal `added`, and `after` lists the sequences the context holds
// afterwards, oldest first. `next` is compared with the context's nextSequence only when something
// was added.
struct MergeCase {
  const char* name;
  std::vector<Line> kept;
  std::vector<Line> received;
  bool added;
  std::vector<std::uint32_t> after;  // sequences kept afterwards
  std::uint32_t next;
};

// Every message gets the same 1.0f second field, so cases differ only in sequence and text.
std::vector<RaceControlMessage> Messages(const std::vector<Line>& lines) {
  std::vector<RaceControlMessage> out;
  for (const Line& l : lines) out.push_back(RaceControlMessage{l.sequence, 1.0f, l.text});
  return out;
}

class MergeRaceControlTest : public ::testing::TestWithParam<MergeCase> {};

// The context is seeded by pushing the kept lines straight into its messages, so only
// MergeRaceControl decides what changes. Order counts, because the vectors are compared element by
// element.
TEST_P(MergeRaceControlTest, KeepsEachLineOnceAndFollowsARestartedServer) {
  const MergeCase& c = GetParam();
  RaceContext context;
  for (const RaceControlMessage& m : Messages(c.kept)) context.messages.push_back(m);
  EXPECT_EQ(ReplyHandler::MergeRaceControl(Messages(c.received), context), c.added);
  std::vector<std::uint32_t> sequences;
  for (const RaceControlMessage& m : context.messages) sequences.push_back(m.sequence);
  EXPECT_EQ(sequences, c.after);
  if (c.added) {
    EXPECT_EQ(context.nextSequence, c.next);
  }
}

// Numbers count lines upwards from `first`, all with the text "line"; Run(0, 32) gives 0 to 31.
std::vector<Line> Run(std::uint32_t first, std::uint32_t count) {
  std::vector<Line> lines;
  for (std::uint32_t i = 0; i < count; ++i) lines.push_back({first + i, "line"});
  return lines;
}

// The expected sequence list matching Run: Seq(1, 32) is 1 to 32.
std::vector<std::uint32_t> Seq(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRaceControlTest,
    ::testing::Values(
        MergeCase{"IntoNothing", {}, {{0, "a"}, {1, "b"}}, true, {0, 1}, 2},
        // A reconnection's first reply repeats what was kept.
        MergeCase{"RepeatAfterReconnection", {{0, "a"}, {1, "b"}}, {{0, "a"}, {1, "b"}}, false, {0, 1}, 0},
        MergeCase{"RepeatAndNew", {{0, "a"}, {1, "b"}}, {{1, "b"}, {2, "c"}}, true, {0, 1, 2}, 3},
        // Numbers below the newest that were never kept: the server counts afresh.
        MergeCase{"ServerRestarted", {{5, "a"}, {6, "b"}}, {{0, "x"}}, true, {0}, 1},
        MergeCase{"SameNumberOtherText", {{0, "a"}}, {{0, "x"}}, true, {0}, 1},
        MergeCase{"PastTheWrap", {{0xFFFFFFFFu, "a"}}, {{0, "b"}}, true, {0xFFFFFFFFu, 0}, 1},
        MergeCase{"OldestForgottenBeyondTheKept", Run(0, 32), {{32, "new"}}, true, Seq(1, 32), 33}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Records each type asked for again, every log text concatenated, and each (type, changed) pair
// from ContextStored; the other callbacks are ignored.
struct Recorder : ReplyHandler::Listener {
  void RequestAgain(MessageType type) override { asked.push_back(type); }
  void DataStored() override {}
  void FirstVehicles() override {}
  void ChangesMarked(std::uint8_t) override {}
  void Log(const char* text) override { logged += text; }
  void ContextStored(MessageType type, bool changed) override { stored.push_back({type, changed}); }
  std::vector<MessageType> asked;
  std::string logged;
  std::vector<std::pair<MessageType, bool>> stored;
};

// Each reply is built into `out` and handed to the handler with no history and no strip, only the
// context.
TEST(ReplyHandlerContext, StoresTellsWhatChangedAndDropsAMalformedReplyWhole) {
  Recorder listener;
  ReplyHandler handler(listener);
  RaceContext context;
  RaceContext sent;
  sent.vehicles[1].slot = 1;
  sent.vehicles[1].penalties = 2;
  MessageBuilder::Buffer out;
  // `length` is the whole message the builder returned; the header's size is taken off to give the
  // body length.
  const auto handle = [&](std::size_t length) {
    handler.Handle(ReadHeader(out.data()), out.data() + kHeaderSize, length - kHeaderSize, nullptr, nullptr,
                   &context);
  };

  // The first reply sets car 1's penalties, so it is stored as changed. The identical second reply
  // stores with changed false. The one-car third reply clears record 1, so it counts as changed
  // again.
  handle(MessageBuilder::VehicleContextReply(0, sent.vehicles.data(), 2, out));
  EXPECT_EQ(context.vehicles[1].penalties, 2);
  handle(MessageBuilder::VehicleContextReply(0, sent.vehicles.data(), 2, out));
  // Fewer cars: the records past them are cleared.
  handle(MessageBuilder::VehicleContextReply(0, sent.vehicles.data(), 1, out));
  EXPECT_EQ(context.vehicles[1].penalties, 0);
  const std::vector<std::pair<MessageType, bool>> expected = {
      {kVehicleContext, true}, {kVehicleContext, false}, {kVehicleContext, true}};
  EXPECT_EQ(listener.stored, expected);

  // One byte short of two records: logged, nothing stored, nobody told.
  std::size_t length = MessageBuilder::VehicleContextReply(0, sent.vehicles.data(), 2, out);
  // The header's first two bytes, low byte first, are rewritten to length - 1 so they agree with
  // the shortened body passed to handle.
  out[0] = static_cast<std::uint8_t>((length - 1) & 0xFF);
  out[1] = static_cast<std::uint8_t>((length - 1) >> 8);
  handle(length - 1);
  // The wrong-size reply is expected to produce exactly this log text and nothing else.
  EXPECT_EQ(listener.logged, "Received VehicleContext event with wrong size!\n");
  EXPECT_EQ(context.vehicles[1].penalties, 0);
  EXPECT_EQ(listener.stored.size(), 3u);

  // A change mask with the context bits asks each type again.
  SessionStatusRecord status{};
  // A status with no vehicles and no records; only the kContext bits of the mask matter here.
  length = MessageBuilder::UpdateDataReply(ChangeBits::kContext, status, nullptr, out);
  handle(length);
  // The three context types are expected in exactly this order.
  EXPECT_EQ(listener.asked, (std::vector<MessageType>{kVehicleContext, kSessionContext, kRaceControl}));
}

}  // namespace
}  // namespace circuitcast

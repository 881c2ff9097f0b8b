/*
 * Tests RequestPacer and ChangeMarks against a hand-driven tick counter. Admit(type) answers a
 * request only once that type's interval has passed since its last answered request. A refused
 * request counts in pending and leaves lastAnswered unchanged, and types above 7 are not paced.
 * ChangeMarks stamps each marked bit one tick ahead of now, and UpdateChangeMask reports the bits
 * stamped later than its previous computation; bits 5 to 7 appear only once contextAsked is set.
 * Some cases start near the top of the 32-bit counter to show that elapsed time holds across the
 * wrap.
 */
#include "RequestPacer.h"

#include <gtest/gtest.h>

#include "FakeTick.h"

namespace circuitcast {
namespace {

using testing::FakeTick;

struct AdmitCase {
  const char* name;
  TickCount first;        // tick of the admitted request
  std::uint32_t later;    // ms until the next request
  bool admitted;
};

class RequestPacerAdmitTest : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(RequestPacerAdmitTest, UpdateDataIntervalIs100ms) {
  const AdmitCase& c = GetParam();
  FakeTick tick(c.first);
  RequestPacer pacer;
  ASSERT_TRUE(pacer.Admit(kUpdateData));
  tick.Advance(c.later);
  EXPECT_EQ(pacer.Admit(kUpdateData), c.admitted);
  EXPECT_EQ(pacer.pending[kUpdateData], c.admitted ? 0 : 1);
  // A refused request leaves lastAnswered at the first request's tick; an admitted one moves it to
  // now.
  EXPECT_EQ(pacer.lastAnswered[kUpdateData], c.admitted ? tick.Now() : c.first);
}

// 0xFFFFFFF0 + 100 wraps to 0x54 and still counts as 100 ms elapsed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestPacerAdmitTest,
    ::testing::Values(AdmitCase{"Early", 100000, 50, false}, AdmitCase{"JustEarly", 100000, 99, false},
                      AdmitCase{"OnTime", 100000, 100, true}, AdmitCase{"Late", 100000, 5000, true},
                      AdmitCase{"EarlyAcrossWrap", 0xFFFFFFF0u, 50, false},
                      AdmitCase{"OnTimeAcrossWrap", 0xFFFFFFF0u, 100, true},
                      AdmitCase{"LateAcrossWrap", 0xFFFFFFC0u, 1000, true}),
    [](const auto& info) { return info.param.name; });

TEST(RequestPacerTest, IntervalsPerType) {
  FakeTick tick(50000);
  RequestPacer pacer;
  // The original five unchanged, then the race context's three.
  const std::uint32_t intervals[] = {1000, 100, 500, 500, 2000, 500, 500, 250};
  // Each type is admitted at exactly its interval and refused one millisecond earlier.
  for (std::uint8_t type = 0; type < 8; ++type) {
    TickCount start = tick.Now();
    ASSERT_TRUE(pacer.Admit(type)) << int(type);  // a new pacer admits the first of each type
    tick.Set(start + intervals[type] - 1);
    EXPECT_FALSE(pacer.Admit(type)) << int(type);
    tick.Set(start + intervals[type]);
    EXPECT_TRUE(pacer.Admit(type)) << int(type);
  }
}

TEST(RequestPacerTest, EarlyRequestLeavesLastAnsweredSoALaterOneIsAdmitted) {
  FakeTick tick(1000);
  RequestPacer pacer;
  ASSERT_TRUE(pacer.Admit(kUpdateData));
  tick.Advance(50);
  EXPECT_FALSE(pacer.Admit(kUpdateData));
  tick.Advance(60);
  // Admitted at 110 ms after the last answered request, since the refused one at 50 ms did not
  // move lastAnswered.
  EXPECT_TRUE(pacer.Admit(kUpdateData));
}

TEST(RequestPacerTest, TypesAboveSevenPassAndChangeNothing) {
  FakeTick tick(1000);
  RequestPacer pacer;
  EXPECT_TRUE(pacer.Admit(8));
  EXPECT_TRUE(pacer.Admit(8));
  EXPECT_TRUE(pacer.Admit(255));
  for (int type = 0; type < 8; ++type) {
    EXPECT_EQ(pacer.pending[type], 0);
    EXPECT_EQ(pacer.lastAnswered[type], 0u);
  }
}

TEST(RequestPacerTest, ChangeIsReportedOnceAndReplacedByTheNextComputation) {
  FakeTick tick(10000);
  ChangeMarks marks;
  RequestPacer pacer;
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);  // first computation sees the server's start
  // On the first computation every bit from 0 to 4 counts as changed.
  EXPECT_EQ(pacer.changeMask, 0x1F);
  tick.Advance(10);
  marks.Mark(0x01);
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, 0x01);
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);  // computed and not sent: lost
  EXPECT_EQ(pacer.changeMask, 0);
}

TEST(RequestPacerTest, ChangeMarkedInTheMillisecondOfTheLastComputationIsReported) {
  FakeTick tick(10000);
  ChangeMarks marks;
  RequestPacer pacer;
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);
  marks.Mark(ChangeBits::kVehicleContext);  // after that computation, in the same millisecond
  tick.Advance(1);
  // Set so the vehicle-context bit is not masked off.
  pacer.contextAsked = true;
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, ChangeBits::kVehicleContext);
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, 0);
}

TEST(RequestPacerTest, ChangeMaskAcrossTheWrap) {
  FakeTick tick(0xFFFFFF00u);
  ChangeMarks marks;
  RequestPacer pacer;
  tick.Advance(1);
  pacer.UpdateChangeMask(marks);
  tick.Advance(0x200);  // the counter wraps here
  marks.Mark(0x02);
  tick.Advance(5);
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, 0x02);
  tick.Advance(5);
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, 0);  // old marks from before the wrap are not "newer"
}

TEST(RequestPacerTest, MarkStampsOnlyItsBits) {
  FakeTick tick(500);
  ChangeMarks marks;
  tick.Advance(100);
  marks.Mark(0xA2);
  for (int bit : {1, 5, 7}) EXPECT_EQ(marks.Get(bit), 601u);  // one tick ahead
  // Unmarked bits keep the tick at which marks was constructed.
  for (int bit : {0, 2, 3, 4, 6}) EXPECT_EQ(marks.Get(bit), 500u);
}

// A viewer that never asks a race-context type must get the masks it always
// got; once it asks one, the context's changes show in bits 5-7.
TEST(RequestPacerTest, ContextBitsOnlyAfterAContextRequest) {
  FakeTick tick(10000);
  ChangeMarks marks;
  RequestPacer pacer;
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, 0x1F);
  tick.Advance(10);
  marks.Mark(ChangeBits::kContext | ChangeBits::kVehicles);
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);
  // Before any context request the context bit is masked off, while the vehicles bit passes.
  EXPECT_EQ(pacer.changeMask, ChangeBits::kVehicles);

  pacer.contextAsked = true;
  tick.Advance(10);
  marks.Mark(ChangeBits::kSessionContext | ChangeBits::kRaceControl);
  tick.Advance(10);
  pacer.UpdateChangeMask(marks);
  EXPECT_EQ(pacer.changeMask, ChangeBits::kSessionContext | ChangeBits::kRaceControl);
}

// The most significant byte prints first.
TEST(RequestPacerTest, DottedAddress) { EXPECT_EQ(DottedAddress(0x7F000001u), "127.0.0.1"); }

}  // namespace
}  // namespace circuitcast

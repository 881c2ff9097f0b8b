// The display clock against a counter the test moves by hand.
#include "DisplayClock.h"

#include <gtest/gtest.h>

#include "DisplayCounter.h"

namespace circuitcast {
namespace {

std::int64_t g_reading = 0;
bool g_readable = true;
bool FakeReading(std::int64_t& reading) {
  if (g_readable) reading = g_reading;
  return g_readable;
}

class DisplayClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reading = 0;
    g_readable = true;
    DisplayCounter::SetSource(FakeReading, 1000);  // 1000 ticks a second
  }
  void TearDown() override { DisplayCounter::SetSource(nullptr, 0); }
};

TEST_F(DisplayClockTest, FollowsTheDataThreeSecondsBehindAndRunsWithRealTime) {
  DisplayClock clock;
  ASSERT_TRUE(clock.StartCounter());
  g_reading = 5000;
  clock.FollowData(98.0f);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 95.0);
  EXPECT_EQ(clock.CounterBase(), 5000);
  g_reading = 7500;
  clock.Advance();
  EXPECT_DOUBLE_EQ(clock.Seconds(), 97.5);
  // A counter that cannot be read leaves the clock where it is.
  g_readable = false;
  g_reading = 9000;
  clock.Advance();
  EXPECT_DOUBLE_EQ(clock.Seconds(), 97.5);
  EXPECT_EQ(clock.CounterBase(), 7500);
  // The next arrival sets it back.
  g_readable = true;
  clock.FollowData(99.0f);
  EXPECT_DOUBLE_EQ(clock.Seconds(), 96.0);
}

TEST_F(DisplayClockTest, WithoutACounterOnlyTheDataMovesIt) {
  DisplayCounter::SetSource(FakeReading, 0);
  DisplayClock clock;
  EXPECT_FALSE(clock.StartCounter());
  clock.FollowData(50.0f);
  g_reading = 100000;
  clock.Advance();
  EXPECT_DOUBLE_EQ(clock.Seconds(), 47.0);
}

}  // namespace
}  // namespace circuitcast

// The replay's pace: which session time (and so which sample) is due at a wall
// time after any series of play, pause, seek and speed changes; refused seeks
// and speeds leave the clock as it was; the next sample's wall time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "ReplayClock.h"

namespace circuitcast::testing {
namespace {

using Wall = ReplayClock::Wall;

Wall At(double seconds) {
  return Wall{} + std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(seconds));
}

// Samples of a recording over 10..15 s, unevenly spaced as a real one can be.
const std::vector<double> kTimes{10.0, 11.0, 12.5, 14.0, 15.0};

enum class Op { kPlay, kPause, kSeek, kSpeed };

struct Step {
  double wall;  // seconds on the wall clock
  Op op;
  double arg = 0.0;
  bool accepted = true;  // what Seek/SetSpeed return
};

struct ClockCase {
  const char* name;
  std::vector<Step> steps;
  double checkAt;  // wall seconds
  double time;     // expected session time
  std::size_t due;
  bool finished;
};

const ClockCase kCases[] = {
    {"PausedAtFirst", {}, 5.0, 10.0, 0, false},
    {"PlaysAtRecordedPace", {{0, Op::kPlay}}, 2.5, 12.5, 2, false},
    {"BetweenSamplesTheOlderIsDue", {{0, Op::kPlay}}, 2.4, 12.4, 1, false},
    {"DoubleSpeed", {{0, Op::kSpeed, 2.0}, {0, Op::kPlay}}, 2.0, 14.0, 3, false},
    {"QuarterSpeed", {{0, Op::kSpeed, 0.25}, {0, Op::kPlay}}, 4.0, 11.0, 1, false},
    {"SeekThenPlay", {{0, Op::kSeek, 12.5}, {1, Op::kPlay}}, 2.0, 13.5, 2, false},
    {"PauseHolds", {{0, Op::kPlay}, {2, Op::kPause}}, 100.0, 12.0, 1, false},
    {"ResumeGoesOnFromThePause", {{0, Op::kPlay}, {2, Op::kPause}, {10, Op::kPlay}}, 12.5, 14.5, 3, false},
    {"SpeedChangeKeepsPosition", {{0, Op::kPlay}, {2, Op::kSpeed, 4.0}}, 2.5, 14.0, 3, false},
    {"SeekWhilePlayingPlaysOn", {{0, Op::kPlay}, {3, Op::kSeek, 11.0}}, 4.0, 12.0, 1, false},
    {"HeldAtTheEnd", {{0, Op::kPlay}}, 60.0, 15.0, 4, true},
    {"SeekToTheEndIsFinished", {{0, Op::kSeek, 15.0}}, 0.0, 15.0, 4, true},
    {"SeekBeforeFirstRefused", {{0, Op::kSeek, 9.5, false}}, 1.0, 10.0, 0, false},
    {"SeekAfterLastRefused", {{0, Op::kPlay}, {1, Op::kSeek, 15.5, false}}, 2.0, 12.0, 1, false},
    {"SeekNanRefused", {{0, Op::kSeek, std::nan(""), false}}, 0.0, 10.0, 0, false},
    {"SpeedBelowRangeRefused", {{0, Op::kSpeed, 0.2, false}, {0, Op::kPlay}}, 2.0, 12.0, 1, false},
    {"SpeedAboveRangeRefused", {{0, Op::kSpeed, 8.5, false}, {0, Op::kPlay}}, 2.0, 12.0, 1, false},
    {"SpeedInfinityRefused",
     {{0, Op::kSpeed, std::numeric_limits<double>::infinity(), false}, {0, Op::kPlay}}, 1.0, 11.0, 1, false},
    {"RangeEndsAccepted", {{0, Op::kSpeed, 8.0}, {0, Op::kPlay}, {0.25, Op::kSpeed, 0.25}}, 4.25, 13.0, 2, false},
    {"EarlierWallDoesNotRunBack", {{5, Op::kPlay}}, 4.0, 10.0, 0, false},
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ReplayClockCases : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ReplayClockCases, SessionTimeAndDueSample) {
  const ClockCase& c = GetParam();
  ReplayClock clock(kTimes.front(), kTimes.back());
  for (const Step& step : c.steps) {
    switch (step.op) {
      case Op::kPlay: clock.Play(At(step.wall)); break;
      case Op::kPause: clock.Pause(At(step.wall)); break;
      case Op::kSeek: EXPECT_EQ(clock.Seek(step.arg, At(step.wall)), step.accepted) << step.arg; break;
      case Op::kSpeed: EXPECT_EQ(clock.SetSpeed(step.arg, At(step.wall)), step.accepted) << step.arg; break;
    }
  }
  EXPECT_NEAR(clock.TimeAt(At(c.checkAt)), c.time, 1e-6);
  EXPECT_EQ(clock.DueIndex(kTimes, At(c.checkAt)), c.due);
  EXPECT_EQ(clock.Finished(At(c.checkAt)), c.finished);
}

INSTANTIATE_TEST_SUITE_P(Pace, ReplayClockCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

TEST(ReplayClock, NothingDueBeforeTheFirstSample) {
  const std::vector<double> later{10.5, 11.5};
  ReplayClock clock(10.0, 11.5);
  EXPECT_EQ(clock.DueIndex(later, At(0)), ReplayClock::kNone);
  clock.Play(At(0));
  EXPECT_EQ(clock.DueIndex(later, At(0.4)), ReplayClock::kNone);
  EXPECT_EQ(clock.DueIndex(later, At(0.5)), 0u);
}

// Arming a timer for the returned wall time must find that sample due, even
// with times that do not add up exactly in binary (a float time from a file).
TEST(ReplayClock, NextSampleIsDueWhenItsWallTimeComes) {
  const std::vector<double> times{static_cast<double>(100.1f), static_cast<double>(100.3f),
                                  static_cast<double>(101.7f)};
  for (double speed : {0.25, 1.0, 3.0, 8.0}) {
    ReplayClock clock(times.front(), times.back());
    ASSERT_TRUE(clock.SetSpeed(speed, At(0)));
    clock.Play(At(0.1));
    Wall now = At(0.1);
    for (std::size_t i = 1; i < times.size(); ++i) {
      const auto when = clock.WhenReaches(times[i], now);
      ASSERT_TRUE(when.has_value()) << speed;
      EXPECT_GT(*when, now);
      EXPECT_EQ(clock.DueIndex(times, *when), i) << "speed " << speed;
      now = *when;
    }
    EXPECT_TRUE(clock.Finished(now));
  }
}

TEST(ReplayClock, WhenReachesIsNowForThePastAndNoneWhilePausedOrBeyondTheEnd) {
  ReplayClock clock(10.0, 15.0);
  ASSERT_TRUE(clock.Seek(12.0, At(0)));
  EXPECT_EQ(clock.WhenReaches(11.0, At(1)), At(1));
  EXPECT_FALSE(clock.WhenReaches(13.0, At(1)).has_value());
  clock.Play(At(1));
  EXPECT_EQ(clock.WhenReaches(14.0, At(1)), At(3));
  EXPECT_FALSE(clock.WhenReaches(16.0, At(1)).has_value());
}

}  // namespace
}  // namespace circuitcast::testing

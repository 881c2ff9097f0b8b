/*
 * Tests the viewer's timing history. Samples are kept only at strictly rising finite times, each
 * holding a copy of the status and the live vehicle records. Interpolate writes a blend of the
 * pair around a display time into the live records, covering positions, lap distance across the
 * line and heading the short way round, and fills a place table of pointers into those records.
 * The pair search is checked against a linear reference. The window tests check that a bounded
 * history gives the same results as an unbounded one for times inside the window while keeping few
 * samples.
 */
#include "TimingHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace circuitcast {
namespace {

// A history filled the way the results client fills it: status block, Grow,
// records, AppendSample.
class TimingHistoryTest : public ::testing::Test {
 protected:
  // The order matters: Grow sizes the live arrays before the records are written into them, and
  // AppendSample then copies the status and records into a new sample.
  void AddSample(float time, const std::vector<VehicleUpdateRecord>& cars) {
    history.sessionStatus.valid = 1;
    history.sessionStatus.currentTime = time;
    history.sessionStatus.vehicleCount = static_cast<std::uint8_t>(cars.size());
    history.Grow(static_cast<std::uint8_t>(cars.size()));
    for (std::size_t i = 0; i < cars.size(); ++i) history.vehicleUpdates[i] = cars[i];
    history.AppendSample();
  }

  // Slot and place are both set to `place`. posZ is set to -x and timeBehindLeader to x/10, so one
  // expected X checks that three fields blend alike.
  static VehicleUpdateRecord Car(std::uint8_t place, float x, float lapDistance = 0.0f, float heading = 0.0f) {
    VehicleUpdateRecord car{};
    car.slot = place;
    car.place = place;
    car.posX = x;
    car.posZ = -x;
    car.lapDistance = lapDistance;
    car.heading = heading;
    car.timeBehindLeader = x / 10.0f;
    return car;
  }

  TimingHistory history;
};

// With a single sample there is no pair, so the live record keeps its overwritten value and the
// place table stays empty.
TEST_F(TimingHistoryTest, OneSampleChangesNothing) {
  AddSample(100.0f, {Car(1, 10.0f)});
  history.vehicleUpdates[0].posX = 77.0f;
  history.Interpolate(100.5f);
  EXPECT_EQ(history.vehicleUpdates[0].posX, 77.0f);
  EXPECT_EQ(history.PlaceTable()[0], nullptr);
}

struct BlendCase {
  const char* name;
  float time;
  float expectedX;
};

class PositionBlend : public TimingHistoryTest, public ::testing::WithParamInterface<BlendCase> {};

// Samples at 100 s (x 10) and 101 s (x 14). At 100.25 the blend gives 10 + 0.25 * 4 = 11. At 98, c
// = (98 - 100) / 1 = -2, giving 10 - 2 * 4 = 2.
TEST_P(PositionBlend, BlendsBetweenAndExtrapolatesBeforeTheOldestSample) {
  AddSample(100.0f, {Car(1, 10.0f)});
  AddSample(101.0f, {Car(1, 14.0f)});
  history.Interpolate(GetParam().time);
  EXPECT_FLOAT_EQ(history.vehicleUpdates[0].posX, GetParam().expectedX);
  EXPECT_FLOAT_EQ(history.vehicleUpdates[0].posZ, -GetParam().expectedX);
  EXPECT_FLOAT_EQ(history.vehicleUpdates[0].timeBehindLeader, GetParam().expectedX / 10.0f);
}

INSTANTIATE_TEST_SUITE_P(TimingHistory, PositionBlend,
                         ::testing::Values(BlendCase{"quarter", 100.25f, 11.0f}, BlendCase{"older", 100.0f, 10.0f},
                                           BlendCase{"newer", 101.0f, 14.0f},
                                           // c = -2: the first pair extrapolated backwards.
                                           BlendCase{"twoSecondsBefore", 98.0f, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// `a` and `b` are the lap distances at 10 s and 11 s; `c` is the display time's offset from the
// first sample.
struct LapCase {
  const char* name;
  float lapLength;
  float a, b;
  float c;
  float expected;
};

class LapDistanceBlend : public TimingHistoryTest, public ::testing::WithParamInterface<LapCase> {};

TEST_P(LapDistanceBlend, FollowsTheCarAcrossTheStartLine) {
  const LapCase& p = GetParam();
  history.sessionInfo.lapDistance = p.lapLength;
  AddSample(10.0f, {Car(1, 0.0f, p.a)});
  AddSample(11.0f, {Car(1, 0.0f, p.b)});
  history.Interpolate(10.0f + p.c);
  EXPECT_NEAR(history.vehicleUpdates[0].lapDistance, p.expected, 0.01f);
}

// In oldLapSide, 100 is taken as 4100 past 3900. At 0.25 that gives 3900 + 0.25 * 200 = 3950; at
// 0.75 it gives 4050, which wraps to 50. With no lap length the blend is plain: 3900 + 0.25 * (100
// - 3900) = 2950.
INSTANTIATE_TEST_SUITE_P(
    TimingHistory, LapDistanceBlend,
    ::testing::Values(LapCase{"sameLap", 4000.0f, 1000.0f, 1100.0f, 0.5f, 1050.0f},
                      // r = 0.5: before it the old lap runs up to 4000, after it the new lap from 0.
                      LapCase{"oldLapSide", 4000.0f, 3900.0f, 100.0f, 0.25f, 3950.0f},
                      LapCase{"newLapSide", 4000.0f, 3900.0f, 100.0f, 0.75f, 50.0f},
                      // No lap length yet: a plain blend, never a division by zero.
                      LapCase{"noLapLength", 0.0f, 3900.0f, 100.0f, 0.25f, 2950.0f},
                      LapCase{"noLapLengthStanding", 0.0f, 500.0f, 500.0f, 0.5f, 500.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// 3 to -3 turns 0.283 rad through pi, not 6 rad back through 0. Halfway is 3.14159, expected
// wrapped to -3.14159, and -3 to 3 meets the same point. Each case uses a fresh history so no
// earlier samples interfere.
TEST_F(TimingHistoryTest, HeadingTurnsTheShortWayAcrossPi) {
  const struct {
    float a, b, expected;
  } cases[] = {{3.0f, -3.0f, -3.14159f}, {-3.0f, 3.0f, -3.14159f}, {1.0f, 2.0f, 1.5f}, {-1.0f, 1.0f, 0.0f}};
  for (const auto& k : cases) {
    TimingHistory h;
    h.sessionStatus.currentTime = 0.0f;
    h.sessionStatus.vehicleCount = 1;
    h.Grow(1);
    h.vehicleUpdates[0] = Car(1, 0.0f, 0.0f, k.a);
    h.AppendSample();
    h.sessionStatus.currentTime = 1.0f;
    h.vehicleUpdates[0] = Car(1, 0.0f, 0.0f, k.b);
    h.AppendSample();
    h.Interpolate(0.5f);
    EXPECT_NEAR(h.vehicleUpdates[0].heading, k.expected, 1e-4) << k.a << " -> " << k.b;
  }
}

// A time equal to the newest (1.0) or earlier (0.5) is not stored, so the only sample keeps posX
// 0. The sample capacity starts at 10, and the eleventh sample raises it to 20.
TEST_F(TimingHistoryTest, AppendSampleKeepsOnlyLaterTimesAndGrowsInStepsOfTen) {
  AddSample(1.0f, {Car(1, 0.0f)});
  AddSample(1.0f, {Car(1, 5.0f)});
  AddSample(0.5f, {Car(1, 5.0f)});
  EXPECT_EQ(history.SampleCount(), 1);
  EXPECT_EQ(history.Samples()[0].records[0].posX, 0.0f);
  EXPECT_EQ(history.SampleCapacity(), 10);

  for (int i = 2; i <= 10; ++i) AddSample(static_cast<float>(i), {Car(1, 0.0f)});
  EXPECT_EQ(history.SampleCount(), 10);
  EXPECT_EQ(history.SampleCapacity(), 10);
  AddSample(11.0f, {Car(1, 0.0f)});
  EXPECT_EQ(history.SampleCount(), 11);
  EXPECT_EQ(history.SampleCapacity(), 20);
}

// NaN compares false with everything, so it is not stored and does not become a newest time that
// would reject 5 and 6.
TEST_F(TimingHistoryTest, TimeThatIsNotANumberIsNotStoredAndBlocksNothing) {
  AddSample(std::numeric_limits<float>::quiet_NaN(), {Car(1, 0.0f)});
  EXPECT_EQ(history.SampleCount(), 0);
  AddSample(5.0f, {Car(1, 0.0f)});
  AddSample(6.0f, {Car(1, 0.0f)});
  EXPECT_EQ(history.SampleCount(), 2);
}

// The sample holds its own copy, so writing the live record afterwards leaves the sample's value
// at 3.
TEST_F(TimingHistoryTest, SampleKeepsTheRecordsAsReceived) {
  AddSample(1.0f, {Car(1, 3.0f), Car(2, 4.0f)});
  history.vehicleUpdates[0].posX = 99.0f;  // later interpolation writes the live records
  ASSERT_EQ(history.Samples()[0].records.size(), 2u);
  EXPECT_EQ(history.Samples()[0].records[0].posX, 3.0f);
  EXPECT_EQ(history.Samples()[0].status.vehicleCount, 2);
}

// The table is indexed by place - 1. Place 1 is record 2 and place 2 is record 0. The car in place
// 0 is skipped, so with no place 3 the third entry stays null.
TEST_F(TimingHistoryTest, PlaceTablePointsAtLiveRecordsAndSkipsPlaceZero) {
  AddSample(1.0f, {Car(2, 0.0f), Car(0, 5.0f), Car(1, 9.0f)});
  AddSample(2.0f, {Car(2, 1.0f), Car(0, 6.0f), Car(1, 10.0f)});
  history.Interpolate(1.5f);
  ASSERT_EQ(history.PlaceTable().size(), 3u);
  EXPECT_EQ(history.PlaceTable()[0], &history.vehicleUpdates[2]);
  EXPECT_EQ(history.PlaceTable()[1], &history.vehicleUpdates[0]);
  EXPECT_EQ(history.PlaceTable()[2], nullptr);
}

// Place 200 lies past the table, whose size follows the live capacity, so no entry is written for
// it.
TEST_F(TimingHistoryTest, PlaceBeyondTheTableIsNotEntered) {
  AddSample(1.0f, {Car(200, 0.0f)});
  AddSample(2.0f, {Car(200, 1.0f)});
  history.Interpolate(1.5f);
  EXPECT_EQ(history.PlaceTable()[0], nullptr);
}

// Grow(8) within the ten existing records keeps the table. Grow(12) enlarges the arrays and
// empties all 12 entries, since the old pointers would no longer point into the live records. The
// final Grow(8) does not shrink the table.
TEST_F(TimingHistoryTest, GrowEmptiesThePlaceTableOnlyWhenTheArraysGrow) {
  std::vector<VehicleUpdateRecord> ten;
  for (std::uint8_t i = 1; i <= 10; ++i) ten.push_back(Car(i, i));
  AddSample(1.0f, ten);
  AddSample(2.0f, ten);
  history.Interpolate(1.5f);
  ASSERT_NE(history.PlaceTable()[0], nullptr);
  history.Grow(8);
  EXPECT_NE(history.PlaceTable()[0], nullptr);
  history.Grow(12);
  ASSERT_EQ(history.PlaceTable().size(), 12u);
  for (auto* entry : history.PlaceTable()) EXPECT_EQ(entry, nullptr);
  history.Grow(8);
  EXPECT_EQ(history.PlaceTable().size(), 12u);
}

// With no samples, the status is the live one and the records are the live array's data, which is
// null until Grow gives it records. Once samples exist, both come from the newest sample.
TEST_F(TimingHistoryTest, GetNewestSampleFallsBackToTheLiveRecords) {
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  EXPECT_EQ(status, &history.sessionStatus);
  EXPECT_EQ(records, nullptr);
  history.Grow(2);
  history.GetNewestSample(status, records);
  EXPECT_EQ(records, history.vehicleUpdates.data());

  AddSample(1.0f, {Car(1, 1.0f)});
  AddSample(2.0f, {Car(1, 2.0f)});
  history.GetNewestSample(status, records);
  EXPECT_EQ(status, &history.Samples()[1].status);
  EXPECT_EQ(records[0].posX, 2.0f);
}

// Past the newest sample, every field, the place included, takes the newest sample's values for
// that slot, and the table entry for place 2 points at the record.
TEST_F(TimingHistoryTest, PastTheNewestSampleHoldsTheNewestValues) {
  history.sessionInfo.lapDistance = 4000.0f;
  AddSample(1.0f, {Car(1, 10.0f, 100.0f, 0.5f), Car(2, 0.0f)});
  AddSample(2.0f, {Car(2, 20.0f, 200.0f, 0.7f), Car(1, 0.0f)});
  history.Interpolate(5.0f);
  const VehicleUpdateRecord& out = history.vehicleUpdates[0];
  EXPECT_EQ(out.posX, 20.0f);
  EXPECT_EQ(out.posZ, -20.0f);
  EXPECT_EQ(out.lapDistance, 200.0f);
  EXPECT_EQ(out.heading, 0.7f);
  EXPECT_EQ(out.place, 2);
  EXPECT_EQ(history.PlaceTable()[1], &out);
}

// The live session time stays at the newest received 2.0 rather than the display time, and the
// history is not left busy.
TEST_F(TimingHistoryTest, InterpolateLeavesTheSessionTimeAsReceived) {
  AddSample(1.0f, {Car(1, 10.0f)});
  AddSample(2.0f, {Car(1, 20.0f)});
  history.Interpolate(1.5f);
  EXPECT_EQ(history.sessionStatus.currentTime, 2.0f);
  EXPECT_FALSE(history.IsBusy());
}

// Car 2 is in the older sample only, so its live record is not written and keeps 55, while car 1
// blends 10 to 20 into 15.
TEST_F(TimingHistoryTest, CarsMissingFromOneSampleOfThePairAreLeftAlone) {
  AddSample(1.0f, {Car(1, 10.0f), Car(2, 30.0f)});
  AddSample(2.0f, {Car(1, 20.0f)});
  history.vehicleUpdates[1].posX = 55.0f;
  history.Interpolate(1.5f);
  EXPECT_FLOAT_EQ(history.vehicleUpdates[0].posX, 15.0f);
  EXPECT_EQ(history.vehicleUpdates[1].posX, 55.0f);
}

// Samples and their capacity go to zero, but the last blended records and the place table into
// them remain.
TEST_F(TimingHistoryTest, ClearSamplesKeepsLiveRecordsAndPlaceTable) {
  AddSample(1.0f, {Car(1, 10.0f)});
  AddSample(2.0f, {Car(1, 20.0f)});
  history.Interpolate(1.5f);
  history.ClearSamples();
  EXPECT_EQ(history.SampleCount(), 0);
  EXPECT_EQ(history.SampleCapacity(), 0);
  EXPECT_TRUE(history.Samples().empty());
  EXPECT_EQ(history.PlaceTable()[0], &history.vehicleUpdates[0]);
  EXPECT_FLOAT_EQ(history.vehicleUpdates[0].posX, 15.0f);
}

// The pair a walk from the oldest sample stops at, as a reference.
int LinearPair(const std::vector<float>& times, float x) {
  // The loop runs over each pair (i, i + 1); with fewer than two times it runs not at all.
  for (std::size_t i = 0; i + 1 < times.size(); ++i) {
    const float t0 = times[i];
    const float t1 = times[i + 1];
    // A time exactly on a shared sample takes the earlier pair: for times 1, 2, 3, x = 2 gives 0.
    if (t0 <= x && x <= t1) return static_cast<int>(i);
    // Because the times rise, this is reached only at i == 0, where x falls before the oldest
    // sample and the first pair is used.
    if (t0 > x) return static_cast<int>(i);
  }
  // Past the newest sample, or with fewer than two samples, there is no pair. For NaN every
  // comparison fails, so it also ends here.
  return -1;
}

// Each set has 0 to 60 samples spaced by positive steps, so the times strictly rise. The queries
// fall on, one float before and one float after each sample, 5 s outside both ends, and at 40
// random points across the span.
TEST(TimingHistoryPairSearch, PicksTheSamePairAsTheLinearWalk) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> countOf(0, 60);
  std::uniform_real_distribution<float> step(0.001f, 3.0f);
  std::uniform_real_distribution<float> start(-50.0f, 5000.0f);
  for (int set = 0; set < 1500; ++set) {
    TimingHistory history;
    std::vector<float> times;
    float t = start(random);
    const int count = countOf(random);
    for (int i = 0; i < count; ++i) {
      history.sessionStatus.currentTime = t;
      history.AppendSample();
      times.push_back(t);
      t += step(random);
    }
    ASSERT_EQ(history.SampleCount(), count);
    std::vector<float> queries = {times.empty() ? 0.0f : times.front() - 5.0f,
                                  times.empty() ? 0.0f : times.back() + 5.0f};
    for (float s : times) {
      queries.push_back(s);                                                       // exactly on a sample
      queries.push_back(std::nextafter(s, -1e9f));                                // just before
      queries.push_back(std::nextafter(s, 1e9f));                                 // just after
    }
    std::uniform_real_distribution<float> anywhere(times.empty() ? 0.0f : times.front() - 2.0f,
                                                   times.empty() ? 1.0f : times.back() + 2.0f);
    for (int q = 0; q < 40; ++q) queries.push_back(anywhere(random));
    for (float x : queries)
      ASSERT_EQ(history.FindPair(x), LinearPair(times, x)) << "set " << set << " x " << x;
  }
}

// NaN must give -1, and Interpolate with it must not read past the samples, which the address
// sanitizer would catch.
TEST(TimingHistoryPairSearch, TimeThatIsNotANumberFindsNoPair) {
  TimingHistory history;
  for (float t : {1.0f, 2.0f, 3.0f}) {
    history.sessionStatus.currentTime = t;
    history.AppendSample();
  }
  EXPECT_EQ(history.FindPair(std::numeric_limits<float>::quiet_NaN()), -1);
  history.Interpolate(std::numeric_limits<float>::quiet_NaN());  // and reads nothing past the end
}

// ---------------------------------------------------------------------------
// The window of kept samples.

// Three cars moving round a 1000 m lap, crossing the line and turning across
// +-pi, sampled at uneven intervals with one long gap.
std::vector<VehicleUpdateRecord> Field(float t) {
  std::vector<VehicleUpdateRecord> cars;
  for (std::uint8_t k = 0; k < 3; ++k) {
    VehicleUpdateRecord car{};
    car.slot = k;
    // Places rotate among 1 to 3 every 40 s, so the place table changes over the run.
    car.place = static_cast<std::uint8_t>(1 + (k + static_cast<int>(t / 40.0f)) % 3);
    car.lapDistance = std::fmod(t * (40.0f + 5.0f * k), 1000.0f);
    car.posX = std::sin(t / 7.0f) * 100.0f + k;
    car.posZ = std::cos(t / 7.0f) * 100.0f;
    car.heading = std::remainder(t * 0.9f + k, 6.2831853f);
    car.timeBehindLeader = 0.5f * k + std::sin(t);
    cars.push_back(car);
  }
  return cars;
}

// Uses the same order as the fixture's AddSample, with a lap length of 1000 so lap distances blend
// across the line.
void Store(TimingHistory& history, float t) {
  const std::vector<VehicleUpdateRecord> cars = Field(t);
  history.sessionInfo.lapDistance = 1000.0f;
  history.sessionStatus.valid = 1;
  history.sessionStatus.currentTime = t;
  history.sessionStatus.vehicleCount = static_cast<std::uint8_t>(cars.size());
  history.Grow(static_cast<std::uint8_t>(cars.size()));
  for (std::size_t i = 0; i < cars.size(); ++i) history.vehicleUpdates[i] = cars[i];
  history.AppendSample();
}

// One history keeps 20 s of samples and the other keeps all of them. Checks start after 30
// samples, once the window is full. The 6 s gap at n = 200 tests the bounded history across a long
// interval.
TEST(TimingHistoryWindow, InterpolateGivesTheSameResultsAsEverySampleKeptForTheTimesInTheWindow) {
  constexpr double kWindow = 20.0;
  TimingHistory bounded(kWindow);
  TimingHistory everything(std::numeric_limits<double>::infinity());
  std::mt19937 random(7);
  std::uniform_real_distribution<float> step(0.3f, 1.7f);
  float t = 100.0f;
  for (int n = 0; n < 400; ++n) {
    t += n == 200 ? 6.0f : step(random);  // and once the server is quiet for a while
    Store(bounded, t);
    Store(everything, t);
    if (n < 30) continue;
    // At the smallest step of 0.3 s, a 20 s window holds about 66 samples; the bound allows twice
    // that plus two.
    ASSERT_LE(bounded.SampleCount(), 2 * static_cast<int>(kWindow / 0.3) + 2);
    // The displays draw 3 s behind the newest sample, the clock running on
    // between updates; the window's start and a time past the newest as well.
    const float times[] = {t - 3.0f, t - 2.2f, t - 3.7f, t - 0.1f, t + 1.5f, t - static_cast<float>(kWindow),
                           t - 19.9f};
    for (float x : times) {
      bounded.Interpolate(x);
      everything.Interpolate(x);
      for (std::size_t j = 0; j < 3; ++j) {
        // Records are compared byte for byte, so the blend must be exactly equal, not merely
        // close.
        ASSERT_EQ(std::memcmp(&bounded.vehicleUpdates[j], &everything.vehicleUpdates[j], sizeof(VehicleUpdateRecord)),
                  0)
            << "car " << j << " at " << x << " after sample " << n;
      }
      for (std::size_t k = 0; k < 3; ++k) {
        // The two histories have different arrays, so entries are compared as indices into their
        // own records, with -1 for an empty entry.
        const auto index = [](const TimingHistory& h, std::size_t place) {
          return h.PlaceTable()[place] ? h.PlaceTable()[place] - h.vehicleUpdates.data() : -1;
        };
        ASSERT_EQ(index(bounded, k), index(everything, k)) << "place " << k + 1 << " at " << x;
      }
    }
  }
  // The unbounded history keeps all 400 samples, while the bounded one stays under 100.
  EXPECT_EQ(everything.SampleCount(), 400);
  EXPECT_LT(bounded.SampleCount(), 100);
}

// One sample a second with a 10 s window. A default-built history must report kDefaultWindow.
TEST(TimingHistoryWindow, OldSamplesGoInBatchesAndTheArraysStopGrowing) {
  TimingHistory history(10.0);
  EXPECT_EQ(TimingHistory().Window(), TimingHistory::kDefaultWindow);
  std::int32_t mostSamples = 0, mostCapacity = 0;
  for (int n = 0; n < 5000; ++n) {
    Store(history, static_cast<float>(n));
    mostSamples = std::max(mostSamples, history.SampleCount());
    mostCapacity = std::max(mostCapacity, history.SampleCapacity());
    ASSERT_EQ(static_cast<std::size_t>(history.SampleCount()), history.Samples().size());
    ASSERT_LE(history.SampleCount(), history.SampleCapacity());
    ASSERT_EQ(history.Samples().back().status.currentTime, static_cast<float>(n));
    // The pair for the drawn time is always there.
    if (n >= 10) {
      // The oldest kept sample is at or before n - 10, so a pair exists for any display time
      // within the window.
      ASSERT_LE(history.Samples().front().status.currentTime, n - 10.0f);
    }
  }
  // One sample a second in a 10 s window: about 11 kept, never more than twice that.
  EXPECT_LE(mostSamples, 24);
  EXPECT_LE(mostCapacity, 30);
  EXPECT_GE(history.SampleCount(), 11);

  // After clearing, time 1.0 is accepted even though it is earlier than the last stored time,
  // since no sample remains to compare it with.
  history.ClearSamples();
  Store(history, 1.0f);
  EXPECT_EQ(history.SampleCount(), 1);
}

// 10000 samples at 100 per second: the kept count must stay between kMaxWindowSamples and twice
// it, however long the window is.
TEST(TimingHistoryWindow, AServerSendingFastNarrowsTheWindowInsteadOfGrowingIt) {
  TimingHistory history;
  for (int n = 0; n < 10000; ++n) Store(history, 1000.0f + 0.01f * static_cast<float>(n));
  EXPECT_LE(static_cast<std::size_t>(history.SampleCount()), 2 * TimingHistory::kMaxWindowSamples);
  EXPECT_GE(static_cast<std::size_t>(history.SampleCount()), TimingHistory::kMaxWindowSamples);
}

}  // namespace
}  // namespace circuitcast

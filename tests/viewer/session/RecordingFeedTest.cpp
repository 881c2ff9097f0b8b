// The feed that fills the viewer's session from a recording: however the
// replay gets to a time (one jump, a second at a time, back from later, in
// uneven steps), the session holds what a viewer that received every sample up
// to that time held: the newest sample at or before it, its order and names,
// and analytics that saw every sample.
#include "RecordingFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "RaceAnalytics.h"
#include "StandingsModel.h"
#include "SyntheticRace.h"
#include "TempDirectory.h"
#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast::testing {
namespace {

class RecordingFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (dir.Path() / "race.sqlite").string();
    SyntheticRace::Write(path);
    std::string error;
    feed = RecordingFeed::Open(path, error);
    ASSERT_TRUE(feed) << error;
  }

  /// Analytics fed every sample up to `time` straight from the reader.
  RaceAnalytics Reference(double time) {
    std::string error;
    auto reader = RecordingReader::Open(path, error);
    RaceAnalytics analytics;
    EXPECT_TRUE(reader->ForEachSample(
        [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> ids) {
          if (sample.status.currentTime <= time)
            analytics.AddSample(reader->Info().header, sample.status, sample.records, ids);
        },
        error));
    return analytics;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& row : StandingsModel::Build(*session.History(), 0.0).rows) names.push_back(row.name);
    return names;
  }

  ScratchDirectory dir;
  std::string path;
  std::unique_ptr<RecordingFeed> feed;
  ViewerSession session;
};

struct MoveCase {
  const char* name;
  std::vector<double> moves;  // the last one is where the replay ends
};

class RecordingFeedMoves : public RecordingFeedTest, public ::testing::WithParamInterface<MoveCase> {};

std::vector<double> Steps(double from, double to, double step) {
  std::vector<double> times;
  for (double t = from; t <= to + 1e-9; t += step) times.push_back(t);
  return times;
}

TEST_P(RecordingFeedMoves, HoldsWhatALiveViewerHeld) {
  std::string error;
  RecordingFeed::Moved moved;
  for (double time : GetParam().moves) ASSERT_TRUE(feed->MoveTo(time, session, moved, error)) << error;
  const double end = GetParam().moves.back();
  // One sample a second, on whole seconds; a time outside the recording is its nearest end.
  const double newest = std::clamp(std::floor(end), SyntheticRace::kFirst, SyntheticRace::kLast);

  ASSERT_NE(session.History(), nullptr);
  EXPECT_DOUBLE_EQ(feed->Position(), newest);
  EXPECT_FLOAT_EQ(session.History()->sessionStatus.currentTime, static_cast<float>(newest));
  EXPECT_EQ(Names(), SyntheticRace::Order(newest));
  EXPECT_STREQ(session.History()->sessionInfo.trackName, "Replay Ring");

  // The analytics saw every sample, no more: laps and their times as a direct feed has them.
  const RaceAnalytics reference = Reference(end);
  const RaceAnalytics& fed = session.Analytics();
  EXPECT_FLOAT_EQ(fed.Time(), reference.Time());
  ASSERT_EQ(fed.Cars().size(), reference.Cars().size());
  for (std::size_t c = 0; c < fed.Cars().size(); ++c) {
    const CarAnalytics& a = fed.Cars()[c];
    const CarAnalytics& b = reference.Cars()[c];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.lapsCompleted, b.lapsCompleted) << a.name;
    ASSERT_EQ(a.laps.size(), b.laps.size()) << a.name;
    for (std::size_t k = 0; k < a.laps.size(); ++k) {
      EXPECT_EQ(a.laps[k].lap, b.laps[k].lap);
      EXPECT_EQ(a.laps[k].place, b.laps[k].place) << a.name << " lap " << a.laps[k].lap;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RecordingFeed, RecordingFeedMoves,
    ::testing::Values(MoveCase{"oneJump", {100.0}},
                      MoveCase{"secondBySecond", Steps(10.0, 100.0, 1.0)},
                      // A 30 fps animation at 8x: several samples per step, none skipped.
                      MoveCase{"eightTimes", Steps(10.0, 100.0, 8.0 / 30.0)},
                      MoveCase{"slowerThanSamples", Steps(40.0, 52.0, 0.25 / 30.0 * 40.0)},
                      MoveCase{"backFromLater", {120.0, 60.0, 100.0}},
                      MoveCase{"backInSteps", {90.0, 89.5, 80.0, 100.0}},
                      MoveCase{"longStepForward", {20.0, 100.0}},
                      MoveCase{"betweenSamples", {99.75}},
                      MoveCase{"beforeTheFirst", {2.0, 10.0}},
                      MoveCase{"pastTheLast", {500.0}},
                      MoveCase{"theLast", {130.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingFeedTest, SaysWhenTheHistoryStartsAgainAndTheCarsChange) {
  std::string error;
  RecordingFeed::Moved moved;
  ASSERT_TRUE(feed->MoveTo(50.0, session, moved, error));
  EXPECT_TRUE(moved.restarted);
  EXPECT_TRUE(moved.identitiesChanged);
  EXPECT_EQ(moved.samples, 41u);

  ASSERT_TRUE(feed->MoveTo(53.0, session, moved, error));
  EXPECT_FALSE(moved.restarted);
  EXPECT_FALSE(moved.identitiesChanged);
  EXPECT_EQ(moved.samples, 3u);

  // Standing still feeds nothing.
  ASSERT_TRUE(feed->MoveTo(53.5, session, moved, error));
  EXPECT_EQ(moved.samples, 0u);
  EXPECT_FALSE(moved.restarted);

  // A history the feed did not start (a connection came and went) is replaced.
  session.StartHistory();
  ASSERT_TRUE(feed->MoveTo(53.5, session, moved, error));
  EXPECT_TRUE(moved.restarted);
  EXPECT_EQ(moved.samples, 44u);
}

TEST_F(RecordingFeedTest, LoadsTheStoredOutlineUnderTheRecordingsTrackName) {
  std::string error;
  RecordingFeed::Moved moved;
  ASSERT_TRUE(feed->MoveTo(10.0, session, moved, error));
  ASSERT_TRUE(feed->LoadTrack(session, error)) << error;
  EXPECT_TRUE(session.Strip().IsReady());
  EXPECT_EQ(session.Strip().name, "Replay Ring");
  EXPECT_EQ(session.Strip().TotalPoints(), 148u);
}

}  // namespace
}  // namespace circuitcast::testing

namespace circuitcast::testing {
namespace {

// A session recorded before its first sample (and before any outline): the
// header, nothing more, and no error.
TEST(RecordingFeedEmpty, GivesTheHeaderWithoutSamplesOrOutline) {
  ScratchDirectory dir;
  const std::string path = (dir.Path() / "empty.sqlite").string();
  SessionInfoRecord header{};
  std::strcpy(header.trackName, "Quiet Ring");
  header.sessionNumber = 1;
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, header, 1765912345000, error);
    ASSERT_TRUE(writer) << error;
    writer->Close();
  }
  auto feed = RecordingFeed::Open(path, error);
  ASSERT_TRUE(feed) << error;
  EXPECT_EQ(feed->FirstTime(), feed->LastTime());
  ViewerSession session;
  RecordingFeed::Moved moved;
  ASSERT_TRUE(feed->MoveTo(100.0, session, moved, error)) << error;
  EXPECT_TRUE(moved.restarted);
  EXPECT_EQ(moved.samples, 0u);
  ASSERT_NE(session.History(), nullptr);
  EXPECT_STREQ(session.History()->sessionInfo.trackName, "Quiet Ring");
  EXPECT_EQ(session.History()->sessionStatus.valid, 0);
  EXPECT_EQ(session.History()->SampleCount(), 0);
  EXPECT_TRUE(feed->LoadTrack(session, error)) << error;
  EXPECT_FALSE(session.Strip().IsReady());
  EXPECT_EQ(session.Strip().name, "Quiet Ring");
}

}  // namespace
}  // namespace circuitcast::testing

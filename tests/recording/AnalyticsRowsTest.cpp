// Lap and pit-stop rows kept beside the samples: a seek gets those of its
// moment and nothing learnt after it (a stop's exit and time lost appear only
// from when they were known); rows stored again replace the old ones; a file
// without the rows reads as having none.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RecordingReader.h"
#include "RecordingWriter.h"
#include "SqliteDatabase.h"
#include "TempDirectory.h"

namespace circuitcast::testing {
namespace {

LapRow Lap(const char* driver, int lap, float at, float time) {
  LapRow row;
  row.driver = driver;
  row.lap.lap = lap;
  row.lap.sessionTime = at;
  row.lap.lapTime = time;
  row.lap.sector1 = 30.0f;
  row.lap.place = static_cast<std::uint8_t>(lap % 3 + 1);
  row.lap.gapToLeader = 1.5f;
  return row;
}

TEST(AnalyticsRows, ASeekGetsTheRowsOfItsMomentAndNothingLearntLater) {
  ScratchDirectory dir;
  const std::string path = dir.Path("rows.sqlite");
  SessionInfoRecord header{};
  std::strcpy(header.trackName, "Ring");
  header.sessionNumber = 7;
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, header, 0, error);
    ASSERT_TRUE(writer) << error;
    std::vector<LapRow> laps = {Lap("Anna", 1, 100.0f, 95.0f), Lap("Ben", 1, 101.0f, 96.0f),
                                Lap("Anna", 2, 195.0f, 95.0f)};
    laps[2].lap.endedInPits = true;
    laps[2].lap.sector2.reset();
    StopRow stop;
    stop.driver = "Anna";
    stop.stop.lap = 2;
    stop.stop.entryTime = 190.0f;
    ASSERT_TRUE(writer->StoreAnalytics(laps, {&stop, 1}));
    // The stop completes: its exit at 215 s, its loss known at the end of the out-lap.
    stop.stop.exitTime = 215.0f;
    stop.stop.exitLap = 3;
    const std::vector<LapRow> later = {Lap("Anna", 3, 310.0f, 115.0f)};
    ASSERT_TRUE(writer->StoreAnalytics(later, {}));
    stop.stop.timeLost = 21.5f;
    stop.lossKnownAt = 310.0;
    ASSERT_TRUE(writer->StoreAnalytics({}, {&stop, 1}));
    // A relay that rebuilt its analytics stores a lap again: it replaces.
    ASSERT_TRUE(writer->StoreAnalytics(later, {}));
  }
  auto reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->Info().analytics);

  struct Case {
    double time;
    std::vector<std::string> laps;  // driver and lap number, in time order
    int stops;
    bool exit;
    bool loss;
  } cases[] = {
      {50.0, {}, 0, false, false},
      {100.0, {"Anna 1"}, 0, false, false},
      {190.0, {"Anna 1", "Ben 1"}, 1, false, false},
      {214.9, {"Anna 1", "Ben 1", "Anna 2"}, 1, false, false},
      {215.0, {"Anna 1", "Ben 1", "Anna 2"}, 1, true, false},
      {310.0, {"Anna 1", "Ben 1", "Anna 2", "Anna 3"}, 1, true, true},
      {1e9, {"Anna 1", "Ben 1", "Anna 2", "Anna 3"}, 1, true, true},
  };
  for (const Case& c : cases) {
    std::vector<LapRow> laps;
    std::vector<StopRow> stops;
    ASSERT_TRUE(reader->AnalyticsAt(c.time, laps, stops, error)) << error;
    std::vector<std::string> names;
    for (const LapRow& row : laps) names.push_back(row.driver + " " + std::to_string(row.lap.lap));
    EXPECT_EQ(names, c.laps) << c.time;
    ASSERT_EQ(static_cast<int>(stops.size()), c.stops) << c.time;
    if (stops.empty()) continue;
    EXPECT_EQ(stops[0].stop.exitTime.has_value(), c.exit) << c.time;
    EXPECT_EQ(stops[0].stop.exitLap, c.exit ? 3 : 0) << c.time;
    EXPECT_EQ(stops[0].stop.timeLost.has_value(), c.loss) << c.time;
  }
  std::vector<LapRow> laps;
  std::vector<StopRow> stops;
  ASSERT_TRUE(reader->AnalyticsAt(1e9, laps, stops, error));
  ASSERT_EQ(laps.size(), 4u);
  EXPECT_TRUE(laps[2].lap.endedInPits);
  EXPECT_FALSE(laps[2].lap.sector2.has_value());
  EXPECT_FLOAT_EQ(*laps[2].lap.sector1, 30.0f);
  EXPECT_FLOAT_EQ(*laps[3].lap.lapTime, 115.0f);
  EXPECT_FLOAT_EQ(*stops[0].stop.timeLost, 21.5f);
  EXPECT_EQ(laps[1].lap.place, 2);

  // A file of the first schema has no rows: it reads, with none.
  reader.reset();
  {
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(path, SqliteDatabase::Mode::kReadWrite, error));
    ASSERT_TRUE(db.Exec("DROP TABLE laps; DROP TABLE stops; PRAGMA user_version = 1;", error)) << error;
  }
  reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_FALSE(reader->Info().analytics);
  ASSERT_TRUE(reader->AnalyticsAt(1e9, laps, stops, error));
  EXPECT_TRUE(laps.empty() && stops.empty());
  reader.reset();
  // Continued by this version, it gets the tables and its new version.
  auto continued = RecordingWriter::Continue(path, error);
  ASSERT_TRUE(continued) << error;
  ASSERT_TRUE(continued->StoreAnalytics(std::vector<LapRow>{Lap("Cleo", 1, 400.0f, 99.0f)}, {}));
  continued->Close();
  reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->Info().analytics);
  ASSERT_TRUE(reader->AnalyticsAt(1e9, laps, stops, error));
  EXPECT_EQ(laps.size(), 1u);
}

}  // namespace
}  // namespace circuitcast::testing

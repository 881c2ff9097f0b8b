// A recording written sample by sample reads back exactly (the whole run, the
// state at any time, the identities in effect, the outline); a writer that
// dies between commits leaves a file that reads and continues; files that are
// not whole recordings are refused with their name; a full disk stops the
// writer and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingReader.h"
#include "RecordingWriter.h"
#include "SampleLog.h"
#include "SqliteDatabase.h"
#include "TempDirectory.h"

namespace circuitcast::testing {
namespace {

SessionInfoRecord Header(const char* track = "Road Course", int number = 7) {
  SessionInfoRecord header{};
  std::strncpy(header.trackName, track, sizeof header.trackName - 1);
  header.sessionNumber = number;
  header.endTime = 3600.0f;
  header.maxLaps = 30;
  header.lapDistance = 4123.5f;
  return header;
}

VehicleInfoRecord Identity(std::uint8_t slot, const char* name) {
  VehicleInfoRecord info{};
  info.slot = slot;
  // A full-width name fills the field without a terminator, as on the wire.
  std::memcpy(info.driverName, name, std::min(std::strlen(name), sizeof info.driverName));
  return info;
}

/// Sample `k` of a made-up run: `cars` cars moving on a lap, at 1 s steps
/// from 100 s, every field varied so a lost or misplaced byte shows.
RecordedSample MakeSample(int k, int cars) {
  RecordedSample sample;
  sample.receivedMs = 1765912345000 + 1000LL * k + (k % 7);
  sample.status.valid = 1;
  sample.status.currentTime = 100.0f + static_cast<float>(k);
  sample.status.vehicleCount = static_cast<std::uint8_t>(cars);
  sample.status.bestLapTime = k > 50 ? 90.5f : -1.0f;
  sample.status.bestLapSlot = static_cast<std::uint8_t>(k % 3);
  for (int c = 0; c < cars; ++c) {
    VehicleUpdateRecord r{};
    r.slot = static_cast<std::uint8_t>(c);
    r.flags = static_cast<std::uint8_t>((k / 10 + c) % 3);
    r.lapDistance = std::fmod(40.0f * static_cast<float>(k) + 13.0f * static_cast<float>(c), 4123.5f);
    r.place = static_cast<std::uint8_t>(c + 1);
    r.timeBehindLeader = 1.5f * static_cast<float>(c);
    r.laps = static_cast<std::int16_t>(k / 100);
    r.posX = std::sin(static_cast<float>(k) * 0.1f + static_cast<float>(c)) * 500.0f;
    r.posZ = std::cos(static_cast<float>(k) * 0.1f + static_cast<float>(c)) * 300.0f;
    r.heading = static_cast<float>(k % 628) * 0.01f;
    r.lastLapTime = 91.0f + static_cast<float>(c);
    sample.records.push_back(r);
  }
  return sample;
}

bool Same(const RecordedSample& a, const RecordedSample& b) {
  return a.receivedMs == b.receivedMs && std::memcmp(&a.status, &b.status, sizeof a.status) == 0 &&
         a.records.size() == b.records.size() &&
         (a.records.empty() ||
          std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(VehicleUpdateRecord)) == 0);
}

std::vector<VehicleInfoRecord> Field(int cars, const char* last = "Driver Last") {
  std::vector<VehicleInfoRecord> field;
  for (int c = 0; c < cars; ++c)
    field.push_back(Identity(static_cast<std::uint8_t>(c), c + 1 == cars ? last : ("Driver " + std::to_string(c)).c_str()));
  return field;
}

class RecordingTest : public ::testing::Test {
 protected:
  ScratchDirectory dir;
  std::string path = dir.Path("session.sqlite");
};

TEST_F(RecordingTest, EverySampleReadsBackInOrderWithTheIdentitiesThenInEffect) {
  std::string error;
  auto writer = RecordingWriter::Create(path, Header(), 1765912245000, error);
  ASSERT_TRUE(writer) << error;
  std::vector<RecordedSample> written;
  // The field changes at sample 40 (a driver swap) and shrinks at 80.
  for (int k = 0; k < 120; ++k) {
    const int cars = k < 80 ? 12 : 11;
    written.push_back(MakeSample(k, cars));
    const auto field = Field(cars, k < 40 ? "Anna Almeida" : "Felix Nordin");
    ASSERT_TRUE(writer->Append(written.back(), field)) << writer->Error();
  }
  // A sample not later than the last is not stored, nor one whose time is
  // not a number; the recording goes on.
  ASSERT_TRUE(writer->Append(MakeSample(119, 11), Field(11)));
  for (const float odd : {std::nanf(""), INFINITY, -INFINITY}) {
    RecordedSample bad = MakeSample(119, 11);
    bad.status.currentTime = odd;
    ASSERT_TRUE(writer->Append(bad, Field(11))) << odd << ": " << writer->Error();
  }
  TrackStrip strip;
  strip.SetName("Road Course");
  strip.SetSegmentCount(2);
  strip.segments[0].Resize(3);
  strip.segments[0].points = {{1, 2}, {3, 4}, {5, 6}};
  strip.segments[1].kind = StripSegment::kWide;
  strip.segments[1].Resize(1);
  strip.segments[1].points = {{-7.5f, 8.25f}};
  strip.ComputeBounds();
  ASSERT_TRUE(writer->StoreTrack(strip));
  writer->Close();

  auto reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->Info().track, "Road Course");
  EXPECT_EQ(reader->Info().kind, "race");
  EXPECT_EQ(reader->Info().startMs, 1765912245000);
  EXPECT_DOUBLE_EQ(reader->Info().firstTime, 100.0);
  EXPECT_DOUBLE_EQ(reader->Info().lastTime, 219.0);
  EXPECT_EQ(reader->Info().cars, 13u);  // 11 + both drivers of the last car

  std::size_t seen = 0;
  ASSERT_TRUE(reader->ForEachSample(
      [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> ids) {
        ASSERT_LT(seen, written.size());
        EXPECT_TRUE(Same(sample, written[seen])) << "sample " << seen;
        ASSERT_EQ(ids.size(), sample.records.size());
        const std::string last(ids.back().driverName);
        EXPECT_EQ(last == "Anna Almeida", seen < 40) << seen;
        ++seen;
      },
      error))
      << error;
  EXPECT_EQ(seen, written.size());

  // Any moment: the newest sample at or before it.
  struct Case {
    double time;
    int sample;
  } cases[] = {{100.0, 0}, {100.5, 0}, {104.99, 4}, {105.0, 5}, {139.0, 39}, {140.0, 40}, {219.0, 119}, {5000.0, 119}};
  for (const Case& c : cases) {
    RecordingReader::State state;
    ASSERT_TRUE(reader->StateAt(c.time, state, error)) << c.time << ": " << error;
    EXPECT_TRUE(Same(state.sample, written[static_cast<std::size_t>(c.sample)])) << c.time;
    EXPECT_EQ(state.identities.size(), state.sample.records.size()) << c.time;
  }
  RecordingReader::State state;
  EXPECT_FALSE(reader->StateAt(99.0, state, error));
  EXPECT_NE(error.find(path), std::string::npos) << error;

  TrackStrip back;
  ASSERT_TRUE(reader->ReadTrack(back, error)) << error;
  EXPECT_EQ(back.name, "Road Course");
  ASSERT_EQ(back.segmentCount, 2);
  EXPECT_EQ(back.segments[1].kind, StripSegment::kWide);
  EXPECT_FLOAT_EQ(back.segments[1].points[0].x, -7.5f);
  EXPECT_FLOAT_EQ(back.bounds[2], 5.0f);
}

TEST_F(RecordingTest, BlocksKeepTheFileSmall) {
  std::string error;
  auto writer = RecordingWriter::Create(path, Header(), 0, error);
  ASSERT_TRUE(writer) << error;
  constexpr int kSamples = 600;
  for (int k = 0; k < kSamples; ++k) ASSERT_TRUE(writer->Append(MakeSample(k, 60), Field(60)));
  writer->Close();
  const auto raw = static_cast<std::uintmax_t>(kSamples) * (20 + 60 * sizeof(VehicleUpdateRecord));
  EXPECT_LT(std::filesystem::file_size(path), raw / 2) << "raw " << raw;
  // No sidecar files after a clean close: the one file is the recording.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal") && std::filesystem::file_size(path + "-wal") > 0);
}

TEST_F(RecordingTest, AWriterKilledBetweenCommitsLeavesAFileThatReadsAndContinues) {
  std::string error;
  auto writer = RecordingWriter::Create(path, Header(), 0, error);
  ASSERT_TRUE(writer) << error;
  for (int k = 0; k < 23; ++k) ASSERT_TRUE(writer->Append(MakeSample(k, 5), Field(5)));
  // The file as a kill would leave it: the database, its write-ahead log and
  // the side file of the open stretch copied while the writer holds them open.
  const std::string crashed = dir.Path("crashed.sqlite");
  std::filesystem::copy_file(path, crashed);
  for (const char* side : {"-wal", "-samples", "-samples2"})
    if (std::filesystem::exists(path + side)) std::filesystem::copy_file(path + side, crashed + side);
  writer.reset();

  auto resumed = RecordingWriter::Continue(crashed, error);
  ASSERT_TRUE(resumed) << error;
  EXPECT_DOUBLE_EQ(resumed->LastTime(), 122.0);
  for (int k = 20; k < 40; ++k) ASSERT_TRUE(resumed->Append(MakeSample(k, 5), Field(5)));
  resumed->Close();

  auto reader = RecordingReader::Open(crashed, error);
  ASSERT_TRUE(reader) << error;
  int k = 0;
  ASSERT_TRUE(reader->ForEachSample(
      [&](const RecordedSample& sample, std::span<const VehicleInfoRecord>) {
        EXPECT_TRUE(Same(sample, MakeSample(k, 5))) << k;
        ++k;
      },
      error))
      << error;
  EXPECT_EQ(k, 40);
}

TEST_F(RecordingTest, AFileBeingWrittenReadsUpToItsNewestSampleAndASideFileCutShortLosesOnlyItsTail) {
  std::string error;
  auto writer = RecordingWriter::Create(path, Header(), 0, error);
  ASSERT_TRUE(writer) << error;
  // Two blocks' worth and more: the newest samples still in a side file,
  // the folds before them stored or on their way.
  constexpr int kSamples = 2 * static_cast<int>(RecordingWriter::kBlockSeconds) + 12;
  for (int k = 0; k < kSamples; ++k) ASSERT_TRUE(writer->Append(MakeSample(k, 8), Field(8)));
  const auto readAll = [&](const std::string& file, int& count) {
    auto reader = RecordingReader::Open(file, error);
    ASSERT_TRUE(reader) << error;
    count = 0;
    ASSERT_TRUE(reader->ForEachSample(
        [&](const RecordedSample& sample, std::span<const VehicleInfoRecord>) {
          EXPECT_TRUE(Same(sample, MakeSample(count, 8))) << count;
          ++count;
        },
        error))
        << error;
    EXPECT_DOUBLE_EQ(reader->Info().lastTime, 100.0 + count - 1);
    RecordingReader::State state;
    ASSERT_TRUE(reader->StateAt(1e6, state, error)) << error;
    EXPECT_TRUE(Same(state.sample, MakeSample(count - 1, 8)));
  };
  int count = 0;
  readAll(path, count);
  EXPECT_EQ(count, kSamples);

  // A kill in the middle of a write: the side file that holds the newest
  // sample (which one depends on how far the folds have come) ends inside it.
  const std::string cut = dir.Path("cut.sqlite");
  std::filesystem::copy_file(path, cut);
  if (std::filesystem::exists(path + "-wal")) std::filesystem::copy_file(path + "-wal", cut + "-wal");
  int newest = -1;
  for (int index : {0, 1}) {
    const std::string side = SampleLog::PathOf(path, index);
    std::filesystem::copy_file(side, SampleLog::PathOf(cut, index));
    std::ifstream in(side, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::vector<RecordedSample> held = SampleLog::Parse(bytes);
    if (!held.empty() && held.back().status.currentTime == 100.0f + kSamples - 1) newest = index;
  }
  ASSERT_GE(newest, 0);
  const std::string side = SampleLog::PathOf(cut, newest);
  std::filesystem::resize_file(side, std::filesystem::file_size(side) - 100);
  readAll(cut, count);
  EXPECT_EQ(count, kSamples - 1);
  writer->Close();
  EXPECT_FALSE(std::filesystem::exists(path + "-samples") || std::filesystem::exists(path + "-samples2"));
  readAll(path, count);
  EXPECT_EQ(count, kSamples);
}

TEST_F(RecordingTest, FilesThatAreNotWholeRecordingsAreRefusedByName) {
  std::string error;
  {
    auto writer = RecordingWriter::Create(path, Header(), 0, error);
    ASSERT_TRUE(writer) << error;
    for (int k = 0; k < 300; ++k) ASSERT_TRUE(writer->Append(MakeSample(k, 40), Field(40)));
  }
  const auto size = std::filesystem::file_size(path);
  std::ifstream in(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), {});

  const auto other = [&](const std::string& name, const std::function<void(const std::string&)>& make) {
    const std::string p = dir.Path(name);
    make(p);
    return p;
  };
  struct Case {
    std::string path;
    std::string says;
  };
  std::vector<Case> cases = {
      {dir.Path("missing.sqlite"), "no such recording file"},
      {dir.Write("text.sqlite", "just some text, not a database at all\n"), "not a recording"},
      {dir.Write("empty.sqlite", ""), "not a recording"},
      {other("foreign.sqlite",
             [](const std::string& p) {
               SqliteDatabase db;
               std::string e;
               ASSERT_TRUE(db.Open(p, SqliteDatabase::Mode::kCreate, e));
               ASSERT_TRUE(db.Exec("CREATE TABLE notes(text TEXT); PRAGMA user_version = 1;", e));
             }),
       "not a recording"},
      {other("newer.sqlite",
             [&](const std::string& p) {
               std::filesystem::copy_file(path, p);
               SqliteDatabase db;
               std::string e;
               ASSERT_TRUE(db.Open(p, SqliteDatabase::Mode::kReadWrite, e));
               ASSERT_TRUE(db.Exec("PRAGMA user_version = 5;", e));
             }),
       "newer version"},
      {other("truncated.sqlite",
             [&](const std::string& p) {
               std::ofstream(p, std::ios::binary).write(whole.data(), static_cast<std::streamsize>(size / 3));
             }),
       "recording"},
      {other("garbled.sqlite",
             [&](const std::string& p) {
               std::string bytes = whole;
               // Every block's payload overwritten from page 3 on.
               for (std::size_t i = 8192; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i * 31);
               std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
             }),
       "recording"},
  };
  for (const Case& c : cases) {
    auto reader = RecordingReader::Open(c.path, error);
    if (reader) {
      // A file whose header survived still fails once its samples are read.
      ASSERT_FALSE(reader->ForEachSample([](const RecordedSample&, std::span<const VehicleInfoRecord>) {}, error))
          << c.path;
    }
    EXPECT_NE(error.find(c.path), std::string::npos) << c.path << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
  }
}

TEST_F(RecordingTest, AFullDiskStopsTheWriterWithItsReason) {
  std::string error;
  RecordingWriter::Options options;
  options.maxPageCount = 40;
  auto writer = RecordingWriter::Create(path, Header(), 0, error, options);
  ASSERT_TRUE(writer) << error;
  int k = 0;
  while (k < 10000 && writer->Append(MakeSample(k, 60), Field(60))) ++k;
  ASSERT_TRUE(writer->Failed());
  EXPECT_NE(writer->Error().find("full"), std::string::npos) << writer->Error();
  EXPECT_FALSE(writer->Append(MakeSample(k + 1, 60), Field(60)));
  writer->Close();
  // What was committed before the disk filled is still a good recording.
  auto reader = RecordingReader::Open(path, error);
  ASSERT_TRUE(reader) << error;
  int seen = 0;
  ASSERT_TRUE(reader->ForEachSample([&](const RecordedSample&, std::span<const VehicleInfoRecord>) { ++seen; },
                                    error))
      << error;
  EXPECT_EQ(seen, k);
}

}  // namespace
}  // namespace circuitcast::testing

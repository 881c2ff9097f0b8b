/*
 * Records a short session with ReportRecorder and reads it back with ReportReader, first intact
 * and then after damaging the file in several ways. The fixture gives each process and test its
 * own file in the temporary directory and removes it on teardown. Record rewrites that file from
 * scratch, so every damage case starts from a fresh recording. The damage offsets follow the
 * layout the test assumes: a 20-byte file header, then events that each begin with a kind byte and
 * an 8-byte time.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "CirclePath.h"
#include "ReportReader.h"
#include "ReportRecorder.h"
#include "SessionSimulator.h"

namespace circuitcast {
namespace {

class ReportFileTest : public ::testing::Test {
 public:
  ReportFileTest() {
    // The process id and the test name keep parallel runs and different tests from writing to the
    // same file.
    path = (std::filesystem::temp_directory_path() /
            ("circuitcast-report-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rec"))
               .string();
  }
  ~ReportFileTest() override { std::filesystem::remove(path); }

  // A recording of a session start, two reports of three cars and a session end.
  void Record() {
    SimulatorConfig config;
    config.cars = 3;
    SessionSimulator sim(config, std::make_shared<CirclePath>(300.0));
    sim.StartSession();
    ReportRecorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open(path, error)) << error;
    recorder.SessionStarted(0.0);
    // This first report has no results text, which the check at the second event relies on.
    recorder.Scoring(0.5, sim.Report());
    sim.Advance(30.0);
    ScoringReportV2 r = sim.Report();
    // The second report's vehicles and track name are kept so they can be compared byte for byte
    // with what the reader returns for the third event.
    second.assign(r.vehicles, r.vehicles + r.vehicleCount);
    std::memcpy(secondTrack, r.trackName, sizeof secondTrack);
    // The text is attached only to this report, so only the third event should read it back.
    char text[] = "Race control: a line\nand another\n";
    r.resultsText = text;
    recorder.Scoring(1.0, r);
    recorder.SessionEnded(1.5);
    ASSERT_TRUE(recorder.Close());
  }
  void Truncate(std::uintmax_t size) { std::filesystem::resize_file(path, size); }

  std::string path;
  std::vector<VehicleScoringV2> second;
  char secondTrack[64];
};

TEST_F(ReportFileTest, ARecordingReadsBackEventByEvent) {
  Record();
  ReportReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, error)) << error;
  std::vector<ReportFile::Event> kinds;
  std::vector<double> times;
  ReportFile::Event kind;
  double seconds;
  ReportReader::Result result;
  while ((result = reader.Next(kind, seconds, error)) == ReportReader::Result::kEvent) {
    kinds.push_back(kind);
    times.push_back(seconds);
    if (kinds.size() == 2) {
      EXPECT_EQ(reader.Report().resultsText, nullptr);
    }
    if (kinds.size() == 3) {
      const ScoringReportV2& r = reader.Report();
      ASSERT_NE(r.resultsText, nullptr);
      EXPECT_STREQ(r.resultsText, "Race control: a line\nand another\n");
      ASSERT_EQ(r.vehicleCount, 3);
      EXPECT_EQ(std::memcmp(r.trackName, secondTrack, sizeof secondTrack), 0);
      EXPECT_EQ(std::memcmp(r.vehicles, second.data(), 3 * sizeof(VehicleScoringV2)), 0);
    }
  }
  // For an intact file, the reader must end with kEnd after the session-end event, not with
  // kError.
  EXPECT_EQ(result, ReportReader::Result::kEnd);
  EXPECT_EQ(kinds, (std::vector<ReportFile::Event>{ReportFile::Event::kSessionStarted, ReportFile::Event::kScoring,
                                                   ReportFile::Event::kScoring, ReportFile::Event::kSessionEnded}));
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
}

TEST_F(ReportFileTest, DamagedFilesAreReportedNotTrusted) {
  struct Case {
    const char* name;
    std::function<void(ReportFileTest&)> damage;
    bool opens;
  };
  const std::uintmax_t headerSize = 8 + 12;
  // Each case says whether Open should still succeed: damage to the header makes Open fail, and
  // any other damage must show up later as kError from Next.
  const Case cases[] = {
      {"cut inside a report", [](ReportFileTest& t) { t.Truncate(std::filesystem::file_size(t.path) - 100); }, true},
      {"cut inside the header", [](ReportFileTest& t) { t.Truncate(10); }, false},
      {"unknown event",
       [&](ReportFileTest& t) {
         std::fstream f(t.path, std::ios::in | std::ios::out | std::ios::binary);
         // Offset 20 is the first event's kind byte, the session-start event, which is overwritten
         // here with an unknown kind.
         f.seekp(static_cast<std::streamoff>(headerSize));
         f.put(9);
       },
       true},
      {"impossible vehicle count",
       [&](ReportFileTest& t) {
         // First report: event byte, time, 64 + 5 * 4 header bytes and the session state.
         std::fstream f(t.path, std::ios::in | std::ios::out | std::ios::binary);
         // Each 9 is one event byte plus its 8-byte time: first the whole session-start event,
         // then the first report's own kind and time.
         f.seekp(static_cast<std::streamoff>(headerSize + 9 + 9 + 64 + 20 + sizeof(ScoringSessionState)));
         const std::int32_t count = 1 << 30;
         f.write(reinterpret_cast<const char*>(&count), sizeof count);
       },
       true},
      {"impossible results text length",
       [&](ReportFileTest& t) {
         // After the first report's three vehicles.
         std::fstream f(t.path, std::ios::in | std::ios::out | std::ios::binary);
         // This offset lies past the 4-byte vehicle count and the first report's three vehicles,
         // where the results text length follows.
         f.seekp(static_cast<std::streamoff>(headerSize + 9 + 9 + 64 + 20 + sizeof(ScoringSessionState) + 4 +
                                             3 * sizeof(VehicleScoringV2)));
         const std::uint32_t length = 1u << 31;
         f.write(reinterpret_cast<const char*>(&length), sizeof length);
       },
       true},
      {"not a recording",
       [](ReportFileTest& t) { std::ofstream(t.path, std::ios::binary) << "[GENERAL]\nPort=34647\n"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Record rewrites the file, which undoes the previous case's damage.
    Record();
    c.damage(*this);
    ReportReader reader;
    std::string error;
    ASSERT_EQ(reader.Open(path, error), c.opens);
    if (!c.opens) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    ReportFile::Event kind;
    double seconds;
    ReportReader::Result result;
    int events = 0;
    while ((result = reader.Next(kind, seconds, error)) == ReportReader::Result::kEvent && events < 10) ++events;
    EXPECT_EQ(result, ReportReader::Result::kError);
    // The error text must contain the file's path.
    EXPECT_NE(error.find(path), std::string::npos);
  }
}

}  // namespace
}  // namespace circuitcast

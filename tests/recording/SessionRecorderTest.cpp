// The relay's recorder fed sample sequences as a server answers them: samples
// flagged invalid (a plug-in in the menus before the first session, or between
// two sessions) make no file of their own and split no session's file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "RecordingFiles.h"
#include "RecordingReader.h"
#include "RelayLog.h"
#include "SessionRecorder.h"
#include "TempDirectory.h"

namespace circuitcast::testing {
namespace {

struct Step {
  const char* track;  // "" as a server answers before its first report
  int session;
  bool valid;
  float time;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::size_t> samplesPerFile;  // in file name order
};

class SessionRecorderSequences : public ::testing::TestWithParam<Case> {};

TEST_P(SessionRecorderSequences, InvalidSamplesBelongToNoRecording) {
  ScratchDirectory scratch;
  const auto dir = scratch.Path() / "recordings";
  {
    RelayLog log((scratch.Path() / "relay.log").string(), false);
    SessionRecorder::Options options;
    options.dir = dir;
    SessionRecorder recorder(options, log);
    std::int64_t receivedMs = 1'800'000'000'000;
    for (const Step& step : GetParam().steps) {
      SessionInfoRecord header{};
      std::strncpy(header.trackName, step.track, sizeof header.trackName - 1);
      header.sessionNumber = step.session;
      SessionStatusRecord status{};
      status.valid = step.valid ? 1 : 0;
      status.currentTime = step.time;
      status.vehicleCount = 0;
      const SnapshotView view{&header, &status, nullptr, nullptr};
      recorder.Sample(view, receivedMs, [](const SnapshotView&) {});
      receivedMs += 2000;  // files of different sessions get different names
    }
    recorder.Close();
  }
  std::vector<std::size_t> counts;
  for (const auto& entry : RecordingFiles::List(dir)) {
    std::string error;
    auto reader = RecordingReader::Open(entry.path.string(), error);
    ASSERT_TRUE(reader) << error;
    std::size_t samples = 0;
    reader->ForEachSample([&](const RecordedSample&, std::span<const VehicleInfoRecord>) { ++samples; }, error);
    EXPECT_EQ(error, "");
    EXPECT_NE(reader->Info().track, "") << entry.path;
    counts.push_back(samples);
  }
  EXPECT_EQ(counts, GetParam().samplesPerFile);
}

INSTANTIATE_TEST_SUITE_P(
    Recorder, SessionRecorderSequences,
    ::testing::Values(
        Case{"ConnectedBeforeTheFirstReport",
             {{"", 0, false, 0.0f}, {"", 0, false, 0.0f}, {"Oval", 10, true, 0.2f}, {"Oval", 10, true, 0.4f}},
             {2}},
        Case{"SessionEndsThenTheNextBegins",
             {{"Oval", 5, true, 30.0f},
              {"Oval", 5, true, 31.0f},
              {"Oval", 5, false, 31.0f},
              {"Oval", 10, false, 31.0f},
              {"Oval", 10, true, 0.0f},
              {"Oval", 10, true, 1.0f}},
             {2, 2}},
        Case{"OnlyInvalidSamples", {{"", 0, false, 0.0f}, {"Oval", 10, false, 0.0f}}, {}},
        Case{"TimeGoingBackStartsAFile",
             {{"Oval", 10, true, 5.0f}, {"Oval", 10, true, 6.0f}, {"Oval", 10, true, 1.0f}},
             {2, 1}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace circuitcast::testing

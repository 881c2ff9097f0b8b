// The hostile client's reading of a server's log while the server appends to
// it: only lines written after the start, whole lines only, a file that
// appears late or starts again.
#include "LogTail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDirectory.h"

namespace circuitcast {
namespace {

namespace fs = std::filesystem;

struct Step {
  enum Kind { kAppend, kReplace } kind;
  std::string text;
  std::vector<std::string> lines;  // expected from the Take after this step
};

struct Case {
  const char* name;
  const char* before;  // file content when the tail starts; nullptr: no file yet
  std::vector<Step> steps;
};

class LogTailTest : public ::testing::TestWithParam<Case> {
 protected:
  void Write(const std::string& text, std::ios::openmode mode) {
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
  }
  testing::ScratchDirectory scratch;
  fs::path path = scratch.Path() / "server.log";
};

TEST_P(LogTailTest, TakesTheWholeLinesWrittenSinceThePreviousTake) {
  const Case& c = GetParam();
  if (c.before) Write(c.before, std::ios::trunc);
  LogTail tail(path.string());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    Write(step.text, step.kind == Step::kAppend ? std::ios::app : std::ios::trunc);
    EXPECT_EQ(tail.Take(), step.lines) << "after step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LogTail, LogTailTest,
    ::testing::Values(
        Case{"OldLinesAreSkipped", "old one\nold two\n", {{Step::kAppend, "new\n", {"new"}}}},
        Case{"PartLineWaitsForItsEnd",
             "",
             {{Step::kAppend, "Accepted conn", {}},
              {Step::kAppend, "ection\nReceived", {"Accepted connection"}},
              {Step::kAppend, " message\n", {"Received message"}}}},
        Case{"CarriageReturnsAndEmptyLinesDropped", "", {{Step::kAppend, "a\r\n\r\n\nb\n", {"a", "b"}}}},
        Case{"FileThatAppearsLate", nullptr, {{Step::kAppend, "first\n", {"first"}}}},
        Case{"FileStartedAgainIsReadFromItsStart",
             "a long line from the previous run\n",
             {{Step::kReplace, "x\n", {"x"}}, {Step::kAppend, "y\n", {"y"}}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace circuitcast

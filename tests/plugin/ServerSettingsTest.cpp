/*
 * Checks how ServerSettings reads its settings file. Each parameterized case writes the file into
 * a TempDirectory, which is the current directory, reads it by bare name, and compares port,
 * maxConnections and every log line. The cases show 34647 and 1 as the values left when nothing
 * sets them, along with case-insensitive section and keys, '#' read as ordinary words, saturation
 * at INT_MAX and words cut at 255 characters. A separate test shows that a missing file is created
 * holding the current port.
 */
#include "ServerSettings.h"

#include <gtest/gtest.h>

#include <vector>

#include "TempDirectory.h"

namespace circuitcast {
namespace {

using testing::TempDirectory;

struct SettingsCase {
  const char* name;
  std::string file;
  int port;
  int maxConnections;
  std::vector<std::string> log;
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class ServerSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ServerSettingsTest, ReadsTheWordsOfTheFile) {
  const SettingsCase& c = GetParam();
  TempDirectory dir;
  dir.Write("settings.ini", c.file);
  ServerSettings settings;
  std::vector<std::string> log;
  // Every log call's text is kept in order, so the comparison also checks how many lines were
  // logged.
  settings.Read("settings.ini", [&](const std::string& text) { log.push_back(text); });
  EXPECT_EQ(settings.port, c.port);
  EXPECT_EQ(settings.maxConnections, c.maxConnections);
  EXPECT_EQ(log, c.log);
}

// This is the first log line whenever the file is found; the missing-file test expects no log at
// all.
const std::string kReading = "\nReading INI file...\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSettingsTest,
    ::testing::Values(
        SettingsCase{"PortAndLimit", "[GENERAL]\nport=35000\nmaxconnections=3\n", 35000, 3,
                     {kReading, "StartingPort=35000\n"}},
        SettingsCase{"AnyCaseAndSectionSuffix", "junk before\n[general]extra\nPORT=4000\nMaxConnections=25\n", 4000, 25,
                     {kReading, "StartingPort=4000\n"}},
        SettingsCase{"CommentWordOnly", "[GENERAL]\n# comment text\n", 34647, 1,
                     {kReading, "Unknown INI field found: 'comment'\n", "Unknown INI field found: 'text'\n"}},
        SettingsCase{"NoSection", "Port=1234\n", 34647, 1, {kReading, "No [GENERAL] section found\n"}},
        SettingsCase{"PortWithoutDigits", "[GENERAL]\nPort=abc\n", 0, 1, {kReading, "StartingPort=0\n"}},
        SettingsCase{"HugeNumbersSaturate", "[GENERAL]\nPort=99999999999999\nMaxConnections=77777777777777\n",
                     2147483647, 2147483647, {kReading, "StartingPort=2147483647\n"}},
        SettingsCase{"LaterSectionIsAnUnknownWord", "[GENERAL]\n[OTHER]\nPort=5\n", 5, 1,
                     {kReading, "Unknown INI field found: '[OTHER]'\n", "StartingPort=5\n"}},
        // Editors that leave out the final line end must not lose the last word.
        SettingsCase{"LastWordWithoutLineEnd", "[GENERAL]\nPort=36000", 36000, 1, {kReading, "StartingPort=36000\n"}},
        SettingsCase{"LongWordIsCut", "[GENERAL]\n" + std::string(300, 'w') + "\n", 34647, 1,
                     {kReading, "Unknown INI field found: '" + std::string(255, 'w') + "'\n"}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// Read writes the file when it cannot find it, using the port already set, and keeps that port.
TEST(ServerSettingsFileTest, AMissingFileIsWrittenWithTheCurrentPort) {
  TempDirectory dir;
  ServerSettings settings;
  settings.port = 35123;
  std::vector<std::string> log;
  settings.Read("fresh.ini", [&](const std::string& text) { log.push_back(text); });
  EXPECT_EQ(dir.Read("fresh.ini"), "[GENERAL]\nPort=35123\n");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(settings.port, 35123);
}

}  // namespace
}  // namespace circuitcast

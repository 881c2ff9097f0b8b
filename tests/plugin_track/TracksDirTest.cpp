// Where the tracks directory comes from: Config.ini's [COMPONENTS] TracksDir,
// else the simulator's default.
#include <gtest/gtest.h>

#include "TempTree.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::TempTree;

// The [COMPONENTS] header and the TracksDir key match in any case and after indentation, and the
// value keeps trailing blanks. A TracksDir before the section is ignored, but one under a later
// section is still read. Only the first TracksDir line after the header counts: if its value is
// blank or it has no '=', the default is returned.
TEST(TracksDirTest, ReadsTracksDirOfComponents) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file
    const char* expected;
  } cases[] = {
      {"missing file", nullptr, "DEFAULT"},
      {"plain", "[COMPONENTS]\r\nTracksDir=GameData\\Tracks\\\r\n", "GameData\\Tracks\\"},
      {"any case", "[components]\nTRACKSDIR=Other\n", "Other"},
      {"indented, spaces kept", "  [COMPONENTS]\n  TracksDir =  My Tracks  \n", "My Tracks  "},
      {"no section", "TracksDir=Other\n", "DEFAULT"},
      {"before the section", "[GENERAL]\nTracksDir=Early\n[COMPONENTS]\nVersion=1\n", "DEFAULT"},
      {"in a later section", "[COMPONENTS]\nVersion=1\n[PLUGINS]\nTracksDir=Late\n", "Late"},
      {"empty value", "[COMPONENTS]\nTracksDir=   \nTracksDir=Second\n", "DEFAULT"},
      {"no equals", "[COMPONENTS]\nTracksDir\nTracksDir=Second\n", "DEFAULT"},
      {"comments skipped", "[COMPONENTS]\n#TracksDir=No\n//TracksDir=No\nTracksDir=Yes\n", "Yes"},
      {"value with equals", "[COMPONENTS]\nTracksDir=a=b\n", "a=b"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    // With no text, the path names a file that does not exist.
    const std::string path = c.config ? tree.Write("Config.ini", c.config) : tree.Path("Config.ini");
    EXPECT_EQ(TrackStripBuilder::ReadTracksDir(path, "DEFAULT"), c.expected) << c.name;
  }
}

// The default is written with a backslash, as the simulator's platform writes paths.
TEST(TracksDirTest, DefaultIsTheSimulatorsOwn) {
  EXPECT_STREQ(TrackStripBuilder::kDefaultTracksDir, "GameData\\Locations");
}

}  // namespace
}  // namespace circuitcast

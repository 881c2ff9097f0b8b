// Which AI file the search finds in a tracks tree: depth first, a directory's
// files before its subdirectories; the first description file naming the track
// exactly, else the first whose name begins with it, with its AI file beside it.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "TempTree.h"
#include "TrackStripBuilder.h"

namespace circuitcast {
namespace {

using testing::Aiw;
using testing::Gdb;
using testing::TempTree;

// One file to create under Locations.
struct File {
  std::string path;     // relative, '/' separated
  std::string content;
};

// One tree layout, the track name sought, and the expected outcome. PrintTo makes gtest print only
// the case name instead of the struct's bytes.
struct SearchCase {
  const char* name;
  std::vector<File> files;
  std::string track;
  std::string expected;  // relative path of the AI file found, empty: none
  friend void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }
};

class TrackSearchTest : public ::testing::TestWithParam<SearchCase> {};

// Each case builds a fresh tree under Locations and runs the search. A failure must return false
// and leave found empty.
TEST_P(TrackSearchTest, FindsTheFirstMatchInSearchOrder) {
  const SearchCase& c = GetParam();
  TempTree tree;
  tree.MakeDir("Locations");
  for (const File& file : c.files) tree.Write("Locations/" + file.path, file.content);
  // A null callback means nothing is logged; the tests further down pass a callback to check the
  // log.
  TrackStripBuilder builder(nullptr);
  std::string found;
  const bool ok = builder.SearchDirectory(tree.Path("Locations"), c.track, found);
  if (c.expected.empty()) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(found, "");
  } else {
    ASSERT_TRUE(ok);
    // The expected path goes through tree.Path, so it is absolute in the same form the builder
    // returns.
    EXPECT_EQ(found, tree.Path("Locations/" + c.expected));
  }
}

// Three waypoints are enough. The search only needs the AI file to exist as a file.
const std::string kAiw = Aiw(3);

// Notable cases: "a" lists before "B", so listing ignores case. A description file is passed over
// when its AI file is missing or is a directory. A value that continues after the name matches as
// a prefix, but a value in another case or a shorter value does not match. Only the first
// TrackName key counts, and any key that starts with it in any case counts as that key. ".gdb",
// ".gdbx" and a bare "gdb" are not description files. An exact match listed later beats an earlier
// prefix match, and trailing blanks on either name are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackSearchTest,
    ::testing::Values(
        SearchCase{"TwoDeep",
                   {{"Other/Other.gdb", Gdb("Other")}, {"Other/Other.aiw", kAiw},
                    {"Venue/Long/Long.gdb", Gdb("Mills")}, {"Venue/Long/Long.aiw", kAiw}},
                   "Mills", "Venue/Long/Long.aiw"},
        SearchCase{"EarlierDirectoryWins",
                   {{"B/Track.gdb", Gdb("Mills")}, {"B/Track.aiw", kAiw},
                    {"a/Deep/Track.gdb", Gdb("Mills")}, {"a/Deep/Track.aiw", kAiw}},
                   "Mills", "a/Deep/Track.aiw"},
        SearchCase{"FilesBeforeSubdirectories",
                   {{"V/aa/Track.gdb", Gdb("Mills")}, {"V/aa/Track.aiw", kAiw},
                    {"V/zz.gdb", Gdb("Mills")}, {"V/zz.aiw", kAiw}},
                   "Mills", "V/zz.aiw"},
        SearchCase{"FilesInListingOrder",
                   {{"V/b.gdb", Gdb("Mills")}, {"V/b.aiw", kAiw}, {"V/A.gdb", Gdb("Mills")}, {"V/A.aiw", kAiw}},
                   "Mills", "V/A.aiw"},
        SearchCase{"GdbWithoutAiwIsPassedOver",
                   {{"V/a.gdb", Gdb("Mills")}, {"V/b.gdb", Gdb("Mills")}, {"V/b.aiw", kAiw}},
                   "Mills", "V/b.aiw"},
        SearchCase{"AiwThatIsADirectoryIsPassedOver",
                   {{"V/a.gdb", Gdb("Mills")}, {"V/a.aiw/x", ""}, {"W/b.gdb", Gdb("Mills")}, {"W/b.aiw", kAiw}},
                   "Mills", "W/b.aiw"},
        SearchCase{"ValueContinuingAfterTheNameMatches",
                   {{"V/a.gdb", Gdb("Mills Long Circuit")}, {"V/a.aiw", kAiw}}, "Mills", "V/a.aiw"},
        SearchCase{"ValueInOtherCaseDoesNot",
                   {{"V/a.gdb", Gdb("MILLS")}, {"V/a.aiw", kAiw}}, "Mills", ""},
        SearchCase{"ShorterValueDoesNot", {{"V/a.gdb", Gdb("Mil")}, {"V/a.aiw", kAiw}}, "Mills", ""},
        SearchCase{"OnlyTheFirstTrackNameCounts",
                   {{"V/a.gdb", "TrackName=Other\nTRACKNAME=Mills\n"}, {"V/a.aiw", kAiw}}, "Mills", ""},
        SearchCase{"KeyPrefixAnyCase",
                   {{"V/a.gdb", "# TrackName=Mills\ntrackname_full =  Mills\n"}, {"V/a.aiw", kAiw}},
                   "Mills", "V/a.aiw"},
        SearchCase{"GdbExtensionIgnoresCase", {{"V/A.GDB", Gdb("Mills")}, {"V/A.aiw", kAiw}}, "Mills", "V/A.aiw"},
        SearchCase{"AiwInOtherCase", {{"V/X_REV.gdb", Gdb("Mills")}, {"V/X_rev.AIW", kAiw}}, "Mills",
                   "V/X_rev.AIW"},
        SearchCase{"NotAGdb",
                   {{"V/.gdb", Gdb("Mills")}, {"V/.aiw", kAiw}, {"V/a.gdbx", Gdb("Mills")},
                    {"V/a.aiw", kAiw}, {"V/gdb", Gdb("Mills")}},
                   "Mills", ""},
        SearchCase{"BytesAbove127", {{"V/a.gdb", Gdb("N\xC3\xBCrburg \xE9t\xE9")}, {"V/a.aiw", kAiw}},
                   "N\xC3\xBCrburg \xE9t\xE9", "V/a.aiw"},
        SearchCase{"EmptyNameNamesNothing", {{"V/a.gdb", Gdb("Mills")}, {"V/a.aiw", kAiw}}, "", ""},
        SearchCase{"ExactMatchListedLaterWins",
                   {{"A/a.gdb", Gdb("Mills Club")}, {"A/a.aiw", kAiw}, {"B/b.gdb", Gdb("Mills")}, {"B/b.aiw", kAiw}},
                   "Mills", "B/b.aiw"},
        SearchCase{"TrailingBlanksAfterTheValueStillExact",
                   {{"A/a.gdb", Gdb("Mills Club")}, {"A/a.aiw", kAiw},
                    {"B/b.gdb", "TrackName = Mills   \r\n"}, {"B/b.aiw", kAiw}},
                   "Mills", "B/b.aiw"},
        SearchCase{"TrailingBlanksAfterTheWantedName",
                   {{"A/a.gdb", Gdb("Mills Club")}, {"A/a.aiw", kAiw}, {"B/b.gdb", Gdb("Mills")}, {"B/b.aiw", kAiw}},
                   "Mills  ", "B/b.aiw"},
        SearchCase{"FirstPrefixWhenNoneIsExact",
                   {{"A/a.gdb", Gdb("Mills Club")}, {"A/a.aiw", kAiw}, {"B/b.gdb", Gdb("Mills Long")},
                    {"B/b.aiw", kAiw}},
                   "Mills", "A/a.aiw"},
        SearchCase{"ExactInOtherCaseLosesToPrefix",
                   {{"A/a.gdb", Gdb("MILLS")}, {"A/a.aiw", kAiw}, {"B/b.gdb", Gdb("Mills Club")}, {"B/b.aiw", kAiw}},
                   "Mills", "B/b.aiw"},
        SearchCase{"ExactWithoutAiwLeavesThePrefix",
                   {{"A/a.gdb", Gdb("Mills Club")}, {"A/a.aiw", kAiw}, {"B/b.gdb", Gdb("Mills")}},
                   "Mills", "A/a.aiw"},
        SearchCase{"EmptyTree", {}, "Mills", ""}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Layouts of one venue whose names extend one another, in every order their
// folders can list in: each name finds its own files.
class ExtendingLayoutNamesTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// Each folder name gets its listing index as a prefix, so the folders list in the order given.
// Each layout name must then find the files in its own folder.
TEST_P(ExtendingLayoutNamesTest, EachNameFindsItsOwnLayout) {
  // A copy of the parameter, in listing order.
  const std::vector<std::string> folders = GetParam();  // listing order
  const std::map<std::string, std::string> layoutOf = {
      {"Short", "X GP Short"}, {"Long", "X GP Long"}, {"GP", "X GP"}};
  TempTree tree;
  // Folder names prefixed so they list in the order given.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string folder = "Venue/" + std::to_string(i) + folders[i];
    tree.Write("Locations/" + folder + "/" + folders[i] + ".gdb", Gdb(layoutOf.at(folders[i])));
    tree.Write("Locations/" + folder + "/" + folders[i] + ".aiw", Aiw(3));
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string& name = layoutOf.at(folders[i]);
    SCOPED_TRACE(name);
    std::vector<std::string> lines;
    // The callback collects every line the builder logs.
    TrackStripBuilder builder([&lines](const std::string& line) { lines.push_back(line); });
    std::string found;
    ASSERT_TRUE(builder.SearchDirectory(tree.Path("Locations"), name, found));
    const std::string folder = "Venue/" + std::to_string(i) + folders[i];
    EXPECT_EQ(found, tree.Path("Locations/" + folder + "/" + folders[i] + ".aiw"));

    // "X GP" also begins the other two names: when one of them was seen before
    // the exact file, one line says which file was chosen.
    const std::size_t extensionsBefore = name == "X GP" ? i : 0;
    if (extensionsBefore == 0) {
      // The streamed front() is evaluated only when the check fails, and then lines is not empty.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "Track X GP: " + std::to_string(extensionsBefore + 1) + " description files match, using " +
                              tree.Path("Locations/" + folder + "/" + folders[i] + ".gdb") + "\n");
    }
  }
}

// These three orders put "X GP" first, second and third in the listing.
INSTANTIATE_TEST_SUITE_P(FolderOrders, ExtendingLayoutNamesTest,
                         ::testing::Values(std::vector<std::string>{"Short", "Long", "GP"},
                                           std::vector<std::string>{"Long", "GP", "Short"},
                                           std::vector<std::string>{"GP", "Short", "Long"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           // Each instance is named by its folder order joined together, for
                           // example "ShortLongGP".
                           return info.param[0] + info.param[1] + info.param[2];
                         });

// With no exact match, the first prefix match is used. The count covers only description files
// that have an AI file beside them, so c.gdb is left out and the count is 2.
TEST(TrackSearchMoreTest, SeveralPrefixMatchesNameTheFirstInTheLog) {
  TempTree tree;
  tree.Write("Locations/A/a.gdb", Gdb("Mills Club"));
  tree.Write("Locations/A/a.aiw", Aiw(3));
  tree.Write("Locations/B/b.gdb", Gdb("Mills Long"));
  tree.Write("Locations/B/b.aiw", Aiw(3));
  tree.Write("Locations/C/c.gdb", Gdb("Mills Long Rev"));  // no AI file: not a match
  std::vector<std::string> lines;
  TrackStripBuilder builder([&lines](const std::string& line) { lines.push_back(line); });
  std::string found;
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("Locations"), "Mills", found));
  EXPECT_EQ(found, tree.Path("Locations/A/a.aiw"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Track Mills: 2 description files match, using " + tree.Path("Locations/A/a.gdb") + "\n");
}

// A missing root returns false and clears found, even when it held a value before.
TEST(TrackSearchMoreTest, MissingRootFindsNothing) {
  TempTree tree;
  TrackStripBuilder builder(nullptr);
  std::string found = "stale";
  EXPECT_FALSE(builder.SearchDirectory(tree.Path("nowhere"), "Mills", found));
  EXPECT_EQ(found, "");
}

// The root is written with backslashes, in another case and with a trailing separator. The path
// returned uses the on-disk case and '/' separators.
TEST(TrackSearchMoreTest, RootWrittenWithBackslashesAndOtherCase) {
  TempTree tree;
  tree.Write("GameData/Locations/Mills/Mills.gdb", Gdb("Mills"));
  tree.Write("GameData/Locations/Mills/Mills.aiw", Aiw(3));
  TrackStripBuilder builder(nullptr);
  std::string found;
  ASSERT_TRUE(builder.SearchDirectory(tree.Path() + "\\gamedata\\LOCATIONS\\", "Mills", found));
  EXPECT_EQ(found, tree.Path("GameData/Locations/Mills/Mills.aiw"));
}

TEST(TrackSearchMoreTest, PathsLongerThanTheSimulatorsBuffer) {
  TempTree tree;
  std::string deep = "Locations";
  while (deep.size() < 700) deep += "/" + std::string(60, 'd');
  tree.Write(deep + "/Track.gdb", Gdb("Mills"));
  tree.Write(deep + "/Track.aiw", Aiw(3));
  TrackStripBuilder builder(nullptr);
  std::string found;
  ASSERT_TRUE(builder.SearchDirectory(tree.Path("Locations"), "Mills", found));
  EXPECT_EQ(found, tree.Path(deep + "/Track.aiw"));
  TrackStrip strip;
  // Loading from the long path also succeeds, not only the search.
  EXPECT_TRUE(builder.LoadAiw(strip, found));
}

}  // namespace
}  // namespace circuitcast

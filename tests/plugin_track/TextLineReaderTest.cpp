/*
 * Checks the line reader against real files in scratch directories: how bytes split into lines,
 * how over-long lines are cut, how section headers are found, and which paths refuse to open.
 * LinesOf writes the bytes to a file and collects every line until ReadLine returns false, so each
 * case compares the whole sequence of lines. Tables pair a case name with its input and expected
 * lines, and the name is printed with any failure.
 */
#include "TextLineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempTree.h"

namespace circuitcast {
namespace {

using testing::TempTree;

std::vector<std::string> LinesOf(const std::string& bytes) {
  TempTree tree;
  TextLineReader reader;
  EXPECT_TRUE(reader.Open(tree.Write("file.txt", bytes)));
  std::vector<std::string> lines;
  std::string line;
  // The guard caps the loop at 100000 reads, so a reader that never reports the end fails the
  // comparison instead of hanging the test.
  for (int guard = 0; guard < 100000 && reader.ReadLine(line); ++guard) lines.push_back(line);
  return lines;
}

// Any byte below a space, and DEL, ends a line, while bytes above 127 stay in it. For
// "a=1\r\nb=2\r\n", CR ends "a=1", LF ends an empty line, and the same happens again, giving four
// lines. A last line with no terminator is still returned, and an empty file gives no lines.
TEST(TextLineReaderTest, LinesEndAtTheFirstUnprintableByte) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"LF", "a=1\nb=2\n", {"a=1", "b=2"}},
      {"CRLF gives an empty line", "a=1\r\nb=2\r\n", {"a=1", "", "b=2", ""}},
      {"no end at the end", "a=1\nb=2", {"a=1", "b=2"}},
      {"tab", "key\t= 5\n", {"key", "= 5"}},
      {"NUL", std::string("ab\0cd\n", 6), {"ab", "cd"}},
      {"NUL run", std::string("x\0\0\0", 4), {"x", "", ""}},
      {"DEL", "a\x7F" "b", {"a", "b"}},
      {"bytes above 127", "Circuit \xC3\xA9t\xE9\n", {"Circuit \xC3\xA9t\xE9"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.name;
}

// A line of exactly kMaxLineLength comes back whole. A longer line is cut to that length, and the
// rest of it up to the next end is dropped rather than read as a new line.
TEST(TextLineReaderTest, LongLinesAreCutNotSplit) {
  const std::string exact(TextLineReader::kMaxLineLength, 'x');
  EXPECT_EQ(LinesOf(exact + "\nnext"), (std::vector<std::string>{exact, "next"}));
  // The tail of an over-long line must not come back as a line of its own.
  const std::string longLine = std::string(TextLineReader::kMaxLineLength, ' ') + "number_waypoints=99";
  EXPECT_EQ(LinesOf(longLine + "\nnext"),
            (std::vector<std::string>{std::string(TextLineReader::kMaxLineLength, ' '), "next"}));
  const std::string huge(200000, 'y');
  // 200000 'y' then CRLF then "z": the cut line, an empty line between CR and LF, then "z", so
  // three lines.
  const auto lines = LinesOf(huge + "\r\nz");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), TextLineReader::kMaxLineLength);
  EXPECT_EQ(lines[2], "z");
}

// Only a line whose header comes first after leading blanks matches, in any case, with trailing
// text allowed; headers after other text, comment marks included, do not match.
TEST(TextLineReaderTest, SectionsAreFoundIgnoringCaseFromTheStart) {
  TempTree tree;
  const std::string path = tree.Write("file.aiw",
                                      "# [Waypoint] in a comment\n"
                                      "// [Waypoint] in another\n"
                                      "x=[Waypoint]\n"
                                      "  [WAYPOINT] trailing text\n"
                                      "after=1\n");
  TextLineReader reader;
  ASSERT_TRUE(reader.Open(path));
  std::string line;
  reader.ReadLine(line);
  // The next read returning "after=1" shows that the reader is left just past the header line.
  ASSERT_TRUE(reader.FindSection("[Waypoint]"));  // rewinds first; compares the header's length
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "after=1");
  EXPECT_FALSE(reader.FindSection("[Missing]"));
  // This succeeds after a failed search has read to the end, so each search starts again from the
  // top.
  EXPECT_TRUE(reader.FindSection("[waypoint]"));
}

// A directory, a missing file and an empty path all fail to open, and after a failed Open,
// ReadLine reports no line.
TEST(TextLineReaderTest, DirectoriesAndMissingFilesDoNotOpen) {
  TempTree tree;
  TextLineReader reader;
  EXPECT_FALSE(reader.Open(tree.MakeDir("folder.aiw")));
  EXPECT_FALSE(reader.Open(tree.Path("missing.aiw")));
  EXPECT_FALSE(reader.Open(""));
  std::string line;
  EXPECT_FALSE(reader.ReadLine(line));
}

}  // namespace
}  // namespace circuitcast

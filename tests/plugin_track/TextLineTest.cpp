/*
 * Table-driven checks of TextLine's static helpers: which lines count as content, how a line
 * splits at '=', how numbers and parenthesised lists are read, and case-insensitive comparison
 * that folds ASCII letters only. Each case carries its input text, which is printed with any
 * failure.
 */
#include "TextLine.h"

#include <gtest/gtest.h>

#include <string>

namespace circuitcast {
namespace {

// A line is not content when it is empty, is all blanks, or starts with "#" or "//" after leading
// blanks; a lone "/" and a section header are content.
TEST(TextLineTest, ContentLines) {
  struct Case {
    const char* line;
    bool content;
  } cases[] = {
      {"key=value", true}, {"   key=value", true}, {"", false},       {"    ", false},
      {"# note", false},   {"  #note", false},     {"// note", false}, {"  //note", false},
      {"/ single", true},  {"[Waypoint]", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TextLine::IsContent(c.line), c.content) << c.line;
}

// The split is at the first '='. The key loses the line's leading blanks but keeps its trailing
// ones; the value loses leading blanks and keeps trailing ones. For example, "  TrackName = Mills
// " gives "TrackName " and "Mills  ". A line with no '=' returns false.
TEST(TextLineTest, KeysKeepTheirSpacesAndValuesLoseLeadingOnes) {
  struct Case {
    const char* line;
    bool hasKey;
    const char* key;
    const char* value;
  } cases[] = {
      {"wp_width=(1,2)", true, "wp_width", "(1,2)"},
      {"wp_width =(1,2)", true, "wp_width ", "(1,2)"},
      {"  TrackName = Mills  ", true, "TrackName ", "Mills  "},
      {"a=b=c", true, "a", "b=c"},
      {"empty=   ", true, "empty", ""},
      {"=value", true, "", "value"},
      {"no equals here", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string_view key, value;
    ASSERT_EQ(TextLine::Split(c.line, key, value), c.hasKey) << c.line;
    if (!c.hasKey) continue;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
}

// ReadNumber skips leading blanks and reads a decimal prefix, ignoring what follows: "  7e2xyz"
// gives 700. It fails when there are no digits, for inf and nan, and when the value is out of
// range, as with 1e400.
TEST(TextLineTest, Numbers) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12.5", true, 12.5},
      {"-3", true, -3.0},
      {"+2.25", true, 2.25},
      {"  7e2xyz", true, 700.0},
      {".5", true, 0.5},
      {"123456789012345678901234567890123456789", true, 123456789012345678901234567890123456789.0},
      {"-000000000000000000000000000000000000001.5", true, -1.5},
      {"abc", false, 0.0},
      {"", false, 0.0},
      {"-", false, 0.0},
      {"inf", false, 0.0},
      {"nan", false, 0.0},
      {"1e400", false, 0.0},
      {"0x10", true, 0.0},  // decimal only: reads the leading 0
  };
  for (const Case& c : cases) {
    // The sentinel 42 shows that a failed read leaves the value untouched.
    double value = 42.0;
    EXPECT_EQ(TextLine::ReadNumber(c.text, value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.ok ? c.value : 42.0) << c.text;
  }
}

// ReadList reads from the first '(' anywhere in the text, at most count comma-separated numbers. A
// slot whose number will not parse keeps its old value, so "(1,x,3,4)" gives 1, -7, 3, 4. With no
// '(' nothing is written, and entries past count are ignored.
TEST(TextLineTest, ListsKeepWhatTheyCannotRead) {
  struct Case {
    const char* text;
    double expected[4];
  } cases[] = {
      {"(1,2,3,4)", {1, 2, 3, 4}},
      {"( 1 , 2 , 3 , 4 )", {1, 2, 3, 4}},
      {"(1,2)", {1, 2, -7, -7}},
      {"1,2,3,4", {-7, -7, -7, -7}},
      {"(1,x,3,4)", {1, -7, 3, 4}},
      {"(,5,6,7)", {-7, 5, 6, 7}},
      {"junk (8,9,10,11) more", {8, 9, 10, 11}},
      {"(1,2,3,4,5,6)", {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // -7 marks the slots that the read did not write.
    double values[4] = {-7, -7, -7, -7};
    TextLine::ReadList(c.text, values, 4);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(values[i], c.expected[i]) << c.text << " [" << i << "]";
  }
}

TEST(TextLineTest, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(TextLine::StartsWithIgnoringCase("TRACKNAME = x", "TrackName"));
  EXPECT_TRUE(TextLine::StartsWithIgnoringCase("trackname", "TrackName"));
  // A text shorter than the prefix does not start with it.
  EXPECT_FALSE(TextLine::StartsWithIgnoringCase("Track", "TrackName"));
  EXPECT_TRUE(TextLine::EqualsIgnoringCase("WP_PTRS", "wp_ptrs"));
  // These two bytes differ only in the bit that separates ASCII upper and lower case, yet they
  // compare unequal, because only ASCII letters are folded.
  EXPECT_FALSE(TextLine::EqualsIgnoringCase("\xC9t\xE9", "\xE9t\xE9"));
}

}  // namespace
}  // namespace circuitcast

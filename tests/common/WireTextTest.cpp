// How the wire's texts read for people, for every screen at once: the viewer's
// standings, the relay's JSON, the analytics and the console client all take
// names and session names from WireText, so this is their one table of cases.
#include "WireText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace circuitcast {
namespace {

struct NameCase {
  const char* label;
  std::string field;  // the field's bytes, NULs included
  std::size_t size;   // how much of it the field holds
  std::string text;   // as UTF-8
  bool utf8;          // the field, up to its first NUL, is UTF-8 already
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class WireTextName : public ::testing::TestWithParam<NameCase> {};

TEST_P(WireTextName, FieldBecomesUtf8) {
  const NameCase& c = GetParam();
  const std::string text = WireText::Name(c.field.data(), c.size);
  EXPECT_EQ(text, c.text);
  const std::size_t length = strnlen(c.field.data(), c.size);
  EXPECT_EQ(WireText::IsUtf8(c.field.data(), length), c.utf8);
  // Whatever came in, what goes out is UTF-8 (the JSON writers rely on it).
  EXPECT_TRUE(WireText::IsUtf8(text.data(), text.size())) << text;
}

INSTANTIATE_TEST_SUITE_P(
    WireText, WireTextName,
    ::testing::Values(
        NameCase{"Ascii", "Felix Nordin", 12, "Felix Nordin", true},
        NameCase{"Empty", std::string(4, '\0'), 4, "", true},
        NameCase{"Utf8Kept", "R\xC3\xA4ikk\xC3\xB6nen", 11, "R\xC3\xA4ikk\xC3\xB6nen", true},
        NameCase{"FourBytesKept", "\xF0\x9F\x8F\x81 Flag", 9, "\xF0\x9F\x8F\x81 Flag", true},
        NameCase{"Latin1Converted", "R\xE4ikk\xF6nen", 9, "R\xC3\xA4ikk\xC3\xB6nen", false},
        NameCase{"CutShortReadAsLatin1", "Ab\xC3", 3, "Ab\xC3\x83", false},
        NameCase{"ThreeBytesCutShort", "ab\xE2\x82", 4, "ab\xC3\xA2\xC2\x82", false},
        // An overlong "/" is not UTF-8: each byte is a Latin-1 letter.
        NameCase{"OverlongReadAsLatin1", "\xC0\xAF", 2, "\xC3\x80\xC2\xAF", false},
        NameCase{"SurrogateReadAsLatin1", "\xED\xA0\x80", 3, "\xC3\xAD\xC2\xA0\xC2\x80", false},
        NameCase{"BeyondU10FFFFReadAsLatin1", "\xF4\x90\x80\x80", 4, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", false},
        NameCase{"FiveByteLeadReadAsLatin1", "\xF8\x88\x80\x80\x80", 5,
                 "\xC3\xB8\xC2\x88\xC2\x80\xC2\x80\xC2\x80", false},
        NameCase{"StopsAtTheFirstNul", std::string("ab\0cd", 5), 5, "ab", true},
        // A full field has no NUL: read to its end, never beyond.
        NameCase{"FullFieldWithoutNul", "wxyzBEYOND", 4, "wxyz", true},
        NameCase{"FullNameField", std::string(32, 'x'), 32, std::string(32, 'x'), true}),
    [](const auto& info) { return std::string(info.param.label); });

struct SessionCase {
  std::int32_t number;
  const char* kind;
  const char* name;
};

class WireTextSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(WireTextSession, NumberNamesTheKindAndTheSession) {
  EXPECT_STREQ(WireText::SessionKind(GetParam().number), GetParam().kind);
  EXPECT_EQ(WireText::SessionName(GetParam().number), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    WireText, WireTextSession,
    ::testing::Values(SessionCase{0, "testing", "Testing"}, SessionCase{1, "practice", "Practice 1"},
                      SessionCase{2, "practice", "Practice 2"}, SessionCase{4, "practice", "Practice 4"},
                      SessionCase{5, "qualifying", "Qualifying"}, SessionCase{6, "warmup", "Warmup"},
                      SessionCase{7, "race", "Race"}, SessionCase{8, "unknown", "8"},
                      SessionCase{12, "unknown", "12"}, SessionCase{-1, "unknown", "-1"}));

}  // namespace
}  // namespace circuitcast

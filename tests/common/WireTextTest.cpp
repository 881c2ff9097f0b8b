// How the wire's texts read for people, for every screen at once: the viewer's
// standings, the relay's JSON, the analytics and the console client all take
// names and session names from WireText, so this is their one table of cases
// (the session names' in tests/rules, which the page's tests read too).
#include "WireText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
  std::string kind;
  std::string name;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.number; }

// The table the page's tests read too; one case that fails when it cannot be read.
std::vector<SessionCase> SessionCases() {
  std::ifstream in(CIRCUITCAST_RULES_DIR "/session-names.json");
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  if (!table.is_object() || !table["cases"].is_array())
    return {{0, "table", "tests/rules/session-names.json unreadable"}};
  std::vector<SessionCase> cases;
  for (const nlohmann::json& c : table["cases"])
    cases.push_back({c[0].get<std::int32_t>(), c[1].get<std::string>(), c[2].get<std::string>()});
  return cases;
}

class WireTextSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(WireTextSession, NumberNamesTheKindAndTheSession) {
  EXPECT_EQ(WireText::SessionKind(GetParam().number), GetParam().kind);
  EXPECT_EQ(WireText::SessionName(GetParam().number), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(WireText, WireTextSession, ::testing::ValuesIn(SessionCases()));

}  // namespace
}  // namespace circuitcast

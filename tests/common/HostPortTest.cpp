// Server addresses as typed on a command line or in a dialog: the one rule
// every program applies, and the texts it refuses.
#include "HostPort.h"

#include <gtest/gtest.h>

#include <string>

namespace circuitcast {
namespace {

struct Case {
  const char* text;
  bool valid;
  const char* host;  // when valid
  std::uint16_t port;
  const char* printed;  // ToString of the result
};

class HostPortTest : public ::testing::TestWithParam<Case> {};

TEST_P(HostPortTest, ParsesOrSaysWhy) {
  const Case& c = GetParam();
  HostPort parsed{"untouched", 1};
  std::string error;
  ASSERT_EQ(HostPort::Parse(c.text, "127.0.0.1", 34647, parsed, error), c.valid) << c.text;
  if (!c.valid) {
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    EXPECT_EQ(parsed.host, "untouched");  // a refused text leaves the target alone
    return;
  }
  EXPECT_EQ(parsed.host, c.host);
  EXPECT_EQ(parsed.port, c.port);
  EXPECT_EQ(parsed.ToString(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostPortTest,
    ::testing::Values(
        Case{"example.org", true, "example.org", 34647, "example.org:34647"},
        Case{"10.0.0.2:34400", true, "10.0.0.2", 34400, "10.0.0.2:34400"},
        Case{":1", true, "127.0.0.1", 1, "127.0.0.1:1"},
        Case{"", true, "127.0.0.1", 34647, "127.0.0.1:34647"},
        Case{"host:65535", true, "host", 65535, "host:65535"},
        Case{"[::1]:34647", true, "::1", 34647, "[::1]:34647"},
        Case{"[fe80::1%eth0]", true, "fe80::1%eth0", 34647, "[fe80::1%eth0]:34647"},
        // Refused: the port is not 1 to 65535 in plain digits.
        Case{"host:", false, "", 0, ""},
        Case{"host:0", false, "", 0, ""},
        Case{"host:65536", false, "", 0, ""},
        Case{"host:099999", false, "", 0, ""},
        Case{"host:-1", false, "", 0, ""},
        Case{"host:+80", false, "", 0, ""},
        Case{"host:80 ", false, "", 0, ""},
        Case{"host:0x50", false, "", 0, ""},
        // Refused: brackets not closed or followed by something else.
        Case{"[::1", false, "", 0, ""},
        Case{"[::1]34647", false, "", 0, ""},
        Case{"[::1]:", false, "", 0, ""},
        Case{"[]:80", false, "", 0, ""},
        // Refused: a bare IPv6 literal, where the port cannot be told apart.
        Case{"::1", false, "", 0, ""},
        Case{"fe80::1:34647", false, "", 0, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace circuitcast

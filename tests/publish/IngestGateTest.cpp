// Who may publish: the token file's rules, the token's check, and the failed
// attempts of one address held off for a while without touching another's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "IngestGate.h"
#include "Publisher.h"

namespace circuitcast {
namespace {

// Each case rewrites the file and checks ReadToken's verdict. Leading spaces and a trailing CR LF
// are trimmed from the token. A short token, an empty file or a space inside the token is refused.
TEST(IngestGate, TokenFiles) {
  const auto path = std::filesystem::temp_directory_path() / "circuitcast-ingest-gate-token";
  struct Case {
    const char* content;
    bool ok;
    const char* token;
  };
  const Case cases[] = {
      {"  abcdefghijklmnop1234\r\n", true, "abcdefghijklmnop1234"},
      {"short\n", false, ""},
      {"", false, ""},
      {"abcdefgh ijklmnopq\n", false, ""},  // a space inside would not survive the header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadToken opens it.
    std::ofstream(path) << c.content;
    std::string token, error;
    // The error text goes into the failure message, so a wrong verdict shows the reason ReadToken
    // gave.
    EXPECT_EQ(IngestGate::ReadToken(path.string(), token, error), c.ok) << error;
    // The token is compared only on success; what a refusal leaves in it is not checked.
    if (c.ok) {
      EXPECT_EQ(token, c.token);
    }
  }
  // Once the file is removed, reading must fail with an error saying it cannot be read, rather
  // than yielding an empty token.
  std::filesystem::remove(path);
  std::string token, error;
  EXPECT_FALSE(IngestGate::ReadToken(path.string(), token, error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

TEST(IngestGate, FailedAttemptsHoldOffThatAddressOnly) {
  IngestGate gate("the-right-token-123");
  // Check is handed explicit time points, so the test steps past the window without waiting on a
  // real clock.
  const auto t0 = IngestGate::Clock::time_point{} + std::chrono::hours(1);
  // The empty token counts as the first failure for "a", so the loop below adds only kMaxFailures
  // - 1 wrong ones to reach the limit.
  EXPECT_EQ(gate.Check("a", "", t0), IngestGate::Verdict::kMissingToken);
  // The wrong token differs from the right one only by its missing last character, so a matching
  // prefix is not enough.
  for (int i = 1; i < IngestGate::kMaxFailures; ++i)
    EXPECT_EQ(gate.Check("a", "the-right-token-12", t0), IngestGate::Verdict::kWrongToken);
  // Blocked: even the right token waits.
  EXPECT_EQ(gate.Check("a", "the-right-token-123", t0), IngestGate::Verdict::kBlocked);
  // Another address at the same moment is accepted, which shows the block belongs to "a" alone.
  EXPECT_EQ(gate.Check("b", "the-right-token-123", t0), IngestGate::Verdict::kAccepted);
  // One second past kWindow after the failures, the right token from "a" is accepted again.
  EXPECT_EQ(gate.Check("a", "the-right-token-123", t0 + IngestGate::kWindow + std::chrono::seconds(1)),
            IngestGate::Verdict::kAccepted);
  // Failures spread wider than the window never block.
  for (int i = 0; i < 3 * IngestGate::kMaxFailures; ++i)
    EXPECT_EQ(gate.Check("c", "x", t0 + i * (IngestGate::kWindow / 2)), IngestGate::Verdict::kWrongToken);
}

TEST(Publisher, Urls) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"wss://timing.example.org/league/ingest", true, "timing.example.org", 443, "/league/ingest"},
      {"wss://localhost:8443", true, "localhost", 8443, "/"},
      {"wss://[::1]:9000/x", true, "::1", 9000, "/x"},
      {"ws://timing.example.org/", false, "", 0, ""},  // never a token in clear
      {"wss://host:0/", false, "", 0, ""},
      {"wss://host:70000/", false, "", 0, ""},
      {"wss://host:/", false, "", 0, ""},
      {"wss:///path", false, "", 0, ""},
      {"wss://[::1/x", false, "", 0, ""},
      {"wss://host/a b", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Publisher::Url url;
    std::string error;
    ASSERT_EQ(Publisher::ParseUrl(c.url, url, error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
  }
}

}  // namespace
}  // namespace circuitcast

// The producer's guard and state: the token (read, generated owner-only,
// compared whole), failed attempts limited per address, the producer
// messages taken only for their allowed fields, and the desk's answers with
// and without the token.
#include "AttemptLimiter.h"
#include "ProducerDesk.h"
#include "ProducerState.h"
#include "ProducerToken.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace circuitcast {
namespace {

namespace http = boost::beast::http;
namespace fs = std::filesystem;

// The configured token in the tests below. The TokenMatch cases are built from it as a prefix, one
// character more, twice over, or one character changed at either end.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

struct TokenCase {
  const char* label;
  const char* given;
  bool matches;
};

class TokenMatch : public ::testing::TestWithParam<TokenCase> {};

// Matches compares the whole value, so each case that is not exactly kToken fails, whatever it
// shares with it.
TEST_P(TokenMatch, OnlyTheWholeTokenMatches) {
  const ProducerToken token{kToken};
  EXPECT_EQ(token.Matches(GetParam().given), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenMatch,
    ::testing::Values(TokenCase{"Same", kToken, true}, TokenCase{"Empty", "", false},
                      TokenCase{"Prefix", "0123456789abcdef", false},
                      TokenCase{"LongerByOne", "0123456789abcdef0123456789abcdef0", false},
                      TokenCase{"TokenTwice", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", false},
                      TokenCase{"LastByteDiffers", "0123456789abcdef0123456789abcdeF", false},
                      TokenCase{"FirstByteDiffers", "1123456789abcdef0123456789abcdef", false}),
    [](const auto& info) { return std::string(info.param.label); });

// A default token holds no value and matches nothing, not even the empty string.
TEST(ProducerTokenTest, AnEmptyTokenMatchesNothing) {
  EXPECT_FALSE(ProducerToken{}.Matches(""));
  EXPECT_FALSE(ProducerToken{}.Matches("x"));
}

class TokenFile : public ::testing::Test {
 protected:
  // A directory per test, under the system temp directory, named from gtest's random seed and the
  // test's name.
  TokenFile() : dir(fs::temp_directory_path() / ("cc-token-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Cleared first, so files left by an earlier run with the same name cannot change the result.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TokenFile() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(TokenFile, AMissingFileGetsANewTokenReadableByItsOwnerOnly) {
  const fs::path file = dir / "producer.token";
  ProducerToken first;
  bool created = false;
  std::string error;
  // A missing file is created and reported through created, holding a token of at least kMinLength
  // characters.
  ASSERT_TRUE(first.Load(file, created, error)) << error;
  EXPECT_TRUE(created);
  EXPECT_GE(first.Value().size(), ProducerToken::kMinLength);
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner's read and write bits are set. The mode check is POSIX only, so it is skipped
  // on Windows.
  EXPECT_EQ(info.st_mode & 0777, 0600);
#endif
  // Started again, the relay reads the same token.
  ProducerToken second;
  ASSERT_TRUE(second.Load(file, created, error)) << error;
  // Loaded again from the existing file: nothing is created, and the value is the same.
  EXPECT_FALSE(created);
  EXPECT_TRUE(second.Matches(first.Value()));
  // Two relays never make the same token.
  ProducerToken other;
  ASSERT_TRUE(other.Load(dir / "other.token", created, error));
  // A separate file gets a different generated value.
  EXPECT_NE(other.Value(), first.Value());
}

TEST_F(TokenFile, AFileWithoutAUsableTokenIsRefusedWithoutQuotingIt) {
  // Too short, empty, and with spaces inside: each load fails, and its error names the file.
  for (const std::string& content : {std::string("short\n"), std::string(""), std::string("has a space in the token 1234\n")}) {
    const fs::path file = dir / "bad.token";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    ProducerToken token;
    bool created = false;
    std::string error;
    EXPECT_FALSE(token.Load(file, created, error)) << content;
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    // The content without its final newline must not appear in the error. Empty content is
    // skipped, since find of an empty string always matches.
    if (!content.empty()) {
      EXPECT_EQ(error.find(content.substr(0, content.size() - 1)), std::string::npos) << error;
    }
  }
  // A line end and trailing blanks are not part of the token.
  const fs::path file = dir / "good.token";
  // A trailing space and CR LF are trimmed, so the file still matches the bare token.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << kToken << " \r\n";
  ProducerToken token;
  bool created = false;
  std::string error;
  ASSERT_TRUE(token.Load(file, created, error)) << error;
  EXPECT_TRUE(token.Matches(kToken));
}

TEST_F(TokenFile, AFolderThatCannotTakeTheFileIsAnError) {
  ProducerToken token;
  bool created = false;
  std::string error;
  // The parent folder does not exist and Load fails rather than making it, so the error says the
  // file cannot be created.
  EXPECT_FALSE(token.Load(dir / "missing-folder" / "producer.token", created, error));
  EXPECT_NE(error.find("cannot be created"), std::string::npos) << error;
}

TEST(AttemptLimiterTest, AnAddressIsRefusedAfterItsFailuresUntilTheWindowEnds) {
  using Clock = AttemptLimiter::Clock;
  // At most 3 failures per address within 60 s, with a table of at most 100 addresses.
  AttemptLimiter limiter(3, std::chrono::seconds(60), 100);
  const Clock::time_point t0 = Clock::now();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(limiter.Blocked("10.0.0.1", t0));
    limiter.Failed("10.0.0.1", t0 + std::chrono::seconds(i));
  }
  EXPECT_TRUE(limiter.Blocked("10.0.0.1", t0 + std::chrono::seconds(10)));
  EXPECT_FALSE(limiter.Blocked("10.0.0.2", t0 + std::chrono::seconds(10)));  // per address
  // The failures were at t0, t0+1 and t0+2. At t0+61 the last one is only 59 s old, which shows
  // the block does not last 60 s from the last failure.
  EXPECT_FALSE(limiter.Blocked("10.0.0.1", t0 + std::chrono::seconds(61)));  // the window ended
  // A success forgets the failures.
  limiter.Failed("10.0.0.3", t0);
  limiter.Failed("10.0.0.3", t0);
  limiter.Succeeded("10.0.0.3");
  limiter.Failed("10.0.0.3", t0);
  limiter.Failed("10.0.0.3", t0);
  // Only the two failures after the reset count, not four, which stays under three.
  EXPECT_FALSE(limiter.Blocked("10.0.0.3", t0));
}

TEST(AttemptLimiterTest, TheTableStaysBoundedUnderManyAddresses) {
  using Clock = AttemptLimiter::Clock;
  // At most 2 failures in 60 s, and at most 16 tracked addresses.
  AttemptLimiter limiter(2, std::chrono::seconds(60), 16);
  const Clock::time_point t0 = Clock::now();
  limiter.Failed("attacker", t0 + std::chrono::seconds(5));
  limiter.Failed("attacker", t0 + std::chrono::seconds(5));
  // A thousand distinct addresses each fail once after one address reached its limit, and the
  // table must still not grow past 16.
  for (int i = 0; i < 1000; ++i) limiter.Failed("spray-" + std::to_string(i), t0 + std::chrono::seconds(6));
  EXPECT_LE(limiter.Size(), 16U);
}

struct StateCase {
  const char* label;
  const char* message;
  bool taken;
  const char* json;  // the state's JSON after it (version left out)
};

class StateApply : public ::testing::TestWithParam<StateCase> {};

// Each case starts from focus 3 and battle [1, 2], which makes version 1. A taken message raises
// the version to 2, and a refused one leaves both state and version as they were.
TEST_P(StateApply, TakesOnlyTheAllowedFieldsWithValidValues) {
  ProducerState state;
  std::string error;
  ASSERT_TRUE(state.Apply(R"({"focus":3,"battle":[1,2]})", error));
  EXPECT_EQ(state.Apply(GetParam().message, error), GetParam().taken) << error;
  std::string json = state.Json();
  // Keys come out sorted, so version follows type as the last member, and the erase runs from its
  // comma up to the closing brace.
  const std::size_t v = json.find(",\"version\"");
  json.erase(v, json.find('}', v) - v);
  EXPECT_EQ(json, GetParam().json);
  EXPECT_EQ(state.version, GetParam().taken ? 2U : 1U);
}

// The state after the setup message, where the fields not set there hold their defaults (class
// null, gap leader, ticker true).
constexpr const char* kBefore = R"({"battle":[1,2],"class":null,"focus":3,"gap":"leader","ticker":true,"type":"producer"})";

// focus takes an integer car number and refuses a negative, text, a fraction or 100000. battle
// takes two different cars, ticker only a boolean, and gap a known name such as leader or
// interval. class takes a short string, refused at 41 characters, with a control character or with
// bad UTF-8. null clears focus and battle, and unknown keys, type and version are ignored.
INSTANTIATE_TEST_SUITE_P(
    Messages, StateApply,
    ::testing::Values(
        StateCase{"Focus", R"({"focus":12})", true,
                  R"({"battle":[1,2],"class":null,"focus":12,"gap":"leader","ticker":true,"type":"producer"})"},
        StateCase{"FocusCleared", R"({"focus":null,"battle":null})", true,
                  R"({"battle":null,"class":null,"focus":null,"gap":"leader","ticker":true,"type":"producer"})"},
        StateCase{"UnknownFieldsIgnored", R"({"ticker":false,"admin":true,"type":"x","version":99})", true,
                  R"({"battle":[1,2],"class":null,"focus":3,"gap":"leader","ticker":false,"type":"producer"})"},
        StateCase{"ClassAndGap", R"({"class":"GT3","gap":"interval"})", true,
                  R"({"battle":[1,2],"class":"GT3","focus":3,"gap":"interval","ticker":true,"type":"producer"})"},
        StateCase{"NegativeCar", R"({"focus":-1})", false, kBefore},
        StateCase{"CarTooLarge", R"({"focus":100000})", false, kBefore},
        StateCase{"CarAsText", R"({"focus":"7"})", false, kBefore},
        StateCase{"FractionalCar", R"({"focus":1.5})", false, kBefore},
        StateCase{"BattleOfOne", R"({"battle":[4]})", false, kBefore},
        StateCase{"BattleWithItself", R"({"battle":[4,4]})", false, kBefore},
        StateCase{"TickerNotBoolean", R"({"ticker":1})", false, kBefore},
        StateCase{"GapUnknown", R"({"gap":"laps"})", false, kBefore},
        StateCase{"ClassTooLong", R"({"class":"0123456789012345678901234567890123456789X"})", false, kBefore},
        StateCase{"ClassControlCharacter", "{\"class\":\"a\\u0007b\"}", false, kBefore},
        // All or nothing: the valid focus is not taken with the bad gap.
        StateCase{"HalfValid", R"({"focus":9,"gap":"laps"})", false, kBefore},
        StateCase{"NotJson", R"({"focus":)", false, kBefore},
        StateCase{"NotAnObject", R"([1,2])", false, kBefore},
        StateCase{"BadUtf8", "{\"class\":\"\xff\xfe\"}", false, kBefore}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ProducerStateTest, AMessageOverTheLimitIsRefused) {
  ProducerState state;
  std::string error;
  // The padding alone is kMaxMessage bytes, so the whole message is over the limit, and a fresh
  // state stays at version 0.
  const std::string message = R"({"focus":1,"pad":")" + std::string(ProducerState::kMaxMessage, 'x') + "\"}";
  EXPECT_FALSE(state.Apply(message, error));
  EXPECT_EQ(state.version, 0U);
}

// The pages the desk serves: path, content type, tag and body.
const PageFile kPage[] = {
    {"overlay/index.html", "text/html; charset=utf-8", "\"p-1\"", "<!doctype html><title>overlay</title>"},
    {"overlay/producer.html", "text/html; charset=utf-8", "\"p-2\"", "<!doctype html><title>producer</title>"},
};

class DeskTest : public ::testing::Test {
 protected:
  // The log callback collects each line into lines, which is declared before log and desk and so
  // built first. The desk starts with kToken set.
  DeskTest() : log([this](const std::string& line) { lines.push_back(line); }, std::chrono::seconds(10)), desk(kPage, log) {
    desk.SetToken(ProducerToken{kToken});
  }

  static WebRoutes::Request Get(const std::string& target) {
    WebRoutes::Request request{http::verb::get, target, 11};
    // The Host header that the same-site Origin below matches.
    request.set(http::field::host, "relay:8080");
    return request;
  }
  // Adds a WebSocket handshake's headers (version 13 and a key) to a GET.
  static WebRoutes::Request Upgrade(const std::string& target) {
    WebRoutes::Request request = Get(target);
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    request.set(http::field::sec_websocket_version, "13");
    return request;
  }

  std::vector<std::string> lines;
  LogLimiter log;
  ProducerDesk desk;
};

TEST_F(DeskTest, TheProducerPageAndApiNeedTheToken) {
  const std::string good = std::string("?token=") + kToken;
  struct Case {
    WebRoutes::Request request;
    http::status status;
    ProducerDesk::Upgrade upgrade;
  };
  WebRoutes::Request bearer = Upgrade("/api/producer");
  bearer.set(http::field::authorization, std::string("Bearer ") + kToken);
  WebRoutes::Request cookie = Upgrade("/api/producer");
  cookie.set(http::field::cookie, std::string("theme=dark; circuitcast_producer=") + kToken);
  WebRoutes::Request otherSite = Upgrade("/api/producer" + good);
  otherSite.set(http::field::origin, "http://evil.example");
  WebRoutes::Request sameSite = Upgrade("/api/producer" + good);
  sameSite.set(http::field::origin, "http://relay:8080");
  // The token is accepted as a query, a bearer header or a cookie among others. Missing, wrong or
  // partial gives 401, and the right token on a plain GET of the API gives 426. An Origin of
  // another host gives 403 even with the token, and the overlay routes need none.
  const Case cases[] = {
      {Get("/producer"), http::status::unauthorized, ProducerDesk::Upgrade::kNone},
      {Get("/overlay/producer.html"), http::status::unauthorized, ProducerDesk::Upgrade::kNone},
      {Get("/producer?token=wrong"), http::status::unauthorized, ProducerDesk::Upgrade::kNone},
      {Get("/producer" + good), http::status::ok, ProducerDesk::Upgrade::kNone},
      {Upgrade("/api/producer"), http::status::unauthorized, ProducerDesk::Upgrade::kNone},
      {Upgrade("/api/producer?token=0123456789abcdef"), http::status::unauthorized, ProducerDesk::Upgrade::kNone},
      {Get("/api/producer" + good), http::status::upgrade_required, ProducerDesk::Upgrade::kNone},
      {Upgrade("/api/producer" + good), http::status::ok, ProducerDesk::Upgrade::kProducer},
      {bearer, http::status::ok, ProducerDesk::Upgrade::kProducer},
      {cookie, http::status::ok, ProducerDesk::Upgrade::kProducer},
      {otherSite, http::status::forbidden, ProducerDesk::Upgrade::kNone},
      {sameSite, http::status::ok, ProducerDesk::Upgrade::kProducer},
      // The overlays stay public.
      {Get("/overlay/tower"), http::status::ok, ProducerDesk::Upgrade::kNone},
      {Get("/api/overlay"), http::status::ok, ProducerDesk::Upgrade::kNone},
      {Upgrade("/api/overlay"), http::status::ok, ProducerDesk::Upgrade::kReader},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each case comes from its own address, so the failures of the 401 cases do not add up to a
    // block of a later case.
    const ProducerDesk::Answer answer = desk.Handle(c.request, "10.0.0." + std::to_string(index++));
    EXPECT_EQ(answer.upgrade, c.upgrade) << c.request.target();
    // Status is checked only where no upgrade is expected.
    if (c.upgrade == ProducerDesk::Upgrade::kNone) {
      EXPECT_EQ(answer.response.result(), c.status) << c.request.target();
    }
  }
  // The page sets the cookie its own WebSocket carries.
  const ProducerDesk::Answer page = desk.Handle(Get("/producer" + good), "10.0.0.99");
  // The cookie is HttpOnly, so page scripts cannot read it.
  EXPECT_NE(std::string(page.response[http::field::set_cookie]).find("HttpOnly"), std::string::npos);
  // No logged line may contain the token.
  for (const std::string& line : lines) EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

TEST_F(DeskTest, AnAddressGuessingTooOftenIsRefusedEvenWithTheRightToken) {
  // kMaxFailures wrong tokens come from one address, after which even the right one gets 429.
  for (int i = 0; i < ProducerDesk::kMaxFailures; ++i)
    EXPECT_EQ(desk.Handle(Get("/producer?token=guess" + std::to_string(i)), "10.9.9.9").response.result(),
              http::status::unauthorized);
  EXPECT_EQ(desk.Handle(Get(std::string("/producer?token=") + kToken), "10.9.9.9").response.result(),
            http::status::too_many_requests);
  // Another address is not held back by it.
  EXPECT_EQ(desk.Handle(Get(std::string("/producer?token=") + kToken), "10.9.9.8").response.result(), http::status::ok);
  // Asking without a token is not a guess.
  for (int i = 0; i < 3 * ProducerDesk::kMaxFailures; ++i) desk.Handle(Get("/producer"), "10.9.9.7");
  // Asking without a token, three times the failure limit, did not count toward a block.
  EXPECT_EQ(desk.Handle(Get(std::string("/producer?token=") + kToken), "10.9.9.7").response.result(), http::status::ok);
}

TEST_F(DeskTest, WithoutATokenConfiguredThereIsNoProducer) {
  // An empty token turns the producer off: its page answers 404 and no upgrade is granted.
  desk.SetToken(ProducerToken{});
  EXPECT_EQ(desk.Handle(Get("/producer?token=anything"), "10.0.0.1").response.result(), http::status::not_found);
  EXPECT_EQ(desk.Handle(Upgrade("/api/producer"), "10.0.0.1").upgrade, ProducerDesk::Upgrade::kNone);
}

TEST_F(DeskTest, ThePolledStateChangesItsEtagWithEachChange) {
  const auto first = desk.Handle(Get("/api/overlay"), "10.0.0.1").response;
  const std::string etag(first[http::field::etag]);
  WebRoutes::Request again = Get("/api/overlay");
  again.set(http::field::if_none_match, etag);
  // The overlay state answers 304 to its own tag until it changes.
  EXPECT_EQ(desk.Handle(again, "10.0.0.1").response.result(), http::status::not_modified);
  std::string error;
  // Applying a message through the desk changes the state, so the same conditional request gets
  // 200, a new tag and the new focus.
  ASSERT_TRUE(desk.Apply(R"({"focus":5})", error));
  const auto changed = desk.Handle(again, "10.0.0.1").response;
  EXPECT_EQ(changed.result(), http::status::ok);
  EXPECT_NE(std::string(changed[http::field::etag]), etag);
  EXPECT_NE(changed.body()->find("\"focus\":5"), std::string::npos);
}

}  // namespace
}  // namespace circuitcast

// GET /api/analytics through the web hub's routes, without sockets: the
// samples published feed the analytics, and the endpoint answers with the laps
// seen, 304 while nothing a page shows has changed, and 400 for a bad query.
#include "WebHub.h"

#include <optional>
#include <string>

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SnapshotFixture.h"

namespace circuitcast {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// Each test gets its own hub and snapshot fixture, and requests go straight to the hub's route
// table, so no socket or thread is involved.
class AnalyticsRoute : public ::testing::Test {
 protected:
  // The log callback drops every line, so the hub's messages stay out of the test output.
  AnalyticsRoute() : hub_(WebHub::Limits{}, [](const std::string&) {}, {}) {}

  // Feeds the fixture's current snapshot to the hub as live data, and edits to snap_ reach the
  // analytics only at the next call.
  void Publish() { hub_.PublishSample(snap_.View(), UpstreamState::kLive); }

  // Drives the leader (slot 4) over the line: it completes lap 6 in 91.5 s.
  void CompleteLeaderLap() {
    // The sample before the change is published first, so the analytics see the leader's lap count
    // rise to 6 between two published samples.
    Publish();
    snap_.Advance();
    VehicleUpdateRecord& leader = snap_.updates[0];
    // The leader reads as just over the line: a few metres into the new lap, the finished lap's
    // 91.5 s as last and best time, and no sector time yet.
    leader.laps = 6;
    leader.lapDistance = 12.0f;
    leader.lastLapTime = 91.5f;
    leader.bestLapTime = 91.5f;
    leader.sector1 = 0.0f;
    leader.sector2 = 0.0f;
    Publish();
  }

  // Builds an HTTP/1.1 GET (version 11) and keeps only the response part of what Handle returns.
  // An empty ifNoneMatch sends no If-None-Match header, so the default is an unconditional
  // request.
  WebRoutes::Response Get(const std::string& target, const std::string& ifNoneMatch = "") {
    WebRoutes::Request request{http::verb::get, target, 11};
    if (!ifNoneMatch.empty()) request.set(http::field::if_none_match, ifNoneMatch);
    return hub_.Routes().Handle(request).response;
  }

  // Looks a car up by its name in the body's cars array and returns a null json when none matches,
  // which is why callers check is_object before reading fields.
  static json Car(const json& body, const std::string& name) {
    for (const json& car : body.at("cars"))
      if (car.at("name") == name) return car;
    return json();
  }

  SnapshotFixture snap_;
  WebHub hub_;
};

TEST_F(AnalyticsRoute, CompletedLapAppearsAndFromLapLeavesEarlierOnesOut) {
  CompleteLeaderLap();
  const WebRoutes::Response all = Get("/api/analytics");
  ASSERT_EQ(all.result(), http::status::ok);
  EXPECT_EQ(all[http::field::content_type], "application/json");
  EXPECT_EQ(all[http::field::cache_control], "no-cache");
  const json body = json::parse(*all.body());
  const json leader = Car(body, "Driver 0");
  ASSERT_TRUE(leader.is_object()) << body.dump();
  ASSERT_EQ(leader.at("laps").size(), 1u) << leader.dump();
  EXPECT_EQ(leader["laps"][0]["lap"], 6);
  EXPECT_FLOAT_EQ(leader["laps"][0]["time"].get<float>(), 91.5f);
  EXPECT_EQ(leader["lapsCompleted"], 6);

  // fromLap is inclusive: 7 leaves lap 6 out and 6 keeps it.
  const json later = json::parse(*Get("/api/analytics?fromLap=7").body());
  EXPECT_TRUE(Car(later, "Driver 0").at("laps").empty());
  const json same = json::parse(*Get("/api/analytics?fromLap=6").body());
  EXPECT_EQ(Car(same, "Driver 0").at("laps").size(), 1u);
}

TEST_F(AnalyticsRoute, EtagHoldsBetweenLapsAndChangesWithOne) {
  Publish();
  const WebRoutes::Response first = Get("/api/analytics");
  // The tag of an unconditional answer, sent back as If-None-Match to ask for a 304.
  const std::string etag(first[http::field::etag]);
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(Get("/api/analytics", etag).result(), http::status::not_modified);
  // Another fromLap is another body, so another tag.
  EXPECT_NE(std::string(Get("/api/analytics?fromLap=3")[http::field::etag]), etag);

  // Cars moving on without finishing a lap change nothing a page shows.
  snap_.Advance();
  Publish();
  EXPECT_EQ(Get("/api/analytics", etag).result(), http::status::not_modified);

  snap_.Advance();
  // A completed lap changes the body, so the old tag gets a full 200 answer with a new tag.
  CompleteLeaderLap();
  const WebRoutes::Response after = Get("/api/analytics", etag);
  EXPECT_EQ(after.result(), http::status::ok);
  EXPECT_NE(std::string(after[http::field::etag]), etag);
}

TEST_F(AnalyticsRoute, QueryIsParsedStrictly) {
  Publish();
  // Only a single fromLap of plain decimal digits from 0 to 1000000 is taken, and an empty query
  // counts as none. A sign, trailing text, a repeated key, another key or a percent-encoded digit
  // gets 400.
  const struct {
    const char* target;
    http::status status;
  } cases[] = {
      {"/api/analytics?", http::status::ok},
      {"/api/analytics?fromLap=0", http::status::ok},
      {"/api/analytics?fromLap=1000000", http::status::ok},
      {"/api/analytics?fromLap=1000001", http::status::bad_request},
      {"/api/analytics?fromLap=99999999999", http::status::bad_request},
      {"/api/analytics?fromLap=", http::status::bad_request},
      {"/api/analytics?fromLap=-1", http::status::bad_request},
      {"/api/analytics?fromLap=+3", http::status::bad_request},
      {"/api/analytics?fromLap=3x", http::status::bad_request},
      {"/api/analytics?fromLap=3&fromLap=4", http::status::bad_request},
      {"/api/analytics?from=3", http::status::bad_request},
      {"/api/analytics?x=1", http::status::bad_request},
      {"/api/analytics?fromLap=%33", http::status::bad_request},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.target).result(), c.status) << c.target;
}

TEST_F(AnalyticsRoute, RestartedSessionStartsTheCarsAfresh) {
  CompleteLeaderLap();
  ASSERT_EQ(Car(json::parse(*Get("/api/analytics").body()), "Driver 0").at("laps").size(), 1u);
  // The session clock going back is a restart: the laps of before are gone.
  snap_.status.currentTime = 10.0f;
  // The lap count goes back to zero along with the clock, as a restarted car shows it.
  snap_.updates[0].laps = 0;
  Publish();
  const json car = Car(json::parse(*Get("/api/analytics").body()), "Driver 0");
  ASSERT_TRUE(car.is_object());
  EXPECT_TRUE(car.at("laps").empty());
}

}  // namespace
}  // namespace circuitcast

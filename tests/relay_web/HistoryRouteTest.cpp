// GET /api/history through the web hub's routes, without sockets: a recording
// written here (samples once a second from session time 70 s) is served one
// minute at a time as the push channel's messages, closed minutes immutable
// and the open one not stored, and bad or out-of-range queries refused with
// a reason.
#include "WebHub.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RecordingWriter.h"
#include "SnapshotFixture.h"
#include "TempDirectory.h"

namespace circuitcast {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// The Cache-Control of a closed stretch: 31536000 s is 365 days, and immutable tells a cache not
// to revalidate.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";

class HistoryRouteTest : public ::testing::Test {
 protected:
  // The recording file is created before each test records, with 1700000000000 as its start in
  // milliseconds, and Record's receivedMs values count from the same base.
  HistoryRouteTest() : hub_(WebHub::Limits{}, [](const std::string&) {}, {}) {
    path_ = dir_.Path("session.ccrec");
    std::string error;
    // writer_ stays open for the whole test, so later Record calls add to a file the hub already
    // reads.
    writer_ = RecordingWriter::Create(path_, snap_.info, 1700000000000, error);
    EXPECT_TRUE(writer_) << error;
  }

  /// Records one sample a second for session times [from, to).
  void Record(int from, int to) {
    // One sample per second t: session time t, the leader's lapDistance 10·t and receivedMs base +
    // 1000·t. For t = 119 that gives lapDistance 1190 and receivedAt 1700000119000.
    for (int t = from; t < to; ++t) {
      snap_.status.currentTime = static_cast<float>(t);
      snap_.updates[0].lapDistance = static_cast<float>(t) * 10.0f;
      RecordedSample sample;
      sample.receivedMs = 1700000000000 + t * 1000;
      sample.status = snap_.status;
      sample.records = snap_.updates;
      // A failed ASSERT here returns from Record only, and the test goes on with a failure
      // recorded.
      ASSERT_TRUE(writer_->Append(sample, snap_.infos));
    }
  }

  WebRoutes::Response Get(const std::string& target, const std::string& ifNoneMatch = "") {
    WebRoutes::Request request{http::verb::get, target, 11};
    if (!ifNoneMatch.empty()) request.set(http::field::if_none_match, ifNoneMatch);
    return hub_.Routes().Handle(request).response;
  }

  // Members are destroyed in reverse order, so hub_ and writer_ go before dir_.
  testing::ScratchDirectory dir_;
  std::string path_;
  SnapshotFixture snap_;
  std::unique_ptr<RecordingWriter> writer_;
  WebHub hub_;
};

TEST_F(HistoryRouteTest, ClosedStretchIsImmutableAndReadsAsThePushChannel) {
  Record(70, 190);
  hub_.SetRecording(path_);
  // With 60 s stretches, stretch 1 is [60, 120) and samples begin at 70. That gives 50 messages
  // (70 to 119) and a first receivedAt of 1700000000000 + 70·1000.
  const WebRoutes::Response response = Get("/api/history?stretch=1");
  ASSERT_EQ(response.result(), http::status::ok) << *response.body();
  EXPECT_EQ(response[http::field::cache_control], kImmutable);
  EXPECT_EQ(response[http::field::content_type], "application/json");
  const std::string etag(response[http::field::etag]);
  ASSERT_FALSE(etag.empty());

  const json body = json::parse(*response.body());
  EXPECT_EQ(body["stretch"], 1);
  EXPECT_EQ(body["closed"], true);
  const json& messages = body.at("messages");
  // Seconds 70 to 119 of the stretch [60, 120): a full message, then deltas.
  ASSERT_EQ(messages.size(), 50u);
  EXPECT_EQ(messages[0]["type"], "full");
  EXPECT_EQ(messages[0]["time"], 70.0);
  EXPECT_EQ(messages[0]["session"]["track"], "Road Course");
  EXPECT_EQ(messages[0]["cars"][0]["name"], "Driver 0");
  EXPECT_EQ(messages[0]["receivedAt"], 1700000070000);
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i]["type"], "delta");
    // Sequence numbers go up by one from each message to the next, with no gap.
    EXPECT_EQ(messages[i]["seq"], messages[i - 1]["seq"].get<int>() + 1);
  }
  EXPECT_EQ(messages.back()["time"], 119.0);
  EXPECT_EQ(messages.back()["cars"][0]["lapDistance"], 1190.0);

  // Asked again: the same body from memory, and 304 for the cache that has it.
  EXPECT_EQ(*Get("/api/history?stretch=1").body(), *response.body());
  // The tag from the first answer makes a conditional request get 304.
  EXPECT_EQ(Get("/api/history?stretch=1", etag).result(), http::status::not_modified);
}

TEST_F(HistoryRouteTest, OpenStretchIsNotStoredUntilASampleFollowsIt) {
  Record(70, 190);
  hub_.SetRecording(path_);
  // Samples end at 189, inside stretch 3 = [180, 240), so there are ten messages (180 to 189).
  // With no later sample the stretch may still grow, so it is not stored and has no tag.
  const WebRoutes::Response open = Get("/api/history?stretch=3");
  ASSERT_EQ(open.result(), http::status::ok) << *open.body();
  EXPECT_EQ(open[http::field::cache_control], "no-store");
  EXPECT_EQ(open.find(http::field::etag), open.end());
  const json first = json::parse(*open.body());
  EXPECT_EQ(first["closed"], false);
  EXPECT_EQ(first["messages"].size(), 10u);

  // Records 190 to 240. The sample at 240 lies past the stretch, which then closes with 60
  // messages (180 to 239).
  Record(190, 241);
  const WebRoutes::Response closed = Get("/api/history?stretch=3");
  EXPECT_EQ(closed[http::field::cache_control], kImmutable);
  const json second = json::parse(*closed.body());
  EXPECT_EQ(second["closed"], true);
  EXPECT_EQ(second["messages"].size(), 60u);
}

TEST_F(HistoryRouteTest, IndexSaysWhichStretchesThereAre) {
  Record(70, 190);
  hub_.SetRecording(path_);
  const WebRoutes::Response response = Get("/api/history");
  ASSERT_EQ(response.result(), http::status::ok);
  EXPECT_EQ(response[http::field::cache_control], "no-store");
  const json index = json::parse(*response.body());
  // firstStretch is 70 / 60 rounded down = 1, and lastStretch is 189 / 60 rounded down = 3.
  EXPECT_EQ(index["first"], 70.0);
  EXPECT_EQ(index["last"], 189.0);
  EXPECT_EQ(index["firstStretch"], 1);
  EXPECT_EQ(index["lastStretch"], 3);
  EXPECT_EQ(index["stretchSeconds"], 60.0);
}

TEST_F(HistoryRouteTest, RefusesBadAndOutOfRangeQueriesWithAReason) {
  Record(70, 190);
  hub_.SetRecording(path_);
  struct Entry {
    const char* target;
    http::status status;
    const char* reason;  // a part of the answer's text
  };
  // Malformed numbers, a repeated or other key, and 10081 or more are refused as 400. Stretch
  // 10080 passes the parser and gets 404 as beyond the newest sample, like 4 = [240, 300). Stretch
  // 0 = [0, 60) ends before the first sample at 70.
  const Entry table[] = {
      {"/api/history?stretch=", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=x1", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=-1", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=+1", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=1&stretch=2", http::status::bad_request, "stretch=N"},
      {"/api/history?from=1", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=10081", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=99999999999", http::status::bad_request, "stretch=N"},
      {"/api/history?stretch=0", http::status::not_found, "before the recording begins"},
      {"/api/history?stretch=4", http::status::not_found, "after the newest sample"},
      {"/api/history?stretch=10080", http::status::not_found, "after the newest sample"},
  };
  for (const Entry& entry : table) {
    SCOPED_TRACE(entry.target);
    const WebRoutes::Response response = Get(entry.target);
    EXPECT_EQ(response.result(), entry.status);
    // Every refusal is sent with no-store, so no cache keeps it.
    EXPECT_EQ(response[http::field::cache_control], "no-store");
    EXPECT_NE(response.body()->find(entry.reason), std::string::npos) << *response.body();
  }
}

TEST_F(HistoryRouteTest, WithoutARecordingAnswers404) {
  // With no SetRecording yet, the answer is a 404 naming the missing recording.
  const WebRoutes::Response none = Get("/api/history?stretch=1");
  EXPECT_EQ(none.result(), http::status::not_found);
  EXPECT_NE(none.body()->find("no recording"), std::string::npos);

  // A file just begun, with no sample yet.
  hub_.SetRecording(path_);
  // path_ holds only the file's beginning and no sample, so there is no index to give.
  EXPECT_EQ(Get("/api/history").result(), http::status::not_found);
  // A path that is gone answers, never crashes.
  hub_.SetRecording(dir_.Path("gone.ccrec"));
  // A file that does not exist gives 503, not 404.
  EXPECT_EQ(Get("/api/history?stretch=1").result(), http::status::service_unavailable);
}

}  // namespace
}  // namespace circuitcast

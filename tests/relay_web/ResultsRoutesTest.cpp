// GET /api/results and GET /api/recordings through the hub's routes, without
// sockets: a recording folder with one good and one damaged file, the live
// session fed as the relay does, and every refusal with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <nlohmann/json.hpp>

#include "RecordingWriter.h"
#include "TempDirectory.h"
#include "WebHub.h"

namespace circuitcast {
namespace {

namespace http = boost::beast::http;

// Both names have the same shape. The damaged one has the later time in its name and is also
// written later, and the listing test expects it first.
constexpr const char* kGood = "20261217-071500-Test_Ring-race.sqlite";
constexpr const char* kDamaged = "20261217-081500-Test_Ring-race.sqlite";

// A two-car session with info, status, timing records and driver identities, shared by the
// recording writer and the live hub.
struct Race {
  SessionInfoRecord info{};
  SessionStatusRecord status{};
  std::vector<VehicleUpdateRecord> updates;
  std::vector<VehicleInfoRecord> identities;

  Race() {
    std::strcpy(info.trackName, "Test Ring");
    info.sessionNumber = 7;
    info.lapDistance = 4000.0f;
    status.valid = 1;
    status.currentTime = 100.0f;
    status.vehicleCount = 2;
    status.bestLapTime = -1.0f;
    // The first name holds a comma and double quotes, so the CSV must quote the field and double
    // the quotes.
    const char* names[] = {"Smith, \"Flash\"", "Anna Almeida"};
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
      VehicleUpdateRecord r{};
      r.slot = slot;
      r.place = static_cast<std::uint8_t>(slot + 1);
      // Slot 0 has done 3 laps and slot 1 has done 2, which gives the second car lapsDown 1 and
      // "+1 lap".
      r.laps = static_cast<std::int16_t>(3 - slot);
      r.lapDistance = 1000.0f;
      r.timeBehindLeader = slot * 2.5f;
      r.bestLapTime = -1.0f;
      r.lastLapTime = -1.0f;
      updates.push_back(r);
      VehicleInfoRecord id{};
      id.slot = slot;
      // Copies the name without its terminator. The zeroed id{} supplies the end of the string.
      std::memcpy(id.driverName, names[slot], std::strlen(names[slot]));
      identities.push_back(id);
    }
  }
  // The view points into this object's members and vectors, so it stays valid only while the Race
  // lives and its vectors keep their size.
  SnapshotView View() const { return {&info, &status, updates.data(), identities.data()}; }
};

class ResultsRoutesTest : public ::testing::Test {
 protected:
  ResultsRoutesTest() : hub(WebHub::Limits{}, [](const std::string&) {}, {}) {
    folder = scratch.Path() / "recordings";
    std::filesystem::create_directories(folder);
    std::string error;
    // The start time in milliseconds given here is what the listing reports as "start".
    auto writer = RecordingWriter::Create((folder / kGood).string(), race.info, 1'765'955'700'000, error);
    EXPECT_TRUE(writer) << error;
    RecordedSample sample;
    sample.receivedMs = 1'765'955'800'000;
    sample.status = race.status;
    sample.records = race.updates;
    // One sample only, which the listing later shows as length 0.0.
    EXPECT_TRUE(writer->Append(sample, race.identities));
    writer->Close();
    // A file with a recording's name but text content, so opening it as a database fails.
    scratch.Write("recordings/" + std::string(kDamaged), "not a database at all");
    // Beside the folder: never reachable by a name.
    scratch.Write("secret.sqlite", "outside");
    hub.SetRecordingFolder(folder);
  }

  // Sets a Host header and returns the whole result, so tests can read status, headers and body.
  // GET is the default method.
  WebRoutes::Result Get(const std::string& target, http::verb method = http::verb::get) {
    WebRoutes::Request request{method, target, 11};
    request.set(http::field::host, "relay");
    return hub.Routes().Handle(request);
  }
  // Returns an empty string when the response has no body, as for HEAD.
  static std::string Body(const WebRoutes::Result& result) {
    return result.response.body() ? *result.response.body() : std::string();
  }

  testing::ScratchDirectory scratch;
  std::filesystem::path folder;
  Race race;
  WebHub hub;
};

TEST_F(ResultsRoutesTest, RefusalsSayWhy) {
  struct Case {
    const char* target;
    http::status status;
    const char* reason;
  };
  // Each case is matched by a substring of the body. The cases cover bad or repeated format
  // values, unknown or valueless keys, recording names with paths in plain or percent-encoded
  // form, bad escapes, a NUL byte, names not in the folder, and a live request before any sample.
  const Case cases[] = {
      {"/api/results?format=xml", http::status::bad_request, "format is csv or json"},
      {"/api/results?format=", http::status::bad_request, "format is csv or json"},
      {"/api/results?format=csv&format=json", http::status::bad_request, "format is given twice"},
      {"/api/results?fromLap=3", http::status::bad_request, "the query keys are format"},
      {"/api/results?format", http::status::bad_request, "key=value"},
      {"/api/results?recording=../secret.sqlite", http::status::bad_request, "a file name as /api/recordings"},
      {"/api/results?recording=recordings/x.sqlite", http::status::bad_request, "a file name"},
      {"/api/results?recording=..%2Fsecret.sqlite", http::status::bad_request, "a file name"},
      {"/api/results?recording=..%5Csecret.sqlite", http::status::bad_request, "a file name"},
      {"/api/results?recording=..", http::status::bad_request, "a file name"},
      {"/api/results?recording=", http::status::bad_request, "a file name"},
      {"/api/results?recording=a%00.sqlite", http::status::bad_request, "a file name"},
      {"/api/results?recording=%zz", http::status::bad_request, "percent-encoded"},
      {"/api/results?recording=a%2", http::status::bad_request, "percent-encoded"},
      {"/api/results?recording=x.sqlite&recording=y.sqlite", http::status::bad_request, "given twice"},
      {"/api/results?recording=secret.sqlite", http::status::not_found, "no recording of that name"},
      {"/api/results?recording=20261217-071500-Test_Ring-race", http::status::not_found, "no recording"},
      {"/api/results", http::status::not_found, "no live session yet"},
      {"/api/recordings?format=csv", http::status::bad_request, "takes no query"},
  };
  for (const Case& c : cases) {
    // Labels every failure in the loop with the target that caused it.
    SCOPED_TRACE(c.target);
    const WebRoutes::Result result = Get(c.target);
    EXPECT_EQ(result.response.result(), c.status);
    EXPECT_NE(Body(result).find(c.reason), std::string::npos) << Body(result);
  }
}

TEST_F(ResultsRoutesTest, AKeptRecordingAsJsonAndCsv) {
  const WebRoutes::Result json = Get(std::string("/api/results?recording=") + kGood);
  ASSERT_EQ(json.response.result(), http::status::ok) << Body(json);
  EXPECT_EQ(json.response[http::field::content_type], "application/json");
  // The download name is the recording's name without ".sqlite", with "-results.json" added.
  EXPECT_EQ(json.response[http::field::content_disposition],
            "attachment; filename=\"20261217-071500-Test_Ring-race-results.json\"");
  const nlohmann::json parsed = nlohmann::json::parse(Body(json));
  ASSERT_EQ(parsed["classification"].size(), 2u);
  EXPECT_EQ(parsed["classification"][0]["driver"], "Smith, \"Flash\"");
  // The second car is a lap down, so its gap is null and lapsDown gives the difference of 1.
  EXPECT_EQ(parsed["classification"][1]["gap"], nlohmann::json(nullptr));
  EXPECT_EQ(parsed["classification"][1]["lapsDown"], 1);

  const WebRoutes::Result csv = Get(std::string("/api/results?format=csv&recording=") + kGood);
  ASSERT_EQ(csv.response.result(), http::status::ok) << Body(csv);
  EXPECT_EQ(csv.response[http::field::content_type], "text/csv; charset=utf-8");
  EXPECT_EQ(csv.response[http::field::content_disposition],
            "attachment; filename=\"20261217-071500-Test_Ring-race-results.csv\"");
  EXPECT_EQ(Body(csv).substr(0, Body(csv).find("\r\n")),
            "place,number,driver,laps,total_time,gap,best_lap,best_lap_number,pit_stops,status");
  // CSV rows end in CRLF. The quoted driver field doubles its inner quotes, and slot 0 appears as
  // number 0.
  EXPECT_NE(Body(csv).find("\r\n1,0,\"Smith, \"\"Flash\"\"\",3,"), std::string::npos) << Body(csv);
  // The lapped car has an empty total_time and the gap "+1 lap". Its unquoted name shows that
  // quoting is applied only where it is needed.
  EXPECT_NE(Body(csv).find("\r\n2,1,Anna Almeida,2,,+1 lap,"), std::string::npos) << Body(csv);

  // HEAD: the headers and length of the GET, no body.
  const WebRoutes::Result head = Get(std::string("/api/results?format=csv&recording=") + kGood, http::verb::head);
  EXPECT_EQ(head.response.result(), http::status::ok);
  // HEAD must report the length of the GET body while sending no body.
  EXPECT_EQ(head.response[http::field::content_length], std::to_string(Body(csv).size()));
  EXPECT_EQ(Body(head), "");
}

TEST_F(ResultsRoutesTest, ADamagedRecordingIsNamedWithoutTheFolder) {
  const WebRoutes::Result result = Get(std::string("/api/results?recording=") + kDamaged);
  EXPECT_EQ(result.response.result(), http::status::internal_server_error);
  // The error body must start with the bare file name and a colon and must never include the
  // folder's path.
  EXPECT_EQ(Body(result).rfind(std::string(kDamaged) + ": ", 0), 0u) << Body(result);
  EXPECT_EQ(Body(result).find(folder.string()), std::string::npos) << Body(result);
}

TEST_F(ResultsRoutesTest, RecordingsListTheFolderNewestFirst) {
  const WebRoutes::Result result = Get("/api/recordings");
  ASSERT_EQ(result.response.result(), http::status::ok);
  const nlohmann::json list = nlohmann::json::parse(Body(result));
  // "recording" is true because a folder is set. The ARelayThatRecordsNothing test shows it false
  // after the folder is cleared.
  EXPECT_EQ(list["recording"], true);
  ASSERT_EQ(list["recordings"].size(), 2u);
  // A file that fails to open is still listed, with an "error" key in place of its details.
  const nlohmann::json& damaged = list["recordings"][0];
  EXPECT_EQ(damaged["name"], kDamaged);
  EXPECT_TRUE(damaged.contains("error"));
  const nlohmann::json& good = list["recordings"][1];
  EXPECT_EQ(good["name"], kGood);
  EXPECT_EQ(good["track"], "Test Ring");
  EXPECT_EQ(good["session"], 7);
  EXPECT_EQ(good["kind"], "race");
  EXPECT_EQ(good["start"], 1'765'955'700'000);
  // With a single sample the length is 0.0.
  EXPECT_EQ(good["length"], 0.0);
  EXPECT_EQ(good["cars"], 2);
  // Asked again, the same (from what was read before).
  EXPECT_EQ(Body(Get("/api/recordings")), Body(result));
}

TEST_F(ResultsRoutesTest, ARecordingBeingWrittenIsListedWithItsNewestSample) {
  // The samples of the open stretch are only in its side files until a block
  // is stored (a minute): the listing sees each one.
  const std::string name = "20261217-091500-Test_Ring-race.sqlite";
  std::string error;
  auto writer = RecordingWriter::Create((folder / name).string(), race.info, 1'765'955'700'000, error);
  ASSERT_TRUE(writer) << error;
  // Returns the listed length of this recording, or the string "missing", so an absent entry fails
  // the comparison with a clear value.
  const auto lengthListed = [&] {
    const nlohmann::json list = nlohmann::json::parse(Body(Get("/api/recordings")));
    for (const auto& item : list["recordings"])
      if (item["name"] == name) return item["length"];
    return nlohmann::json("missing");
  };
  for (int k = 0; k < 4; ++k) {
    RecordedSample sample;
    sample.receivedMs = 1'765'955'800'000 + 1000 * k;
    sample.status = race.status;
    // Session times 100, 101, 102 and 103 are expected to list lengths 0, 1, 2 and 3, each
    // measured from the first sample's time.
    sample.status.currentTime = 100.0f + static_cast<float>(k);
    sample.records = race.updates;
    ASSERT_TRUE(writer->Append(sample, race.identities));
    EXPECT_EQ(lengthListed(), static_cast<double>(k)) << "after sample " << k;
  }
  writer->Close();
}

TEST_F(ResultsRoutesTest, TheLiveSessionOnceASampleCame) {
  // The live classification exists only once a sample has been published. Without one, the refusal
  // test gets "no live session yet".
  hub.PublishSample(race.View(), UpstreamState::kLive);
  const WebRoutes::Result result = Get("/api/results?format=json");
  ASSERT_EQ(result.response.result(), http::status::ok) << Body(result);
  EXPECT_EQ(result.response[http::field::content_disposition],
            "attachment; filename=\"live-Test_Ring-race-results.json\"");
  const nlohmann::json parsed = nlohmann::json::parse(Body(result));
  // "time" is the status's currentTime, 100.
  EXPECT_EQ(parsed["time"], 100.0);
  ASSERT_EQ(parsed["classification"].size(), 2u);
  EXPECT_EQ(parsed["classification"][1]["driver"], "Anna Almeida");
  EXPECT_EQ(parsed["classification"][1]["status"], "running");
}

TEST_F(ResultsRoutesTest, ARelayThatRecordsNothing) {
  // An empty path turns recordings off. The list then reports false with no entries, and a name
  // that exists on disk is answered 404.
  hub.SetRecordingFolder({});
  const WebRoutes::Result list = Get("/api/recordings");
  EXPECT_EQ(Body(list), "{\"recording\":false,\"recordings\":[]}");
  const WebRoutes::Result result = Get(std::string("/api/results?recording=") + kGood);
  EXPECT_EQ(result.response.result(), http::status::not_found);
  EXPECT_NE(Body(result).find("keeps no recordings"), std::string::npos);
}

}  // namespace
}  // namespace circuitcast

// circuitcast-relay --replay: a relay records the stand-in's session while a
// viewer keeps what it is served; the recording replayed serves the same bytes
// for the same session times (samples, header, cars, outline), to a viewer and
// to a relay chained behind it, ends held and stale and records nothing. On a
// recording made by the test: --from, --speed, a changed car list; bad files
// and options are refused with a message naming them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstddef>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "HttpGet.h"
#include "RecordingFiles.h"
#include "RecordingReader.h"
#include "RecordingWriter.h"
#include "RaceContext.h"
#include "RelayProcess.h"
#include "StandInProcess.h"
#include "TempDirectory.h"
#include "WaitFor.h"
#include "WireViewer.h"

namespace circuitcast::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Bytes = std::vector<std::uint8_t>;

constexpr int kCars = 6;

float TimeOf(const Bytes& updateData) {
  float time = 0;
  std::memcpy(&time, updateData.data() + kHeaderSize + offsetof(SessionStatusRecord, currentTime), sizeof time);
  return time;
}
int CarsOf(const Bytes& updateData) { return updateData[kHeaderSize + offsetof(SessionStatusRecord, vehicleCount)]; }
Bytes BodyOf(const Bytes& reply) { return Bytes(reply.begin() + kHeaderSize, reply.end()); }

/// The reply to one request of `type` (the next reply of that type).
std::optional<Bytes> Ask(WireViewer& viewer, std::uint8_t type) {
  if (!viewer.Send(RequestOf(type))) return std::nullopt;
  for (int i = 0; i < 8; ++i) {
    auto reply = viewer.Next();
    if (!reply) return std::nullopt;
    if ((*reply)[2] == type) return reply;
  }
  return std::nullopt;
}

/// The race context a fresh connection is answered at one sample: the
/// VehicleContext, SessionContext and RaceControl replies between two
/// UpdateData of the same time (so no sample came in between), by time.
struct ContextReplies {
  float time = 0;
  Bytes vehicles, session, raceControl;
};
std::optional<ContextReplies> AskContext(std::uint16_t port) {
  WireViewer viewer(port);
  if (viewer.Handshake() != kHandshakeAccepted) return std::nullopt;
  const std::uint8_t types[] = {kUpdateData, kVehicleContext, kSessionContext, kRaceControl, kUpdateData};
  Bytes requests;
  for (const std::uint8_t type : types) {
    const Bytes request = RequestOf(type);
    requests.insert(requests.end(), request.begin(), request.end());
  }
  if (!viewer.Send(requests)) return std::nullopt;
  std::vector<Bytes> replies;
  for (const std::uint8_t type : types) {
    auto reply = viewer.Next();
    if (!reply || (*reply)[2] != type) return std::nullopt;
    replies.push_back(*reply);
  }
  if (CarsOf(replies[0]) == 0 || TimeOf(replies[0]) != TimeOf(replies[4])) return std::nullopt;
  return ContextReplies{TimeOf(replies[0]), BodyOf(replies[1]), BodyOf(replies[2]), BodyOf(replies[3])};
}

/// Every chunk of the outline, once the server has one (asked until it sends).
std::vector<Bytes> Outline(WireViewer& viewer) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // The UpdateData behind the request marks the end of the answer.
    if (!viewer.Send(Joined({RequestOf(kTrackstrip), RequestOf(kUpdateData)}))) return {};
    std::vector<Bytes> chunks;
    for (;;) {
      auto reply = viewer.Next();
      if (!reply) return {};
      if ((*reply)[2] == kUpdateData) break;
      if ((*reply)[2] == kTrackstrip) chunks.push_back(*reply);
    }
    if (!chunks.empty()) return chunks;
    std::this_thread::sleep_for(milliseconds(2100));  // Trackstrip's pacing interval
  }
  return {};
}

/// The bytes a relay serves for a sample: its status then its records.
Bytes SampleBytes(const RecordedSample& sample) {
  Bytes bytes(sizeof sample.status + sample.records.size() * sizeof(VehicleUpdateRecord));
  std::memcpy(bytes.data(), &sample.status, sizeof sample.status);
  if (!sample.records.empty())
    std::memcpy(bytes.data() + sizeof sample.status, sample.records.data(), bytes.size() - sizeof sample.status);
  return bytes;
}

std::vector<std::string> Serving(std::vector<std::string> options) {
  options.insert(options.end(), {"--port", "0", "--http", "0", "--bind", "127.0.0.1"});
  return options;
}

std::unique_ptr<WireViewer> ViewerOf(const RelayProcess& relay) {
  auto viewer = std::make_unique<WireViewer>(relay.port);
  EXPECT_EQ(viewer->Handshake(), kHandshakeAccepted);
  return viewer;
}

std::unique_ptr<RecordingReader> ReaderOf(const std::filesystem::path& file) {
  std::string error;
  auto reader = RecordingReader::Open(file.string(), error);
  EXPECT_TRUE(reader) << error;
  return reader;
}

// The stand-in's scripted race recorded by a relay while a viewer of that relay
// keeps every UpdateData, the header, the cars, the outline and the race
// context it is served; then the file replayed at eight times the pace to a
// viewer and to a relay chained behind the replaying one, and from single
// samples for their race context.
TEST(RelayReplay, ServesTheRecordingAsTheLiveRelayDidThenHoldsItStale) {
  ScratchDirectory scratch;
  std::map<float, Bytes> updates;  // what the live relay served, by session time
  std::map<float, ContextReplies> contexts;  // the race context it answered, by session time
  std::optional<Bytes> sessionInfo, vehicleInfo;
  std::vector<Bytes> outline;
  {
    // At four times real speed: a sample every two session seconds; two
    // classes make a scripted race with race-control lines.
    StandInProcess standIn(scratch.Path() / "standin");
    ASSERT_TRUE(standIn.GenerateTrack());
    ASSERT_TRUE(standIn.Start(
        {"--cars", std::to_string(kCars), "--session", "7", "--classes", "2", "--speed", "4"}));
    RelayProcess recorder(scratch.Path() / "recorder");
    ASSERT_TRUE(recorder.Start(Serving({"--upstream", "127.0.0.1:" + std::to_string(standIn.port), "--record",
                                        (scratch.Path() / "recordings").string()})))
        << recorder.Output();
    auto viewer = ViewerOf(recorder);
    ASSERT_TRUE(WaitUntil(
        [&] {
          auto update = Ask(*viewer, kUpdateData);
          if (update && CarsOf(*update) == kCars) updates[TimeOf(*update)] = BodyOf(*update);
          if (auto context = AskContext(recorder.port)) contexts[context->time] = *context;
          std::this_thread::sleep_for(milliseconds(200));
          return updates.size() >= 10 && contexts.size() >= 6;
        },
        seconds(90)));
    ASSERT_TRUE(WaitForLogText(recorder.dir / "relay.log", "Track outline received", 1, seconds(30)));
    outline = Outline(*viewer);
    sessionInfo = Ask(*viewer, kSessionInfo);
    vehicleInfo = Ask(*viewer, kVehicleInfo);
    ASSERT_TRUE(sessionInfo && vehicleInfo);
    ASSERT_EQ(recorder.Stop(), 0);
  }
  const auto files = RecordingFiles::List(scratch.Path() / "recordings");
  ASSERT_EQ(files.size(), 1u);
  const std::filesystem::path file = files[0].path;
  auto reader = ReaderOf(file);
  ASSERT_TRUE(reader);

  // What the live relay served is what was recorded.
  for (const auto& [time, body] : updates) {
    RecordingReader::State state;
    std::string error;
    ASSERT_TRUE(reader->StateAt(time, state, error)) << error;
    ASSERT_EQ(state.sample.status.currentTime, time);
    EXPECT_EQ(SampleBytes(state.sample), body) << "recorded sample at " << time;
  }

  RelayProcess replay(scratch.Path() / "replay");
  ASSERT_TRUE(replay.Start(Serving({"--replay", file.string(), "--speed", "8"}))) << replay.Output();
  auto viewer = ViewerOf(replay);
  RelayProcess chained(scratch.Path() / "chained");
  ASSERT_TRUE(chained.Start(Serving({"--upstream", "127.0.0.1:" + std::to_string(replay.port), "--no-record"})))
      << chained.Output();
  auto chainedViewer = ViewerOf(chained);

  // Every UpdateData either serves is a recorded sample, byte for byte what
  // the live relay served at that time; polled until the last has come.
  std::size_t matched = 0, chainedMatched = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (WireViewer* v : {viewer.get(), chainedViewer.get()}) {
          auto update = Ask(*v, kUpdateData);
          if (!update || CarsOf(*update) == 0) continue;
          const float time = TimeOf(*update);
          RecordingReader::State state;
          std::string error;
          EXPECT_TRUE(reader->StateAt(time, state, error)) << error;
          EXPECT_EQ(state.sample.status.currentTime, time) << "not a recorded sample time";
          EXPECT_EQ(BodyOf(*update), SampleBytes(state.sample)) << "at " << time;
          const auto live = updates.find(time);
          if (live != updates.end()) {
            EXPECT_EQ(BodyOf(*update), live->second) << "at " << time;
            ++(v == viewer.get() ? matched : chainedMatched);
          }
        }
        return matched >= 2 && chainedMatched >= 1 &&
               replay.Log().find("Replay finished") != std::string::npos;
      },
      seconds(120)))
      << matched << " and " << chainedMatched << " matched\n" << replay.Log();

  // The race context: replayed from a sample the live relay answered it at,
  // each of types 5-7 is answered byte for byte as live. Only at samples after
  // which the recording holds no change: where the context changed before the
  // next sample, the live answer depends on when in between it was asked.
  std::string error;
  const RecordingReader::ContextRows* rows = reader->Context(error);
  ASSERT_TRUE(rows) << error;
  ASSERT_FALSE(rows->sessions.empty() || rows->vehicles.empty() || rows->lines.empty())
      << "the recording holds no race context";
  const auto changedAt = [&](float time) {
    for (const auto& row : rows->sessions) if (row.time == time) return true;
    for (const auto& row : rows->vehicles) if (row.time == time) return true;
    for (const auto& row : rows->lines) if (row.time == time) return true;
    return false;
  };
  std::size_t contextsCompared = 0;
  for (auto it = contexts.rbegin(); it != contexts.rend() && contextsCompared < 2; ++it) {
    const auto& [time, live] = *it;
    RaceContext recorded;
    if (changedAt(time) || !reader->ContextAt(time, recorded, error) || time >= reader->Info().lastTime) continue;
    RelayProcess from(scratch.Path() / ("from" + std::to_string(contextsCompared)));
    // At a quarter of the pace the next sample is eight seconds away.
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", time + 0.01);  // the newest sample at or before it is `time`
    ASSERT_TRUE(from.Start(Serving({"--replay", file.string(), "--from", at, "--speed", "0.25"}))) << from.Output();
    std::optional<ContextReplies> replayed;
    ASSERT_TRUE(WaitUntil([&] { return (replayed = AskContext(from.port)).has_value(); }, seconds(30)));
    EXPECT_EQ(replayed->time, time);
    EXPECT_EQ(replayed->vehicles, live.vehicles) << "VehicleContext at " << time;
    EXPECT_EQ(replayed->session, live.session) << "SessionContext at " << time;
    EXPECT_EQ(replayed->raceControl, live.raceControl) << "RaceControl at " << time;
    // The page: the session's context of that moment, and the events up to it
    // (those before --from included) and none after.
    const auto session = nlohmann::json::parse(HttpGet(from.httpPort, "/api/session"), nullptr, false);
    const char* phases[] = {"before", "reconnaissance", "grid-walk", "formation", "countdown",
                            "green", "full-course-yellow", "stopped", "over"};
    ASSERT_TRUE(session.is_object());
    EXPECT_EQ(session["contextAvailable"], true);
    if (recorded.session.valid && recorded.session.gamePhase >= 0 && recorded.session.gamePhase <= 8) {
      EXPECT_EQ(session["phase"], phases[recorded.session.gamePhase]) << session["phase"];
    }
    const auto events = nlohmann::json::parse(HttpGet(from.httpPort, "/api/events"), nullptr, false);
    ASSERT_TRUE(events.is_object() && events["events"].is_array()) << events;
    std::vector<std::string> told;
    for (const auto& event : events["events"]) {
      EXPECT_LE(event["time"].get<double>(), time + 0.001) << event;
      if (event["kind"] == "message") told.push_back(event["text"]);
    }
    for (const RaceControlMessage& line : recorded.messages)
      EXPECT_NE(std::find(told.begin(), told.end(), line.text), told.end()) << line.text << " not told";
    EXPECT_EQ(from.Stop(), 0);
    ++contextsCompared;
  }
  EXPECT_GE(contextsCompared, 1u) << "no sample to compare the race context at";

  const auto replayedSession = Ask(*viewer, kSessionInfo);
  const auto replayedVehicles = Ask(*viewer, kVehicleInfo);
  ASSERT_TRUE(replayedSession && replayedVehicles);
  EXPECT_EQ(BodyOf(*replayedSession), BodyOf(*sessionInfo));
  EXPECT_EQ(BodyOf(*replayedVehicles), BodyOf(*vehicleInfo));
  ASSERT_FALSE(outline.empty());
  EXPECT_EQ(Outline(*viewer), outline);

  // Finished: the last sample held, the upstream reported stale, as after a
  // live upstream stopped.
  ASSERT_TRUE(WaitForLogText(replay.dir / "relay.log", "Upstream lost: serving the last data, marked stale."));
  auto held = Ask(*viewer, kUpdateData);
  ASSERT_TRUE(held);
  EXPECT_EQ(TimeOf(*held), static_cast<float>(reader->Info().lastTime));
  EXPECT_NE(HttpGet(replay.httpPort, "/api/session").find("\"upstream\":\"stale\""), std::string::npos);
  EXPECT_EQ(chained.Stop(), 0);
  EXPECT_EQ(replay.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(replay.dir / "recordings")) << "a replaying relay recorded";
}

// A recording made here in a moment: three cars, a sample every two session
// seconds from 100 to 120 s, a lap every four, the third driver renamed from
// 110 s on.
class MadeRecording : public ::testing::Test {
 protected:
  static constexpr double kFirst = 100.0;
  static constexpr double kLast = 120.0;
  static constexpr double kStep = 2.0;

  void SetUp() override {
    file = scratch.Path() / "made.sqlite";
    SessionInfoRecord header{};
    std::strncpy(header.trackName, "Made Ring", sizeof header.trackName - 1);
    header.sessionNumber = 5;
    header.endTime = 600.0f;
    std::string error;
    auto writer = RecordingWriter::Create(file.string(), header, 1765912345000, error);
    ASSERT_TRUE(writer) << error;
    for (double t = kFirst; t <= kLast; t += kStep) {
      RecordedSample sample;
      sample.receivedMs = 1765912345000 + static_cast<std::int64_t>(t * 1000);
      sample.status.valid = 1;
      sample.status.currentTime = static_cast<float>(t);
      sample.status.vehicleCount = 3;
      std::vector<VehicleInfoRecord> identities(3);
      for (std::uint8_t c = 0; c < 3; ++c) {
        VehicleUpdateRecord r{};
        r.slot = c;
        r.place = static_cast<std::uint8_t>(c + 1);
        r.lapDistance = static_cast<float>(t * 10 + c);
        // A lap every four seconds, so laps are completed before any --from.
        r.laps = static_cast<std::int16_t>((t - kFirst) / 4.0);
        r.lastLapTime = r.laps > 0 ? 4.0f : -1.0f;
        sample.records.push_back(r);
        identities[c].slot = c;
        const std::string name = c == 2 && t >= 110.0 ? "Renamed Driver" : "Driver " + std::to_string(c);
        std::memcpy(identities[c].driverName, name.data(), name.size());
      }
      ASSERT_TRUE(writer->Append(sample, identities)) << writer->Error();
    }
    writer->Close();
  }

  static std::string NameIn(const Bytes& vehicleInfo, std::size_t k) {
    const std::size_t at = kHeaderSize + k * sizeof(VehicleInfoRecord) + offsetof(VehicleInfoRecord, driverName);
    const char* name = reinterpret_cast<const char*>(vehicleInfo.data() + at);
    return std::string(name, strnlen(name, sizeof(VehicleInfoRecord::driverName)));
  }

  ScratchDirectory scratch;
  std::filesystem::path file;
};

TEST_F(MadeRecording, StartsAtTheSampleInEffectAtFromWithItsCarsAndTheLapsBefore) {
  RelayProcess replay(scratch.Path() / "replay");
  // Just after a sample; at a quarter of the pace the next is over seven seconds away.
  ASSERT_TRUE(replay.Start(Serving({"--replay", file.string(), "--from", "110.1", "--speed", "0.25"})))
      << replay.Output();
  auto viewer = ViewerOf(replay);
  std::optional<Bytes> update;
  ASSERT_TRUE(WaitUntil([&] {
    update = Ask(*viewer, kUpdateData);
    return update && CarsOf(*update) > 0;
  }));
  EXPECT_EQ(TimeOf(*update), 110.0f);
  auto vehicles = Ask(*viewer, kVehicleInfo);
  ASSERT_TRUE(vehicles);
  EXPECT_EQ(NameIn(*vehicles, 0), "Driver 0");
  EXPECT_EQ(NameIn(*vehicles, 2), "Renamed Driver");
  // A recording without race context: the types are not answered (logged as
  // unknown), as before it was recorded.
  ASSERT_TRUE(viewer->Send(Joined({RequestOf(kSessionContext), RequestOf(kUpdateData)})));
  const auto after = viewer->Next();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)[2], kUpdateData);
  EXPECT_TRUE(WaitForLogText(replay.dir / "relay.log", "Received unknown message type (6)"));
  // The page is told a live session, with the laps completed before the start.
  EXPECT_NE(HttpGet(replay.httpPort, "/api/session").find("\"upstream\":\"live\""), std::string::npos);
  const auto analytics = nlohmann::json::parse(HttpGet(replay.httpPort, "/api/analytics"), nullptr, false);
  ASSERT_TRUE(analytics.is_object() && analytics["cars"].is_array()) << analytics;
  EXPECT_EQ(analytics["cars"].size(), 3u);
  for (const auto& car : analytics["cars"]) {
    EXPECT_GE(car["lapsCompleted"], 2) << car;
    ASSERT_FALSE(car["laps"].empty()) << car;
    EXPECT_EQ(car["laps"][0]["at"], 104.0) << car;
  }
  EXPECT_EQ(replay.Stop(), 0);
}

TEST_F(MadeRecording, SpeedSetsThePaceAndAChangedCarListReachesTheViewers) {
  // Both started together: at eight times the pace the recording is over
  // long before a quarter of the pace has gone one sample on.
  RelayProcess slow(scratch.Path() / "slow");
  RelayProcess fast(scratch.Path() / "fast");
  ASSERT_TRUE(slow.Start(Serving({"--replay", file.string(), "--speed", "0.25"}))) << slow.Output();
  ASSERT_TRUE(fast.Start(Serving({"--replay", file.string(), "--speed", "8"}))) << fast.Output();
  auto fastViewer = ViewerOf(fast);
  std::optional<Bytes> vehicles = Ask(*fastViewer, kVehicleInfo);
  ASSERT_TRUE(vehicles);
  ASSERT_TRUE(WaitForLogText(fast.dir / "relay.log", "Replay finished", 1, seconds(60))) << fast.Output();
  auto viewer = ViewerOf(slow);
  auto update = Ask(*viewer, kUpdateData);
  ASSERT_TRUE(update);
  EXPECT_LT(TimeOf(*update), kLast);
  EXPECT_EQ(slow.Log().find("Replay finished"), std::string::npos);

  // The fast one passed the renaming: its viewers are told the cars changed
  // and are served the new list.
  auto last = Ask(*fastViewer, kUpdateData);
  ASSERT_TRUE(last);
  EXPECT_EQ(TimeOf(*last), kLast);
  vehicles = Ask(*fastViewer, kVehicleInfo);
  ASSERT_TRUE(vehicles);
  EXPECT_EQ(NameIn(*vehicles, 2), "Renamed Driver");
  EXPECT_EQ(fast.Stop(), 0);
  EXPECT_EQ(slow.Stop(), 0);
}

struct BadReplay {
  const char* name;
  std::vector<std::string> args;  // "{file}": the recording, "{dir}": a scratch folder
  int status;
  std::vector<std::string> says;  // "{file}" and "{dir}" as above
};

void PrintTo(const BadReplay& c, std::ostream* os) { *os << c.name; }

class RelayReplayRefuses : public MadeRecording, public ::testing::WithParamInterface<BadReplay> {};

TEST_P(RelayReplayRefuses, WithAClearMessage) {
  const std::filesystem::path dir = scratch.Path();
  // Files that are not whole recordings.
  { std::ofstream(dir / "notes.sqlite") << "these are not the samples you are looking for\n"; }
  std::filesystem::copy_file(file, dir / "cut.sqlite");
  std::filesystem::resize_file(dir / "cut.sqlite", std::filesystem::file_size(file) / 2);
  const auto fill = [&](std::string text) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{file}", file.string()},
                                     {"{dir}", dir.string()}})
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, key.size(), value);
    return text;
  };
  std::vector<std::string> args;
  for (const auto& arg : GetParam().args) args.push_back(fill(arg));
  RelayProcess relay(dir / "relay");
  EXPECT_EQ(relay.RunToExit(Serving(args)), GetParam().status) << relay.Output();
  for (const auto& part : GetParam().says) {
    EXPECT_NE(relay.Output().find(fill(part)), std::string::npos) << relay.Output();
  }
  if (GetParam().status == 1) {
    EXPECT_NE(relay.Log().find("ERROR: "), std::string::npos) << "not logged";
  }
}

INSTANTIATE_TEST_SUITE_P(
    BadFilesAndOptions, RelayReplayRefuses,
    ::testing::Values(
        BadReplay{"MissingFile", {"--replay", "{dir}/gone.sqlite"}, 1, {"{dir}/gone.sqlite"}},
        BadReplay{"NotARecording", {"--replay", "{dir}/notes.sqlite"}, 1, {"{dir}/notes.sqlite"}},
        BadReplay{"Truncated", {"--replay", "{dir}/cut.sqlite"}, 1, {"{dir}/cut.sqlite"}},
        BadReplay{"AFolder", {"--replay", "{dir}"}, 1, {"{dir}"}},
        BadReplay{"FromBeforeTheRecording", {"--replay", "{file}", "--from", "99.5"}, 1, {"--from 99.5", "outside"}},
        BadReplay{"FromAfterTheRecording", {"--replay", "{file}", "--from", "120.5"}, 1, {"--from 120.5", "outside"}},
        BadReplay{"SpeedTooFast", {"--replay", "{file}", "--speed", "9"}, 2, {"--speed"}},
        BadReplay{"SpeedTooSlow", {"--replay", "{file}", "--speed", "0.2"}, 2, {"--speed"}},
        BadReplay{"SpeedNotANumber", {"--replay", "{file}", "--speed", "fast"}, 2, {"--speed"}},
        BadReplay{"SpeedWithoutReplay", {"--speed", "2"}, 2, {"--replay"}},
        BadReplay{"FromWithoutReplay", {"--from", "20"}, 2, {"--replay"}},
        BadReplay{"ReplayAndUpstream", {"--replay", "{file}", "--upstream", "127.0.0.1:1"}, 2, {"--upstream"}},
        BadReplay{"ReplayAndRecord", {"--replay", "{file}", "--record", "{dir}/rec"}, 2, {"--record"}}),
    [](const ::testing::TestParamInfo<BadReplay>& info) { return info.param.name; });

}  // namespace
}  // namespace circuitcast::testing

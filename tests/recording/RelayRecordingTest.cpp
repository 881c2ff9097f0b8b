// circuitcast-relay recording the stand-in's race: killed with SIGKILL mid-race
// and started again, it continues the same file and its lap history and pit
// stops equal those of a relay that ran throughout, and the file keeps them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AnalyticsRows.h"
#include "ChildProcess.h"
#include "HttpGet.h"
#include "RaceContext.h"
#include "RecordingFiles.h"
#include "RecordingReader.h"
#include "StandInProcess.h"
#include "TempDirectory.h"
#include "WaitFor.h"

namespace circuitcast::testing {
namespace {

using std::chrono::seconds;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


/// A relay child in a directory of its own, killable.
struct Relay {
  Relay(std::filesystem::path directory, std::vector<std::string> relayOptions)
      : dir(std::move(directory)), options(std::move(relayOptions)) {}
  std::filesystem::path dir;
  std::vector<std::string> options;
  ChildProcess child;
  std::uint16_t http = 0;

  bool Start() {
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = {CIRCUITCAST_RELAY_PATH, "--log", (dir / "relay.log").string(), "--port", "0",
                                     "--http", "0", "--bind", "127.0.0.1"};
    args.insert(args.end(), options.begin(), options.end());
    if (!child.Start(args, dir / "relay.out")) return false;
    const std::regex serving("Serving viewers on port [0-9]+ and the web page on port ([0-9]+)");
    return WaitUntil(
        [&] {
          std::smatch match;
          const std::string text = Read(dir / "relay.out");
          if (!std::regex_search(text, match, serving)) return false;
          http = static_cast<std::uint16_t>(std::stoi(match[1]));
          return true;
        },
        seconds(30));
  }
  nlohmann::json Analytics() const {
    return nlohmann::json::parse(HttpGet(http, "/api/analytics"), nullptr, false);
  }
  /// Session time of the analytics, or -1 before any sample.
  double Time() const {
    const nlohmann::json a = Analytics();
    return a.is_object() && a["time"].is_number() ? a["time"].get<double>() : -1.0;
  }
};

/// Per driver: lap number -> lap time (or null), and the stops as (in-lap, out-lap).
struct History {
  std::map<std::string, std::map<int, nlohmann::json>> laps;
  std::map<std::string, std::vector<std::pair<int, int>>> stops;
  std::map<std::string, int> completed;
};

History HistoryOf(const nlohmann::json& analytics) {
  History history;
  for (const auto& car : analytics["cars"]) {
    const std::string name = car["name"];
    history.completed[name] = car["lapsCompleted"];
    for (const auto& lap : car["laps"]) history.laps[name][lap["lap"].get<int>()] = lap["time"];
    for (const auto& stop : car["pitStops"])
      if (stop["exitLap"].is_number()) history.stops[name].emplace_back(stop["lap"], stop["exitLap"]);
  }
  return history;
}

TEST(RelayRecording, AKilledRelayContinuesItsRecordingAndLosesNoLap) {
  ScratchDirectory scratch;
  StandInProcess standIn(scratch.Path() / "standin");
  ASSERT_TRUE(standIn.GenerateTrack());
  // A race at eight times real speed with a stop every few laps.
  ASSERT_TRUE(standIn.Start({"--cars", "8", "--session", "7", "--laps", "30", "--speed", "10", "--pit-stint", "2"}));
  const std::string upstream = "127.0.0.1:" + std::to_string(standIn.port);
  Relay throughout(scratch.Path() / "throughout", {"--upstream", upstream, "--no-record"});
  Relay recorded(scratch.Path() / "recorded", {"--upstream", upstream});
  ASSERT_TRUE(throughout.Start()) << Read(throughout.dir / "relay.out");
  ASSERT_TRUE(recorded.Start()) << Read(recorded.dir / "relay.out");

  // Killed a lap and a half into the race, then followed for two more laps.
  ASSERT_TRUE(WaitUntil([&] { return recorded.Time() >= 110.0; }, seconds(90)));
  const double killedAt = recorded.Time();
  recorded.child.Kill();
  ASSERT_TRUE(recorded.Start()) << Read(recorded.dir / "relay.out");
  ASSERT_TRUE(WaitForLogText(recorded.dir / "relay.log", "Recording continues", 1, seconds(30)))
      << Read(recorded.dir / "relay.out");
  ASSERT_TRUE(WaitUntil([&] { return recorded.Time() >= killedAt + 150.0; }, seconds(90)));

  const History a = HistoryOf(throughout.Analytics());
  const History b = HistoryOf(recorded.Analytics());
  ASSERT_FALSE(a.laps.empty());
  std::size_t stopsCompared = 0;
  for (const auto& [name, laps] : a.laps) {
    ASSERT_TRUE(b.laps.count(name)) << name;
    // The laps both have completed: the same numbers and times, none lost.
    const int upTo = std::min(a.completed.at(name), b.completed.at(name));
    for (const auto& [lap, time] : laps) {
      if (lap > upTo) continue;
      ASSERT_TRUE(b.laps.at(name).count(lap)) << name << " lap " << lap;
      EXPECT_EQ(b.laps.at(name).at(lap), time) << name << " lap " << lap;
    }
    std::vector<std::pair<int, int>> stopsA, stopsB;
    for (const auto& stop : a.stops.count(name) ? a.stops.at(name) : stopsA)
      if (stop.second <= upTo) stopsA.push_back(stop);
    for (const auto& stop : b.stops.count(name) ? b.stops.at(name) : stopsB)
      if (stop.second <= upTo) stopsB.push_back(stop);
    EXPECT_EQ(stopsA, stopsB) << name;
    stopsCompared += stopsA.size();
  }
  EXPECT_GT(stopsCompared, 0u) << "no pit stop to compare";

  // One file, which reads back whole; the kill lost at most the last second.
  const auto files = RecordingFiles::List(recorded.dir / "recordings");
  ASSERT_EQ(files.size(), 1u);
  std::string error;
  auto reader = RecordingReader::Open(files[0].path.string(), error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->Info().kind, "race");
  EXPECT_EQ(reader->Info().cars, 8u);
  EXPECT_NE(files[0].path.filename().string().find(RecordingFiles::Sanitise(StandInProcess::kTrack)),
            std::string::npos);

  // The laps and stops are kept beside the samples, those read back after the
  // restart included: every lap the relay completed before the file was read.
  std::vector<LapRow> lapRows;
  std::vector<StopRow> stopRows;
  ASSERT_TRUE(reader->AnalyticsAt(reader->Info().lastTime, lapRows, stopRows, error)) << error;
  std::map<std::string, std::set<int>> kept;
  for (const LapRow& row : lapRows) kept[row.driver].insert(row.lap.lap);
  for (const auto& [name, laps] : b.laps) {
    for (const auto& [lap, time] : laps) {
      // The relay runs on while the file is read: its newest laps may follow.
      if (lap >= b.completed.at(name)) continue;
      EXPECT_TRUE(kept[name].count(lap)) << name << " lap " << lap << " is not kept in the file";
    }
  }
  EXPECT_FALSE(stopRows.empty());

  // The race context is kept across the kill: the rows before it stay, the
  // continued relay stores what changed after (the pit stop counts go on)
  // and not what it was answered again on reconnecting.
  const RecordingReader::ContextRows* context = reader->Context(error);
  ASSERT_TRUE(context) << error;
  ASSERT_FALSE(context->sessions.empty());
  ASSERT_FALSE(context->vehicles.empty());
  EXPECT_LT(context->vehicles.front().time, killedAt - 1.0);
  EXPECT_GT(context->vehicles.back().time, killedAt + 1.0);
  const auto stopsAt = [&](double time) {
    RaceContext held;
    int stops = 0;
    EXPECT_TRUE(reader->ContextAt(time, held, error)) << error;
    for (const VehicleContextRecord& car : held.vehicles) stops += car.pitStops;
    return stops;
  };
  EXPECT_GT(stopsAt(reader->Info().lastTime), stopsAt(killedAt - 1.0));
  for (std::size_t i = 1; i < context->vehicles.size(); ++i) {
    const auto& a = context->vehicles[i - 1].records;
    const auto& b = context->vehicles[i].records;
    const bool same = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    EXPECT_FALSE(same) << "an unchanged car list stored again at " << context->vehicles[i].time;
  }
}

}  // namespace
}  // namespace circuitcast::testing

// The stand-in's scripted multi-class race through the real plug-in library
// and circuitcast-relay to a client speaking the binary protocol, whose samples
// and race context feed the analytics and the race-control feed: every
// scripted event is told once, in order, within one of the relay's samples of
// its planned time, and the class places and gaps match a reference worked
// out here by running the same simulation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CirclePath.h"
#include "ClassStandings.h"
#include "MessageDecoder.h"
#include "RaceAnalytics.h"
#include "RaceControlFeed.h"
#include "RelayProcess.h"
#include "ReplyHandler.h"
#include "ScriptedRaceEvents.h"
#include "SessionSimulator.h"
#include "StandInProcess.h"
#include "TempDirectory.h"
#include "TimingHistory.h"
#include "WaitFor.h"
#include "WireViewer.h"

namespace circuitcast::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The stand-in's run: three classes, a four-lap race after two short timed
// sessions (time for the relay and the client to be following before the
// race), at eight times real time, four reports a second.
constexpr int kCars = 12;
constexpr int kLaps = 4;
constexpr double kRate = 4.0;
constexpr double kSpeed = 8.0;
constexpr double kTimedSession = 40.0;
constexpr std::uint64_t kSeed = 3;

SimulatorConfig StandInConfig() {
  SimulatorConfig config;
  config.cars = kCars;
  config.classes = 3;
  config.raceLaps = kLaps;
  config.timedSessionLength = kTimedSession;
  config.seed = kSeed;
  return config;
}

/// The same simulation as the stand-in's, stepped as it steps: practice and
/// qualifying run out, then the race followed to any of its report times.
class ReferenceRace {
 public:
  ReferenceRace() : sim_(StandInConfig(), std::make_shared<CirclePath>(500.0)) {
    for (int session = 0; session < 2; ++session) {
      sim_.StartSession();
      while (true) {
        sim_.Report();
        if (sim_.SessionOver()) break;
        sim_.Advance(kStep);
      }
    }
    sim_.StartSession();
    EXPECT_EQ(sim_.SessionNumber(), SessionSimulator::kRaceSession);
  }

  /// The report at race time `time` (one the stand-in made); null when the
  /// stand-in never reported that time.
  const ScoringReportV2* At(float time) {
    while (static_cast<float>(sim_.SessionTime()) < time && !sim_.SessionOver()) sim_.Advance(kStep);
    if (static_cast<float>(sim_.SessionTime()) != time) return nullptr;
    return &sim_.Report();
  }
  SessionSimulator& Simulator() { return sim_; }

  static constexpr double kStep = kSpeed / kRate;

 private:
  SessionSimulator sim_;
};

/// One consistent view of the relay: every reply of one request group comes
/// from the relay's state at one moment.
struct Poll {
  SessionInfoRecord info{};
  SessionStatusRecord status{};
  std::vector<VehicleUpdateRecord> updates;
  std::vector<VehicleInfoRecord> identities;
  std::vector<VehicleContextRecord> vehicles;
  std::optional<SessionContextRecord> session;
  std::vector<RaceControlMessage> messages;
};

std::optional<Poll> Ask(WireViewer& viewer, bool withSessionInfo) {
  std::vector<std::uint8_t> group = Joined({RequestOf(kVehicleContext), RequestOf(kSessionContext),
                                            RequestOf(kRaceControl), RequestOf(kVehicleInfo), RequestOf(kUpdateData)});
  if (withSessionInfo) group = Joined({RequestOf(kSessionInfo), group});
  if (!viewer.Send(group)) return std::nullopt;
  Poll poll;
  int waiting = withSessionInfo ? 6 : 5;
  while (waiting > 0) {
    const auto reply = viewer.Next(seconds(10));
    if (!reply) {
      ADD_FAILURE() << "a group of " << (withSessionInfo ? 6 : 5) << " requests got " << (withSessionInfo ? 6 : 5) - waiting
                    << " replies";
      return std::nullopt;
    }

    const std::uint8_t* body = reply->data() + kHeaderSize;
    const std::size_t length = reply->size() - kHeaderSize;
    switch ((*reply)[2]) {
      case kSessionInfo:
        if (!MessageDecoder::SessionInfo(body, length, poll.info)) return std::nullopt;
        break;
      case kUpdateData: {
        UpdateDataFields fields;
        if (!MessageDecoder::UpdateData(body, length, fields)) return std::nullopt;
        poll.status = fields.status;
        poll.updates.resize(fields.count);
        fields.CopyRecords(poll.updates.data());
        break;
      }
      case kVehicleInfo: {
        VehicleInfoFields fields;
        if (!MessageDecoder::VehicleInfo(body, length, fields)) return std::nullopt;
        poll.identities.resize(fields.count);
        fields.CopyRecords(poll.identities.data());
        break;
      }
      case kVehicleContext: {
        std::size_t count = 0;
        poll.vehicles.resize(TimingData::kMaxVehicles);
        if (!MessageDecoder::VehicleContext(body, length, poll.vehicles.data(), poll.vehicles.size(), count))
          return std::nullopt;
        poll.vehicles.resize(count);
        break;
      }
      case kSessionContext: {
        SessionContextRecord record{};
        if (!MessageDecoder::SessionContext(body, length, record)) return std::nullopt;
        poll.session = record;
        break;
      }
      case kRaceControl:
        if (!MessageDecoder::RaceControl(body, length, poll.messages)) return std::nullopt;
        break;
      default:
        continue;  // not one of ours
    }
    --waiting;
  }
  return poll;
}

TEST(RaceControlEndToEnd, TheScriptedRaceIsToldOnceInOrderAndOnTime) {
  ScratchDirectory scratch;
  StandInProcess standIn{scratch.Path() / "standin"};
  RelayProcess relay{scratch.Path() / "relay"};
  ASSERT_TRUE(standIn.Start({"--quiet", "--cars", std::to_string(kCars), "--classes", "3", "--laps",
                             std::to_string(kLaps), "--rate", "4", "--speed", "8", "--session-time", "40", "--seed",
                             std::to_string(kSeed)},
                            StandInProcess::Arguments::kPluginOnly))
      << standIn.Output();
  ASSERT_TRUE(relay.Start({"--upstream", "127.0.0.1:" + std::to_string(standIn.port), "--port", "0", "--http", "0",
                           "--bind", "127.0.0.1"}))
      << relay.Output();
  {
    // The relay answers the race-context types once its upstream has; until
    // then it logs them as unknown. A viewer of its own waits for that.
    WireViewer probe(relay.port);
    ASSERT_EQ(probe.Handshake(), kHandshakeAccepted);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return probe.Send(RequestOf(kSessionContext)) && TypeOf(probe.Next(milliseconds(500))) == kSessionContext;
        },
        seconds(30)));
  }
  WireViewer viewer(relay.port);
  ASSERT_EQ(viewer.Handshake(), kHandshakeAccepted);

  ReferenceRace reference;
  RaceAnalytics analytics;
  RaceControlFeed feed;
  RaceContext context;
  TimingHistory history;
  std::optional<Poll> held;  // the newest sample, fed once a newer one shows
  std::optional<std::uint32_t> raceFrom;
  float lastRaceTime = -1.0f, longestSample = 0.0f;
  int compared = 0;
  std::vector<RaceControlMessage> carried;  // received, not yet with a sample
  bool flagged = false;

  // Feeds a sample with the race context of the last poll that showed it: the
  // relay stores a sample's context just after the sample itself.
  auto take = [&](const Poll& p) {
    const bool race = p.info.sessionNumber == SessionSimulator::kRaceSession;
    if (race && !raceFrom) raceFrom = feed.NextSequence();
    // A new session empties the history, as the viewer's client does on a new header.
    if (history.SampleCount() > 0 && (p.info.sessionNumber != history.sessionInfo.sessionNumber ||
                                      p.status.currentTime < history.sessionStatus.currentTime))
      history.ClearSamples();
    history.sessionInfo = p.info;
    history.sessionStatus = p.status;
    history.Grow(p.status.vehicleCount);
    std::copy(p.updates.begin(), p.updates.end(), history.vehicleUpdates.begin());
    std::copy(p.identities.begin(), p.identities.end(), history.vehicleInfo.begin());
    history.AppendSample();
    // Messages come once per connection, with the poll that showed them first.
    ReplyHandler::MergeRaceControl(p.messages, context);
    context.vehicles = p.vehicles;
    if (p.session) context.session = *p.session;
    analytics.Observe(history);
    feed.Observe(analytics, history, context);
    if (!race) return;
    if (lastRaceTime >= 0.0f) longestSample = std::max(longestSample, p.status.currentTime - lastRaceTime);
    lastRaceTime = p.status.currentTime;

    // Class standings of what the relay served against the simulation's own.
    const ScoringReportV2* truth = reference.At(p.status.currentTime);
    ASSERT_NE(truth, nullptr) << "no report at " << p.status.currentTime;
    const std::map<std::uint8_t, test::Reference> want = test::ReferenceStandings(*truth);
    for (const ClassStanding& row : ClassStandings::Compute(p.updates, p.vehicles, true)) {
      SCOPED_TRACE("place " + std::to_string(row.place) + " at " + std::to_string(p.status.currentTime));
      const test::Reference& expected = want.at(row.place);
      EXPECT_EQ(row.carClass, test::Text(truth->vehicles[row.slot].vehicleClass, 32));
      EXPECT_EQ(row.classPlace, expected.classPlace);
      if (truth->vehicles[row.slot].finishStatus >= 2 || row.classPlace == 1) continue;
      EXPECT_EQ(row.lapsDown, expected.lapsDown);
      if (expected.lapsDown == 0 && row.gap) {
        EXPECT_NEAR(*row.gap, std::max(0.0f, expected.gap), 1e-4f);
        ++compared;
      }
    }
  };

  bool withSessionInfo = true;
  const auto deadline = std::chrono::steady_clock::now() + seconds(200);
  while (!flagged && std::chrono::steady_clock::now() < deadline) {
    std::optional<Poll> poll = Ask(viewer, withSessionInfo);
    ASSERT_TRUE(poll) << "the relay stopped answering";
    if (withSessionInfo) {
      withSessionInfo = false;
    } else {
      poll->info = held ? held->info : poll->info;
    }
    if (poll->status.valid == 1 && poll->updates.size() == static_cast<std::size_t>(kCars)) {
      const bool newer = !held || poll->status.currentTime != held->status.currentTime;
      if (newer && held) {
        const bool sessionChanged = poll->status.currentTime < held->status.currentTime;
        take(*held);
        if (HasFatalFailure()) return;
        if (sessionChanged) {
          // A new session: its header, then the same poll again with it.
          withSessionInfo = true;
          held.reset();
          carried = poll->messages;
          continue;
        }
      }
      // Messages seen before (a view of the same sample, a poll without cars)
      // go with this one.
      if (!newer) carried.insert(carried.begin(), held->messages.begin(), held->messages.end());
      poll->messages.insert(poll->messages.begin(), carried.begin(), carried.end());
      carried.clear();
      held = std::move(poll);
    } else {
      carried.insert(carried.end(), poll->messages.begin(), poll->messages.end());
    }
    for (const RaceEvent& e : feed.Events())
      if (raceFrom && e.sequence >= *raceFrom && e.kind == RaceEventKind::kPhase && e.text == "Chequered flag")
        flagged = true;
    std::this_thread::sleep_for(milliseconds(120));
  }
  ASSERT_TRUE(flagged) << "the race never ended; stand-in: " << standIn.Output();
  ASSERT_TRUE(raceFrom.has_value());
  EXPECT_GT(compared, 100);
  // Samples a second apart at eight times real time, give or take a loaded machine.
  ASSERT_GT(longestSample, 0.0f);

  SessionSimulator& sim = reference.Simulator();
  std::vector<std::string> drivers;
  const ScoringReportV2& start = sim.Report();
  for (int i = 0; i < start.vehicleCount; ++i) drivers.push_back(test::Text(start.vehicles[i].driverName, 32));
  std::vector<test::ExpectedEvent> want = test::ExpectedFromScript(sim.Script(), drivers);
  while (!sim.ChequeredFlag() && !sim.SessionOver()) {
    sim.Advance(ReferenceRace::kStep);
    sim.Report();
  }
  ASSERT_TRUE(sim.ChequeredFlag());
  want.push_back({sim.SessionTime(), RaceEventKind::kPhase, {}, "Chequered flag"});
  test::CheckPlannedEvents(want, feed.EventsSince(*raceFrom), longestSample);
}

}  // namespace
}  // namespace circuitcast::testing

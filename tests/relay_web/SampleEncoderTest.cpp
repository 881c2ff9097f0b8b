/*
 * Tests SampleEncoder, which turns a snapshot view (session info, status, and parallel per-car
 * update and info arrays) into JSON texts: a "session" document, a "full" message that is the
 * session plus a type, and a "delta" message with only the per-car fields that changed since the
 * previous sample. Each test feeds a SnapshotFixture view, an UpstreamState and a receive time to
 * Publish, then parses the returned texts. Seq counts samples from 0 before the first one. A full
 * replaces the delta whenever the car list or session identity changes. SetState and SetTrackEtag
 * re-encode the current output with a new ETag but keep the seq.
 */
#include "SampleEncoder.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <chrono>
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "WireText.h"

#include "SnapshotFixture.h"

namespace circuitcast {
namespace {

using nlohmann::json;

// An empty Text records a failure and yields a null json, so the test reports its own mismatches
// instead of dereferencing nothing.
json Parse(const SampleEncoder::Text& text) {
  EXPECT_TRUE(text);
  return text ? json::parse(*text) : json();
}

// Cars are searched by slot because their wire order follows the update array, not slot number; a
// missing slot records a failure and returns null json.
json CarBySlot(const json& cars, int slot) {
  for (const json& car : cars) {
    if (car["slot"] == slot) return car;
  }
  ADD_FAILURE() << "no car with slot " << slot;
  return json();
}

// Current() is readable before any Publish: seq 0, upstream "waiting", a null session block, no
// cars, and a full message already encoded.
TEST(SampleEncoderTest, BeforeAnySampleTheSessionSaysWaitingWithNoCars) {
  SampleEncoder encoder;
  const json session = Parse(encoder.Current().session);
  EXPECT_EQ(session["seq"], 0);
  EXPECT_EQ(session["upstream"], "waiting");
  EXPECT_TRUE(session["session"].is_null());
  EXPECT_TRUE(session["cars"].empty());
  EXPECT_EQ(Parse(encoder.Current().full)["type"], "full");
}

TEST(SampleEncoderTest, SessionCarriesEveryFieldOfTheFixture) {
  SampleEncoder encoder;
  SnapshotFixture snap;
  // The receive time passed here must come back unchanged as receivedAt.
  const auto& out = encoder.Publish(snap.View(), UpstreamState::kLive, 1700000000123);
  const json s = Parse(out.session);

  EXPECT_EQ(s["seq"], 1);
  EXPECT_EQ(s["upstream"], "live");
  EXPECT_EQ(s["receivedAt"], 1700000000123);
  EXPECT_EQ(s["session"]["track"], "Road Course");
  EXPECT_EQ(s["session"]["number"], 7);
  EXPECT_EQ(s["session"]["kind"], "race");
  // The fixture's values such as 3600, 4123.5 and 512.25 are exact in float, so they compare equal
  // to these double literals without any rounding.
  EXPECT_EQ(s["session"]["endTime"], 3600.0);
  EXPECT_EQ(s["session"]["maxLaps"], 30);
  EXPECT_EQ(s["session"]["lapDistance"], 4123.5);
  EXPECT_EQ(s["time"], 512.25);
  EXPECT_EQ(s["valid"], true);
  EXPECT_EQ(s["bestLap"]["time"], 92.431);
  EXPECT_EQ(s["bestLap"]["slot"], 4);
  // Stays null until SetTrackEtag gives the session a track ETag.
  EXPECT_TRUE(s["trackEtag"].is_null());

  // The fixture's three cars have slots 4, 0 and 2 + 5 = 7, in that order in both arrays.
  ASSERT_EQ(s["cars"].size(), 3u);
  // Wire order, not place order or slot order.
  EXPECT_EQ(s["cars"][0]["slot"], 4);
  EXPECT_EQ(s["cars"][1]["slot"], 0);
  EXPECT_EQ(s["cars"][2]["slot"], 7);

  const json leader = s["cars"][0];
  EXPECT_EQ(leader["name"], "Driver 0");
  EXPECT_EQ(leader["place"], 1);
  EXPECT_EQ(leader["laps"], 5);
  EXPECT_EQ(leader["lapDistance"], 1204.25);
  EXPECT_EQ(leader["gap"], 0.0);
  EXPECT_EQ(leader["x"], 120.5);
  EXPECT_EQ(leader["z"], -33.25);
  EXPECT_EQ(leader["heading"], 1.57);
  EXPECT_EQ(leader["sector"], 2);
  // Float noise rounded away: 93.002f is 93.00199890..., sent as 93.002.
  EXPECT_EQ(leader["lastLap"], 93.002);
  EXPECT_EQ(leader["bestLap"], 92.431);
  EXPECT_EQ(leader["sector1"], 30.125);
  EXPECT_EQ(leader["sector2"], 61.75);
  EXPECT_EQ(leader["inPits"], false);
  EXPECT_EQ(leader["finish"], "none");
  EXPECT_EQ(leader["ai"], true);
  // Checks the raw text, not the parsed number, so the short form "93.002" must really be written,
  // followed directly by the next field's comma.
  EXPECT_NE(out.session->find("93.002,"), std::string::npos) << *out.session;

  // The fixture's second car has zero or negative times, and each of them becomes null rather than
  // 0 or -1.
  const json pitted = s["cars"][1];
  EXPECT_EQ(pitted["sector"], 1);
  EXPECT_EQ(pitted["inPits"], true);
  EXPECT_EQ(pitted["ai"], false);
  for (const char* time : {"bestLap", "lastLap", "sector1", "sector2"}) {
    EXPECT_TRUE(pitted[time].is_null()) << time << " of a car without times: " << pitted[time];
  }

  // Built with sector 0 and kDidNotFinish, so the wire shows sector 3 and finish "dnf".
  const json retired = s["cars"][2];
  EXPECT_EQ(retired["sector"], 3);  // 0 on the wire is the third sector
  EXPECT_EQ(retired["finish"], "dnf");
}

// Removing "type" from full must leave exactly the session document, so a client can treat either
// as the same state.
TEST(SampleEncoderTest, FullIsTheSessionWithItsType) {
  SampleEncoder encoder;
  SnapshotFixture snap;
  const auto& out = encoder.Publish(snap.View(), UpstreamState::kLive, 1);
  json full = Parse(out.full);
  EXPECT_EQ(full["type"], "full");
  full.erase("type");
  EXPECT_EQ(full, Parse(out.session));
}

// The rule itself has its table in tests/common/WireTextTest.cpp.
TEST(SampleEncoderTest, NamesAndSessionKindsAreWireTexts) {
  // The 32-byte field is zero-padded past the name; passing its whole size checks that the padding
  // is not carried into the converted text.
  char field[32] = "R\xE4ikk\xF6nen";  // Latin-1
  EXPECT_EQ(SampleEncoder::NameText(field, sizeof field), WireText::Name(field, sizeof field));
  EXPECT_EQ(SampleEncoder::NameText(field, sizeof field), "R\xC3\xA4ikk\xC3\xB6nen");
  EXPECT_STREQ(SampleEncoder::SessionKind(5), WireText::SessionKind(5));
}

// -1 for the best lap means none, and NaN or infinity have no JSON form; all three must be sent as
// null.
TEST(SampleEncoderTest, NoBestLapAndNonFiniteNumbersAreNull) {
  SampleEncoder encoder;
  SnapshotFixture snap;
  snap.status.bestLapTime = -1.0f;
  snap.updates[0].posX = std::numeric_limits<float>::quiet_NaN();
  snap.updates[0].lastLapTime = std::numeric_limits<float>::infinity();
  const json s = Parse(encoder.Publish(snap.View(), UpstreamState::kLive, 1).session);
  EXPECT_TRUE(s["bestLap"].is_null());
  EXPECT_TRUE(s["cars"][0]["x"].is_null());
  EXPECT_TRUE(s["cars"][0]["lastLap"].is_null());
}

// After the swap, infos[0] holds slot 7 while updates[0] is still slot 4, so pairing by index
// would give the wrong names.
TEST(SampleEncoderTest, NameIsFoundBySlotWhenTheArraysDisagree) {
  SampleEncoder encoder;
  SnapshotFixture snap;
  std::swap(snap.infos[0], snap.infos[2]);
  const json s = Parse(encoder.Publish(snap.View(), UpstreamState::kLive, 1).session);
  EXPECT_EQ(CarBySlot(s["cars"], 4)["name"], "Driver 0");
  EXPECT_EQ(CarBySlot(s["cars"], 7)["name"], "Driver 2");
}

// ---------------------------------------------------------------------------
// Deltas
// ---------------------------------------------------------------------------

class DeltaTest : public ::testing::Test {
 protected:
  // The clock is pre-incremented, so the publishes get receivedAt 1001, 1002 and so on, and every
  // delta carries a new value.
  const SampleEncoder::Output& Publish() { return encoder.Publish(snap.View(), UpstreamState::kLive, ++clock); }

  SampleEncoder encoder;
  SnapshotFixture snap;
  std::int64_t clock = 1000;
};

// With no earlier sample to compare against, there is nothing to diff.
TEST_F(DeltaTest, FirstSampleHasNoDelta) { EXPECT_EQ(Publish().delta, nullptr); }

// Worked numbers: time 512.25 + 1 = 513.25, and slot 4 x 120.5 + 10 = 130.5. Slot 0's new flags
// change only inPits, because its sector (1) and ai (false) stay the same. Its lastLap goes from
// -1 (null) to 97.5. Slot 7 is unchanged but still listed with just its slot.
TEST_F(DeltaTest, DeltaListsEveryCarWithOnlyWhatChanged) {
  Publish();
  snap.status.currentTime += 1.0f;
  snap.updates[0].posX += 10.0f;        // slot 4 moves
  snap.updates[1].flags = VehicleFlags::Make(1, VehicleFlags::kFinishNone, false, false);  // slot 0 leaves the pits
  snap.updates[1].lastLapTime = 97.5f;  // and has a lap
  const auto& out = Publish();
  const json d = Parse(out.delta);

  EXPECT_EQ(d["type"], "delta");
  EXPECT_EQ(d["seq"], 2);
  EXPECT_EQ(d["time"], 513.25);
  EXPECT_EQ(d["valid"], true);
  EXPECT_EQ(d["receivedAt"], clock);
  ASSERT_EQ(d["cars"].size(), 3u);
  EXPECT_EQ(d["cars"][0], json::parse(R"({"slot": 4, "x": 130.5})"));
  EXPECT_EQ(d["cars"][1], json::parse(R"({"slot": 0, "inPits": false, "lastLap": 97.5})"));
  EXPECT_EQ(d["cars"][2], json::parse(R"({"slot": 7})"));
}

// Both changes disappear in the encoder's rounding, so the comparison is between rounded wire
// values, not raw floats.
TEST_F(DeltaTest, ChangesBelowTheRoundingAreNotSent) {
  Publish();
  snap.updates[0].posX += 0.001f;
  snap.updates[0].lastLapTime += 0.00001f;
  const json d = Parse(Publish().delta);
  EXPECT_EQ(d["cars"][0], json::parse(R"({"slot": 4})"));
}

// Plays the client: start from the full message, then merge each delta's top-level keys and each
// car object by index. After every step the result must equal the full message the encoder
// produced for the same sample.
TEST_F(DeltaTest, DeltasAppliedInOrderRebuildTheSession) {
  json state = Parse(Publish().full);
  for (int i = 0; i < 5; ++i) {
    snap.Advance();
    snap.updates[i % 3].place = static_cast<std::uint8_t>(9 - i);
    snap.updates[(i + 1) % 3].laps = static_cast<std::int16_t>(snap.updates[(i + 1) % 3].laps + 1);
    snap.status.bestLapTime -= 0.5f;
    const auto& out = Publish();
    const json d = Parse(out.delta);
    ASSERT_EQ(d["seq"], state["seq"].get<int>() + 1);
    state["seq"] = d["seq"];
    // These are the top-level keys a delta carries besides seq, type and cars; the session block
    // and upstream are kept from the full message.
    for (const char* key : {"time", "valid", "bestLap", "receivedAt"}) state[key] = d[key];
    for (std::size_t c = 0; c < d["cars"].size(); ++c) {
      ASSERT_EQ(state["cars"][c]["slot"], d["cars"][c]["slot"]);
      state["cars"][c].update(d["cars"][c]);
    }
    json expected = Parse(out.full);
    EXPECT_EQ(state, expected) << "after delta " << d["seq"];
  }
}

// A named change applied to the fixture or the encoder between two publishes, expected to force a
// full message.
struct FullCase {
  const char* label;
  void (*change)(SnapshotFixture&, SampleEncoder&);
};

class NeedsFullTest : public DeltaTest, public ::testing::WithParamInterface<FullCase> {};

// The forced full still advances seq to 2, and the following sample goes back to a delta.
TEST_P(NeedsFullTest, NextSampleGoesOutWhole) {
  Publish();
  GetParam().change(snap, encoder);
  const auto& out = Publish();
  EXPECT_EQ(out.delta, nullptr);
  EXPECT_EQ(Parse(out.full)["seq"], 2);
  // And the one after continues with deltas again.
  snap.Advance();
  EXPECT_NE(Publish().delta, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NeedsFullTest,
    ::testing::Values(
        FullCase{"SessionChangedCalled", [](SnapshotFixture&, SampleEncoder& e) { e.ForceFull(); }},
        FullCase{"SessionNumber", [](SnapshotFixture& s, SampleEncoder&) { s.info.sessionNumber = 5; }},
        FullCase{"TrackName", [](SnapshotFixture& s, SampleEncoder&) { s.info.trackName[0] = 'X'; }},
        FullCase{"CarLeft",
                 [](SnapshotFixture& s, SampleEncoder&) {
                   // vehicleCount must shrink with both arrays, because View hands out raw
                   // pointers to them.
                   s.updates.pop_back();
                   s.infos.pop_back();
                   s.status.vehicleCount = 2;
                 }},
        FullCase{"CarsReordered",
                 [](SnapshotFixture& s, SampleEncoder&) {
                   // Same cars in a new order: merging by index would put fields on the wrong
                   // cars, so the encoder must send the sample whole.
                   std::swap(s.updates[0], s.updates[1]);
                   std::swap(s.infos[0], s.infos[1]);
                 }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DeltaTest, StateAndTrackChangeTheSessionAndItsEtagButNotTheSeq) {
  const auto first = Publish();
  const std::string etag = first.etag;
  // A state change re-encodes the session and full with the new upstream and a new ETag, but seq
  // stays 1 because no sample arrived.
  const auto& stale = encoder.SetState(UpstreamState::kStale);
  EXPECT_NE(stale.etag, etag);
  EXPECT_EQ(stale.seq, 1u);
  EXPECT_EQ(Parse(stale.session)["upstream"], "stale");
  EXPECT_EQ(Parse(stale.full)["upstream"], "stale");
  const std::string staleEtag = stale.etag;
  EXPECT_EQ(encoder.SetState(UpstreamState::kStale).etag, staleEtag) << "no change, no new ETag";
  // The track ETag is a quoted string, as in an HTTP ETag header, and it is written into the
  // session as given.
  const auto& tracked = encoder.SetTrackEtag("\"t-1\"");
  EXPECT_NE(tracked.etag, staleEtag);
  EXPECT_EQ(Parse(tracked.session)["trackEtag"], "\"t-1\"");
}

TEST(SampleEncoderTest, EtagsOfTwoEncodersDiffer) {
  // A relay started again must not hand out an ETag a cache still holds.
  SampleEncoder first;
  SampleEncoder::Output a = first.Current();
  // The pause puts the two constructions apart in time, as when a relay is restarted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  SampleEncoder second;
  EXPECT_NE(a.etag, second.Current().etag);
}

}  // namespace
}  // namespace circuitcast

// The race context in the JSON API, through the web hub's routes without
// sockets: the context keys of /api/session (null and "contextAvailable":
// false while the upstream never answered them), their place in deltas, and
// GET /api/events with its query, its bound and bad texts.
#include "WebHub.h"

#include <cstring>
#include <string>
#include <vector>

#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ClassStandings.h"
#include "SampleEncoder.h"
#include "SnapshotFixture.h"

namespace circuitcast {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// A context for the fixture's three cars, in an order other than the
// timing's so that a lookup by index alone would give the wrong car. The
// records past the cars stay as the context keeps them (zeroes, slot 0).
RaceContext ContextFor(const SnapshotFixture& snap) {
  RaceContext context;
  // Index of the next record to fill: records the default context already holds are overwritten
  // from the front, and the list grows only past them, so records beyond the fixture's cars keep
  // their defaults.
  std::size_t next = 0;
  const char* classes[] = {"GT3", "LMP2", "GT3"};
  // Walks the updates from last to first, so updates[0] lands in vehicles[2] and updates[2] in
  // vehicles[0]; each record still carries its own car's slot, which is what the encoder must
  // match on.
  for (int i = static_cast<int>(snap.updates.size()) - 1; i >= 0; --i) {
    VehicleContextRecord record{};
    record.slot = snap.updates[static_cast<std::size_t>(i)].slot;
    // Every record gets a class and the name "Car i" from the update's index i: indexes 0 and 2
    // are GT3 and index 1 is LMP2, so the two GT3 cars sit at the ends of the timing order.
    std::snprintf(record.vehicleClass, sizeof record.vehicleClass, "%s", classes[i % 3]);
    std::snprintf(record.vehicleName, sizeof record.vehicleName, "Car %d", i);
    record.pitStops = static_cast<std::int16_t>(i);
    // Only index 2 gets a negative penalty count, which the session test expects to come out as
    // null.
    record.penalties = static_cast<std::int16_t>(i == 2 ? -1 : 0);
    if (next < context.vehicles.size()) context.vehicles[next] = record;
    else context.vehicles.push_back(record);
    ++next;
  }
  context.session.valid = 1;
  context.session.gamePhase = GamePhase::kFullCourseYellow;
  context.session.yellowFlagState = YellowFlagState::kPitsClosed;
  // Only the middle sector is yellow, so the encoded list reads [false, true, false].
  context.session.sectorYellow[1] = 1;
  context.session.startLight = 5;
  context.session.redLights = 5;
  context.session.rain = 0.25f;
  context.session.cloudDarkness = 0.5f;
  // The session test expects these rounded: air and track to one decimal (18.04 gives 18.0, 24.56
  // gives 24.6).
  context.session.ambientTemperature = 18.04f;
  context.session.trackTemperature = 24.56f;
  // Wetness is expected to two decimals: 0.125 gives 0.13 and 0.75 stays 0.75.
  context.session.onPathWetness = 0.125f;
  context.session.offPathWetness = 0.75f;
  return context;
}

// An event of kind message whose session time is 100 plus its sequence, so sequence 0 is expected
// at time 100.0.
RaceEvent Event(std::uint32_t sequence, const std::string& text) {
  RaceEvent event;
  event.sequence = sequence;
  event.sessionTime = 100.0f + static_cast<float>(sequence);
  event.kind = RaceEventKind::kMessage;
  event.text = text;
  return event;
}

class RaceContextRoute : public ::testing::Test {
 protected:
  // The hub gets default limits and a callback that ignores each string it receives.
  RaceContextRoute() : hub_(WebHub::Limits{}, [](const std::string&) {}, {}) {}

  // Sends an HTTP/1.1 request straight to the route handler, with no socket, and keeps only the
  // response.
  WebRoutes::Response Get(const std::string& target) {
    WebRoutes::Request request{http::verb::get, target, 11};
    return hub_.Routes().Handle(request).response;
  }

  // Checks status and content type for every call. A missing body yields a null json, so the
  // caller's expectations fail instead of the parse throwing.
  json GetJson(const std::string& target) {
    const WebRoutes::Response response = Get(target);
    EXPECT_EQ(response.result(), http::status::ok) << target;
    EXPECT_EQ(response[http::field::content_type], "application/json");
    return response.body() ? json::parse(*response.body()) : json();
  }

  // Finds a car by its "slot" value and not by its position. When no car matches it records a
  // failure and returns null, so the test goes on.
  static json CarBySlot(const json& session, int slot) {
    for (const json& car : session.at("cars"))
      if (car.at("slot") == slot) return car;
    ADD_FAILURE() << "no car " << slot;
    return json();
  }

  SnapshotFixture snap_;
  WebHub hub_;
};

TEST_F(RaceContextRoute, WithoutAnAnswerEveryContextKeyIsNullAndMarkedUnavailable) {
  // A null context pointer is the upstream that never answered.
  hub_.PublishSample(snap_.View(), UpstreamState::kLive, nullptr);
  const json session = GetJson("/api/session");
  EXPECT_EQ(session["contextAvailable"], false);
  // at() throws on a missing key, so this checks that each key is present as well as null.
  for (const char* key : {"phase", "yellow", "sectorYellows", "startLights", "weather"})
    EXPECT_TRUE(session.at(key).is_null()) << key;
  for (const json& car : session["cars"])
    for (const char* key : {"class", "vehicle", "pitStops", "penalties"}) EXPECT_TRUE(car.at(key).is_null()) << key;
}

TEST_F(RaceContextRoute, SessionCarriesEachCarsContextBySlotAndTheSessionsContext) {
  const RaceContext context = ContextFor(snap_);
  hub_.PublishSample(snap_.View(), UpstreamState::kLive, &context);
  const json session = GetJson("/api/session");
  EXPECT_EQ(session["contextAvailable"], true);
  EXPECT_EQ(session["phase"], "full-course-yellow");
  EXPECT_EQ(session["yellow"], "pits-closed");
  EXPECT_EQ(session["sectorYellows"], json::parse("[false, true, false]"));
  EXPECT_EQ(session["startLights"], json::parse(R"({"shown": 5, "red": 5})"));
  EXPECT_EQ(session["weather"]["rain"], 0.25);
  EXPECT_EQ(session["weather"]["cloud"], 0.5);
  EXPECT_EQ(session["weather"]["air"], 18.0);
  EXPECT_EQ(session["weather"]["track"], 24.6);
  EXPECT_EQ(session["weather"]["wetOnPath"], 0.13);
  EXPECT_EQ(session["weather"]["wetOffPath"], 0.75);

  // Slot 4 holds the record built from updates[0]: GT3, "Car 0", no pit stops and no penalties.
  const json leader = CarBySlot(session, 4);
  EXPECT_EQ(leader["class"], "GT3");
  EXPECT_EQ(leader["vehicle"], "Car 0");
  EXPECT_EQ(leader["pitStops"], 0);
  EXPECT_EQ(leader["penalties"], 0);
  // Slot 0 comes from updates[1], the only LMP2 car, with one pit stop.
  const json second = CarBySlot(session, 0);
  EXPECT_EQ(second["class"], "LMP2");
  EXPECT_EQ(second["pitStops"], 1);
  // A negative count means nothing: unknown, not a number of penalties.
  EXPECT_TRUE(CarBySlot(session, 7)["penalties"].is_null());
}

TEST_F(RaceContextRoute, EachCarHasItsPlaceGapAndColourInItsClass) {
  const RaceContext context = ContextFor(snap_);
  hub_.PublishSample(snap_.View(), UpstreamState::kLive, &context);
  const json session = GetJson("/api/session");
  // GT3: slot 4 (P1) and slot 7 (P3, retired); LMP2: slot 0 (P2) alone.
  const json gt3Leader = CarBySlot(session, 4);
  // A class leader is first in its class and has no gap to anyone in that class.
  EXPECT_EQ(gt3Leader["classPlace"], 1);
  EXPECT_TRUE(gt3Leader["classGap"].is_null());
  // Each colour is compared with ClassStandings::Colour for the same class name, so the test fixes
  // no colour values.
  EXPECT_EQ(gt3Leader["classColour"], ClassStandings::Colour("GT3"));
  EXPECT_EQ(CarBySlot(session, 0)["classPlace"], 1);
  EXPECT_EQ(CarBySlot(session, 0)["classColour"], ClassStandings::Colour("LMP2"));
  // Slot 7 is the other GT3 car, so it is second in its class although it is third overall.
  EXPECT_EQ(CarBySlot(session, 7)["classPlace"], 2);

  // Without the context no class rule applies.
  hub_.PublishSample(snap_.View(), UpstreamState::kLive, nullptr);
  // Publishing again without a context must also clear the class places of the earlier sample.
  const json plain = GetJson("/api/session");
  for (const json& car : plain["cars"]) EXPECT_TRUE(car["classPlace"].is_null());
}

TEST_F(RaceContextRoute, ACarMissingFromTheContextHasNullFields) {
  RaceContext context = ContextFor(snap_);
  context.vehicles[2].slot = 200;  // slot 4, the leader (the list is reversed), now another car
  hub_.PublishSample(snap_.View(), UpstreamState::kLive, &context);
  const json session = GetJson("/api/session");
  // Slot 4 now matches no record, so its fields are null, while slot 0 still finds its own record.
  // The lookup goes by slot.
  EXPECT_TRUE(CarBySlot(session, 4)["class"].is_null());
  EXPECT_EQ(CarBySlot(session, 0)["class"], "LMP2");
}

TEST_F(RaceContextRoute, NamesOfAnyBytesComeOutAsValidUtf8) {
  RaceContext context = ContextFor(snap_);
  // Full-width fields without a terminator, in ISO-8859-1.
  std::memset(context.vehicles[0].vehicleClass, '\xE9', sizeof context.vehicles[0].vehicleClass);
  // The name is filled to full width with no terminator, and the expected 64 x's show the encoder
  // stops at the field's width.
  std::memset(context.vehicles[0].vehicleName, 'x', sizeof context.vehicles[0].vehicleName);
  hub_.PublishSample(snap_.View(), UpstreamState::kLive, &context);
  const json car = CarBySlot(GetJson("/api/session"), context.vehicles[0].slot);
  EXPECT_EQ(car["class"].get<std::string>().size(), 64u) << "32 bytes of U+00E9, two bytes each";
  EXPECT_EQ(car["vehicle"], std::string(64, 'x'));
}

// One raw value with the phase name and the yellow name expected for it.
struct NameCase {
  int value;
  const char* phase;
  const char* yellow;
};

class ContextNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ContextNames, EveryDefinedValueHasItsNameAndOthersReadUnknown) {
  const NameCase& c = GetParam();
  // Both names are checked for the same value, so one table covers both mappings.
  EXPECT_STREQ(SampleEncoder::PhaseName(static_cast<std::int8_t>(c.value)), c.phase);
  EXPECT_STREQ(SampleEncoder::YellowName(static_cast<std::int8_t>(c.value)), c.yellow);
}

// The table covers values below, inside and above both ranges up to the int8 maximum 127. Only -1
// differs between the two, reading "invalid" as a yellow state, and 8 is defined for the phase
// alone.
INSTANTIATE_TEST_SUITE_P(Table, ContextNames,
                         ::testing::Values(NameCase{-2, "unknown", "unknown"}, NameCase{-1, "unknown", "invalid"},
                                           NameCase{0, "before", "none"}, NameCase{1, "reconnaissance", "pending"},
                                           NameCase{2, "grid-walk", "pits-closed"},
                                           NameCase{3, "formation", "pit-lead-lap"},
                                           NameCase{4, "countdown", "pits-open"}, NameCase{5, "green", "last-lap"},
                                           NameCase{6, "full-course-yellow", "resume"},
                                           NameCase{7, "stopped", "race-halt"}, NameCase{8, "over", "unknown"},
                                           NameCase{9, "unknown", "unknown"}, NameCase{127, "unknown", "unknown"}));

TEST(RaceContextDelta, SessionContextRidesInADeltaOnlyWhenItChanged) {
  SampleEncoder encoder;
  SnapshotFixture snap;
  RaceContext context = ContextFor(snap);
  // The first publish has no result checked; it only sets the state the later deltas are compared
  // with.
  encoder.Publish(snap.View(), UpstreamState::kLive, 1, &context);

  // Advancing the timing makes a delta exist while the context stays the same, so none of the
  // context keys may appear in it.
  snap.Advance();
  const auto& same = encoder.Publish(snap.View(), UpstreamState::kLive, 2, &context);
  ASSERT_TRUE(same.delta);
  const json quiet = json::parse(*same.delta);
  for (const char* key : {"contextAvailable", "phase", "yellow", "sectorYellows", "startLights", "weather"})
    EXPECT_FALSE(quiet.contains(key)) << key;

  snap.Advance();
  // One session field and one car's pit stops change. Weather stays the same and must stay out of
  // the delta.
  context.session.gamePhase = GamePhase::kGreen;
  context.vehicles[1].pitStops = 3;
  const auto& changed = encoder.Publish(snap.View(), UpstreamState::kLive, 3, &context);
  ASSERT_TRUE(changed.delta);
  const json delta = json::parse(*changed.delta);
  EXPECT_EQ(delta["phase"], "green");
  EXPECT_FALSE(delta.contains("weather"));
  bool seen = false;
  // Only the changed car carries pitStops. Every other car in the delta leaves the key out.
  for (const json& car : delta["cars"]) {
    if (car["slot"] == context.vehicles[1].slot) {
      EXPECT_EQ(car["pitStops"], 3);
      seen = true;
    } else {
      EXPECT_FALSE(car.contains("pitStops"));
    }
  }
  EXPECT_TRUE(seen);

  // Losing the context (a new upstream that never answers) says so.
  snap.Advance();
  // Losing the context sends an explicit false and explicit nulls, which differs from leaving the
  // keys out.
  const json lost = json::parse(*encoder.Publish(snap.View(), UpstreamState::kLive, 4, nullptr).delta);
  EXPECT_EQ(lost["contextAvailable"], false);
  EXPECT_TRUE(lost["phase"].is_null());
}

TEST_F(RaceContextRoute, EventsFromNGivesThoseAtOrAfterN) {
  // With no events, "next" is 0 and the list is empty.
  EXPECT_EQ(GetJson("/api/events"), json::parse(R"({"next": 0, "events": []})"));
  RaceEvent yellow = Event(0, "Full-course yellow");
  yellow.kind = RaceEventKind::kPhase;
  RaceEvent overtake = Event(1, "Overtake for P2 in GT3");
  overtake.kind = RaceEventKind::kOvertake;
  overtake.cars = {"Driver 1", "Driver 2"};
  overtake.carClass = "GT3";
  hub_.PublishEvents(std::vector<RaceEvent>{yellow, overtake, Event(2, "Message")});

  const json all = GetJson("/api/events");
  // "next" is one past the highest sequence kept: 2 + 1 = 3.
  EXPECT_EQ(all["next"], 3);
  ASSERT_EQ(all["events"].size(), 3u);
  // An event with no cars gives an empty array, and one with no class gives null.
  EXPECT_EQ(all["events"][0], json::parse(R"({"seq": 0, "time": 100.0, "kind": "phase", "cars": [],
                                               "class": null, "text": "Full-course yellow"})"));
  EXPECT_EQ(all["events"][1]["kind"], "overtake");
  EXPECT_EQ(all["events"][1]["cars"], json::parse(R"(["Driver 1", "Driver 2"])"));
  EXPECT_EQ(all["events"][1]["class"], "GT3");

  // "from" is inclusive: from=2 returns the event with sequence 2.
  const json later = GetJson("/api/events?from=2");
  ASSERT_EQ(later["events"].size(), 1u);
  EXPECT_EQ(later["events"][0]["seq"], 2);
  EXPECT_TRUE(GetJson("/api/events?from=3")["events"].empty());
  // 4294967295, the largest uint32, is a valid value that lies past every event, so the answer is
  // an empty list and not a refusal.
  EXPECT_TRUE(GetJson("/api/events?from=4294967295")["events"].empty());
}

TEST_F(RaceContextRoute, EventsQueryOtherThanFromNIsRefused) {
  // Refused: an empty value, any sign, values past uint32 (4294967296 is 2^32), other keys, a
  // repeated key and trailing characters.
  for (const char* target : {"/api/events?from=", "/api/events?from=-1", "/api/events?from=+1",
                             "/api/events?from=4294967296", "/api/events?from=99999999999", "/api/events?fromLap=1",
                             "/api/events?from=1&from=2", "/api/events?from=1x", "/api/events?x=1"}) {
    const WebRoutes::Response response = Get(target);
    EXPECT_EQ(response.result(), http::status::bad_request) << target;
  }
}

TEST_F(RaceContextRoute, KeptEventsAreBoundedAndARepeatedSequenceIsIgnored) {
  std::vector<RaceEvent> batch;
  // Five more events than the bound, so the five oldest (sequences 0 to 4) must be dropped.
  for (std::uint32_t i = 0; i < WebHub::kMaxEventsKept + 5; ++i) batch.push_back(Event(i, "line"));
  hub_.PublishEvents(batch);
  // A feed that starts its count again would make "from" ambiguous.
  hub_.PublishEvents(std::vector<RaceEvent>{Event(3, "again")});
  const json all = GetJson("/api/events?from=0");
  ASSERT_EQ(all["events"].size(), WebHub::kMaxEventsKept);
  // After the drop the first kept event is sequence 5 and the last is kMaxEventsKept + 4, while
  // "next" still counts from the highest sequence.
  EXPECT_EQ(all["events"].front()["seq"], 5);
  EXPECT_EQ(all["events"].back()["seq"], WebHub::kMaxEventsKept + 4);
  EXPECT_EQ(all["next"], WebHub::kMaxEventsKept + 5);
}

TEST_F(RaceContextRoute, EventTextsOfAnyBytesStayValidJson) {
  // The text, the car name and the class hold bytes that are not valid UTF-8. The whole body must
  // still parse as JSON.
  RaceEvent event = Event(0, std::string("Pit \xFF\xFE entry \xC3"));
  event.cars = {std::string("Dr\xE9ver")};
  event.carClass = std::string("\xC0\x80");
  hub_.PublishEvents(std::vector<RaceEvent>{event});
  const json body = GetJson("/api/events");
  ASSERT_EQ(body["events"].size(), 1u);
  // A lone 0xE9 byte is expected to come out as the two-byte UTF-8 character U+00E9. For the text,
  // only a non-empty result is required.
  EXPECT_EQ(body["events"][0]["cars"][0], "Dr\xC3\xA9ver");
  EXPECT_FALSE(body["events"][0]["text"].get<std::string>().empty());
}

}  // namespace
}  // namespace circuitcast

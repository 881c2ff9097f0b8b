// Class places, gaps and colours against the tables the page runs too
// (tests/web/classes.test.mjs).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <map>

#include "ClassStandings.h"

namespace circuitcast {
namespace {

// The file comes from the directory given by CIRCUITCAST_RULES_DIR. Parsing without exceptions
// turns a missing or malformed file into a discarded value, so the caller's is_object assertion
// reports it instead of the test throwing.
nlohmann::json Table(const char* name) {
  std::ifstream in(std::string(CIRCUITCAST_RULES_DIR "/") + name);
  return nlohmann::json::parse(in, nullptr, false);
}

// JSON null becomes "no value", so an expected gap or interval compares directly with the optional
// the standings return. Numbers must match exactly.
std::optional<float> Optional(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<float>();
}

TEST(ClassStandingsTest, FollowsTheSharedTable) {
  const nlohmann::json table = Table("class-standings.json");
  ASSERT_TRUE(table.is_object()) << "tests/rules/class-standings.json is missing or not JSON";
  for (const nlohmann::json& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<VehicleUpdateRecord> updates;
    std::vector<VehicleContextRecord> context;
    for (const nlohmann::json& car : c["cars"]) {
      VehicleUpdateRecord r{};
      r.slot = car["slot"].get<std::uint8_t>();
      r.place = car["place"].get<std::uint8_t>();
      r.laps = car["laps"].get<std::int16_t>();
      r.lapDistance = car["lapDistance"].get<float>();
      r.timeBehindLeader = car["gap"].get<float>();
      // A missing bestLap gives -1, which these records use for "no time".
      r.bestLapTime = car.value("bestLap", -1.0f);
      const std::string finish = car.value("finish", "");
      // A missing or unrecognised finish string gives kFinishNone.
      const std::uint8_t status = finish == "dnf"        ? VehicleFlags::kDidNotFinish
                                  : finish == "dq"       ? VehicleFlags::kDisqualified
                                  : finish == "finished" ? VehicleFlags::kFinished
                                                         : VehicleFlags::kFinishNone;
      r.flags = VehicleFlags::Make(1, status, false, false);
      updates.push_back(r);
      VehicleContextRecord k{};
      k.slot = r.slot;
      const std::string name = car["class"].get<std::string>();
      // A class name as long as the field is copied without a terminator and a longer one is cut
      // short, as on the wire.
      std::memcpy(k.vehicleClass, name.data(), std::min(name.size(), sizeof k.vehicleClass));
      context.push_back(k);
    }
    // The records arrive in the simulator's order, not the standings'.
    const std::vector<ClassStanding> rows = ClassStandings::Compute(updates, context, c["race"].get<bool>());
    ASSERT_EQ(rows.size(), c["rows"].size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const nlohmann::json& want = c["rows"][i];
      SCOPED_TRACE("row " + std::to_string(i + 1));
      // Each expected row is an array of slot, class place, gap, interval and laps down.
      EXPECT_EQ(rows[i].slot, want[0].get<int>());
      EXPECT_EQ(rows[i].classPlace, want[1].get<int>());
      EXPECT_EQ(rows[i].gap, Optional(want[2]));
      EXPECT_EQ(rows[i].interval, Optional(want[3]));
      EXPECT_EQ(rows[i].lapsDown, want[4].get<int>());
    }
  }
}

TEST(ClassStandingsTest, ColoursFollowTheSharedTable) {
  const nlohmann::json table = Table("class-colours.json");
  ASSERT_TRUE(table.is_object()) << "tests/rules/class-colours.json is missing or not JSON";
  // The palette must match the shared table in both length and order, so the host and the page
  // give a class the same colour.
  ASSERT_EQ(table["palette"].size(), ClassStandings::kPalette.size());
  for (std::size_t i = 0; i < ClassStandings::kPalette.size(); ++i)
    EXPECT_EQ(table["palette"][i].get<std::string>(), ClassStandings::kPalette[i]);
  EXPECT_EQ(table["none"].get<std::string>(), ClassStandings::kNoClassColour);
  for (const nlohmann::json& c : table["cases"]) {
    const std::string name = c[0].get<std::string>();
    // Each case is an array of class name, palette index and colour string.
    EXPECT_EQ(ClassStandings::ColourIndex(name), c[1].get<int>()) << name;
    EXPECT_EQ(std::string(ClassStandings::Colour(name)), c[2].get<std::string>()) << name;
  }
}

TEST(ClassStandingsTest, ClassNamesOfAnyBytesReadAsTheWireNameRule) {
  VehicleContextRecord record{};
  std::memset(record.vehicleClass, 'G', sizeof record.vehicleClass);  // no terminator
  // All 32 bytes of the unterminated field are read, and nothing past it.
  EXPECT_EQ(ClassStandings::ClassName(record), std::string(32, 'G'));
  // The terminator inside the array ends the name early, and the single 0xD1 byte comes out as a
  // two-byte UTF-8 sequence.
  const char latin1[] = {'C', 'l', 'a', 's', 'e', ' ', static_cast<char>(0xD1), 0};
  std::memcpy(record.vehicleClass, latin1, sizeof latin1);
  EXPECT_EQ(ClassStandings::ClassName(record), "Clase \xC3\x91");
  // A car without a context record has no class.
  EXPECT_EQ(ClassStandings::ClassOf(std::span<const VehicleContextRecord>(&record, 1), 9), "");
}

}  // namespace
}  // namespace circuitcast

/*
 * Checks what AnalyticsToJson writes for a RaceAnalytics fed by the shared test Feed. It covers
 * the session header, the pit-loss estimate, session bests, each car's laps with their best-cell
 * states, pit stops and stint, and a tail cut from a given lap. It also checks the output for
 * analytics that has seen nothing, and for a name whose bytes are not UTF-8.
 */
#include "AnalyticsJson.h"

#include <gtest/gtest.h>

#include "AnalyticsFeed.h"

namespace circuitcast {
namespace {

using test::DrivenCar;
using test::Feed;
using test::PlannedLap;

class AnalyticsJsonTest : public ::testing::Test {
 protected:
  // Anna's lap 3 is an in-lap of 94 s and lap 4 an out-lap of 110 s, while Bruno never pits. So
  // Anna ends lap 4 at 93 + 90 + 94 + 110 = 387 s.
  AnalyticsJsonTest()
      : feed(analytics),
        anna("Anna", {{31.0f, 32.0f, 30.0f}, {30.0f, 31.0f, 29.0f}, {30.0f, 31.0f, 33.0f, true}, {50.0f, 31.0f, 29.0f, false, true},
                      {30.0f, 31.0f, 29.0f}}),
        bruno("Bruno", {{31.5f, 31.5f, 30.5f}, {29.8f, 31.5f, 29.6f}, {30.1f, 30.9f, 29.9f}, {30.1f, 30.9f, 29.9f},
                        {30.1f, 30.9f, 29.9f}}) {}

  // Declared before feed so that it exists when feed's constructor binds its reference to it.
  RaceAnalytics analytics;
  Feed feed;
  DrivenCar anna, bruno;
};

TEST_F(AnalyticsJsonTest, CarriesLapsStopsBestsAndColours) {
  // Runs to 389 s: Anna has four laps done, and Bruno's third lap (184.4 to 275.3 s) falls inside
  // the tamper window.
  feed.Run(0.5f, anna.LapEnd(4) + 2.0f, {&anna, &bruno},
           [](float t, const std::string& name, VehicleUpdateRecord& r) {
             // Bruno's third lap without sector times.
             if (name == "Bruno" && t > 184.0f && t < 300.0f) r.sector1 = r.sector2 = -1.0f;
             return true;
           });
  const nlohmann::json j = AnalyticsToJson(analytics);

  EXPECT_EQ(j["session"]["track"], "Test Ring");
  EXPECT_EQ(j["session"]["kind"], "race");
  // Anna's stop: 94 + 110 against two laps of 91.5 (the median of 93 and 90).
  EXPECT_TRUE(j["pitLoss"]["measured"].get<bool>());
  EXPECT_FLOAT_EQ(j["pitLoss"]["seconds"].get<float>(), 21.0f);
  EXPECT_EQ(j["pitLoss"]["stops"], 1);
  EXPECT_EQ(j["bests"]["sector1"]["car"], "Bruno");
  EXPECT_EQ(j["bests"]["sector1"]["lap"], 2);
  EXPECT_EQ(j["bests"]["lap"]["car"], "Anna");  // 90.0 on lap 2

  ASSERT_EQ(j["cars"].size(), 2u);
  const nlohmann::json& a = j["cars"][0];
  EXPECT_EQ(a["name"], "Anna");
  EXPECT_EQ(a["slot"], 0);
  EXPECT_EQ(a["laps"].size(), 4u);
  EXPECT_EQ(a["laps"][1]["best"]["lap"], "session");
  EXPECT_EQ(a["laps"][1]["best"]["sector1"], "personal");
  // A cell that is no best has its key left out, not written as null; Anna's 93 s first lap is
  // beaten by her 90.
  EXPECT_FALSE(a["laps"][0]["best"].contains("lap"));
  EXPECT_TRUE(a["laps"][2]["inLap"].get<bool>());
  EXPECT_TRUE(a["laps"][3]["outLap"].get<bool>());
  ASSERT_EQ(a["pitStops"].size(), 1u);
  EXPECT_EQ(a["pitStops"][0]["lap"], 3);
  EXPECT_EQ(a["pitStops"][0]["exitLap"], 4);
  EXPECT_FLOAT_EQ(a["pitStops"][0]["timeLost"].get<float>(), 21.0f);
  // Lap 4, the out-lap, is complete, so the stint since the pit exit counts one lap.
  EXPECT_EQ(a["stintLaps"], 1);

  const nlohmann::json& b = j["cars"][1];
  // Lap 3 keeps its time from the last-lap field even though its sector times were blanked.
  EXPECT_TRUE(b["laps"][2]["sector1"].is_null());
  EXPECT_TRUE(b["laps"][2]["sector3"].is_null());
  EXPECT_TRUE(b["laps"][2]["time"].is_number());
  EXPECT_TRUE(b["pitStops"].empty());

  // Only the laps a page does not hold yet.
  const nlohmann::json tail = AnalyticsToJson(analytics, 4);
  ASSERT_EQ(tail["cars"][0]["laps"].size(), 1u);
  EXPECT_EQ(tail["cars"][0]["laps"][0]["lap"], 4);
}

TEST_F(AnalyticsJsonTest, EmptyAnalyticsAndNamesThatAreNotUtf8) {
  const nlohmann::json empty = AnalyticsToJson(analytics);
  EXPECT_TRUE(empty["time"].is_null());
  EXPECT_TRUE(empty["bests"]["lap"].is_null());
  EXPECT_TRUE(empty["cars"].empty());

  // A Latin-1 name straight from the simulator must not stop the page's data.
  DrivenCar jose("Jos\xE9 M\xFCller", {{30.0f, 31.0f, 29.0f}, {30.0f, 31.0f, 29.0f}});
  // Lap 1 ends at 90 s, so one lap is recorded, and it is also the session's best.
  feed.Run(0.5f, 95.0f, {&jose});
  const nlohmann::json j = AnalyticsToJson(analytics);
  std::string text;
  ASSERT_NO_THROW(text = j.dump());
  // Each byte above 0x7F comes out as a two-byte UTF-8 sequence.
  EXPECT_EQ(j["cars"][0]["name"], "Jos\xC3\xA9 M\xC3\xBCller");
  EXPECT_EQ(j["bests"]["lap"]["car"], "Jos\xC3\xA9 M\xC3\xBCller");
}

}  // namespace
}  // namespace circuitcast

// The race chart pane draws and hit-tests what RaceChartData gives (its cases
// live in tests/rules/race-chart.json): nothing across a missed lap, and a
// lapped car's line on the race trace's bottom edge.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "DisplayFixture.h"
#include "RaceChartWindow.h"
#include "TestHost.h"

namespace circuitcast {
namespace {

using Mode = RaceChartWindow::Mode;

// One car in one sample.
struct CarAt {
  std::uint8_t slot;
  std::uint8_t place;
  std::int16_t laps;
  float lapDistance;
  float behind;  // time behind the leader, s
};

class RaceChartWindowTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    chart = new RaceChartWindow(testing::TestHost(), session);
    chart->SetClientSize(600, 300);
    std::strcpy(info.trackName, "Sebring");
    info.sessionNumber = 7;
    info.lapDistance = 1000.0f;
  }
  void TearDown() override {
    chart->Destroy();
    SessionFixture::TearDown();
  }

  // The analytics take one sample of `cars`.
  void Sample(float time, std::initializer_list<CarAt> cars) {
    SessionStatusRecord status{};
    status.valid = 1;
    status.currentTime = time;
    status.vehicleCount = static_cast<std::uint8_t>(cars.size());
    std::vector<VehicleUpdateRecord> updates;
    std::vector<VehicleInfoRecord> identities;
    for (const CarAt& c : cars) {
      VehicleUpdateRecord r{};
      r.slot = c.slot;
      r.place = c.place;
      r.laps = c.laps;
      r.lapDistance = c.lapDistance;
      r.timeBehindLeader = c.behind;
      r.flags = VehicleFlags::Make(2, 0, false, false);
      updates.push_back(r);
      VehicleInfoRecord id{};
      id.slot = c.slot;
      const std::string name = "Driver " + std::to_string(c.slot);
      std::memcpy(id.driverName, name.data(), name.size());
      identities.push_back(id);
    }
    session.Analytics().AddSample(info, status, updates, identities);
  }

  int CarOf(std::uint8_t slot) const { return session.Analytics().FindCarBySlot(slot); }

  SessionInfoRecord info{};
  RaceChartWindow* chart = nullptr;
};

TEST_F(RaceChartWindowTest, AMissedLapLeavesAGapThePointerDoesNotFind) {
  // Laps 1 and 4 seen; laps 2 and 3 went by between two samples.
  Sample(10.0f, {{5, 1, 0, 900.0f, 0.0f}});
  Sample(100.0f, {{5, 1, 1, 10.0f, 0.0f}});
  Sample(300.0f, {{5, 1, 3, 10.0f, 0.0f}});
  Sample(400.0f, {{5, 1, 4, 10.0f, 0.0f}});
  const int car = CarOf(5);
  ASSERT_GE(car, 0);
  for (Mode mode : {Mode::kRaceTrace, Mode::kLapChart}) {
    chart->SetMode(mode);
    wxPoint first, later;
    ASSERT_TRUE(chart->PointOf(car, 1, first)) << static_cast<int>(mode);
    ASSERT_TRUE(chart->PointOf(car, 4, later)) << static_cast<int>(mode);
    EXPECT_FALSE(chart->PointOf(car, 2, first)) << "lap 2 was not seen";
    ASSERT_TRUE(chart->PointOf(car, 1, first));
    EXPECT_EQ(chart->SlotAt(first), 5) << "a lone lap is drawn, and found";
    const wxPoint gap((first.x + later.x) / 2, (first.y + later.y) / 2);
    EXPECT_EQ(chart->SlotAt(gap), -1) << "nothing is drawn across laps 2 and 3";
  }
}

TEST_F(RaceChartWindowTest, ALappedCarRunsAlongTheBottomOfTheRaceTrace) {
  // Slot 2 loses a lap to the leader between laps 1 and 2 of its own.
  Sample(10.0f, {{1, 1, 0, 900.0f, 0.0f}, {2, 2, 0, 850.0f, 3.0f}});
  Sample(100.0f, {{1, 1, 1, 500.0f, 0.0f}, {2, 2, 1, 10.0f, 8.0f}});
  Sample(200.0f, {{1, 1, 3, 10.0f, 0.0f}, {2, 2, 2, 10.0f, 190.0f}});
  Sample(290.0f, {{1, 1, 4, 10.0f, 0.0f}, {2, 2, 3, 10.0f, 185.0f}});
  const int lapped = CarOf(2);
  ASSERT_GE(lapped, 0);
  chart->SetMode(Mode::kRaceTrace);
  wxPoint point;
  ASSERT_TRUE(chart->PointOf(lapped, 3, point)) << "a lapped car keeps its line";
  wxPoint onLeadLap;
  ASSERT_TRUE(chart->PointOf(lapped, 1, onLeadLap));
  EXPECT_GT(point.y, onLeadLap.y) << "below its gap on the lead lap";
  EXPECT_EQ(chart->SlotAt(point), 2);
}

}  // namespace
}  // namespace circuitcast

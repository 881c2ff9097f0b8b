// The race panes against the real plug-in: the stand-in runs a race in which
// every car pits on a plan, the viewer follows it, and the standings, the lap
// history and the race chart show the laps and the stops.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FrameFixture.h"
#include "LapHistoryWindow.h"
#include "RaceChartWindow.h"
#include "ResultsClient.h"
#include "StandInProcess.h"
#include "StandingsWindow.h"

namespace circuitcast::testing {
namespace {

class RacePanesAgainstPlugin : public FrameFixture {};

TEST_F(RacePanesAgainstPlugin, PitStopsShowInTheStandingsLapHistoryAndChart) {
  StandInProcess standIn(dir.Path() / "simulator", 4);
  ASSERT_TRUE(standIn.GenerateTrack());
  // Six cars, a stop every second lap, the session at twenty times real time.
  ASSERT_TRUE(standIn.Start({"--cars", "6", "--session", "7", "--laps", "30", "--pit-stint", "2", "--rate", "10",
                             "--speed", "20", "--seed", "3"}))
      << standIn.Output();

  frame = MakeFrame();
  frame->ConnectToServer(wxString::Format("127.0.0.1:%u", static_cast<unsigned>(standIn.port)));
  ASSERT_TRUE(PumpUntil([&] { return frame->Client() && frame->Client()->HandshakeDone(); }));

  auto lastTick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto tick = [&] {
    if (std::chrono::steady_clock::now() - lastTick < std::chrono::milliseconds(100)) return;
    lastTick = std::chrono::steady_clock::now();
    FireTimer(frame, ID_DATA_TIMER);
  };
  // A car whose stop is over and whose laps around it are recorded.
  const RaceAnalytics& analytics = frame->Session().Analytics();
  int pitted = -1;
  ASSERT_TRUE(PumpUntil(
      [&] {
        tick();
        for (std::size_t c = 0; c < analytics.Cars().size(); ++c) {
          const CarAnalytics& car = analytics.Cars()[c];
          if (car.present && !car.pitStops.empty() && car.pitStops.front().exitLap > 0 &&
              car.lapsCompleted >= car.pitStops.front().exitLap && car.laps.size() >= 3) {
            pitted = static_cast<int>(c);
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(150)))
      << "no completed stop seen; " << standIn.Output();
  const CarAnalytics& car = analytics.Cars()[static_cast<std::size_t>(pitted)];
  const PitStop stop = car.pitStops.front();

  // Standings: the car's row counts its stop.
  FireTimer(frame, ID_DATA_TIMER);
  ASSERT_TRUE(PumpUntil([&] {
    tick();
    const StandingsList* list = &frame->Standings()->List();
    const long row = list->RowOf(car.slot);
    return row >= 0 && list->GetItemText(row, 9) != "" && list->GetItemText(row, 9) != "0";
  }));
  EXPECT_EQ(StandingsModel::Headings(StandingsModel::Mode::kRace)[9], std::string("Pits"));

  // Lap history: following the car shows its laps, newest first, the in- and
  // out-laps marked.
  frame->Session().FollowCar(car.slot);
  frame->LapHistory()->CatchUp();
  LapHistoryWindow* history = frame->LapHistory();
  EXPECT_EQ(history->ShownCar(), pitted);
  ASSERT_EQ(history->GetItemCount(), static_cast<int>(car.laps.size()));
  EXPECT_EQ(history->GetItemText(0, 0), wxString::Format("%d", static_cast<int>(car.laps.back().lap)));
  bool sawIn = false, sawOut = false;
  for (int row = 0; row < history->GetItemCount(); ++row) {
    const wxString pit = history->GetItemText(row, 7);
    sawIn = sawIn || pit.Contains("In");
    sawOut = sawOut || pit.Contains("Out");
  }
  EXPECT_TRUE(sawIn) << "the in-lap of the stop on lap " << stop.lap;
  EXPECT_TRUE(sawOut) << "the out-lap, lap " << stop.exitLap;

  // Race chart: the car has a line through its laps in both modes; the point
  // of its last lap is the car under the pointer.
  RaceChartWindow* chart = frame->RaceChart();
  chart->SetClientSize(600, 300);
  for (RaceChartWindow::Mode mode : {RaceChartWindow::Mode::kRaceTrace, RaceChartWindow::Mode::kLapChart}) {
    chart->SetMode(mode);
    wxPoint point;
    ASSERT_TRUE(chart->PointOf(pitted, car.laps.back().lap, point)) << static_cast<int>(mode);
    EXPECT_TRUE(wxRect(chart->GetClientSize()).Contains(point));
    if (mode == RaceChartWindow::Mode::kLapChart) {
      EXPECT_GE(chart->SlotAt(point), 0) << "a line passes through the point";
    }
  }
  EXPECT_TRUE(boxes.boxes.empty());
  standIn.Stop();
}

}  // namespace
}  // namespace circuitcast::testing

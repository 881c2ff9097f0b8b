#include "StandingsWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DisplayFixture.h"
#include "ViewerSession.h"
#include "TestHost.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::IndexPlaces;
using testing::StartSession;

// ----------------------------------------------------------------------------
// rebuilding from a history
// ----------------------------------------------------------------------------

class TimingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = new StandingsWindow(testing::TestHost(), session, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL, "panel");
  }
  void TearDown() override { delete window; }

  wxString Heading(int column) const {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    window->List().GetColumn(column, item);
    return item.GetText();
  }
  std::vector<wxString> Row(int row) const {
    std::vector<wxString> cells;
    for (int column = 0; column < 9; ++column) cells.push_back(window->List().GetItemText(row, column));
    return cells;
  }

  /// A race of eight records: a gap at place 6 and one car without a place.
  void BuildRace() {
    StartSession(history, 8, 7);
    history.sessionInfo.maxLaps = 30;
    history.sessionStatus.bestLapTime = 83.456f;
    history.sessionStatus.bestLapSlot = 10;
    VehicleUpdateRecord& alice = AddCar(history, 10, "Alice", 1, VehicleFlags::Make(1, 0, false, false));
    alice.laps = 12;
    alice.lapDistance = 500.0f;
    alice.bestLapTime = 83.456f;
    alice.lastLapTime = 84.0f;
    alice.sector1 = 30.0f;
    alice.sector2 = 60.0f;
    VehicleUpdateRecord& bob = AddCar(history, 11, "Bob", 2, VehicleFlags::Make(2, 0, true, false));
    bob.laps = 12;
    bob.lapDistance = 400.0f;
    bob.timeBehindLeader = 5.5f;
    bob.lastLapTime = 85.0f;
    bob.sector1 = 31.0f;
    bob.sector2 = 62.0f;
    VehicleUpdateRecord& carl = AddCar(history, 12, "Carl", 3);
    carl.laps = 11;
    carl.lapDistance = 300.0f;  // behind the leader on the lap too: a lap down
    carl.timeBehindLeader = 70.0f;
    VehicleUpdateRecord& dora = AddCar(history, 13, "Dora", 4);
    dora.laps = 11;
    dora.lapDistance = 600.0f;  // a lap fewer but ahead on the lap: same lap
    dora.timeBehindLeader = 75.02f;
    VehicleUpdateRecord& eve = AddCar(history, 14, "Eve", 5, VehicleFlags::Make(0, VehicleFlags::kDisqualified, false, false));
    eve.laps = 9;
    AddCar(history, 15, "Gus", 7).laps = 12;
    AddCar(history, 16, "Finn", 8, VehicleFlags::Make(0, VehicleFlags::kDidNotFinish, false, false)).laps = 12;
    AddCar(history, 17, "Nobody", 0);
    IndexPlaces(history);
  }

  ViewerSession session;
  TimingHistory history;
  StandingsWindow* window = nullptr;
};

TEST_F(TimingsWindowTest, RaceRows) {
  BuildRace();
  window->UpdateTimings(history, 1000.0);

  EXPECT_EQ(Heading(2), "Gap");
  EXPECT_EQ(Heading(3), "Interval");
  EXPECT_EQ(Heading(4), "Best");
  EXPECT_GT(window->List().GetColumnWidth(4), 0);
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kTrack), "Sebring");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kSession), "Race");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLeader), "Alice");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLaps), "12 / 30");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kBestLap), "1:23.456   Alice");

  const char* const kNone = "--:--.---";
  const std::vector<std::vector<wxString>> expected = {
      {"1", "Alice", "", "", "1:23.456", "1:24.000", "0:30.000", "0:30.000", "0:24.000"},
      // In sector 2: the third sector is not known, even with a last lap.
      {"2", "Bob", "5.500", "5.500", "", "1:25.000", "0:31.000", "0:31.000", kNone},
      {"3", "Carl", "-1 Laps", "", "", kNone, kNone, kNone, kNone},
      {"4", "Dora", "75.020", "5.020", "", kNone, kNone, kNone, kNone},
      // Disqualified outranks laps down.
      {"5", "Eve", "DQ", "", "", kNone, kNone, kNone, kNone},
      // After the gap at place 6 there is no car to measure against.
      {"7", "Gus", "", "", "", kNone, kNone, kNone, kNone},
      {"8", "Finn", "DNF", "", "", kNone, kNone, kNone, kNone},
  };
  ASSERT_EQ(window->List().GetItemCount(), static_cast<int>(expected.size()));
  for (std::size_t row = 0; row < expected.size(); ++row) EXPECT_EQ(Row(row), expected[row]) << "row " << row;

  EXPECT_EQ(window->List().GetItemTextColour(1), *wxLIGHT_GREY) << "Bob is in the pits";
  EXPECT_NE(window->List().GetItemTextColour(0), *wxLIGHT_GREY);
}

TEST_F(TimingsWindowTest, PracticeRowsMeasureFromTheFirstCarPresent) {
  StartSession(history, 5, 3);
  // Place 1 is empty: the car in place 2 leads.
  AddCar(history, 21, "Bob", 2).bestLapTime = 80.5f;
  AddCar(history, 22, "Carl", 3).bestLapTime = 81.0f;
  AddCar(history, 23, "Dora", 4).bestLapTime = 80.0f;  // quicker than the leader: negative gap
  AddCar(history, 24, "Eve", 5).lastLapTime = 90.0f;
  IndexPlaces(history);
  window->UpdateTimings(history, 1000.0);

  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kSession), "Practice 3");
  EXPECT_EQ(Heading(2), "Time");
  EXPECT_EQ(Heading(3), "Gap");
  EXPECT_EQ(Heading(4), "");
  EXPECT_EQ(window->List().GetColumnWidth(4), 0) << "practice needs no fifth column";
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLeader), "Bob");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLaps), "--");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kBestLap), "--");
  // Four cars, but rows stop at vehicleCount places: place 5 is not listed.
  ASSERT_EQ(window->List().GetItemCount(), 3);
  EXPECT_EQ(Row(0)[0], "2");
  EXPECT_EQ(Row(0)[2], "1:20.500");
  EXPECT_EQ(Row(0)[3], "");
  EXPECT_EQ(Row(1)[3], "0:00.500");
  EXPECT_EQ(Row(2)[3], "-0:00.500");
}

TEST_F(TimingsWindowTest, PracticeWithoutBestLapShowsNoTime) {
  StartSession(history, 2, 0);
  AddCar(history, 1, "Ann", 1).bestLapTime = 70.0f;
  AddCar(history, 2, "Ben", 2).lastLapTime = 71.0f;
  IndexPlaces(history);
  window->UpdateTimings(history, 1000.0);
  ASSERT_EQ(window->List().GetItemCount(), 2);
  EXPECT_EQ(Row(1)[2], "--:--.---");
  EXPECT_EQ(Row(1)[3], "--:--.---");
  EXPECT_EQ(Row(1)[5], "1:11.000");
}

TEST_F(TimingsWindowTest, SessionClock) {
  struct Case {
    double clock;
    float endTime;
    const char* text;
  } cases[] = {{29.9, 3690.0f, "-:--:--"}, {90.0, 3690.0f, "1:00:00"}, {100.0, 0.0f, "0:01:00"},
               {3700.0, 3600.0f, "-:--:--"}, {35.0, 0.0f, "-:--:--"}, {30.0, 30.0f, "0:00:00"}};
  BuildRace();
  for (const Case& c : cases) {
    history.sessionInfo.endTime = c.endTime;
    window->UpdateTimings(history, c.clock);
    EXPECT_EQ(window->FieldText(StandingsWindow::Field::kTime), c.text) << c.clock << " " << c.endTime;
  }
}

TEST_F(TimingsWindowTest, LapsValueShowsTheLimitOnlyWhenItIsOne) {
  struct Case {
    std::int32_t maxLaps;
    const char* text;
  } cases[] = {{30, "12 / 30"}, {9999, "12 / 9999"}, {0, "12"}, {10000, "12"}, {-5, "12"}};
  BuildRace();
  for (const Case& c : cases) {
    history.sessionInfo.maxLaps = c.maxLaps;
    window->UpdateTimings(history, 1000.0);
    EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLaps), c.text) << c.maxLaps;
  }
}

TEST_F(TimingsWindowTest, SessionNames) {
  const std::pair<std::int32_t, const char*> names[] = {
      {0, "Testing"}, {1, "Practice 1"}, {4, "Practice 4"}, {5, "Qualifying"},
      {6, "Warmup"},  {7, "Race"},       {12, "12"},        {-1, "-1"}};
  StartSession(history, 1);
  for (const auto& [number, text] : names) {
    history.sessionInfo.sessionNumber = number;
    window->UpdateTimings(history, 1000.0);
    EXPECT_EQ(window->FieldText(StandingsWindow::Field::kSession), text);
  }
  // Back from race to another session, the headings change back.
  EXPECT_EQ(Heading(2), "Time");
}

TEST_F(TimingsWindowTest, RowsFollowTheRecordsOwnPlacesNotTheInterpolatedTable) {
  StartSession(history, 3, 7);
  history.sessionInfo.maxLaps = 30;
  AddCar(history, 1, "Ann", 1);
  AddCar(history, 2, "Ben", 2);
  window->UpdateTimings(history, 1000.0);  // the interpolated place table is still empty
  EXPECT_EQ(window->List().GetItemCount(), 2);
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLeader), "Ann");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLaps), "0 / 30");
}

TEST_F(TimingsWindowTest, NoCarsNoRows) {
  StartSession(history, 3, 7);
  history.sessionInfo.maxLaps = 30;
  window->UpdateTimings(history, 1000.0);
  EXPECT_EQ(window->List().GetItemCount(), 0);
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLeader), "--");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kLaps), "?? / 30");
}

TEST_F(TimingsWindowTest, NamesFillTheirWholeFieldAndAnyEncoding) {
  StartSession(history, 2, 7);
  AddCar(history, 1, "", 1);
  std::memset(history.vehicleInfo[0].driverName, 'x', 32);  // no terminating NUL
  AddCar(history, 2, "", 2);
  std::strcpy(history.vehicleInfo[1].driverName, "J\xfcrgen");  // Latin-1
  std::memset(history.sessionInfo.trackName, 'T', 64);
  IndexPlaces(history);
  window->UpdateTimings(history, 1000.0);
  EXPECT_EQ(Row(0)[1], wxString(32, 'x'));
  EXPECT_EQ(Row(1)[1], wxString::FromUTF8("J\xc3\xbcrgen"));
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kTrack), wxString(64, 'T'));
}

TEST_F(TimingsWindowTest, ClearEmptiesTheHeaderOnly) {
  BuildRace();
  window->UpdateTimings(history, 1000.0);
  window->ClearTimings();
  using Field = StandingsWindow::Field;
  for (Field field : {Field::kTrack, Field::kSession, Field::kTime, Field::kLeader, Field::kLaps})
    EXPECT_EQ(window->FieldText(field), "");
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kBestLap), "1:23.456   Alice");
  EXPECT_EQ(window->List().GetItemCount(), 7);
}

// ----------------------------------------------------------------------------
// selection
// ----------------------------------------------------------------------------

class TimingsSelectionTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    window = new StandingsWindow(testing::TestHost(), session, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL, "panel");
  }
  void TearDown() override {
    delete window;
    SessionFixture::TearDown();
  }
  void Select(long row) {
    wxListEvent event(wxEVT_LIST_ITEM_SELECTED, window->List().GetId());
    event.SetEventObject(&window->List());
    event.m_itemIndex = row;
    window->List().GetEventHandler()->ProcessEvent(event);
  }

  StandingsWindow* window = nullptr;
};

TEST_F(TimingsSelectionTest, ARowFollowsItsOwnCar) {
  StartSession(*history, 3, 7);
  AddCar(*history, 40, "Ann", 1);
  AddCar(*history, 41, "Ben", 3);  // place 2 is empty: row 1 is place 3
  AddCar(*history, 42, "Cid", 0);
  IndexPlaces(*history);
  window->UpdateTimings(*history, 1000.0);
  ASSERT_EQ(window->List().GetItemCount(), 2);

  Select(1);
  EXPECT_EQ(session.FollowedCar(), 41);
  Select(0);
  EXPECT_EQ(session.FollowedCar(), 40);

  // Without a history (disconnected) a selection follows nobody.
  session.DropHistory();
  history = nullptr;
  Select(1);
  EXPECT_EQ(session.FollowedCar(), -1);
}

TEST_F(TimingsSelectionTest, SelectingInTheListReachesTheHandler) {
  StartSession(*history, 2, 7);
  AddCar(*history, 50, "Ann", 1);
  AddCar(*history, 51, "Ben", 2);
  IndexPlaces(*history);
  window->UpdateTimings(*history, 1000.0);
  window->List().SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_EQ(session.FollowedCar(), 51);
}

}  // namespace
}  // namespace circuitcast

/*
 * Feeds a StandingsWindow a hand-built TimingHistory and checks that its header fields, column
 * headings and list rows show what the standings model makes of it, first in a race and then after
 * a switch to practice. BuildRace fills records with a lead car in the pits, cars a lap down and
 * on the same lap, a disqualification, a retirement, an empty place 6 and a car without a place.
 * UpdateTimings must run before any text is read. The selection tests send list selection events
 * and check which slot the ViewerSession then follows.
 */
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
// drawing the model: what each text and row says is the standings model's
// (tests/viewer/session/StandingsModelTest.cpp); here, that the window shows it
// ----------------------------------------------------------------------------

class StandingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh window over an empty session; nothing shows until UpdateTimings runs.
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
    // The nine columns are place, name, gap, interval, best, last lap and three sectors, in the
    // order of the expected rows.
    for (int column = 0; column < 9; ++column) cells.push_back(window->List().GetItemText(row, column));
    return cells;
  }

  /// A race of eight records: a gap at place 6 and one car without a place.
  void BuildRace() {
    // Session number 7 makes this a race, which the "Race" field and the race headings depend on.
    StartSession(history, 8, 7);
    history.sessionInfo.maxLaps = 30;
    history.sessionStatus.bestLapTime = 83.456f;
    // Slot 10 is Alice, so the best-lap field pairs this time with her name.
    history.sessionStatus.bestLapSlot = 10;
    VehicleUpdateRecord& alice = AddCar(history, 10, "Alice", 1, VehicleFlags::Make(1, 0, false, false));
    alice.laps = 12;
    alice.lapDistance = 500.0f;
    alice.bestLapTime = 83.456f;
    alice.lastLapTime = 84.0f;
    // Sectors are given cumulatively: Alice's row shows sector 2 as 60 − 30 = 30 and sector 3 as
    // 84 − 60 = 24 from her last lap.
    alice.sector1 = 30.0f;
    alice.sector2 = 60.0f;
    // The third argument puts Bob in the pits, which turns his row's text light grey.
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
    VehicleUpdateRecord& dora = AddCar(history, 13, "D\xf3ra", 4);  // Latin-1
    dora.laps = 11;
    dora.lapDistance = 600.0f;  // a lap fewer but ahead on the lap: same lap
    // Dora's interval is measured to Carl ahead of her: 75.02 − 70 = 5.020.
    dora.timeBehindLeader = 75.02f;
    VehicleUpdateRecord& eve = AddCar(history, 14, "Eve", 5, VehicleFlags::Make(0, VehicleFlags::kDisqualified, false, false));
    eve.laps = 9;
    // No car is given place 6, leaving a hole in the order before Gus.
    AddCar(history, 15, "Gus", 7).laps = 12;
    AddCar(history, 16, "Finn", 8, VehicleFlags::Make(0, VehicleFlags::kDidNotFinish, false, false)).laps = 12;
    // Place 0 means no place, so Nobody gets no row and seven rows are expected.
    AddCar(history, 17, "Nobody", 0);
    IndexPlaces(history);
  }

  ViewerSession session;
  TimingHistory history;
  StandingsWindow* window = nullptr;
};

TEST_F(StandingsWindowTest, ShowsTheModelsHeaderRowsAndHeadings) {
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
  // The time is formatted as m:ss.mmm and joined to the driver's name by three spaces.
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kBestLap), "1:23.456   Alice");

  const char* const kNone = "--:--.---";
  const std::vector<std::vector<wxString>> expected = {
      {"1", "Alice", "", "", "1:23.456", "1:24.000", "0:30.000", "0:30.000", "0:24.000"},
      // In sector 2: the third sector is not known, even with a last lap.
      {"2", "Bob", "5.500", "5.500", "", "1:25.000", "0:31.000", "0:31.000", kNone},
      {"3", "Carl", "-1 Laps", "", "", kNone, kNone, kNone, kNone},
      {"4", wxString::FromUTF8("D\xc3\xb3ra"), "75.020", "5.020", "", kNone, kNone, kNone, kNone},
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

  // From the race to practice: the headings change back, the fifth column goes.
  history.sessionInfo.sessionNumber = 3;
  // Only the session number changes, so this same update must rewrite the headings and hide the
  // fifth column.
  window->UpdateTimings(history, 1000.0);
  EXPECT_EQ(window->FieldText(StandingsWindow::Field::kSession), "Practice 3");
  EXPECT_EQ(Heading(2), "Time");
  EXPECT_EQ(Heading(3), "Gap");
  EXPECT_EQ(Heading(4), "");
  EXPECT_EQ(window->List().GetColumnWidth(4), 0) << "practice needs no fifth column";
}

TEST_F(StandingsWindowTest, ClearEmptiesTheHeaderOnly) {
  BuildRace();
  window->UpdateTimings(history, 1000.0);
  // The header fields clear, while the list and the best-lap field keep the last sample's values.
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

class StandingsWindowSelectionTest : public testing::SessionFixture {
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
    // The event is built by hand and sent through the list's handler, as a click would send it, so
    // the test does not wait on the native control.
    wxListEvent event(wxEVT_LIST_ITEM_SELECTED, window->List().GetId());
    event.SetEventObject(&window->List());
    event.m_itemIndex = row;
    window->List().GetEventHandler()->ProcessEvent(event);
  }

  StandingsWindow* window = nullptr;
};

TEST_F(StandingsWindowSelectionTest, ARowFollowsItsOwnCar) {
  StartSession(*history, 3, 7);
  AddCar(*history, 40, "Ann", 1);
  AddCar(*history, 41, "Ben", 3);  // place 2 is empty: row 1 is place 3
  AddCar(*history, 42, "Cid", 0);
  IndexPlaces(*history);
  window->UpdateTimings(*history, 1000.0);
  ASSERT_EQ(window->List().GetItemCount(), 2);

  // Row 1 is Ben, slot 41, because place 2 is empty and Cid has no place; the selection follows
  // the row's slot, not its index.
  Select(1);
  EXPECT_EQ(session.FollowedCar(), 41);
  Select(0);
  EXPECT_EQ(session.FollowedCar(), 40);

  // Without a history (disconnected) a selection follows nobody.
  session.DropHistory();
  history = nullptr;
  // With the history dropped, selecting a row must leave nobody followed rather than a stale slot.
  Select(1);
  EXPECT_EQ(session.FollowedCar(), -1);
}

TEST_F(StandingsWindowSelectionTest, SelectingInTheListReachesTheHandler) {
  StartSession(*history, 2, 7);
  AddCar(*history, 50, "Ann", 1);
  AddCar(*history, 51, "Ben", 2);
  IndexPlaces(*history);
  window->UpdateTimings(*history, 1000.0);
  // Changing the state on the control itself, with no synthetic event, checks that the native
  // selection reaches the same handler.
  window->List().SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  EXPECT_EQ(session.FollowedCar(), 51);
}

}  // namespace
}  // namespace circuitcast

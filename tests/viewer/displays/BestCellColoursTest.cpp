// Best-time cells as they reach the screen: a session best shows purple and a
// personal best green in the standings and in the lap history, read back from
// the X server's pixels, so that a toolkit which ignores a cell's own colours
// (the generic list) is caught, not only the state the list reports.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HistoryBuilder.h"
#include "LapHistoryWindow.h"
#include "PixelProbe.h"
#include "StandingsWindow.h"
#include "ViewerSession.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::PixelProbe;
using testing::StartSession;

/// Runs the toolkit's events (the window shown, exposed and painted) until
/// `done` holds or ten seconds have passed. The display tests have no event
/// loop of their own, so one runs while this waits.
bool PumpUntil(const std::function<bool()>& done) {
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    loop.DispatchTimeout(10);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  return true;
}

// One car in one sample: lap times and cumulative sectors as the server sends them.
struct CarAt {
  std::uint8_t slot;
  std::uint8_t place;
  std::int32_t laps;
  float lapDistance;
  float behind;
  float lastLap;
  float sector1;
  float sector2;
};

/// A frame on screen holding one list, fed a two-car race: on lap 2 slot 1
/// sets the session's best lap (88 s) and slot 2 its own best (89.5 s) only.
class BestCellColoursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history = &session.StartHistory();
    StartSession(*history, 2, 7);  // a race
    history->sessionStatus.currentTime = 0.0f;
    AddCar(*history, 1, "Anna", 0);
    AddCar(*history, 2, "Bruno", 0);
    Sample(10.0f, {{1, 1, 0, 900, 0.0f, 0, 0, 0}, {2, 2, 0, 880, 0.5f, 0, 0, 0}});
    Sample(100.0f, {{1, 1, 1, 10, 0.0f, 90.0f, 30.0f, 60.0f}, {2, 2, 1, 5, 0.5f, 91.0f, 30.5f, 61.0f}});
    Sample(188.0f, {{1, 1, 2, 10, 0.0f, 88.0f, 29.0f, 58.0f}, {2, 2, 2, 5, 1.5f, 89.5f, 30.2f, 60.0f}});
    frame = new wxFrame(nullptr, wxID_ANY, "best cells", wxPoint(0, 0), wxSize(1000, 400));
  }
  void TearDown() override { frame->Destroy(); }

  void Sample(float time, const std::vector<CarAt>& cars) {
    history->sessionStatus.currentTime = time;
    for (const CarAt& c : cars) {
      VehicleUpdateRecord& r = history->vehicleUpdates.at(c.slot - 1u);
      r.place = c.place;
      r.laps = c.laps;
      r.lapDistance = c.lapDistance;
      r.timeBehindLeader = c.behind;
      r.flags = VehicleFlags::Make(1, 0, false, false);
      r.lastLapTime = c.lastLap > 0.0f ? c.lastLap : -1.0f;
      r.sector1 = c.sector1 > 0.0f ? c.sector1 : -1.0f;
      r.sector2 = c.sector2 > 0.0f ? c.sector2 : -1.0f;
      if (c.lastLap > 0.0f && (r.bestLapTime <= 0.0f || c.lastLap < r.bestLapTime)) r.bestLapTime = c.lastLap;
    }
    history->AppendSample();
    session.ObserveNewestSample();
  }

  /// Puts `child` alone in the frame and shows it.
  void Show(wxWindow* child) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(child, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
  }

  /// What the screen shows of a cell: its purple and green pixels, and its
  /// pixels other than the background's (its text and marker).
  struct Seen {
    int purple = 0;
    int green = 0;
    int drawn = 0;
  };
  static bool Look(wxListCtrl& list, long row, long column, Seen& seen) {
    wxRect cell;
    if (!list.GetSubItemRect(row, column, cell)) return false;
    PixelProbe probe(cell.width, cell.height);
    if (!probe.Grab(list, cell.GetTopLeft())) return false;
    const auto rgb = [](const wxColour& c) { return testing::Rgb{c.Red(), c.Green(), c.Blue()}; };
    const testing::Rgb purple = rgb(StandingsList::SessionBestColour());
    const testing::Rgb green = rgb(StandingsList::PersonalBestColour());
    // Right-aligned texts leave the cell's left edge to its background; the
    // column's rule, near its right edge, is not the cell's drawing.
    const testing::Rgb background = probe.At(1, cell.height / 2);
    seen = Seen{};
    for (int y = 0; y < cell.height; ++y)
      for (int x = 0; x < cell.width; ++x) {
        const testing::Rgb pixel = probe.At(x, y);
        seen.purple += pixel == purple;
        seen.green += pixel == green;
        seen.drawn += x < cell.width - 4 && !(pixel == background);
      }
    return true;
  }

  struct Cell {
    const char* what;
    long row;
    long column;
    BestState state;
  };
  /// Each cell shows its state's colour on screen (a marker of 5 x 5 pixels
  /// at least, or the whole cell), and no other; a plain cell its text.
  static void ExpectShown(wxListCtrl& list, const std::vector<Cell>& cells,
                          const std::function<BestState(long, long)>& stateAt) {
    const int enough = list.FromDIP(5) * list.FromDIP(5);
    for (const Cell& c : cells) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(stateAt(c.row, c.column), c.state) << "the list's own account";
      Seen seen;
      const bool shown = PumpUntil([&] {
        list.Refresh();
        list.Update();
        if (!Look(list, c.row, c.column, seen)) return false;
        switch (c.state) {
          case BestState::kSessionBest: return seen.purple >= enough && seen.green == 0;
          case BestState::kPersonalBest: return seen.green >= enough && seen.purple == 0;
          case BestState::kNone: break;
        }
        return seen.purple == 0 && seen.green == 0 && seen.drawn >= 10;
      });
      EXPECT_TRUE(shown) << "purple pixels " << seen.purple << ", green " << seen.green << ", drawn " << seen.drawn;
    }
  }

  ViewerSession session;
  TimingHistory* history = nullptr;
  wxFrame* frame = nullptr;
};

TEST_F(BestCellColoursTest, StandingsShowSessionBestPurpleAndPersonalBestGreen) {
  auto* window = new StandingsWindow(frame, session, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                     "panel");
  Show(window);
  window->UpdateTimings(*history, 188.0);
  StandingsList& list = window->List();
  ASSERT_EQ(list.GetItemCount(), 2);
  ExpectShown(list,
              {{"Anna's best lap, the session's", 0, 4, BestState::kSessionBest},
               {"Anna's last lap, the session's best", 0, 5, BestState::kSessionBest},
               {"Bruno's last lap, his own best", 1, 5, BestState::kPersonalBest},
               {"Bruno's best lap is not the session's", 1, 4, BestState::kNone}},
              [&](long row, long column) { return list.StateAt(row, column); });
}

TEST_F(BestCellColoursTest, LapHistoryShowsSessionBestPurpleAndPersonalBestGreen) {
  auto* window = new LapHistoryWindow(frame, session);
  Show(window);
  const auto stateAt = [&](long row, long column) { return window->StateAt(row, column); };

  session.FollowCar(1);
  window->CatchUp();
  ASSERT_EQ(window->GetItemCount(), 2);
  ExpectShown(*window, {{"Anna's lap 2, the session's best", 0, 1, BestState::kSessionBest}}, stateAt);

  session.FollowCar(2);
  window->CatchUp();
  ExpectShown(*window,
              {{"Bruno's lap 2, his own best", 0, 1, BestState::kPersonalBest},
               {"Bruno's lap 1, slower", 1, 1, BestState::kNone}},
              stateAt);
}

}  // namespace
}  // namespace circuitcast

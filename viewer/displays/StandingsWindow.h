#pragma once
// The standings panel, docked as "Standings": header block (track, session,
// clock, leader, laps), one list row per car in race order and the best-lap
// line. It draws a StandingsModel and nothing else; selecting a row makes the
// session follow that car. Rebuilt by the main frame after each stored reply.
// UI thread only; the panel belongs to its parent, the session to its owner,
// which keeps it alive as long as the panel.
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "StandingsModel.h"

namespace circuitcast {

class TimingHistory;
class ViewerSession;

class StandingsWindow : public wxPanel {
 public:
  StandingsWindow(wxWindow* parent, ViewerSession& session, wxWindowID id, const wxPoint& pos, const wxSize& size,
                  long style, const wxString& name);

  /// Rebuilds everything from `history` at display time `clock` (seconds of
  /// session time); the caller holds the history's busy flag.
  void UpdateTimings(const TimingHistory& history, double clock);
  /// Draws `model`: header texts, column headings and every row.
  void ShowStandings(const StandingsModel& model);
  /// Empties the track, session, time, leader and laps values.
  void ClearTimings();

  // Controls, exposed for the tests.
  wxStaticText* trackValue = nullptr;
  wxStaticText* sessionValue = nullptr;
  wxStaticText* timeValue = nullptr;
  wxStaticText* leaderValue = nullptr;
  wxStaticText* lapsValue = nullptr;
  wxStaticText* bestLapValue = nullptr;
  wxListCtrl* standingsList = nullptr;

 private:
  void OnListItemSelected(wxListEvent& event);
  void SetColumnHeading(int column, const wxString& text);

  ViewerSession& session_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

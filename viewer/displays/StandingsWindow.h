#pragma once
// The standings panel, docked as "Standings": header block (track, session,
// clock, leader, laps), one list row per car in race order (with coloured
// bests, pit stops and stint laps) and the best-lap line. It draws a
// StandingsModel and nothing else; selecting a row makes the session follow
// that car. Updated by the main frame after each stored reply: only the texts
// and rows that changed are repainted.
// UI thread only; the panel belongs to its parent, the session to its owner,
// which keeps it alive as long as the panel.
#include <wx/panel.h>
#include <wx/stattext.h>

#include "StandingsList.h"
#include "StandingsModel.h"

namespace circuitcast {

class TimingHistory;
class ViewerSession;

class StandingsWindow : public wxPanel {
 public:
  StandingsWindow(wxWindow* parent, ViewerSession& session, wxWindowID id, const wxPoint& pos, const wxSize& size,
                  long style, const wxString& name);

  /// Shows the standings of `history` at display time `clock` (seconds of
  /// session time), with the session's analytics; the caller holds the
  /// history's busy flag.
  void UpdateTimings(const TimingHistory& history, double clock);
  /// Draws `model`: header texts, column headings and the rows that changed.
  void ShowStandings(const StandingsModel& model);
  /// Marks the session's highlighted car again (after it changed elsewhere).
  void ShowHighlight();
  /// Width the panel needs to show every column in full.
  int BestWidth() const;
  /// Empties the track, session, time, leader and laps values.
  void ClearTimings();

  /// The header block's values.
  enum class Field { kTrack, kSession, kTime, kLeader, kLaps, kBestLap };
  /// The text shown for `field`.
  wxString FieldText(Field field) const;
  /// The list of cars.
  StandingsList& List() { return *standingsList_; }
  const StandingsList& List() const { return *standingsList_; }

 private:
  void OnListItemSelected(wxListEvent& event);
  wxStaticText* FieldLabel(Field field) const;

  // Children of the panel, which destroys them.
  wxStaticText* trackValue_ = nullptr;
  wxStaticText* sessionValue_ = nullptr;
  wxStaticText* timeValue_ = nullptr;
  wxStaticText* leaderValue_ = nullptr;
  wxStaticText* lapsValue_ = nullptr;
  wxStaticText* bestLapValue_ = nullptr;
  StandingsList* standingsList_ = nullptr;

  ViewerSession& session_;
  StandingsModel shown_;  // the model drawn last, to mark a new highlight with

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

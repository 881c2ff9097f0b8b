#pragma once
// The standings panel, docked as "Standings": header block (track, session,
// clock, leader, laps), one list row per car in race order (with coloured
// bests, pit stops and stint laps) and the best-lap line. With the server's
// race context a class filter ("All classes" or one class, listed with its
// places and gaps within the class) and a class column can be chosen; without
// it they show that classes are not available. It draws a StandingsModel and
// nothing else; selecting a row makes the session follow that car. Updated by
// the main frame after each stored reply: only the texts and rows that
// changed are repainted.
// UI thread only; the panel belongs to its parent, the session to its owner,
// which keeps it alive as long as the panel.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <string>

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
  /// Width the panel needs to show every column in full, the class column
  /// included when it is chosen (even before classes are known).
  int BestWidth() const;
  /// Empties the track, session, time, leader and laps values.
  void ClearTimings();

  /// The class shown alone ("" for all) and whether the class column shows
  /// when classes are known; kept while the server has no such class or no
  /// classes at all, to apply once it has.
  void SetClassChoice(const std::string& carClass, bool classColumn);
  const std::string& ClassFilter() const { return classFilter_; }
  bool ClassColumn() const { return classColumn_; }
  /// The filter's choice ("All classes" then each class, or "Classes not
  /// available") and the class column's box.
  wxChoice& ClassChoice() { return *classChoice_; }
  wxCheckBox& ClassColumnBox() { return *classColumnBox_; }
  /// The model drawn: the last one given, filtered to the chosen class.
  const StandingsModel& Shown() const { return shown_; }

  /// The header block's values.
  enum class Field { kTrack, kSession, kTime, kLeader, kLaps, kBestLap };
  /// The text shown for `field`.
  wxString FieldText(Field field) const;
  /// The list of cars.
  StandingsList& List() { return *standingsList_; }
  const StandingsList& List() const { return *standingsList_; }

 private:
  void OnListItemSelected(wxListEvent& event);
  void OnClassChoice(wxCommandEvent& event);
  void OnClassColumn(wxCommandEvent& event);
  /// Draws the last model given again, with the class choices of now.
  void Redraw();
  /// Lists the classes of the last model in the choice (only when they changed).
  void ShowClassControls();
  wxStaticText* FieldLabel(Field field) const;

  // Children of the panel, which destroys them.
  wxStaticText* trackValue_ = nullptr;
  wxStaticText* sessionValue_ = nullptr;
  wxStaticText* timeValue_ = nullptr;
  wxStaticText* leaderValue_ = nullptr;
  wxStaticText* lapsValue_ = nullptr;
  wxStaticText* bestLapValue_ = nullptr;
  StandingsList* standingsList_ = nullptr;
  wxChoice* classChoice_ = nullptr;
  wxCheckBox* classColumnBox_ = nullptr;

  ViewerSession& session_;
  StandingsModel given_;  // the last model given, every class
  bool hasModel_ = false;
  StandingsModel shown_;  // the model drawn last, to mark a new highlight with
  std::string classFilter_;
  bool classColumn_ = true;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

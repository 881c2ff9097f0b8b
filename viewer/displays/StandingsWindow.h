#pragma once
// The standings panel: header block (track, session, clock, leader, laps), one
// list row per car in race order and the best-lap line. Rebuilt by the main
// frame after each stored reply. UI thread only; the panel belongs to its parent.
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/stattext.h>

namespace circuitcast {

class TimingHistory;

class TimingsWindow : public wxPanel {
 public:
  TimingsWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                const wxString& name);

  /// Rebuilds everything; the caller holds the history's busy flag.
  /// `clock` is the display clock, seconds of session time.
  void UpdateTimings(TimingHistory& history, double clock);
  /// Empties the track, session, time, leader and laps values.
  void ClearTimings();

  /// Time text [h:]m:ss[.mmm] of `seconds`: hours when `alwaysHours` or when
  /// there are any, thousandths unless `withoutThousandths`. A negative time gets
  /// a leading minus; one that is not finite or beyond a million hours gets the
  /// "no time" text of its format.
  static wxString FormatTime(float seconds, bool withoutThousandths, bool alwaysHours);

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

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

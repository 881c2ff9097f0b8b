#pragma once
// The Race Control pane: the race-control feed's events, newest on top
// (session time, kind, class, text), as the page's panel and the console list
// them; the event text takes the width the other columns leave, following the
// pane's size. It keeps a bounded list of its own; the main frame hands it the
// events new since the last sample and clears it when the data starts afresh.
// UI thread only; the window belongs to its parent.
#include <wx/listctrl.h>

#include <deque>
#include <vector>

#include "RaceEvent.h"

namespace circuitcast {

class RaceControlWindow : public wxListCtrl {
 public:
  static constexpr int kColumnCount = 4;
  /// Events kept for the list; the oldest go first.
  static constexpr std::size_t kMaxShown = 500;
  /// The event column's narrowest width (before scaling): a pane narrower
  /// than the columns scrolls sideways rather than hide the text.
  static constexpr int kMinEventWidth = 120;

  explicit RaceControlWindow(wxWindow* parent);

  /// Adds `events` (oldest first, as the feed gives them); repaints.
  void AddEvents(const std::vector<RaceEvent>& events);
  /// Forgets every event (a new connection or recording).
  void Clear();
  /// Events listed.
  long Count() const { return static_cast<long>(events_.size()); }
  /// The text of cell (`row`, `column`); row 0 is the newest event.
  wxString CellText(long row, long column) const { return OnGetItemText(row, column); }
  /// Gives the event column the width the others leave (done on every resize).
  void FitEventColumn();

 private:
  wxString OnGetItemText(long item, long column) const override;

  std::deque<RaceEvent> events_;  // newest first
};

}  // namespace circuitcast

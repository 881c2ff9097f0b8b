#pragma once
// The lap history pane: a table of the followed car's completed laps, newest
// on top (lap, time, sectors, place and gap at the line, pit in/out), lap and
// sector cells coloured as in the standings (session best purple, personal
// best green, as BestCellMarks shows them). It reads the session's race
// analytics; the main frame asks it to catch up after each reply and each
// frame, and it repaints only when the car, its laps or the bests changed. UI thread only; the window belongs to
// its parent, the session to its owner, which keeps it alive as long as it.
#include <wx/listctrl.h>

#include <cstdint>
#include <string>

#include "BestCellMarks.h"
#include "RaceAnalytics.h"

namespace circuitcast {

class ViewerSession;

class LapHistoryWindow : public wxListCtrl {
 public:
  static constexpr int kColumnCount = 8;

  LapHistoryWindow(wxWindow* parent, ViewerSession& session);

  /// Follows the session's followed car and its laps; true when it repainted.
  bool CatchUp();
  /// Index (in the analytics' cars) of the car shown, or -1.
  int ShownCar() const { return car_; }
  /// Colour state of a cell as drawn (row 0 is the newest lap).
  BestState StateAt(long row, long column) const;

 private:
  wxString OnGetItemText(long item, long column) const override;
  wxItemAttr* OnGetItemColumnAttr(long item, long column) const override;
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;
  const LapRecord* LapAt(long row) const;

  ViewerSession& session_;
  int car_ = -1;
  std::string signature_;  // what was drawn: car, laps, bests
  BestCellMarks marks_;
};

}  // namespace circuitcast

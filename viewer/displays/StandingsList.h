#pragma once
// The standings' list of cars: a virtual report list that draws the rows of a
// StandingsModel, lap and sector cells coloured as broadcasts do (session best
// purple, personal best green, as BestCellMarks shows them), cars in the pits
// grey and the session's highlighted car marked, each car's class with a
// swatch of its class colour (the page's rule, ClassStandings::Colour) in a
// class column shown on request. A new model repaints only the rows whose
// texts or states changed; the name and class columns grow to the longest text
// seen. UI thread only; owned by its parent window.
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "BestCellMarks.h"
#include "ClassStandings.h"
#include "StandingsModel.h"

namespace circuitcast {

class StandingsList : public wxListCtrl {
 public:
  /// Colour of a session-best cell and of a personal-best cell.
  static wxColour SessionBestColour() { return BestCellMarks::SessionBestColour(); }
  static wxColour PersonalBestColour() { return BestCellMarks::PersonalBestColour(); }

  StandingsList(wxWindow* parent, wxWindowID id);

  /// Takes the rows and column headings of `model`; repaints what changed.
  /// `highlightedSlot` is the car to mark (-1 none). Returns the rows repainted.
  std::size_t ShowRows(const StandingsModel& model, std::int32_t highlightedSlot);
  /// Slot of the car in row `row`, or -1.
  std::int32_t SlotAt(long row) const;
  /// Row of the car in `slot`, or -1.
  long RowOf(std::int32_t slot) const;
  /// Colour state of a cell as drawn.
  BestState StateAt(long row, long column) const;
  /// The sum of the column widths: what the list needs to show every column;
  /// with `classColumn`, the class column's too while it is hidden.
  int ColumnsWidth(bool classColumn = false) const;
  /// Shows or hides (no width) the class column; hidden at first.
  void ShowClassColumn(bool shown);
  /// Colour of the swatch drawn in the class cell of row `row`; wxNullColour when it has none.
  wxColour ClassColourAt(long row) const;

 private:
  struct Line {
    StandingsModel::CellTexts cells;
    std::array<BestState, StandingsModel::kColumnCount> states{};
    std::uint8_t slot = 0;
    bool inPits = false;
    bool highlighted = false;
    bool operator==(const Line&) const = default;
  };

  wxString OnGetItemText(long item, long column) const override;
  wxItemAttr* OnGetItemAttr(long item) const override;
  wxItemAttr* OnGetItemColumnAttr(long item, long column) const override;
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;
  /// Widens column `column` to fit `text` (never narrows it).
  void FitColumn(int column, const std::string& text);

  std::vector<Line> lines_;
  StandingsModel::Mode mode_ = StandingsModel::Mode::kPractice;
  bool headingsSet_ = false;
  std::vector<int> fitted_;  // width each column was last fitted to
  bool classShown_ = false;
  // Returned to the toolkit by pointer, so they live as long as the list.
  mutable wxItemAttr pits_;
  mutable wxItemAttr highlighted_;
  mutable wxItemAttr highlightedPits_;
  BestCellMarks marks_;
  int markedTimeWidth_ = 0;  // a lap time and its best marker
};

}  // namespace circuitcast

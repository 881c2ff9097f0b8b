#pragma once
// How a best-time cell of a list stands out, as broadcasts colour them:
// session best purple, personal best green. The native list of Windows draws a
// cell's own background (OnGetItemColumnAttr); the generic list of the other
// toolkits (GTK) draws only a row's colours, so there the cell shows a marker
// of its colour before the time instead, as the cell's image (which every list
// draws). An image takes room before the time, so there the images of these
// lists are narrow bars. The standings and the lap history share it. UI
// thread only.
#include <wx/colour.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/window.h>

#include "RaceAnalytics.h"

namespace circuitcast {

class BestCellMarks {
 public:
  /// Whether the list draws a cell's own colours.
#if defined(__WXMSW__) && !defined(__WXUNIVERSAL__)
  static constexpr bool kCellColoursDrawn = true;
#else
  static constexpr bool kCellColoursDrawn = false;
#endif

  /// Colour of a session-best cell and of a personal-best cell.
  static wxColour SessionBestColour() { return wxColour(128, 0, 192); }
  static wxColour PersonalBestColour() { return wxColour(0, 140, 40); }

  /// Size of a cell's image in these lists (a best marker, the standings'
  /// class swatch): a square where the list draws cell colours, else a bar.
  static wxSize ImageSize(const wxWindow& list) {
    return list.FromDIP(kCellColoursDrawn ? wxSize(10, 10) : wxSize(6, 10));
  }
  /// Width a cell's image takes before its text in `list`, the toolkit's
  /// margin after it included.
  static int ImageRoom(const wxWindow& list);
  /// Width a best marker takes before a cell's text in `list`: its image
  /// room, or 0 where no markers are drawn.
  static int Room(const wxWindow& list) { return kCellColoursDrawn ? 0 : ImageRoom(list); }

  BestCellMarks();
  /// Where the list draws no cell colours, adds the two markers to `images`
  /// (filling its image size).
  void AddTo(wxImageList& images);
  /// The colours of a cell in `state`; nullptr when it has none.
  wxItemAttr* Attr(BestState state) const;
  /// The image of a cell in `state`: its marker, or -1 (none, or no markers).
  int Image(BestState state) const;

 private:
  int first_ = -1;  // index of the session-best marker, the personal-best one after it
  // Returned to the toolkit by pointer, so they live as long as the list.
  mutable wxItemAttr sessionBest_;
  mutable wxItemAttr personalBest_;
};

}  // namespace circuitcast

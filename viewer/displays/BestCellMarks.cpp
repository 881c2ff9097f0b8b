#include "BestCellMarks.h"

#include <wx/bitmap.h>
#include <wx/image.h>

namespace circuitcast {

namespace {
// The list's space between a cell's image and its text: the generic list's
// (in pixels, unscaled); for the native list, the room the class swatch has
// always had there.
constexpr int kImageMargin = BestCellMarks::kCellColoursDrawn ? 12 : 5;
}  // namespace

BestCellMarks::BestCellMarks() {
  sessionBest_.SetBackgroundColour(SessionBestColour());
  sessionBest_.SetTextColour(*wxWHITE);
  personalBest_.SetBackgroundColour(PersonalBestColour());
  personalBest_.SetTextColour(*wxWHITE);
}

void BestCellMarks::AddTo(wxImageList& images) {
  if (kCellColoursDrawn) return;
  const wxSize size = images.GetSize();
  first_ = images.GetImageCount();
  for (const wxColour& colour : {SessionBestColour(), PersonalBestColour()}) {
    wxImage marker(size.x, size.y);
    marker.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
    images.Add(wxBitmap(marker));
  }
}

wxItemAttr* BestCellMarks::Attr(BestState state) const {
  switch (state) {
    case BestState::kSessionBest: return &sessionBest_;
    case BestState::kPersonalBest: return &personalBest_;
    case BestState::kNone: break;
  }
  return nullptr;
}

int BestCellMarks::Image(BestState state) const {
  if (first_ < 0) return -1;
  switch (state) {
    case BestState::kSessionBest: return first_;
    case BestState::kPersonalBest: return first_ + 1;
    case BestState::kNone: break;
  }
  return -1;
}

int BestCellMarks::ImageRoom(const wxWindow& list) { return ImageSize(list).x + kImageMargin; }

}  // namespace circuitcast

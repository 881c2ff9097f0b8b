#pragma once
// Draws a canvas into a memory bitmap of the canvas's client size and reads
// pixels back, so tests check what a user would see; for a native control,
// which draws only for its own paint events, copies the screen instead.
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/window.h>

#include <ostream>

#include "DisplayCanvas.h"

namespace circuitcast::testing {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb kLightGrey{192, 192, 192};
constexpr Rgb kRoad{64, 64, 64};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kComputerGrey{215, 215, 215};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kMagenta{255, 0, 255};

class PixelProbe {
 public:
  /// A bitmap of w x h filled with `fill` before anything is drawn.
  PixelProbe(int w, int h, Rgb fill = kMagenta) : bitmap(w, h, 24) {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(fill.r, fill.g, fill.b)));
    dc.Clear();
  }

  /// Runs `draw` on a memory DC over the bitmap, then keeps the pixels.
  template <typename Draw>
  void PaintWith(Draw&& draw) {
    {
      wxMemoryDC dc(bitmap);
      draw(dc);
    }
    image = bitmap.ConvertToImage();
  }
  void Paint(DisplayCanvas& canvas) {
    PaintWith([&](wxDC& dc) { canvas.OnDraw(dc); });
  }

  /// Reads what the X server shows of `window` from `origin` (client
  /// coordinates) on, as much as the bitmap holds; false when it cannot (the
  /// window off the screen). The toolkit cannot copy the screen itself under
  /// GTK 3, so this asks the server, as a screenshot tool does.
  bool Grab(const wxWindow& window, wxPoint origin = wxPoint(0, 0));

  Rgb At(int x, int y) const { return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)}; }

  wxBitmap bitmap;
  wxImage image;
};

}  // namespace circuitcast::testing

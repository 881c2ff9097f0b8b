#include "MarkerSprites.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>

#include "DisplayCanvas.h"

namespace circuitcast {
namespace {

// Sprite size and where the marker's centre sits in it: room for the disc's
// antialiased rim and for a number wider than the disc.
constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kCentreX = kWidth / 2;
constexpr int kCentreY = kHeight / 2;

std::uint64_t KeyOf(const wxColour& fill, int number) {
  return (static_cast<std::uint64_t>(fill.GetRGB()) << 32) | static_cast<std::uint32_t>(number);
}

}  // namespace

void MarkerSprites::Draw(wxDC& dc, std::int32_t cx, std::int32_t cy, const wxColour& fill, int number) {
  dc.DrawBitmap(Sprite(fill, number), cx - kCentreX, cy - kCentreY, true);
}

const wxBitmap& MarkerSprites::Sprite(const wxColour& fill, int number) {
  const std::uint64_t key = KeyOf(fill, number);
  if (auto found = sprites_.find(key); found != sprites_.end()) return found->second;
  if (sprites_.size() >= kMaxSprites) sprites_.clear();

  // Drawn once on black and once on white: where the two agree the marker is
  // opaque, and how far they differ is how much of the ground shows through.
  // That works on every back end, whether or not its memory contexts keep alpha.
  wxImage onBlack;
  wxImage onWhite;
  for (int pass = 0; pass < 2; ++pass) {
    wxBitmap canvasBitmap(kWidth, kHeight, 24);
    {
      wxMemoryDC dc(canvasBitmap);
      dc.SetBackground(pass == 0 ? *wxBLACK_BRUSH : *wxWHITE_BRUSH);
      dc.Clear();
      dc.SetPen(*wxBLACK_PEN);
      dc.SetBrush(wxBrush(fill, wxBRUSHSTYLE_SOLID));
      dc.SetTextBackground(fill);
      dc.SetTextForeground(*wxBLACK);
      dc.SetFont(*wxSWISS_FONT);
      canvas_.DrawPositionMarker(dc, kCentreX, kCentreY, number);
    }
    (pass == 0 ? onBlack : onWhite) = canvasBitmap.ConvertToImage();
  }

  wxImage sprite(kWidth, kHeight);
  sprite.InitAlpha();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int b[3] = {onBlack.GetRed(x, y), onBlack.GetGreen(x, y), onBlack.GetBlue(x, y)};
      const int w[3] = {onWhite.GetRed(x, y), onWhite.GetGreen(x, y), onWhite.GetBlue(x, y)};
      const int spread = std::max({w[0] - b[0], w[1] - b[1], w[2] - b[2], 0});
      const int alpha = 255 - std::min(spread, 255);
      unsigned char rgb[3] = {0, 0, 0};
      if (alpha > 0)
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(std::min(255, b[c] * 255 / alpha));
      sprite.SetRGB(x, y, rgb[0], rgb[1], rgb[2]);
      sprite.SetAlpha(x, y, static_cast<unsigned char>(alpha));
    }
  }
  return sprites_.emplace(key, wxBitmap(sprite, 32)).first->second;
}

}  // namespace circuitcast

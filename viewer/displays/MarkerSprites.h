#pragma once
// Car markers drawn once and then only copied: a numbered disc per (fill
// colour, number), made by the canvas's own marker drawing so the copy shows
// the same pixels, with the edge's antialiasing kept as alpha. A frame of 60
// cars is then 60 bitmap copies instead of 60 discs, fonts and text layouts.
// UI thread only; owned by the canvas that draws with it.
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>

#include <cstdint>
#include <unordered_map>

namespace circuitcast {

class DisplayCanvas;

class MarkerSprites {
 public:
  /// `canvas` draws the markers (its font measures the numbers); it outlives this.
  explicit MarkerSprites(DisplayCanvas& canvas) : canvas_(canvas) {}

  /// Draws the disc of `number` filled with `fill` where
  /// DisplayCanvas::DrawPositionMarker(dc, cx, cy, number) would (cx, cy whole pixels).
  void Draw(wxDC& dc, std::int32_t cx, std::int32_t cy, const wxColour& fill, int number);

  /// Forgets every sprite (the font changed, say).
  void Clear() { sprites_.clear(); }
  std::size_t Size() const { return sprites_.size(); }

  /// Sprites kept at most; beyond, the cache starts afresh (numbers come from the
  /// network, and three fills of 255 places stay well below).
  static constexpr std::size_t kMaxSprites = 1024;

 private:
  const wxBitmap& Sprite(const wxColour& fill, int number);

  DisplayCanvas& canvas_;
  std::unordered_map<std::uint64_t, wxBitmap> sprites_;
};

}  // namespace circuitcast

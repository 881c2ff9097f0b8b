#pragma once
// Plan view of the current track fitted to the window, with every car at its
// interpolated position; follows a car selected in the standings. UI thread
// only; the window belongs to its parent (the main frame).
#include <cstdint>

#include "MyCanvas.h"
#include "TrackStrip.h"

namespace circuitcast {

class TrackMapCanvas : public MyCanvas {
 public:
  /// Keeps a pointer to the main frame's track strip (not owned; null when
  /// there is no main frame yet).
  explicit TrackMapCanvas(wxWindow* parent);

  void OnDraw(wxDC& dc) override;
  /// World (x, z) in metres to pixels with the projection of the last OnDraw.
  void WorldToPixel(float x, float z, std::int32_t& px, std::int32_t& py) const;

  void SetHighlightedCar(std::int32_t slot) { highlightedCar = slot; }
  std::int32_t GetHighlightedCar() const { return highlightedCar; }

  TrackStrip* trackStrip;
  bool showVehicleNumber = true;  // discs with numbers; false: rectangles to scale
  float viewCentreX = 0.0f;       // world X at the window centre, m
  float viewCentreZ = 0.0f;       // world Z at the window centre, m
  float scale = 1.0f;             // pixels per metre
  std::int32_t screenCentreY = 0;
  std::int32_t screenCentreX = 0;

 private:
  void OnLeftUp(wxMouseEvent& event);
  /// Sets the five projection members for a w x h window; false when the strip
  /// bounds have no width or depth to fit.
  bool FitProjection(int w, int h);

  std::int32_t highlightedCar = -1;  // slot id followed, -1 for none
};

}  // namespace circuitcast

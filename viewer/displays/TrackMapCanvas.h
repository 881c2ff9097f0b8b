#pragma once
// Plan view of the current track fitted to the window, with every car at its
// interpolated position; follows the session's followed car (chosen in the
// standings). Draws the session's outline and history at the display clock.
// UI thread only; the window belongs to its parent, the session and the clock to
// its owner, which keeps both alive as long as the window.
#include <cstdint>

#include "DisplayCanvas.h"
#include "TrackStrip.h"

namespace circuitcast {

class DisplayClock;
class ViewerSession;

class TrackMapCanvas : public DisplayCanvas {
 public:
  /// Draws cars as numbered discs when `showVehicleNumber`, else as outlines.
  TrackMapCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock,
                 bool showVehicleNumber = true);

  void OnDraw(wxDC& dc) override;
  /// World (x, z) in metres to pixels with the projection of the last OnDraw.
  void WorldToPixel(float x, float z, std::int32_t& px, std::int32_t& py) const;

  /// The car followed (the session's), -1 for none.
  void SetHighlightedCar(std::int32_t slot);
  std::int32_t GetHighlightedCar() const;

  TrackStrip* trackStrip;         // the session's outline, not owned
  bool showVehicleNumber;         // discs with numbers; false: rectangles to scale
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

  ViewerSession& session_;
  const DisplayClock& clock_;
};

}  // namespace circuitcast

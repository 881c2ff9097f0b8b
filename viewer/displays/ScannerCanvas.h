#pragma once
// The whole field on one line that stands for one lap; cars in the pit lane
// below it, and for the followed car a ghost marker where it would rejoin the
// field if it entered the pits now. Draws the session's history at the display
// clock. UI thread only; the window belongs to its parent, the session and the
// clock to its owner, which keeps both alive as long as the window.
#include <wx/bitmap.h>

#include "DisplayCanvas.h"
#include "MarkerSprites.h"

namespace circuitcast {

class DisplayClock;
class RaceAnalytics;
class ViewerSession;

class ScannerCanvas : public DisplayCanvas {
 public:
  ScannerCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock);
  void OnDraw(wxDC& dc) override;

  /// The analytics the pit-rejoin marker is asked of; null (the default) shows
  /// none. Not owned: whoever owns the session's analytics keeps them alive
  /// while they are set here.
  void SetAnalytics(const RaceAnalytics* analytics) { analytics_ = analytics; }

  /// Fill of the pit-rejoin marker.
  static wxColour GhostColour() { return wxColour(150, 190, 255); }

 private:
  /// Copies the lap line and its marks, drawing them first for a new size.
  void DrawLapLine(wxDC& dc, int w, int h);

  ViewerSession& session_;
  const DisplayClock& clock_;
  const RaceAnalytics* analytics_ = nullptr;
  MarkerSprites sprites_;
  wxBitmap lineLayer_;  // the ground with the lap line, of the window's size
};

}  // namespace circuitcast

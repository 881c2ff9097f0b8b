#pragma once
// The whole field on one line that stands for one lap; cars in the pit lane
// below it. Draws the session's history at the display clock. UI thread only;
// the window belongs to its parent, the session and the clock to its owner,
// which keeps both alive as long as the window.
#include "DisplayCanvas.h"

namespace circuitcast {

class DisplayClock;
class ViewerSession;

class ScannerCanvas : public DisplayCanvas {
 public:
  ScannerCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock);
  void OnDraw(wxDC& dc) override;

 private:
  ViewerSession& session_;
  const DisplayClock& clock_;
};

}  // namespace circuitcast

#pragma once
// The whole field on one line that stands for one lap; cars in the pit lane
// below it. UI thread only; the window belongs to its parent (the main frame).
#include "MyCanvas.h"

namespace circuitcast {

class ScannerCanvas : public MyCanvas {
 public:
  explicit ScannerCanvas(wxWindow* parent);
  void OnDraw(wxDC& dc) override;
};

}  // namespace circuitcast

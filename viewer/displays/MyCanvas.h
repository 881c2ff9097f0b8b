#pragma once
// Common base of the two graphical displays: a double-buffered paint path on a
// dark background, and the drawing of one car (colours, rectangle to scale,
// numbered disc) shared by the track map and the scanner. UI thread only.
#include <wx/dc.h>
#include <wx/scrolwin.h>

#include "TimingData.h"

namespace circuitcast {

class MyCanvas : public wxScrolledWindow {
 public:
  explicit MyCanvas(wxWindow* parent);

  /// The whole picture; the base only clears with the background brush.
  void OnDraw(wxDC& dc) override;

  /// Pen, brush (green leader, light grey computer-driven car, white other) and,
  /// with `withNumber`, text colours and font for one car.
  void SetVehicleStyle(wxDC& dc, const VehicleUpdateRecord& record, bool withNumber);
  /// The car as a filled rectangle 4.0 m by 2.2 m turned to `heading` (radians);
  /// (x, y) its centre in pixels, `unit` pixels per metre.
  void DrawVehicleShape(wxDC& dc, double x, double y, double heading, double unit);
  /// A disc of diameter 20 px centred on (x, y) with `number` written on it.
  void DrawPositionMarker(wxDC& dc, double x, double y, int number);

 private:
  void OnPaint(wxPaintEvent& event);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

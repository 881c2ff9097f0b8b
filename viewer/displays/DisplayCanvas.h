#pragma once
// Common base of the two graphical displays: a double-buffered paint path on a
// dark background, and the drawing of one car (colours, rectangle to scale,
// numbered disc) shared by the track map and the scanner. UI thread only; the
// window belongs to its parent.
#include <wx/dc.h>
#include <wx/scrolwin.h>

#include <cstdint>

#include "TimingData.h"

namespace circuitcast {

class DisplayCanvas : public wxScrolledWindow {
 public:
  explicit DisplayCanvas(wxWindow* parent);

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

  /// Fill colour of a car, as SetVehicleStyle chooses it.
  static wxColour VehicleColour(const VehicleUpdateRecord& record);
  /// A pixel coordinate truncated towards zero. Positions come from the network,
  /// so values beyond +-kPixelLimit (and NaN) are pinned to the limit instead of
  /// overflowing the integer or the graphics back end.
  static std::int32_t TruncatePixel(double value);
  /// The same, rounding halves away from zero.
  static std::int32_t RoundPixel(float value);
  static constexpr double kPixelLimit = 1000000.0;

 private:
  void OnPaint(wxPaintEvent& event);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

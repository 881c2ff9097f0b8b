#include "DisplayCanvas.h"

#include <wx/dcbuffer.h>

#include <cmath>

namespace circuitcast {

// ----------------------------------------------------------------------------
// event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(DisplayCanvas, wxScrolledWindow)
  EVT_PAINT(DisplayCanvas::OnPaint)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// construction and painting
// ----------------------------------------------------------------------------

DisplayCanvas::DisplayCanvas(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL,
                       "panel") {
  SetBackgroundColour(wxColour(64, 64, 64));
}

void DisplayCanvas::OnPaint(wxPaintEvent& WXUNUSED(event)) {
  // The toolkit shares one buffer between windows, so every OnDraw paints its
  // whole area, even when it has nothing to show.
  wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
  DoPrepareDC(dc);
  OnDraw(dc);
}

void DisplayCanvas::OnDraw(wxDC& dc) {
  // A buffered or memory context starts with its own (white) background brush.
  dc.SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
  dc.Clear();
}

// ----------------------------------------------------------------------------
// one car
// ----------------------------------------------------------------------------

wxColour DisplayCanvas::VehicleColour(const VehicleUpdateRecord& record) {
  if (record.place == 1) return *wxGREEN;
  if (VehicleFlags::ComputerDriven(record.flags)) return wxColour(215, 215, 215);
  return *wxWHITE;
}

void DisplayCanvas::SetVehicleStyle(wxDC& dc, const VehicleUpdateRecord& record, bool withNumber) {
  const wxColour fill = VehicleColour(record);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(fill, wxBRUSHSTYLE_SOLID));
  if (withNumber) {
    // The background mode stays transparent, so the text background colour
    // only matters to callers that switch it to solid.
    dc.SetTextBackground(fill);
    dc.SetTextForeground(*wxBLACK);
    dc.SetFont(*wxSWISS_FONT);
  }
}

void DisplayCanvas::DrawVehicleShape(wxDC& dc, double x, double y, double heading, double unit) {
  const float l = static_cast<float>(2.0 * unit);  // half length, px
  const float w = static_cast<float>(1.1 * unit);  // half width, px
  const float s = static_cast<float>(std::sin(heading));
  const float c = static_cast<float>(std::cos(heading));
  wxPoint corners[5];
  corners[0] = wxPoint(TruncatePixel(x - w * c - l * s), TruncatePixel(y - l * c + w * s));
  corners[1] = wxPoint(TruncatePixel(x - w * c + l * s), TruncatePixel(y + l * c + w * s));
  corners[2] = wxPoint(TruncatePixel(x + w * c + l * s), TruncatePixel(y + l * c - w * s));
  corners[3] = wxPoint(TruncatePixel(x + w * c - l * s), TruncatePixel(y - l * c - w * s));
  corners[4] = corners[0];
  dc.DrawPolygon(5, corners, 0, 0, wxODDEVEN_RULE);
}

void DisplayCanvas::DrawPositionMarker(wxDC& dc, double x, double y, int number) {
  dc.DrawEllipse(TruncatePixel(x) - 10, TruncatePixel(y) - 10, 20, 20);
  const wxString text = wxString::Format("%d", number);
  // Measured with the window's font, as the centring has always been done.
  int w = 0;
  int h = 0;
  GetTextExtent(text, &w, &h);
  dc.DrawText(text, TruncatePixel(x - w * 0.5), TruncatePixel(y - h * 0.5));
}

// ----------------------------------------------------------------------------
// pixel conversions
// ----------------------------------------------------------------------------

std::int32_t DisplayCanvas::TruncatePixel(double value) {
  if (std::isnan(value)) return static_cast<std::int32_t>(-kPixelLimit);
  if (value > kPixelLimit) return static_cast<std::int32_t>(kPixelLimit);
  if (value < -kPixelLimit) return static_cast<std::int32_t>(-kPixelLimit);
  return static_cast<std::int32_t>(value);
}

std::int32_t DisplayCanvas::RoundPixel(float value) {
  // std::round rounds halves away from zero; lround would overflow on big values.
  return TruncatePixel(std::round(static_cast<double>(value)));
}

}  // namespace circuitcast

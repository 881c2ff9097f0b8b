/*
 * Draws the race chart and tests the pointer against it. Paint, SlotAt and PointOf each rebuild
 * RaceChartData from the session analytics in the current mode. Each maps points through Project
 * into PlotArea, so what is hit is exactly what is drawn. CatchUp compares only each car's lap
 * count. Pointer motion, leaving and clicks change the session's highlighted or followed car,
 * repaint, and call onHighlight. The choice and SetMode keep mode_ and the selection in step.
 */
#include "RaceChartWindow.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cmath>

#include "RaceAnalytics.h"
#include "RaceChartData.h"
#include "ViewerSession.h"

namespace circuitcast {

namespace {

// The left margin holds the value labels drawn at x 4; the bottom margin holds the lap labels
// drawn 3 px below the plot.
constexpr int kMarginLeft = 44;
constexpr int kMarginRight = 12;
constexpr int kMarginTop = 36;  // below the mode choice
constexpr int kMarginBottom = 22;
constexpr int kHitDistance = 6;  // px from a line that still counts as on it

wxColour LineColour(int car) {
  static constexpr unsigned char kPalette[][3] = {
      {31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},  {148, 103, 189}, {140, 86, 75},
      {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}, {0, 0, 128},     {128, 128, 0}};
  // Twelve colours cycle by car index, so car 13 shares car 1's colour.
  const auto& c = kPalette[static_cast<std::size_t>(car) % std::size(kPalette)];
  return wxColour(c[0], c[1], c[2]);
}

// Distance from p to the segment a-b, in pixels.
double SegmentDistance(const wxPoint& p, const wxPoint& a, const wxPoint& b) {
  // Projects p onto the line through a and b and clamps t to the segment. For a=(0,0), b=(10,0)
  // and p=(15,3), t=1.5 is clamped to 1, giving hypot(5,3), about 5.83. If a equals b, this is the
  // distance to a.
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  double t = length > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

RaceChartWindow::RaceChartWindow(wxWindow* parent, ViewerSession& session)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(400, 250), wxFULL_REPAINT_ON_RESIZE, "raceChart"),
      session_(session) {
  // Paint-style background lets wxAutoBufferedPaintDC cover the whole window itself, without a
  // separate erase.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxString modes[] = {"Gap to leader", "Places"};
  // Index 0 is the race trace and 1 the lap chart, as SetMode and OnChoice map them.
  modeChoice = new wxChoice(this, wxID_ANY, wxPoint(4, 4), wxDefaultSize, 2, modes);
  modeChoice->SetSelection(0);
  modeChoice->Bind(wxEVT_CHOICE, &RaceChartWindow::OnChoice, this);
  Bind(wxEVT_PAINT, &RaceChartWindow::OnPaint, this);
  Bind(wxEVT_SIZE, &RaceChartWindow::OnSize, this);
  Bind(wxEVT_MOTION, &RaceChartWindow::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &RaceChartWindow::OnLeave, this);
  Bind(wxEVT_LEFT_DOWN, &RaceChartWindow::OnClick, this);
}

void RaceChartWindow::SetMode(Mode mode) {
  mode_ = mode;
  // A programmatic SetSelection sends no wxEVT_CHOICE, so this does not re-enter OnChoice.
  modeChoice->SetSelection(mode == Mode::kRaceTrace ? 0 : 1);
  Refresh(false);
}

void RaceChartWindow::OnChoice(wxCommandEvent&) {
  SetMode(modeChoice->GetSelection() == 1 ? Mode::kLapChart : Mode::kRaceTrace);
}

bool RaceChartWindow::CatchUp() {
  std::string signature;
  // Three cars with 5, 5 and 4 laps give "5,5,4,"; other changes in the data do not repaint here.
  for (const CarAnalytics& car : session_.Analytics().Cars()) signature += std::to_string(car.laps.size()) + ',';
  if (signature == signature_) return false;
  signature_ = std::move(signature);
  Refresh(false);
  return true;
}

RaceChartData RaceChartWindow::Data() const {
  return RaceChartData::Build(session_.Analytics().Cars(),
                              mode_ == Mode::kLapChart ? RaceChartData::Mode::kPlace : RaceChartData::Mode::kGap);
}

wxRect RaceChartWindow::PlotArea() const {
  const wxSize size = GetClientSize();
  return wxRect(kMarginLeft, kMarginTop, std::max(1, size.x - kMarginLeft - kMarginRight),
                std::max(1, size.y - kMarginTop - kMarginBottom));
}

wxPoint RaceChartWindow::Project(const RaceChartData& chart, const wxRect& area, const RaceChartData::Point& point) {
  // A chart of one lap puts its points at the middle. From lap 1 to 11, lap 6 lands at x 0.5. With
  // top 0 and bottom 60, a value of 90 is clipped to 60, so y is 1, the bottom edge.
  const double span = std::max(1, chart.lastLap - chart.firstLap);
  const double x = chart.lastLap == chart.firstLap ? 0.5 : (point.lap - chart.firstLap) / span;
  // The floor of 1e-6 avoids dividing by zero when top equals bottom.
  const double range = std::max(1e-6, static_cast<double>(chart.bottom - chart.top));
  const double y = (std::min(point.value, chart.bottom) - chart.top) / range;
  return wxPoint(area.x + static_cast<int>(std::lround(x * area.width)),
                 area.y + static_cast<int>(std::lround(y * area.height)));
}

// The first point of the car's line at that lap wins; no line or no such lap gives false.
bool RaceChartWindow::PointOf(int car, std::int32_t lap, wxPoint& point) const {
  const RaceChartData chart = Data();
  for (const RaceChartData::Line& line : chart.lines) {
    if (line.car != car) continue;
    for (const auto& run : line.runs)
      for (const RaceChartData::Point& p : run)
        if (p.lap == lap) {
          point = Project(chart, PlotArea(), p);
          return true;
        }
  }
  return false;
}

std::int32_t RaceChartWindow::SlotAt(const wxPoint& point) const {
  const RaceChartData chart = Data();
  const wxRect area = PlotArea();
  // Starting just above kHitDistance makes any line within 6 px a hit; on a tie, the line seen
  // first keeps it.
  double nearest = kHitDistance + 0.5;
  std::int32_t slot = -1;
  for (const RaceChartData::Line& line : chart.lines) {
    // Lines without a slot cannot become highlighted or followed, so they are never hit.
    if (line.slot < 0) continue;
    // Only what is drawn: the segments of each run and a run's lone point,
    // never the gap a missed lap leaves between two runs.
    for (const auto& run : line.runs)
      for (std::size_t i = 0; i < run.size(); ++i) {
        const wxPoint a = Project(chart, area, run[i]);
        // The last point pairs with itself, so a run of one point is tested as a dot.
        const wxPoint b = Project(chart, area, run[std::min(i + 1, run.size() - 1)]);
        const double distance = SegmentDistance(point, a, b);
        if (distance < nearest) {
          nearest = distance;
          slot = line.slot;
        }
      }
  }
  return slot;
}

void RaceChartWindow::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  const RaceChartData chart = Data();
  const wxRect area = PlotArea();
  dc.SetPen(wxPen(wxColour(200, 200, 200)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(area);
  dc.SetTextForeground(wxColour(90, 90, 90));
  dc.DrawText(wxString::Format("Lap %d", static_cast<int>(chart.firstLap)), area.GetLeft(), area.GetBottom() + 3);
  const wxString last = wxString::Format("Lap %d", static_cast<int>(chart.lastLap));
  dc.DrawText(last, area.GetRight() - dc.GetTextExtent(last).x, area.GetBottom() + 3);
  const bool places = mode_ == Mode::kLapChart;
  dc.DrawText(places ? "P1" : "0 s", 4, area.GetTop());
  // The bottom label is the scale's bottom value: a place such as "P20", or seconds rounded, as in
  // 60.4 giving "60 s".
  dc.DrawText(places ? wxString::Format("P%d", static_cast<int>(std::lround(chart.bottom)))
                     : wxString::Format("%.0f s", static_cast<double>(chart.bottom)),
              4, area.GetBottom() - dc.GetCharHeight());

  const std::int32_t highlighted = session_.HighlightedCar();
  const std::int32_t followed = session_.FollowedCar();
  const auto& cars = session_.Analytics().Cars();
  // Bold lines last, so they lie on top.
  for (int pass = 0; pass < 2; ++pass)
    for (const RaceChartData::Line& line : chart.lines) {
      const bool marked = line.slot >= 0 && (line.slot == highlighted || line.slot == followed);
      if (marked != (pass == 1)) continue;
      wxColour colour = LineColour(line.car);
      // Only while some car is highlighted are the others mixed three parts white; (31,119,180)
      // becomes (199,221,236).
      if (!marked && highlighted >= 0)
        colour = wxColour((colour.Red() + 3 * 255) / 4, (colour.Green() + 3 * 255) / 4, (colour.Blue() + 3 * 255) / 4);
      dc.SetPen(wxPen(colour, marked ? 3 : 1));
      dc.SetBrush(wxBrush(colour));
      const CarAnalytics& car = cars[static_cast<std::size_t>(line.car)];
      for (const auto& run : line.runs) {
        wxPoint previous;
        for (std::size_t i = 0; i < run.size(); ++i) {
          const wxPoint p = Project(chart, area, run[i]);
          // Only points in the same run are joined, since previous starts afresh for each run.
          if (i > 0) dc.DrawLine(previous, p);
          // A pit stop shows as a ring on the in-lap; a lap alone as a dot.
          const LapRecord* record = car.FindLap(run[i].lap);
          // The ring is drawn hollow and the fill brush is restored for later dots; a pit in-lap
          // alone in its run shows only the ring.
          if (record != nullptr && record->endedInPits) {
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawCircle(p, marked ? 4 : 3);
            dc.SetBrush(wxBrush(colour));
          } else if (run.size() == 1) {
            dc.DrawCircle(p, marked ? 3 : 2);
          }
          previous = p;
        }
      }
    }
}

void RaceChartWindow::OnSize(wxSizeEvent& event) {
  Refresh(false);
  // Skip lets the default size handling run too.
  event.Skip();
}

void RaceChartWindow::OnMotion(wxMouseEvent& event) {
  const std::int32_t slot = SlotAt(event.GetPosition());
  // An unchanged highlight does nothing, so moving along one line does not repaint on every
  // motion.
  if (slot == session_.HighlightedCar()) return;
  session_.HighlightCar(slot);
  Refresh(false);
  if (onHighlight) onHighlight();
}

void RaceChartWindow::OnLeave(wxMouseEvent&) {
  if (session_.HighlightedCar() < 0) return;
  session_.HighlightCar(-1);
  Refresh(false);
  if (onHighlight) onHighlight();
}

void RaceChartWindow::OnClick(wxMouseEvent& event) {
  const std::int32_t slot = SlotAt(event.GetPosition());
  // A click away from any line leaves the followed car as it is.
  if (slot < 0) return;
  session_.FollowCar(slot);
  Refresh(false);
  if (onHighlight) onHighlight();
}

}  // namespace circuitcast

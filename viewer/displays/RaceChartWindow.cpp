#include "RaceChartWindow.h"

#include <wx/dcbuffer.h>

#include <algorithm>
#include <cmath>

#include "RaceAnalytics.h"
#include "ViewerSession.h"

namespace circuitcast {

namespace {

constexpr int kMarginLeft = 44;
constexpr int kMarginRight = 12;
constexpr int kMarginTop = 36;  // below the mode choice
constexpr int kMarginBottom = 22;
constexpr int kHitDistance = 6;  // px from a line that still counts as on it

wxColour LineColour(int car) {
  static constexpr unsigned char kPalette[][3] = {
      {31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},  {148, 103, 189}, {140, 86, 75},
      {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}, {0, 0, 128},     {128, 128, 0}};
  const auto& c = kPalette[static_cast<std::size_t>(car) % std::size(kPalette)];
  return wxColour(c[0], c[1], c[2]);
}

// Distance from p to the segment a-b, in pixels.
double SegmentDistance(const wxPoint& p, const wxPoint& a, const wxPoint& b) {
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
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxString modes[] = {"Gap to leader", "Places"};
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
  modeChoice->SetSelection(mode == Mode::kRaceTrace ? 0 : 1);
  Refresh(false);
}

void RaceChartWindow::OnChoice(wxCommandEvent&) {
  SetMode(modeChoice->GetSelection() == 1 ? Mode::kLapChart : Mode::kRaceTrace);
}

bool RaceChartWindow::CatchUp() {
  std::string signature;
  for (const CarAnalytics& car : session_.Analytics().Cars()) signature += std::to_string(car.laps.size()) + ',';
  if (signature == signature_) return false;
  signature_ = std::move(signature);
  Refresh(false);
  return true;
}

bool RaceChartWindow::ValueOf(int car, std::size_t index, float& value, std::int32_t& lap) const {
  const LapRecord& record = session_.Analytics().Cars()[static_cast<std::size_t>(car)].laps[index];
  lap = record.lap;
  if (record.place == 0) return false;
  if (mode_ == Mode::kLapChart) {
    value = record.place;
    return true;
  }
  // A lapped car's time gap says little: it is drawn against the chart's floor.
  if (record.lapsBehindLeader > 0 || !std::isfinite(record.gapToLeader)) return false;
  value = std::max(0.0f, record.gapToLeader);
  return true;
}

RaceChartWindow::Scale RaceChartWindow::MakeScale() const {
  Scale scale;
  const wxSize size = GetClientSize();
  scale.area = wxRect(kMarginLeft, kMarginTop, std::max(1, size.x - kMarginLeft - kMarginRight),
                      std::max(1, size.y - kMarginTop - kMarginBottom));
  bool any = false;
  float most = 1.0f;
  const auto& cars = session_.Analytics().Cars();
  for (std::size_t c = 0; c < cars.size(); ++c)
    for (std::size_t i = 0; i < cars[c].laps.size(); ++i) {
      float value = 0.0f;
      std::int32_t lap = 0;
      if (!ValueOf(static_cast<int>(c), i, value, lap)) continue;
      scale.firstLap = any ? std::min(scale.firstLap, lap) : lap;
      scale.lastLap = any ? std::max(scale.lastLap, lap) : lap;
      most = std::max(most, value);
      any = true;
    }
  // Leader (or place 1) on top, as the timing screens read.
  scale.top = mode_ == Mode::kLapChart ? 1.0f : 0.0f;
  scale.bottom = mode_ == Mode::kLapChart ? std::max(2.0f, most) : most * 1.05f;
  return scale;
}

bool RaceChartWindow::Project(const Scale& scale, int car, std::size_t index, wxPoint& point) const {
  float value = 0.0f;
  std::int32_t lap = 0;
  if (!ValueOf(car, index, value, lap)) return false;
  const double span = std::max(1, scale.lastLap - scale.firstLap);
  const double x = scale.lastLap == scale.firstLap ? 0.5 : (lap - scale.firstLap) / span;
  const double y = (value - scale.top) / (scale.bottom - scale.top);
  point = wxPoint(scale.area.x + static_cast<int>(std::lround(x * scale.area.width)),
                  scale.area.y + static_cast<int>(std::lround(y * scale.area.height)));
  return true;
}

bool RaceChartWindow::PointOf(int car, std::int32_t lap, wxPoint& point) const {
  const auto& cars = session_.Analytics().Cars();
  if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) return false;
  const Scale scale = MakeScale();
  const std::vector<LapRecord>& laps = cars[static_cast<std::size_t>(car)].laps;
  for (std::size_t i = 0; i < laps.size(); ++i)
    if (laps[i].lap == lap) return Project(scale, car, i, point);
  return false;
}

std::int32_t RaceChartWindow::SlotAt(const wxPoint& point) const {
  const auto& cars = session_.Analytics().Cars();
  const Scale scale = MakeScale();
  double nearest = kHitDistance + 0.5;
  std::int32_t slot = -1;
  for (std::size_t c = 0; c < cars.size(); ++c) {
    if (!cars[c].present) continue;
    wxPoint previous;
    bool havePrevious = false;
    for (std::size_t i = 0; i < cars[c].laps.size(); ++i) {
      wxPoint p;
      if (!Project(scale, static_cast<int>(c), i, p)) {
        havePrevious = false;
        continue;
      }
      const double distance = SegmentDistance(point, havePrevious ? previous : p, p);
      if (distance < nearest) {
        nearest = distance;
        slot = cars[c].slot;
      }
      previous = p;
      havePrevious = true;
    }
  }
  return slot;
}

void RaceChartWindow::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  const Scale scale = MakeScale();
  dc.SetPen(wxPen(wxColour(200, 200, 200)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(scale.area);
  dc.SetTextForeground(wxColour(90, 90, 90));
  dc.DrawText(wxString::Format("Lap %d", static_cast<int>(scale.firstLap)), scale.area.GetLeft(),
              scale.area.GetBottom() + 3);
  const wxString last = wxString::Format("Lap %d", static_cast<int>(scale.lastLap));
  dc.DrawText(last, scale.area.GetRight() - dc.GetTextExtent(last).x, scale.area.GetBottom() + 3);
  const bool places = mode_ == Mode::kLapChart;
  dc.DrawText(places ? "P1" : "0 s", 4, scale.area.GetTop());
  dc.DrawText(places ? wxString::Format("P%d", static_cast<int>(std::lround(scale.bottom)))
                     : wxString::Format("%.0f s", static_cast<double>(scale.bottom)),
              4, scale.area.GetBottom() - dc.GetCharHeight());

  const std::int32_t highlighted = session_.HighlightedCar();
  const std::int32_t followed = session_.FollowedCar();
  const auto& cars = session_.Analytics().Cars();
  // Bold lines last, so they lie on top.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t c = 0; c < cars.size(); ++c) {
      const bool marked = cars[c].present && (cars[c].slot == highlighted || cars[c].slot == followed);
      if (marked != (pass == 1)) continue;
      wxColour colour = LineColour(static_cast<int>(c));
      if (!marked && highlighted >= 0)
        colour = wxColour((colour.Red() + 3 * 255) / 4, (colour.Green() + 3 * 255) / 4, (colour.Blue() + 3 * 255) / 4);
      dc.SetPen(wxPen(colour, marked ? 3 : 1));
      wxPoint previous;
      bool havePrevious = false;
      for (std::size_t i = 0; i < cars[c].laps.size(); ++i) {
        wxPoint p;
        if (!Project(scale, static_cast<int>(c), i, p)) {
          havePrevious = false;
          continue;
        }
        if (havePrevious) dc.DrawLine(previous, p);
        // A pit stop shows as a dot on the in-lap.
        if (cars[c].laps[i].endedInPits) dc.DrawCircle(p, marked ? 4 : 3);
        previous = p;
        havePrevious = true;
      }
    }
}

void RaceChartWindow::OnSize(wxSizeEvent& event) {
  Refresh(false);
  event.Skip();
}

void RaceChartWindow::OnMotion(wxMouseEvent& event) {
  const std::int32_t slot = SlotAt(event.GetPosition());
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
  if (slot < 0) return;
  session_.FollowCar(slot);
  Refresh(false);
  if (onHighlight) onHighlight();
}

}  // namespace circuitcast

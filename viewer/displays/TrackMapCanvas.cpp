#include "TrackMapCanvas.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "DisplayClock.h"
#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {

TrackMapCanvas::TrackMapCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock,
                               bool showNumbers)
    : DisplayCanvas(parent),
      trackStrip(&session.Strip()),
      showVehicleNumber(showNumbers),
      session_(session),
      clock_(clock) {
  Bind(wxEVT_LEFT_UP, &TrackMapCanvas::OnLeftUp, this);
}

void TrackMapCanvas::SetHighlightedCar(std::int32_t slot) { session_.FollowCar(slot); }
std::int32_t TrackMapCanvas::GetHighlightedCar() const { return session_.FollowedCar(); }

void TrackMapCanvas::OnLeftUp(wxMouseEvent& WXUNUSED(event)) { session_.FollowCar(-1); }

void TrackMapCanvas::WorldToPixel(float x, float z, std::int32_t& px, std::int32_t& py) const {
  const float u = (x - viewCentreX) * scale;
  const float v = (viewCentreZ - z) * scale;
  px = RoundPixel(u) + screenCentreX;
  py = RoundPixel(v) + screenCentreY;
}

bool TrackMapCanvas::FitProjection(int w, int h) {
  screenCentreX = static_cast<std::int32_t>(w * 0.5);
  screenCentreY = static_cast<std::int32_t>(h * 0.5);
  if (trackStrip == nullptr) return false;
  const float minX = trackStrip->bounds[0];
  const float minZ = trackStrip->bounds[1];
  const float width = trackStrip->bounds[2] - minX;
  const float depth = trackStrip->bounds[3] - minZ;
  viewCentreX = minX + width * 0.5f;
  viewCentreZ = minZ + depth * 0.5f;
  // Before any outline arrived every bound is 0; a scale from that would be
  // infinite, so such a strip (or a garbled one) is not fitted at all.
  if (!(width > 0.0f) || !(depth > 0.0f) || !std::isfinite(width) || !std::isfinite(depth)) {
    scale = 1.0f;
    return false;
  }
  const float sx = w > 0 ? static_cast<float>(w) / width : 1.0f;
  const float sz = h > 0 ? static_cast<float>(h) / depth : 1.0f;
  scale = std::min(sx, sz);
  return true;
}

void TrackMapCanvas::OnDraw(wxDC& dc) {
  int w = 0;
  int h = 0;
  GetClientSize(&w, &h);
  const bool fitted = FitProjection(w, h);

  TimingHistory* history = session_.History();
  const bool carsShown = clock_.Seconds() > 0.0 && history != nullptr && history->sessionStatus.valid == 1;
  const std::int32_t highlightedCar = session_.FollowedCar();
  if (fitted && carsShown && highlightedCar >= 0 && highlightedCar <= 255) {
    const VehicleUpdateRecord* followed =
        history->FindVehicleUpdate(static_cast<std::uint8_t>(highlightedCar));
    if (followed != nullptr) {
      scale *= 5.0f;
      viewCentreX = followed->posX;
      viewCentreZ = followed->posZ;
    }
  }

  dc.SetBackground(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
  dc.Clear();
  if (!fitted) return;

  if (trackStrip->IsReady() && trackStrip->segmentCount >= 2 && trackStrip->segments.size() >= 2) {
    // Segment 1 holds the road itself; segment 0 is the wider drivable area.
    const StripSegment& road = trackStrip->segments[1];
    const std::size_t n = std::min<std::size_t>(std::max(road.pointCount, 0), road.points.size());
    if (n >= 3) {
      // The road is the union of the triangles (k, k+1, k+2). Filled one by one
      // on an antialiased context, every shared edge is blended twice and the
      // road comes out striped; so all triangles go into one path, each turned
      // the same way round, which the winding rule fills as their union.
      std::vector<wxPoint> corners(3 * (n - 2));
      for (std::size_t k = 0; k + 2 < n; ++k) {
        wxPoint* triangle = &corners[3 * k];
        for (std::size_t i = 0; i < 3; ++i)
          WorldToPixel(road.points[k + i].x, road.points[k + i].z, triangle[i].x, triangle[i].y);
        const long long turn =
            static_cast<long long>(triangle[1].x - triangle[0].x) * (triangle[2].y - triangle[0].y) -
            static_cast<long long>(triangle[1].y - triangle[0].y) * (triangle[2].x - triangle[0].x);
        if (turn < 0) std::swap(triangle[1], triangle[2]);
      }
      const std::vector<int> counts(n - 2, 3);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(wxColour(64, 64, 64), wxBRUSHSTYLE_SOLID));
      dc.DrawPolyPolygon(static_cast<int>(n - 2), counts.data(), corners.data(), 0, 0, wxWINDING_RULE);
    }
  }

  if (!carsShown) return;
  const int count = std::min<int>(history->sessionStatus.vehicleCount,
                                  static_cast<int>(history->vehicleUpdates.size()));
  // Last place first, so the leader ends up on top of any car it overlaps.
  for (int place = count; place >= 1; --place) {
    for (int j = 0; j < count; ++j) {
      const VehicleUpdateRecord& record = history->vehicleUpdates[j];
      if (record.place != place) continue;
      std::int32_t px = 0;
      std::int32_t py = 0;
      WorldToPixel(record.posX, record.posZ, px, py);
      SetVehicleStyle(dc, record, showVehicleNumber);
      if (showVehicleNumber) {
        DrawPositionMarker(dc, px, py, place);
      } else {
        DrawVehicleShape(dc, px, py, record.heading, scale);
      }
    }
  }
}

}  // namespace circuitcast

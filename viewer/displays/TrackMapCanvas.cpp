#include "TrackMapCanvas.h"

#include <array>

#include <wx/dcmemory.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "DisplayClock.h"
#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {
namespace {

/// Zoom of the view that follows a car, against the fitted view.
constexpr float kFollowZoom = 5.0f;
/// Metres between two points of a car's trace at first.
constexpr float kTraceSpacing = 4.0f;
/// Road width drawn along a traced path, m (a typical circuit's).
constexpr float kTracedRoadWidth = 12.0f;
/// Fitting the positions seen, each side gets this share of the extent, and the
/// extent is at least kMinSeenExtent, so one car or a straight is not blown up.
constexpr float kSeenMargin = 0.08f;
constexpr float kMinSeenExtent = 200.0f;

const wxColour& RoadColour() {
  static const wxColour colour(64, 64, 64);
  return colour;
}

bool UsablePosition(float x, float z) {
  return std::isfinite(x) && std::isfinite(z) && std::fabs(x) < DisplayCanvas::kPixelLimit &&
         std::fabs(z) < DisplayCanvas::kPixelLimit;
}

}  // namespace

TrackMapCanvas::TrackMapCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock,
                               bool showNumbers)
    : DisplayCanvas(parent),
      session_(session),
      clock_(clock),
      strip_(&session.Strip()),
      showVehicleNumber_(showNumbers),
      sprites_(*this) {
  Bind(wxEVT_LEFT_UP, &TrackMapCanvas::OnLeftUp, this);
}

void TrackMapCanvas::SetHighlightedCar(std::int32_t slot) { session_.FollowCar(slot); }
std::int32_t TrackMapCanvas::GetHighlightedCar() const { return session_.FollowedCar(); }

void TrackMapCanvas::OnLeftUp(wxMouseEvent& WXUNUSED(event)) { session_.FollowCar(-1); }

void TrackMapCanvas::Projection::Apply(float x, float z, std::int32_t& px, std::int32_t& py) const {
  const float u = (x - centreX) * scale;
  const float v = (centreZ - z) * scale;
  px = RoundPixel(u) + screenX;
  py = RoundPixel(v) + screenY;
}

void TrackMapCanvas::WorldToPixel(float x, float z, std::int32_t& px, std::int32_t& py) const {
  view_.Apply(x, z, px, py);
}

bool TrackMapCanvas::StripUsable() const {
  if (strip_ == nullptr || !strip_->IsReady()) return false;
  const float width = strip_->bounds[2] - strip_->bounds[0];
  const float depth = strip_->bounds[3] - strip_->bounds[1];
  return width > 0.0f && depth > 0.0f && std::isfinite(width) && std::isfinite(depth);
}

bool TrackMapCanvas::FitProjection(int w, int h) {
  view_.screenX = static_cast<std::int32_t>(w * 0.5);
  view_.screenY = static_cast<std::int32_t>(h * 0.5);
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (StripUsable()) {
    std::copy(strip_->bounds, strip_->bounds + 4, bounds);
  } else if (seenAny_) {
    // No outline (none found, or a relay that has none): the cars still show,
    // fitted to where they have been, with room for their markers.
    std::copy(seen_, seen_ + 4, bounds);
    for (int axis = 0; axis < 2; ++axis) {
      const float extent = std::max(bounds[axis + 2] - bounds[axis], kMinSeenExtent);
      const float middle = (bounds[axis] + bounds[axis + 2]) * 0.5f;
      bounds[axis] = middle - extent * (0.5f + kSeenMargin);
      bounds[axis + 2] = middle + extent * (0.5f + kSeenMargin);
    }
  } else if (strip_ != nullptr) {
    std::copy(strip_->bounds, strip_->bounds + 4, bounds);
  } else {
    return false;
  }
  const float minX = bounds[0];
  const float minZ = bounds[1];
  const float width = bounds[2] - minX;
  const float depth = bounds[3] - minZ;
  view_.centreX = minX + width * 0.5f;
  view_.centreZ = minZ + depth * 0.5f;
  // Before any outline arrived every bound is 0; a scale from that would be
  // infinite, so such bounds (or garbled ones) are not fitted at all.
  if (!(width > 0.0f) || !(depth > 0.0f) || !std::isfinite(width) || !std::isfinite(depth)) {
    view_.scale = 1.0f;
    return false;
  }
  const float sx = w > 0 ? static_cast<float>(w) / width : 1.0f;
  const float sz = h > 0 ? static_cast<float>(h) / depth : 1.0f;
  view_.scale = std::min(sx, sz);
  return true;
}

// ----------------------------------------------------------------------------
// cars seen, for a map without an outline
// ----------------------------------------------------------------------------

void TrackMapCanvas::ForgetCars() {
  seenAny_ = false;
  std::fill(seen_, seen_ + 4, 0.0f);
  traces_.clear();
  tracedRoad_.clear();
  ++tracedGeneration_;
}

void TrackMapCanvas::ObserveCars(const TimingHistory& history) {
  const char* track = history.sessionInfo.trackName;
  const std::string trackName(track, strnlen(track, sizeof history.sessionInfo.trackName));
  // What was seen stays valid for the track, whatever the session or the
  // connection: only another track forgets it.
  if (trackName != observedTrack_) {
    ForgetCars();
    observedTrack_ = trackName;
  }
  // With an outline nothing needs tracing; the bounds are cheap and kept.
  const bool tracing = !StripUsable();
  const int count =
      std::min<int>(history.sessionStatus.vehicleCount, static_cast<int>(history.vehicleUpdates.size()));
  for (int j = 0; j < count; ++j) {
    const VehicleUpdateRecord& record = history.vehicleUpdates[j];
    if (record.place == 0 || !UsablePosition(record.posX, record.posZ)) continue;
    if (!seenAny_) {
      seen_[0] = seen_[2] = record.posX;
      seen_[1] = seen_[3] = record.posZ;
      seenAny_ = true;
    }
    seen_[0] = std::min(seen_[0], record.posX);
    seen_[1] = std::min(seen_[1], record.posZ);
    seen_[2] = std::max(seen_[2], record.posX);
    seen_[3] = std::max(seen_[3], record.posZ);
    if (!tracing || !tracedRoad_.empty()) continue;

    // One lap of one car, line to line and clear of the pit lane, becomes the road.
    if (traces_.size() <= record.slot) traces_.resize(record.slot + 1u);
    Trace& trace = traces_[record.slot];
    if (record.laps != trace.lap) {
      if (trace.fromLine && trace.clean && record.laps == trace.lap + 1 && trace.points.size() >= 16) {
        tracedRoad_ = trace.points;
        ++tracedGeneration_;
        traces_.clear();
        traces_.shrink_to_fit();
        return;
      }
      trace.fromLine = trace.lap >= 0 && record.laps == trace.lap + 1;
      trace.lap = record.laps;
      trace.clean = true;
      trace.spacing = kTraceSpacing;
      trace.points.clear();
    }
    if (VehicleFlags::InPits(record.flags)) trace.clean = false;
    if (!trace.clean || !trace.fromLine) continue;
    if (!trace.points.empty()) {
      const StripPoint& last = trace.points.back();
      if (std::hypot(record.posX - last.x, record.posZ - last.z) < trace.spacing) continue;
    }
    if (trace.points.size() >= kMaxTracePoints) {
      // A long lap (or a slow car): keep every other point and space the rest wider.
      std::size_t kept = 0;
      for (std::size_t k = 0; k < trace.points.size(); k += 2) trace.points[kept++] = trace.points[k];
      trace.points.resize(kept);
      trace.spacing *= 2.0f;
    }
    trace.points.push_back({record.posX, record.posZ});
  }
}

// ----------------------------------------------------------------------------
// the road layer
// ----------------------------------------------------------------------------

std::uint64_t TrackMapCanvas::RoadDigest() const {
  if (!StripUsable()) return tracedGeneration_ << 1;  // even: the traced road
  // FNV-1a over what the road is drawn from; a few microseconds for 1,000 points.
  std::uint64_t digest = 1469598103934665603ull;
  auto mix = [&digest](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 1099511628211ull;
  };
  mix(&strip_->segmentCount, sizeof strip_->segmentCount);
  mix(strip_->bounds, sizeof strip_->bounds);
  if (strip_->segments.size() >= 2) {
    const StripSegment& road = strip_->segments[1];
    mix(&road.pointCount, sizeof road.pointCount);
    if (!road.points.empty()) mix(road.points.data(), road.points.size() * sizeof(StripPoint));
  }
  return digest | 1u;  // odd: an outline
}

void TrackMapCanvas::DrawRoad(wxDC& dc, const Projection& projection) const {
  if (!StripUsable()) {
    if (tracedRoad_.size() < 2) return;
    std::vector<wxPoint> path(tracedRoad_.size() + 1);
    for (std::size_t k = 0; k < tracedRoad_.size(); ++k)
      projection.Apply(tracedRoad_[k].x, tracedRoad_[k].z, path[k].x, path[k].y);
    path.back() = path.front();  // the lap closes on itself
    const int width = std::max(3, static_cast<int>(std::lround(kTracedRoadWidth * projection.scale)));
    wxPen pen(RoadColour(), width, wxPENSTYLE_SOLID);
    pen.SetCap(wxCAP_ROUND);
    pen.SetJoin(wxJOIN_ROUND);
    dc.SetPen(pen);
    dc.DrawLines(static_cast<int>(path.size()), path.data());
    return;
  }
  if (strip_->segmentCount < 2 || strip_->segments.size() < 2) return;
  // Segment 1 holds the road itself; segment 0 is the wider drivable area.
  const StripSegment& road = strip_->segments[1];
  const std::size_t n = std::min<std::size_t>(std::max(road.pointCount, 0), road.points.size());
  if (n < 3) return;
  // The road is the union of the triangles (k, k+1, k+2). Filled one by one
  // on an antialiased context, every shared edge is blended twice and the
  // road comes out striped; so all triangles go into one path, each turned
  // the same way round, which the winding rule fills as their union.
  std::vector<wxPoint> corners(3 * (n - 2));
  for (std::size_t k = 0; k + 2 < n; ++k) {
    wxPoint* triangle = &corners[3 * k];
    for (std::size_t i = 0; i < 3; ++i)
      projection.Apply(road.points[k + i].x, road.points[k + i].z, triangle[i].x, triangle[i].y);
    const long long turn =
        static_cast<long long>(triangle[1].x - triangle[0].x) * (triangle[2].y - triangle[0].y) -
        static_cast<long long>(triangle[1].y - triangle[0].y) * (triangle[2].x - triangle[0].x);
    if (turn < 0) std::swap(triangle[1], triangle[2]);
  }
  const std::vector<int> counts(n - 2, 3);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(RoadColour(), wxBRUSHSTYLE_SOLID));
  dc.DrawPolyPolygon(static_cast<int>(n - 2), counts.data(), corners.data(), 0, 0, wxWINDING_RULE);
}

void TrackMapCanvas::DrawRoadLayer(wxDC& dc, int w, int h, bool following) {
  // The fitted view is drawn into a layer of the window's size. A followed car
  // moves the view every frame, so then the layer covers twice the window each
  // way around the spot it was drawn for, and is drawn again only once the view
  // would leave it (every few seconds at racing speed).
  const LayerKey key{following ? 2 * w : w, following ? 2 * h : h, view_.scale, RoadDigest(), following};
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;
  bool fresh = key == layerKey_ && roadLayer_.IsOk();
  if (fresh && following) {
    offsetX = RoundPixel((view_.centreX - layerProjection_.centreX) * view_.scale);
    offsetY = RoundPixel((layerProjection_.centreZ - view_.centreZ) * view_.scale);
    fresh = std::abs(offsetX) <= w / 2 && std::abs(offsetY) <= h / 2;
  }
  if (!fresh) {
    layerKey_ = key;
    layerProjection_ = following ? Projection{view_.centreX, view_.centreZ, view_.scale, w, h}
                                 : view_;
    offsetX = offsetY = 0;
    roadLayer_ = wxBitmap(std::max(key.width, 1), std::max(key.height, 1), 24);
    wxMemoryDC layer(roadLayer_);
    layer.SetBackground(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
    layer.Clear();
    DrawRoad(layer, layerProjection_);
  }
  if (following) {
    // Window pixel (0, 0) is layer pixel (w / 2 + offset - 0, ...): see Projection.
    dc.DrawBitmap(roadLayer_, view_.screenX - layerProjection_.screenX - offsetX,
                  view_.screenY - layerProjection_.screenY - offsetY, false);
  } else {
    dc.DrawBitmap(roadLayer_, 0, 0, false);
  }
}

// ----------------------------------------------------------------------------
// the frame
// ----------------------------------------------------------------------------

void TrackMapCanvas::OnDraw(wxDC& dc) {
  int w = 0;
  int h = 0;
  GetClientSize(&w, &h);

  TimingHistory* history = session_.History();
  const bool carsShown = clock_.Seconds() > 0.0 && history != nullptr && history->sessionStatus.valid == 1;
  if (carsShown) ObserveCars(*history);
  const bool fitted = FitProjection(w, h);

  bool following = false;
  const std::int32_t highlightedCar = session_.FollowedCar();
  if (fitted && carsShown && highlightedCar >= 0 && highlightedCar <= 255) {
    const VehicleUpdateRecord* followed =
        history->FindVehicleUpdate(static_cast<std::uint8_t>(highlightedCar));
    if (followed != nullptr && UsablePosition(followed->posX, followed->posZ)) {
      view_.scale *= kFollowZoom;
      view_.centreX = followed->posX;
      view_.centreZ = followed->posZ;
      following = true;
    }
  }

  if (!fitted || w <= 0 || h <= 0) {
    dc.SetBackground(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
    dc.Clear();
    return;
  }
  DrawRoadLayer(dc, w, h, following);

  // Local yellows, as the race context says them: named in the corner, and
  // each car in such a sector ringed in yellow.
  std::array<bool, 3> yellow{false, false, false};
  if (const RaceContext* context = session_.Context(); context != nullptr && context->session.valid == 1) {
    wxString sectors;
    for (int i = 0; i < 3; ++i) {
      yellow[static_cast<std::size_t>(i)] = context->session.sectorYellow[i] != 0;
      if (yellow[static_cast<std::size_t>(i)]) sectors += wxString::Format(sectors.empty() ? "%d" : ", %d", i + 1);
    }
    if (!sectors.empty()) {
      dc.SetTextForeground(wxColour(255, 214, 10));
      dc.DrawText("Yellow: sector " + sectors, FromDIP(8), FromDIP(8));
    }
  }
  const auto inYellow = [&](const VehicleUpdateRecord& record) {
    const int sector = VehicleFlags::Sector(record.flags);  // 0 is sector 3, 3 means nothing
    return sector < 3 && yellow[static_cast<std::size_t>(sector == 0 ? 2 : sector - 1)];
  };

  if (!carsShown) return;
  const int count = std::min<int>(history->sessionStatus.vehicleCount,
                                  static_cast<int>(history->vehicleUpdates.size()));
  auto draw = [&](const VehicleUpdateRecord& record) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    WorldToPixel(record.posX, record.posZ, px, py);
    // A marker wholly outside the window costs a copy for nothing.
    if (px < -40 || py < -40 || px > w + 40 || py > h + 40) return;
    if (inYellow(record)) {
      dc.SetPen(wxPen(wxColour(255, 214, 10), FromDIP(2)));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawCircle(px, py, FromDIP(13));
    }
    if (showVehicleNumber_) {
      sprites_.Draw(dc, px, py, VehicleColour(record), record.place);
    } else {
      SetVehicleStyle(dc, record, false);
      DrawVehicleShape(dc, px, py, record.heading, view_.scale);
    }
  };
  // Last place first, so the leader ends up on top of any car it overlaps, and
  // the followed car above them all, where the eye is (the page's rule too).
  const auto isFollowed = [&](const VehicleUpdateRecord& record) {
    return following && record.slot == highlightedCar;
  };
  for (int place = count; place >= 1; --place) {
    for (int j = 0; j < count; ++j) {
      const VehicleUpdateRecord& record = history->vehicleUpdates[j];
      if (record.place == place && !isFollowed(record)) draw(record);
    }
  }
  for (int j = 0; j < count; ++j) {
    const VehicleUpdateRecord& record = history->vehicleUpdates[j];
    if (record.place >= 1 && record.place <= count && isFollowed(record)) draw(record);
  }
}

}  // namespace circuitcast

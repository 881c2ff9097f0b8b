#pragma once
// Plan view of the current track fitted to the window, with every car at its
// interpolated position; follows the session's followed car (chosen in the
// standings). Draws the session's outline and history at the display clock.
// Without an outline it fits the positions seen so far and, once a car has been
// seen round a whole lap, draws that car's path as the road.
// UI thread only; the window belongs to its parent, the session and the clock to
// its owner, which keeps both alive as long as the window.
#include <wx/bitmap.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DisplayCanvas.h"
#include "MarkerSprites.h"
#include "TrackStrip.h"

namespace circuitcast {

class DisplayClock;
class TimingHistory;
class ViewerSession;

class TrackMapCanvas : public DisplayCanvas {
 public:
  /// Draws cars as numbered discs when `showVehicleNumber`, else as outlines.
  TrackMapCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock,
                 bool showVehicleNumber = true);

  void OnDraw(wxDC& dc) override;

  /// Where world (0, 0) lands and how big a metre is: world (x, z) in metres
  /// at (centreX, centreZ) shows at pixel (screenX, screenY), `scale` pixels
  /// per metre, z growing upwards.
  struct Projection {
    float centreX, centreZ, scale;
    std::int32_t screenX, screenY;
    /// World (x, z) to pixels, each product taken in float and rounded half away from zero.
    void Apply(float x, float z, std::int32_t& px, std::int32_t& py) const;
  };
  /// The projection of the last OnDraw (following a car, zoomed on it).
  const Projection& View() const { return view_; }
  /// World (x, z) in metres to pixels with View().
  void WorldToPixel(float x, float z, std::int32_t& px, std::int32_t& py) const;

  /// The car followed (the session's), -1 for none.
  void SetHighlightedCar(std::int32_t slot);
  std::int32_t GetHighlightedCar() const;

  /// The outline drawn: the session's unless another is set; not owned, and
  /// kept alive by whoever set it while it is drawn.
  const TrackStrip* Strip() const { return strip_; }
  void SetStrip(const TrackStrip* strip) { strip_ = strip; }

  /// Cars as numbered discs when true; rectangles to scale when false.
  bool ShowVehicleNumber() const { return showVehicleNumber_; }
  void SetShowVehicleNumber(bool show) { showVehicleNumber_ = show; }

  /// The road traced from a car's lap while there is no outline; empty before.
  const std::vector<StripPoint>& TracedRoad() const { return tracedRoad_; }
  /// Points one car's trace keeps at most (its spacing doubles when full).
  static constexpr std::size_t kMaxTracePoints = 2048;

 private:
  /// What the cached road layer was drawn for; any change redraws it.
  struct LayerKey {
    int width = 0, height = 0;
    float scale = 0.0f;
    std::uint64_t road = 0;  // digest of the outline, or the traced road's generation
    bool following = false;
    bool operator==(const LayerKey&) const = default;
  };
  /// One car's path over its current lap, for the road without an outline.
  struct Trace {
    std::int32_t lap = -1;
    bool fromLine = false;  // the lap's start was seen
    bool clean = true;      // not in the pit lane during it
    float spacing = 0.0f;
    std::vector<StripPoint> points;
  };

  void OnLeftUp(wxMouseEvent& event);
  /// True when the outline can give a road and bounds.
  bool StripUsable() const;
  /// Sets the five projection members for a w x h window from the outline's
  /// bounds, or without one from the positions seen; false when there is
  /// nothing with width and depth to fit.
  bool FitProjection(int w, int h);
  /// Takes the cars' positions into the seen bounds and the traces.
  void ObserveCars(const TimingHistory& history);
  void ForgetCars();
  /// Copies the road layer into `dc` for the present projection, drawing it first when stale.
  void DrawRoadLayer(wxDC& dc, int w, int h, bool following);
  void DrawRoad(wxDC& dc, const Projection& projection) const;
  std::uint64_t RoadDigest() const;

  ViewerSession& session_;
  const DisplayClock& clock_;
  const TrackStrip* strip_;
  bool showVehicleNumber_;
  Projection view_{0.0f, 0.0f, 1.0f, 0, 0};
  MarkerSprites sprites_;

  wxBitmap roadLayer_;
  LayerKey layerKey_;
  Projection layerProjection_{};

  // Without an outline: what has been seen of the cars on this track.
  std::string observedTrack_;
  bool seenAny_ = false;
  float seen_[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min X, min Z, max X, max Z
  std::vector<Trace> traces_;                 // by slot
  std::vector<StripPoint> tracedRoad_;
  std::uint64_t tracedGeneration_ = 0;
};

}  // namespace circuitcast

#include "ScannerCanvas.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <optional>
#include <span>

#include "BusyGuard.h"
#include "DisplayClock.h"
#include "RaceAnalytics.h"
#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {

ScannerCanvas::ScannerCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock)
    : DisplayCanvas(parent), session_(session), clock_(clock), sprites_(*this) {}

void ScannerCanvas::DrawLapLine(wxDC& dc, int w, int h) {
  if (!lineLayer_.IsOk() || lineLayer_.GetWidth() != w || lineLayer_.GetHeight() != h) {
    lineLayer_ = wxBitmap(w, h, 24);
    wxMemoryDC layer(lineLayer_);
    layer.SetBackground(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
    layer.Clear();
    layer.SetPen(*wxGREY_PEN);
    auto at = [](int size, double fraction) { return static_cast<int>(fraction * size); };
    layer.DrawLine(at(w, 0.1), at(h, 0.5), at(w, 0.9), at(h, 0.5));    // the lap
    layer.DrawLine(at(w, 0.1), at(h, 0.45), at(w, 0.1), at(h, 0.55));  // start
    layer.DrawLine(at(w, 0.9), at(h, 0.45), at(w, 0.9), at(h, 0.55));  // end
    layer.DrawLine(at(w, 0.5), at(h, 0.47), at(w, 0.5), at(h, 0.53));  // half lap
    layer.DrawLine(at(w, 0.3), at(h, 0.49), at(w, 0.3), at(h, 0.51));  // quarter
    layer.DrawLine(at(w, 0.7), at(h, 0.49), at(w, 0.7), at(h, 0.51));  // three quarters
  }
  dc.DrawBitmap(lineLayer_, 0, 0, false);
}

void ScannerCanvas::OnDraw(wxDC& dc) {
  // Without data the scanner shows its plain background: the paint buffer is
  // shared, and left alone it would show another window's last picture.
  int w = 0;
  int h = 0;
  GetClientSize(&w, &h);
  if (!(clock_.Seconds() > 0.0) || session_.History() == nullptr || w <= 0 || h <= 0) {
    DisplayCanvas::OnDraw(dc);
    return;
  }
  TimingHistory& history = *session_.History();
  const BusyGuard busy(history);
  if (history.sessionStatus.valid == 1) {
    const float lapLength = history.sessionInfo.lapDistance;
    DrawLapLine(dc, w, h);

    // Without a lap length (no session header yet) no car has a place on the line.
    if (lapLength > 0.0f) {
      const int count = std::min<int>(history.sessionStatus.vehicleCount,
                                      static_cast<int>(history.vehicleUpdates.size()));
      auto xOf = [&](float lapDistance) { return (lapDistance / lapLength * 0.8f + 0.1f) * w; };

      // The followed car's rejoin spot goes under the field: the cars it would
      // come out among stay readable on top of it.
      const std::int32_t followed = session_.FollowedCar();
      if (analytics_ != nullptr && followed >= 0 && followed <= 255) {
        const std::span<const VehicleUpdateRecord> records(history.vehicleUpdates.data(),
                                                           static_cast<std::size_t>(std::max(count, 0)));
        const std::optional<RejoinEstimate> rejoin =
            analytics_->PredictRejoin(static_cast<std::uint8_t>(followed), records, lapLength);
        if (rejoin && rejoin->place >= 1)
          sprites_.Draw(dc, TruncatePixel(xOf(rejoin->lapDistance)), TruncatePixel(0.5 * h), GhostColour(),
                        rejoin->place);
      }

      for (int place = count; place >= 1; --place) {
        for (int j = 0; j < count; ++j) {
          const VehicleUpdateRecord& record = history.vehicleUpdates[j];
          if (record.place != place) continue;
          const double x = xOf(record.lapDistance);
          const double y = (VehicleFlags::InPits(record.flags) ? 0.65f : 0.5f) * h;
          sprites_.Draw(dc, TruncatePixel(x), TruncatePixel(y), VehicleColour(record), place);
        }
      }
    }
  } else {
    DisplayCanvas::OnDraw(dc);
  }
}

}  // namespace circuitcast

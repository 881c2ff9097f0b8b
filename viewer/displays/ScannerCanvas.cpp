#include "ScannerCanvas.h"

#include <algorithm>

#include "DisplayClock.h"
#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {

ScannerCanvas::ScannerCanvas(wxWindow* parent, ViewerSession& session, const DisplayClock& clock)
    : DisplayCanvas(parent), session_(session), clock_(clock) {}

void ScannerCanvas::OnDraw(wxDC& dc) {
  // Without data the scanner shows its plain background: the paint buffer is
  // shared, and left alone it would show another window's last picture.
  if (!(clock_.Seconds() > 0.0) || session_.History() == nullptr) {
    DisplayCanvas::OnDraw(dc);
    return;
  }
  TimingHistory& history = *session_.History();
  history.Lock();
  if (history.sessionStatus.valid == 1) {
    int w = 0;
    int h = 0;
    GetClientSize(&w, &h);
    const float lapLength = history.sessionInfo.lapDistance;

    dc.SetBackground(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
    dc.Clear();
    dc.SetPen(*wxGREY_PEN);
    auto at = [](int size, double fraction) { return static_cast<int>(fraction * size); };
    dc.DrawLine(at(w, 0.1), at(h, 0.5), at(w, 0.9), at(h, 0.5));    // the lap
    dc.DrawLine(at(w, 0.1), at(h, 0.45), at(w, 0.1), at(h, 0.55));  // start
    dc.DrawLine(at(w, 0.9), at(h, 0.45), at(w, 0.9), at(h, 0.55));  // end
    dc.DrawLine(at(w, 0.5), at(h, 0.47), at(w, 0.5), at(h, 0.53));  // half lap
    dc.DrawLine(at(w, 0.3), at(h, 0.49), at(w, 0.3), at(h, 0.51));  // quarter
    dc.DrawLine(at(w, 0.7), at(h, 0.49), at(w, 0.7), at(h, 0.51));  // three quarters

    // Without a lap length (no session header yet) no car has a place on the line.
    if (lapLength > 0.0f) {
      const int count = std::min<int>(history.sessionStatus.vehicleCount,
                                      static_cast<int>(history.vehicleUpdates.size()));
      for (int place = count; place >= 1; --place) {
        for (int j = 0; j < count; ++j) {
          const VehicleUpdateRecord& record = history.vehicleUpdates[j];
          if (record.place != place) continue;
          const double x = (record.lapDistance / lapLength * 0.8f + 0.1f) * w;
          const double y = (VehicleFlags::InPits(record.flags) ? 0.65f : 0.5f) * h;
          SetVehicleStyle(dc, record, true);
          DrawPositionMarker(dc, x, y, place);
        }
      }
    }
  } else {
    DisplayCanvas::OnDraw(dc);
  }
  history.Unlock();
}

}  // namespace circuitcast

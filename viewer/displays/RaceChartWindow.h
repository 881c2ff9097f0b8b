#pragma once
// The race chart pane: for every car a line over the laps of the session, by
// its gap to the leader at each line crossing (the race trace) or by its place
// (the lap chart), switched by the choice at the top. What is drawn follows
// RaceChartData, the page's rule too: a missed lap breaks a line, a lapped car
// runs along the bottom edge of the race trace. The session's
// highlighted and followed cars are drawn bold, the others faded while one is
// highlighted; the pointer resting near a line highlights that car, a click
// follows it. It reads the session's race analytics; the main frame asks it to
// catch up after each reply. UI thread only; the window belongs to its parent,
// the session to its owner, which keeps it alive as long as the window.
#include <wx/choice.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>

#include "RaceChartData.h"

namespace circuitcast {

class ViewerSession;

class RaceChartWindow : public wxWindow {
 public:
  enum class Mode { kRaceTrace, kLapChart };

  RaceChartWindow(wxWindow* parent, ViewerSession& session);

  Mode GetMode() const { return mode_; }
  void SetMode(Mode mode);
  /// Repaints when the analytics have laps it has not drawn; true when it did.
  bool CatchUp();
  /// Slot of the present car whose line, as drawn, passes within a few pixels of `point`, or -1.
  std::int32_t SlotAt(const wxPoint& point) const;
  /// Where lap `lap` of car `car` (index into the analytics' cars) is drawn; false when it is not.
  bool PointOf(int car, std::int32_t lap, wxPoint& point) const;

  /// Called after the pointer changed the session's highlighted or followed car.
  std::function<void()> onHighlight;

  wxChoice* modeChoice = nullptr;

 private:
  /// The lines and scale of the current mode.
  RaceChartData Data() const;
  /// The plot's rectangle in the window.
  wxRect PlotArea() const;
  /// Where `point` of `chart` is drawn in `area` (a clipped point on the bottom edge).
  static wxPoint Project(const RaceChartData& chart, const wxRect& area, const RaceChartData::Point& point);

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnClick(wxMouseEvent& event);
  void OnChoice(wxCommandEvent& event);

  ViewerSession& session_;
  Mode mode_ = Mode::kRaceTrace;
  std::string signature_;  // laps drawn per car
};

}  // namespace circuitcast

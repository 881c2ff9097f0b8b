#pragma once
// The race chart pane: for every car a line over the laps of the session, by
// its gap to the leader at each line crossing (the race trace) or by its place
// (the lap chart), switched by the choice at the top. The session's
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
  /// Slot of the present car whose line passes within a few pixels of `point`, or -1.
  std::int32_t SlotAt(const wxPoint& point) const;
  /// Where lap `lap` of car `car` (index into the analytics' cars) is drawn; false when it is not.
  bool PointOf(int car, std::int32_t lap, wxPoint& point) const;

  /// Called after the pointer changed the session's highlighted or followed car.
  std::function<void()> onHighlight;

  wxChoice* modeChoice = nullptr;

 private:
  struct Scale {
    std::int32_t firstLap = 1, lastLap = 1;
    float top = 0.0f, bottom = 1.0f;  // values at the top and bottom edges
    wxRect area;
  };
  Scale MakeScale() const;
  /// The value a lap is drawn at in the current mode; false when it has none.
  bool ValueOf(int car, std::size_t index, float& value, std::int32_t& lap) const;
  /// Where lap record `index` of car `car` is drawn on `scale`; false when it is not.
  bool Project(const Scale& scale, int car, std::size_t index, wxPoint& point) const;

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

#pragma once
// The bar docked above the displays while a recording is replayed: a play /
// pause button, a slider over the recording's session time (drag or click to
// seek), the position and length as clock texts and the speed (0.25x to 8x).
// It decides nothing: each control goes to its controller (the main frame,
// which must outlive the bar), and the frame shows the replay's state back
// through ShowState. A child of the main frame; UI thread only.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <array>

namespace circuitcast {

class ReplayBar : public wxPanel {
 public:
  class Controller {
   public:
    virtual ~Controller() = default;
    /// Plays when paused, pauses when playing.
    virtual void ToggleReplay() = 0;
    /// Moves the replay to session time `time` (seconds).
    virtual void SeekReplay(double time) = 0;
    /// Plays on at `speed` times real time.
    virtual void SetReplaySpeed(double speed) = 0;
  };

  /// The speeds offered, slowest first.
  static constexpr std::array<double, 6> kSpeeds = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};

  ReplayBar(wxWindow* parent, Controller& controller);

  /// Shows a replay over [first, last] standing at `position`, playing or not, at `speed`.
  void ShowState(double first, double last, double position, bool playing, double speed);

  /// The controls, for tests to press without synthesising clicks.
  wxButton* playButton = nullptr;
  wxSlider* slider = nullptr;
  wxChoice* speedChoice = nullptr;
  wxStaticText* timeText = nullptr;

  void OnPlay(wxCommandEvent& event);
  void OnSlider(wxCommandEvent& event);
  void OnSpeed(wxCommandEvent& event);

 private:
  Controller& controller_;
  double first_ = 0.0;
  bool dragging_ = false;  // the slider's thumb is held: the position shown is the user's

  void OnThumbTrack(wxScrollEvent& event);
  void OnThumbRelease(wxScrollEvent& event);

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

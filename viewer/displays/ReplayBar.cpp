/*
 * Shows a replay's state in a row of controls and turns user input into Controller calls. The
 * owner pushes state through ShowState, which touches each control only when its shown value
 * differs. The event handlers send play toggles, seeks and speed picks back to the controller. The
 * slider counts whole seconds from the first sample, kept in first_ so the handlers can turn a
 * slider value back into session time. A drag flag, set while the thumb is tracked, stops
 * ShowState from moving the thumb under the user and holds seeking until release.
 */
#include "ReplayBar.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "TimeText.h"

namespace circuitcast {

namespace {
enum { ID_PLAY = 200, ID_SLIDER = 201, ID_SPEED = 202 };
constexpr int kNormalSpeed = 2;  // index of 1x in kSpeeds

wxString SpeedText(double speed) {
  // FromCDouble formats with the C locale, so 0.25 reads 0.25x whatever the user's locale.
  wxString text = wxString::FromCDouble(speed);
  return text + "x";
}

// Clamps into [0, 1e9] before rounding, so a negative offset becomes 0 and a huge one cannot
// overflow the int; 59.6 gives 60.
int Seconds(double time) { return static_cast<int>(std::lround(std::clamp(time, 0.0, 1e9))); }

std::string ClockText(double time) { return TimeText::Format(static_cast<float>(time), true, true); }
}  // namespace

wxBEGIN_EVENT_TABLE(ReplayBar, wxPanel)
  EVT_BUTTON(ID_PLAY, ReplayBar::OnPlay)
  EVT_CHOICE(ID_SPEED, ReplayBar::OnSpeed)
  EVT_COMMAND_SCROLL_THUMBTRACK(ID_SLIDER, ReplayBar::OnThumbTrack)
  EVT_COMMAND_SCROLL_THUMBRELEASE(ID_SLIDER, ReplayBar::OnThumbRelease)
  EVT_SLIDER(ID_SLIDER, ReplayBar::OnSlider)
wxEND_EVENT_TABLE()

ReplayBar::ReplayBar(wxWindow* parent, Controller& controller)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "replayBar"),
      controller_(controller) {
  playButton = new wxButton(this, ID_PLAY, "Pause");
  slider = new wxSlider(this, ID_SLIDER, 0, 0, 1, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL);
  timeText = new wxStaticText(this, wxID_ANY, "0:00:00 / 0:00:00");
  speedChoice = new wxChoice(this, ID_SPEED);
  for (double speed : kSpeeds) speedChoice->Append(SpeedText(speed));
  speedChoice->SetSelection(kNormalSpeed);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(playButton, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  row->Add(slider, 1, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  row->Add(timeText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  row->Add(new wxStaticText(this, wxID_ANY, "Speed"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
  row->Add(speedChoice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 4);
  SetSizer(row);
}

void ReplayBar::ShowState(double first, double last, double position, bool playing, double speed) {
  first_ = first;
  // The slider counts whole seconds from the first sample.
  const int length = std::max(1, Seconds(last - first));
  if (slider->GetMax() != length) slider->SetRange(0, length);
  // While dragging_ is set, the thumb shows the user's pick, so the replay's position is not
  // written over it.
  if (!dragging_ && slider->GetValue() != Seconds(position - first)) slider->SetValue(Seconds(position - first));
  const wxString label = playing ? "Pause" : "Play";
  if (playButton->GetLabel() != label) playButton->SetLabel(label);
  const wxString time = wxString::FromUTF8(ClockText(position) + " / " + ClockText(last));
  if (timeText->GetLabel() != time) timeText->SetLabel(time);
  // Compares exactly, so a speed not in kSpeeds leaves the choice with no selection (wxNOT_FOUND).
  const auto at = std::find(kSpeeds.begin(), kSpeeds.end(), speed);
  const int index = at == kSpeeds.end() ? wxNOT_FOUND : static_cast<int>(at - kSpeeds.begin());
  if (speedChoice->GetSelection() != index) speedChoice->SetSelection(index);
}

void ReplayBar::OnPlay(wxCommandEvent&) { controller_.ToggleReplay(); }

void ReplayBar::OnThumbTrack(wxScrollEvent&) { dragging_ = true; }

void ReplayBar::OnThumbRelease(wxScrollEvent&) {
  dragging_ = false;
  // Seeks to a whole number of seconds after first_; with first_ at 12.3 and the thumb at 5, the
  // target is 17.3.
  controller_.SeekReplay(first_ + slider->GetValue());
}

void ReplayBar::OnSlider(wxCommandEvent&) {
  // While the thumb is dragged only its release seeks: a seek back reads the
  // recording from its start.
  if (!dragging_) controller_.SeekReplay(first_ + slider->GetValue());
}

void ReplayBar::OnSpeed(wxCommandEvent&) {
  const int index = speedChoice->GetSelection();
  // The range check drops wxNOT_FOUND, which GetSelection returns when nothing is chosen.
  if (index >= 0 && index < static_cast<int>(kSpeeds.size())) controller_.SetReplaySpeed(kSpeeds[index]);
}

}  // namespace circuitcast

#include "StandingsWindow.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {

namespace {
constexpr wxWindowID kStandingsListId = 100;
}  // namespace

// ----------------------------------------------------------------------------
// event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(StandingsWindow, wxPanel)
  EVT_LIST_ITEM_SELECTED(wxID_ANY, StandingsWindow::OnListItemSelected)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// construction
// ----------------------------------------------------------------------------

StandingsWindow::StandingsWindow(wxWindow* parent, ViewerSession& session, wxWindowID id, const wxPoint& pos,
                                 const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, pos, size, style, name), session_(session) {
  auto label = [this](const wxString& text) {
    return new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
  };

  auto* header = new wxFlexGridSizer(2, 5, 20);
  header->Add(label("Track "));
  header->Add(trackValue_ = label(""));
  header->Add(label("Session "));
  header->Add(sessionValue_ = label(""));
  header->Add(label("Time "));
  header->Add(timeValue_ = label(""));
  header->Add(label("Leader "));
  header->Add(leaderValue_ = label(""));
  header->Add(label("Laps "));
  header->Add(lapsValue_ = label(""));

  standingsList_ = new StandingsList(this, kStandingsListId);

  auto* bestLap = new wxBoxSizer(wxHORIZONTAL);
  bestLap->Add(label("Best Lap      "));
  bestLap->Add(bestLapValue_ = label(""));

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(header, 0, wxALL, 10);
  outer->Add(standingsList_, 1, wxEXPAND | wxALL, 5);
  outer->Add(bestLap, 0, wxALL, 10);
  SetSizer(outer);

  ClearTimings();
}

// ----------------------------------------------------------------------------
// rebuilding
// ----------------------------------------------------------------------------

void StandingsWindow::ClearTimings() {
  trackValue_->SetLabel("");
  sessionValue_->SetLabel("");
  timeValue_->SetLabel("");
  leaderValue_->SetLabel("");
  lapsValue_->SetLabel("");
}

namespace {
// A label is set only when its text changes: setting one relays out the sizer.
void SetText(wxStaticText* label, const std::string& text) {
  const wxString value = wxString::FromUTF8(text);
  if (label->GetLabel() != value) label->SetLabel(value);
}
}  // namespace

void StandingsWindow::UpdateTimings(const TimingHistory& history, double clock) {
  ShowStandings(StandingsModel::Build(history, clock, &session_.Analytics()));
}

void StandingsWindow::ShowStandings(const StandingsModel& model) {
  SetText(trackValue_, model.track);
  SetText(sessionValue_, model.session);
  SetText(timeValue_, model.clock);
  SetText(leaderValue_, model.leader);
  SetText(lapsValue_, model.laps);
  SetText(bestLapValue_, model.bestLap);
  standingsList_->ShowRows(model, session_.HighlightedCar());
  shown_ = model;
}

void StandingsWindow::ShowHighlight() { standingsList_->ShowRows(shown_, session_.HighlightedCar()); }

int StandingsWindow::BestWidth() const {
  // The list's columns, its border and a vertical scroll bar, and the sizer's margins.
  return standingsList_->ColumnsWidth() + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 2 * 5 + 8;
}

wxStaticText* StandingsWindow::FieldLabel(Field field) const {
  switch (field) {
    case Field::kTrack: return trackValue_;
    case Field::kSession: return sessionValue_;
    case Field::kTime: return timeValue_;
    case Field::kLeader: return leaderValue_;
    case Field::kLaps: return lapsValue_;
    case Field::kBestLap: break;
  }
  return bestLapValue_;
}

wxString StandingsWindow::FieldText(Field field) const { return FieldLabel(field)->GetLabel(); }

// ----------------------------------------------------------------------------
// selection
// ----------------------------------------------------------------------------

void StandingsWindow::OnListItemSelected(wxListEvent& event) {
  // Without a history (disconnected) a row follows nobody.
  std::int32_t slot = -1;
  if (session_.History() != nullptr && event.GetIndex() >= 0 && event.GetIndex() < standingsList_->GetItemCount())
    slot = standingsList_->SlotAt(event.GetIndex());
  session_.FollowCar(slot);
}

}  // namespace circuitcast

/*
 * Lays out the standings panel and keeps it in step with StandingsModel values. UpdateTimings
 * builds a model from the history and passes it to ShowStandings, which stores it as given_ and
 * calls Redraw. Redraw refreshes the class controls, filters given_ to the chosen class into
 * shown_, sets the header texts and hands shown_ to the list, which repaints only the rows that
 * changed. The class filter and class-column flag are held apart from any model, so a choice
 * survives models that lack the class and each Redraw applies it again. Selecting a row tells the
 * session to follow that row's car.
 */
#include "StandingsWindow.h"

#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {

namespace {
constexpr wxWindowID kStandingsListId = 100;
constexpr wxWindowID kClassChoiceId = 101;
constexpr wxWindowID kClassColumnId = 102;
// Item texts of the class choice: the first item when classes are known, the only item when they
// are not.
constexpr const char* kAllClasses = "All classes";
constexpr const char* kNoClasses = "Classes not available";
}  // namespace

// ----------------------------------------------------------------------------
// event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(StandingsWindow, wxPanel)
  EVT_LIST_ITEM_SELECTED(wxID_ANY, StandingsWindow::OnListItemSelected)
  EVT_CHOICE(kClassChoiceId, StandingsWindow::OnClassChoice)
  EVT_CHECKBOX(kClassColumnId, StandingsWindow::OnClassColumn)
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

  // Two columns, caption then value, with 5 pixels between rows and 20 between columns.
  auto* header = new wxFlexGridSizer(2, 5, 20);
  header->Add(label("Track "));
  // Each value label is kept as it is added, so later updates can set its text.
  header->Add(trackValue_ = label(""));
  header->Add(label("Session "));
  header->Add(sessionValue_ = label(""));
  header->Add(label("Time "));
  header->Add(timeValue_ = label(""));
  header->Add(label("Leader "));
  header->Add(leaderValue_ = label(""));
  header->Add(label("Laps "));
  header->Add(lapsValue_ = label(""));
  header->Add(label("Class "), 0, wxALIGN_CENTER_VERTICAL);
  auto* classes = new wxBoxSizer(wxHORIZONTAL);
  classChoice_ = new wxChoice(this, kClassChoiceId);
  // Until a model reports classes, the choice holds only the unavailable notice and both class
  // controls stay disabled.
  classChoice_->Append(kNoClasses);
  classChoice_->SetSelection(0);
  classChoice_->Disable();
  classColumnBox_ = new wxCheckBox(this, kClassColumnId, "Class column");
  // classColumn_ starts true, so the box shows checked even while it is disabled.
  classColumnBox_->SetValue(classColumn_);
  classColumnBox_->Disable();
  classes->Add(classChoice_, 0, wxALIGN_CENTER_VERTICAL);
  classes->Add(classColumnBox_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  header->Add(classes);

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
  // Converts from UTF-8 before comparing, so the check sees the same text the label would show.
  const wxString value = wxString::FromUTF8(text);
  if (label->GetLabel() != value) label->SetLabel(value);
}
}  // namespace

void StandingsWindow::UpdateTimings(const TimingHistory& history, double clock) {
  ShowStandings(StandingsModel::Build(history, clock, &session_.Analytics()));
}

void StandingsWindow::ShowStandings(const StandingsModel& model) {
  // Kept whole, so Redraw can refilter it when the class choice changes, without waiting for a new
  // model.
  given_ = model;
  hasModel_ = true;
  Redraw();
}

void StandingsWindow::Redraw() {
  ShowClassControls();
  // An empty classFilter_ stands for all classes.
  shown_ = given_.OfClass(classFilter_);
  SetText(trackValue_, shown_.track);
  SetText(sessionValue_, shown_.session);
  SetText(timeValue_, shown_.clock);
  SetText(leaderValue_, shown_.leader);
  SetText(lapsValue_, shown_.laps);
  SetText(bestLapValue_, shown_.bestLap);
  // The column shows only when the model knows classes and the user chose it; classColumn_ itself
  // keeps the user's choice either way.
  standingsList_->ShowClassColumn(given_.classesKnown && classColumn_);
  standingsList_->ShowRows(shown_, session_.HighlightedCar());
}

void StandingsWindow::ShowClassControls() {
  wxArrayString items;
  if (given_.classesKnown) {
    items.Add(kAllClasses);
    for (const std::string& name : given_.classes) items.Add(wxString::FromUTF8(name));
  } else {
    items.Add(kNoClasses);
  }
  // Set only on a change: it closes an open list and relays out the panel.
  if (classChoice_->GetStrings() != items) {
    classChoice_->Set(items);
    classChoice_->Enable(given_.classesKnown);
    // Lays out again after replacing the items, so the header sizer takes the choice's new size.
    GetSizer()->Layout();
  }
  int selection = 0;
  // Item 0 is All classes, so a known filter's item is its index plus one, and lower_bound needs
  // given_.classes sorted. With classes GT3 and LMP2 and the filter LMP2, the selection is 2. A
  // filter the model lacks selects item 0 but stays in classFilter_.
  if (given_.HasClass(classFilter_))
    selection = 1 + static_cast<int>(std::lower_bound(given_.classes.begin(), given_.classes.end(), classFilter_) -
                                     given_.classes.begin());
  if (classChoice_->GetSelection() != selection) classChoice_->SetSelection(selection);
  classColumnBox_->Enable(given_.classesKnown);
  if (classColumnBox_->GetValue() != classColumn_) classColumnBox_->SetValue(classColumn_);
}

void StandingsWindow::SetClassChoice(const std::string& carClass, bool classColumn) {
  classFilter_ = carClass;
  classColumn_ = classColumn;
  // Before any standings the list keeps its first columns (the pane is sized by them).
  if (hasModel_)
    Redraw();
  else
    ShowClassControls();
}

void StandingsWindow::OnClassChoice(wxCommandEvent& event) {
  // With no classes known, the only item is the unavailable notice, so a pick changes nothing.
  if (!given_.classesKnown) return;
  const int selection = event.GetSelection();
  // The choice lists the classes of the model drawn, in its order.
  if (selection >= 1 && static_cast<std::size_t>(selection) <= given_.classes.size())
    classFilter_ = given_.classes[static_cast<std::size_t>(selection) - 1];
  else
    classFilter_.clear();
  // Refilters the stored model at once rather than waiting for the next update.
  Redraw();
}

void StandingsWindow::OnClassColumn(wxCommandEvent& event) {
  classColumn_ = event.IsChecked();
  Redraw();
}

// Reuses shown_ instead of filtering again: since the last draw, only the highlighted car can have
// changed.
void StandingsWindow::ShowHighlight() { standingsList_->ShowRows(shown_, session_.HighlightedCar()); }

int StandingsWindow::BestWidth() const {
  // The list's columns, its border and a vertical scroll bar, and the sizer's
  // margins. The class column is counted while the server's classes are not
  // known yet: the pane is sized before the first standings.
  return standingsList_->ColumnsWidth(classColumn_) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this) + 2 * 5 +
         8;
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
  // kBestLap falls out of the switch to this return, which also catches any other value.
  return bestLapValue_;
}

wxString StandingsWindow::FieldText(Field field) const { return FieldLabel(field)->GetLabel(); }

// ----------------------------------------------------------------------------
// selection
// ----------------------------------------------------------------------------

void StandingsWindow::OnListItemSelected(wxListEvent& event) {
  // Without a history (disconnected) a row follows nobody.
  std::int32_t slot = -1;
  // An index outside the list's rows also leaves -1, so the session follows no car.
  if (session_.History() != nullptr && event.GetIndex() >= 0 && event.GetIndex() < standingsList_->GetItemCount())
    slot = standingsList_->SlotAt(event.GetIndex());
  session_.FollowCar(slot);
}

}  // namespace circuitcast

#include "StandingsWindow.h"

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
  header->Add(trackValue = label(""));
  header->Add(label("Session "));
  header->Add(sessionValue = label(""));
  header->Add(label("Time "));
  header->Add(timeValue = label(""));
  header->Add(label("Leader "));
  header->Add(leaderValue = label(""));
  header->Add(label("Laps "));
  header->Add(lapsValue = label(""));

  standingsList = new wxListCtrl(this, kStandingsListId, wxDefaultPosition, wxDefaultSize,
                                 wxLC_REPORT | wxLC_VRULES, wxDefaultValidator, "listCtrl");
  // Created with these headings; every update rewrites columns 2 to 4 by mode.
  const char* const headings[] = {"Pos", "Name", "Time", "Interval", "Best", "Last", "Sector 1", "Sector 2", "Sector 3"};
  standingsList->InsertColumn(0, headings[0], wxLIST_FORMAT_RIGHT, wxLIST_AUTOSIZE_USEHEADER);
  standingsList->InsertColumn(1, headings[1], wxLIST_FORMAT_LEFT);
  for (int i = 2; i < 9; ++i) standingsList->InsertColumn(i, headings[i], wxLIST_FORMAT_RIGHT);

  auto* bestLap = new wxBoxSizer(wxHORIZONTAL);
  bestLap->Add(label("Best Lap      "));
  bestLap->Add(bestLapValue = label(""));

  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(header, 0, wxALL, 10);
  outer->Add(standingsList, 1, wxEXPAND | wxALL, 5);
  outer->Add(bestLap, 0, wxALL, 10);
  SetSizer(outer);

  ClearTimings();
}

// ----------------------------------------------------------------------------
// rebuilding
// ----------------------------------------------------------------------------

void StandingsWindow::ClearTimings() {
  trackValue->SetLabel("");
  sessionValue->SetLabel("");
  timeValue->SetLabel("");
  leaderValue->SetLabel("");
  lapsValue->SetLabel("");
}

void StandingsWindow::SetColumnHeading(int column, const wxString& text) {
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  item.SetText(text);
  standingsList->SetColumn(column, item);
}

void StandingsWindow::UpdateTimings(const TimingHistory& history, double clock) {
  ShowStandings(StandingsModel::Build(history, clock));
}

void StandingsWindow::ShowStandings(const StandingsModel& model) {
  // Nothing is redrawn until the thaw: the list is drawn once, not per cell.
  Freeze();
  trackValue->SetLabel(wxString::FromUTF8(model.track));
  sessionValue->SetLabel(wxString::FromUTF8(model.session));
  const auto& headings = StandingsModel::Headings(model.mode);
  for (int column = 2; column <= 4; ++column) SetColumnHeading(column, headings[column]);
  timeValue->SetLabel(wxString::FromUTF8(model.clock));
  leaderValue->SetLabel(wxString::FromUTF8(model.leader));
  lapsValue->SetLabel(wxString::FromUTF8(model.laps));
  bestLapValue->SetLabel(wxString::FromUTF8(model.bestLap));

  standingsList->DeleteAllItems();
  for (const StandingsModel::Row& row : model.rows) {
    const std::array<std::string, 9> cells = row.Cells(model.mode);
    const long item = standingsList->InsertItem(standingsList->GetItemCount(), wxString::FromUTF8(cells[0]));
    // The row remembers its own car, so a selection follows that car even
    // when the place table has gaps before it.
    standingsList->SetItemData(item, row.slot);
    if (row.inPits) standingsList->SetItemTextColour(item, *wxLIGHT_GREY);
    for (int column = 1; column < 9; ++column) standingsList->SetItem(item, column, wxString::FromUTF8(cells[column]));
  }
  Thaw();
}

// ----------------------------------------------------------------------------
// selection
// ----------------------------------------------------------------------------

void StandingsWindow::OnListItemSelected(wxListEvent& event) {
  // Without a history (disconnected) a row follows nobody.
  std::int32_t slot = -1;
  if (session_.History() != nullptr && event.GetIndex() >= 0 && event.GetIndex() < standingsList->GetItemCount())
    slot = static_cast<std::int32_t>(standingsList->GetItemData(event.GetIndex()));
  session_.FollowCar(slot);
}

}  // namespace circuitcast

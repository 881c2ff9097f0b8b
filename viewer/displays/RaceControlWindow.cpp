/*
 * Lists race-control events in a virtual report list backed by its own deque, newest first.
 * AddEvents pushes each event to the front and trims the oldest beyond kMaxShown. OnGetItemText
 * formats rows from that deque. Each resize refits the last column.
 */
#include "RaceControlWindow.h"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>

#include "WireText.h"

namespace circuitcast {

namespace {

wxString FromUtf8(const std::string& text) {
  // Texts from the server may hold any bytes: the one name rule makes them UTF-8.
  return wxString::FromUTF8(WireText::Name(text.data(), text.size()));
}

wxString SessionClock(float seconds) {
  // A negative, NaN or infinite time reads "-"; 3725.9 s reads "1:02:05".
  if (!std::isfinite(seconds) || seconds < 0.0f) return "-";
  const auto whole = static_cast<long>(seconds);
  return wxString::Format("%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
}

}  // namespace

RaceControlWindow::RaceControlWindow(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL) {
  InsertColumn(0, "Time", wxLIST_FORMAT_RIGHT, FromDIP(70));
  InsertColumn(1, "Kind", wxLIST_FORMAT_LEFT, FromDIP(90));
  InsertColumn(2, "Class", wxLIST_FORMAT_LEFT, FromDIP(70));
  InsertColumn(3, "Event", wxLIST_FORMAT_LEFT, FromDIP(360));
  SetItemCount(0);
  // Skip lets normal sizing continue after the refit.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    FitEventColumn();
    event.Skip();
  });
}

void RaceControlWindow::FitEventColumn() {
  // Room for a vertical scroll bar is kept whether it shows or not, so that a
  // growing list never brings a horizontal one.
  int used = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  for (int column = 0; column < kColumnCount - 1; ++column) used += GetColumnWidth(column);
  // At 100% scale, a client width of 600 less 70+90+70 and a 16 px scroll bar leaves 354, never
  // less than the minimum.
  const int width = std::max(FromDIP(kMinEventWidth), GetClientSize().x - used);
  // The width is set only on a change, which avoids needless redraws.
  if (GetColumnWidth(kColumnCount - 1) != width) SetColumnWidth(kColumnCount - 1, width);
}

void RaceControlWindow::AddEvents(const std::vector<RaceEvent>& events) {
  if (events.empty()) return;
  // Pushing a batch that is oldest first to the front leaves its newest event at row 0.
  for (const RaceEvent& event : events) events_.push_front(event);
  while (events_.size() > kMaxShown) events_.pop_back();
  SetItemCount(static_cast<long>(events_.size()));
  Refresh(false);
}

void RaceControlWindow::Clear() {
  events_.clear();
  SetItemCount(0);
  Refresh(false);
}

wxString RaceControlWindow::OnGetItemText(long item, long column) const {
  // Rows out of range, as CellText may ask for, give empty text.
  if (item < 0 || static_cast<std::size_t>(item) >= events_.size()) return wxEmptyString;
  const RaceEvent& event = events_[static_cast<std::size_t>(item)];
  switch (column) {
    case 0: return SessionClock(event.sessionTime);
    case 1: return RaceEventKindName(event.kind);
    case 2: return FromUtf8(event.carClass);
    case 3: return FromUtf8(event.text);
    default: return wxEmptyString;
  }
}

}  // namespace circuitcast

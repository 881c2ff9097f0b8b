#include "TimingsWindow.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MyFrame.h"
#include "TimingHistory.h"
#include "TrackMapCanvas.h"

namespace circuitcast {

namespace {

constexpr wxWindowID kStandingsListId = 100;
const char kNoLapTime[] = "--:--.---";
const char kNoClock[] = "-:--:--";

/// Text of a fixed-size name field that need not end in a NUL. Servers send
/// what the simulator holds: UTF-8 when it is valid, else Windows-style Latin-1.
wxString NameText(const char* field, std::size_t size) {
  const std::size_t length = strnlen(field, size);
  wxString text = wxString::FromUTF8(field, length);
  if (text.empty() && length > 0) text = wxString(field, wxConvISO8859_1, length);
  return text;
}

wxString SessionName(std::int32_t sessionNumber) {
  switch (sessionNumber) {
    case 0: return "Testing";
    case 1: return "Practice 1";
    case 2: return "Practice 2";
    case 3: return "Practice 3";
    case 4: return "Practice 4";
    case 5: return "Qualifying";
    case 6: return "Warmup";
    case 7: return "Race";
    default: return wxString::Format("%ld", static_cast<long>(sessionNumber));
  }
}

wxString DriverName(const TimingHistory& history, std::uint8_t slot) {
  const VehicleInfoRecord* info = history.FindVehicleInfo(slot);
  return info != nullptr ? NameText(info->driverName, sizeof info->driverName) : wxString();
}

/// A lap or sector time, or the "no time" text when it is not above 0.0005 s.
wxString LapText(float seconds) {
  return seconds > 0.0005f ? TimingsWindow::FormatTime(seconds, false, false) : wxString(kNoLapTime);
}

}  // namespace

// ----------------------------------------------------------------------------
// event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(TimingsWindow, wxPanel)
  EVT_LIST_ITEM_SELECTED(wxID_ANY, TimingsWindow::OnListItemSelected)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// construction
// ----------------------------------------------------------------------------

TimingsWindow::TimingsWindow(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             long style, const wxString& name)
    : wxPanel(parent, id, pos, size, style, name) {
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
  standingsList->InsertColumn(0, "Pos", wxLIST_FORMAT_RIGHT, wxLIST_AUTOSIZE_USEHEADER);
  standingsList->InsertColumn(1, "Name", wxLIST_FORMAT_LEFT);
  const char* const rightHeadings[] = {"Time", "Interval", "Best", "Last", "Sector 1", "Sector 2", "Sector 3"};
  for (int i = 0; i < 7; ++i) standingsList->InsertColumn(2 + i, rightHeadings[i], wxLIST_FORMAT_RIGHT);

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
// time text
// ----------------------------------------------------------------------------

wxString TimingsWindow::FormatTime(float seconds, bool withoutThousandths, bool alwaysHours) {
  // Beyond this the hour count no longer fits the arithmetic below; such a
  // value can only come from a garbled record.
  constexpr float kLimit = 3.6e9f;
  if (!std::isfinite(seconds) || std::fabs(seconds) >= kLimit)
    return withoutThousandths ? kNoClock : kNoLapTime;
  // A practice gap can be negative when places and best laps are out of step.
  if (seconds < 0.0f) return "-" + FormatTime(-seconds, withoutThousandths, alwaysHours);

  long hours = static_cast<long>(std::floor(seconds / 3600.0f));
  long minutes = static_cast<long>(std::floor(seconds / 60.0f)) - hours * 60;
  const float whole = std::floor(seconds);
  long secs = static_cast<long>(whole - static_cast<float>(minutes * 60) - static_cast<float>(hours * 3600));
  long thousandths = 0;
  if (!withoutThousandths) {
    thousandths = static_cast<long>(std::floor(static_cast<double>(seconds - whole) * 1000.0 + 0.5));
    if (thousandths >= 1000) {
      // 59.9996 reads 1:00.000, not 0:59.1000: carry into the seconds.
      thousandths -= 1000;
      const long total = hours * 3600 + minutes * 60 + secs + 1;
      hours = total / 3600;
      minutes = total / 60 % 60;
      secs = total % 60;
    }
  }

  const bool showHours = alwaysHours || hours > 0;
  wxString text;
  if (showHours) text << hours << ":";
  if (minutes < 10 && showHours) text << "0";
  text << minutes;
  text << (secs < 10 ? ":0" : ":") << secs;
  if (!withoutThousandths) text << wxString::Format(".%03ld", thousandths);
  return text;
}

// ----------------------------------------------------------------------------
// rebuilding
// ----------------------------------------------------------------------------

void TimingsWindow::ClearTimings() {
  trackValue->SetLabel("");
  sessionValue->SetLabel("");
  timeValue->SetLabel("");
  leaderValue->SetLabel("");
  lapsValue->SetLabel("");
}

void TimingsWindow::SetColumnHeading(int column, const wxString& text) {
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  item.SetText(text);
  standingsList->SetColumn(column, item);
}

void TimingsWindow::UpdateTimings(TimingHistory& history, double clock) {
  Freeze();
  const SessionInfoRecord& info = history.sessionInfo;
  const SessionStatusRecord& status = history.sessionStatus;

  trackValue->SetLabel(NameText(info.trackName, sizeof info.trackName));
  sessionValue->SetLabel(SessionName(info.sessionNumber));
  const bool race = info.sessionNumber == 7;

  // Rows stop at the place table's end even if the count claims more cars.
  const int rowCount = std::min<int>(status.vehicleCount, static_cast<int>(history.placeTable.size()));
  // The leader is the first place that has a car: a gap in the table at place 1
  // must not leave the whole field without a reference.
  const VehicleUpdateRecord* leader = nullptr;
  for (int i = 0; i < rowCount && leader == nullptr; ++i) leader = history.placeTable[i];

  if (race) {
    SetColumnHeading(2, "Gap");
    SetColumnHeading(3, "Interval");
    SetColumnHeading(4, "Best");
  } else {
    SetColumnHeading(2, "Time");
    SetColumnHeading(3, "Gap");
    SetColumnHeading(4, "");
  }

  wxString clockText = kNoClock;
  if (clock >= 30.0) {
    const float remaining = static_cast<float>(info.endTime > 0.0f ? info.endTime - clock : clock - 40.0);
    if (!(remaining < 0.0f)) clockText = FormatTime(remaining, true, true);
  }
  timeValue->SetLabel(clockText);

  leaderValue->SetLabel(leader != nullptr ? DriverName(history, leader->slot) : wxString("--"));

  wxString laps = "--";
  if (race) {
    laps = leader != nullptr ? wxString::Format("%d", leader->laps) : wxString("??");
    if (info.maxLaps > 0 && info.maxLaps < 10000) laps << wxString::Format(" / %ld", static_cast<long>(info.maxLaps));
  }
  lapsValue->SetLabel(laps);

  wxString best = "--";
  if (race && status.bestLapTime > 0.0005f) {
    best = FormatTime(status.bestLapTime, false, false);
    if (const VehicleInfoRecord* holder = history.FindVehicleInfo(status.bestLapSlot))
      best << "   " << NameText(holder->driverName, sizeof holder->driverName);
  }
  bestLapValue->SetLabel(best);

  standingsList->DeleteAllItems();
  const VehicleUpdateRecord* previous = nullptr;
  for (int i = 0; i < rowCount; ++i) {
    const VehicleUpdateRecord* record = history.placeTable[i];
    if (record == nullptr) {
      previous = nullptr;
      continue;
    }
    const long row = standingsList->InsertItem(standingsList->GetItemCount(), wxString::Format("%d", i + 1));
    // The row remembers its own car, so a selection follows that car even
    // when the place table has gaps before it.
    standingsList->SetItemData(row, record->slot);
    if (VehicleFlags::InPits(record->flags)) standingsList->SetItemTextColour(row, *wxLIGHT_GREY);
    standingsList->SetItem(row, 1, DriverName(history, record->slot));

    if (race) {
      wxString gap;
      wxString interval;
      const std::uint8_t finish = VehicleFlags::FinishStatus(record->flags);
      if (finish == VehicleFlags::kDidNotFinish) {
        gap = "DNF";
      } else if (finish == VehicleFlags::kDisqualified) {
        gap = "DQ";
      } else if (previous != nullptr) {
        int lapsDown = 0;
        if (leader != nullptr) {
          lapsDown = leader->laps - record->laps;
          if (record->lapDistance > leader->lapDistance) --lapsDown;
        }
        if (lapsDown >= 1) {
          gap = wxString::Format("%d Laps", -lapsDown);
        } else {
          gap = wxString::Format("%.3f", record->timeBehindLeader);
          interval = wxString::Format("%.3f", record->timeBehindLeader - previous->timeBehindLeader);
        }
      }
      standingsList->SetItem(row, 2, gap);
      standingsList->SetItem(row, 3, interval);
      standingsList->SetItem(row, 4,
                             record->bestLapTime > 0.0f ? FormatTime(record->bestLapTime, false, false) : "");
    } else if (record->bestLapTime > 0.0f) {
      standingsList->SetItem(row, 2, FormatTime(record->bestLapTime, false, false));
      // A previous record implies a leader (the first car above it).
      standingsList->SetItem(
          row, 3, previous != nullptr ? FormatTime(record->bestLapTime - leader->bestLapTime, false, false) : "");
    } else {
      standingsList->SetItem(row, 2, kNoLapTime);
      standingsList->SetItem(row, 3, kNoLapTime);
    }

    standingsList->SetItem(row, 5, LapText(record->lastLapTime));
    const float s1 = record->sector1;
    const float s2 = record->sector2 - s1;
    const float s3 = (record->lastLapTime - s2) - s1;
    standingsList->SetItem(row, 6, LapText(s1));
    standingsList->SetItem(row, 7, LapText(s2));
    // Sector times while in sector 1 belong to the lap just completed, the only
    // moment its third sector can be worked out.
    const bool inSector1 = VehicleFlags::Sector(record->flags) == 1;
    standingsList->SetItem(row, 8, inSector1 ? LapText(s3) : wxString(kNoLapTime));
    previous = record;
  }
  Thaw();
}

// ----------------------------------------------------------------------------
// selection
// ----------------------------------------------------------------------------

void TimingsWindow::OnListItemSelected(wxListEvent& event) {
  if (mainFrame == nullptr || mainFrame->trackMap == nullptr) return;
  std::int32_t slot = -1;
  if (mainFrame->history != nullptr && event.GetIndex() >= 0 && event.GetIndex() < standingsList->GetItemCount())
    slot = static_cast<std::int32_t>(standingsList->GetItemData(event.GetIndex()));
  mainFrame->trackMap->SetHighlightedCar(slot);
}

}  // namespace circuitcast

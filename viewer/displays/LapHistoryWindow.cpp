/*
 * Shows the followed car's completed laps as a virtual report list, newest row first. The list
 * control asks for each cell through OnGetItemText, OnGetItemColumnAttr and OnGetItemColumnImage.
 * These go through LapAt and StateAt to the session's analytics, using the car index that CatchUp
 * last stored. CatchUp builds a signature from the car, its lap and pit-stop counts and the bests.
 * Only when that signature differs does it reset the row count and repaint. Column widths are
 * fixed once, at construction.
 */
#include "LapHistoryWindow.h"

#include <cstdio>

#include "TimeText.h"
#include "ViewerSession.h"

namespace circuitcast {

namespace {

// Indexed by column; CellOf and the switch in OnGetItemText rely on this same order.
constexpr const char* kHeadings[LapHistoryWindow::kColumnCount] = {"Lap",      "Time",  "Sector 1", "Sector 2",
                                                                   "Sector 3", "Place", "Gap",      "Pit"};
// Texts as wide as each column's widest usual content (its heading at least),
// so that the times and their best markers keep the room the others need not.
constexpr const char* kWidestTexts[LapHistoryWindow::kColumnCount] = {
    "Lap", "1:23.456", "Sector 1", "Sector 2", "Sector 3", "Place", "+1:23.456", "Out/In"};

// A lap with no recorded time reads TimeText::kNoLapTime rather than staying blank.
std::string TimeOf(const std::optional<float>& seconds) {
  return seconds ? TimeText::Lap(*seconds) : std::string(TimeText::kNoLapTime);
}

// The cell a column shows, for its colour; the others are never coloured.
std::optional<LapCell> CellOf(long column) {
  // Columns 1 to 4 match cases 1 to 4 of OnGetItemText: lap time, then the three sectors.
  switch (column) {
    case 1: return LapCell::kLap;
    case 2: return LapCell::kSector1;
    case 3: return LapCell::kSector2;
    case 4: return LapCell::kSector3;
    default: return std::nullopt;
  }
}

}  // namespace

LapHistoryWindow::LapHistoryWindow(wxWindow* parent, ViewerSession& session)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_VRULES,
                 wxDefaultValidator, "lapHistory"),
      session_(session) {
  // Each width is the sample text's extent plus 16 px of padding, plus marker room in the four
  // coloured columns only; a 50 px text with a room of 12 gives 78.
  for (int column = 0; column < kColumnCount; ++column) {
    InsertColumn(column, kHeadings[column], wxLIST_FORMAT_RIGHT);
    // A time a best colours has its marker before it.
    const int marker = CellOf(column) ? BestCellMarks::Room(*this) : 0;
    SetColumnWidth(column, GetTextExtent(kWidestTexts[column]).x + 16 + marker);
  }
  // When the attributes do not colour the cells, the marks are shown as images instead;
  // AssignImageList hands the list's ownership to the control.
  if (!BestCellMarks::kCellColoursDrawn) {
    const wxSize size = BestCellMarks::ImageSize(*this);
    auto* markers = new wxImageList(size.x, size.y, false, 2);
    marks_.AddTo(*markers);
    AssignImageList(markers, wxIMAGE_LIST_SMALL);
  }
}

bool LapHistoryWindow::CatchUp() {
  const RaceAnalytics& analytics = session_.Analytics();
  const std::int32_t slot = session_.FollowedCar();
  // A followed slot outside 0 to 255 cannot name a car, so it counts as none (-1), like a slot the
  // analytics do not know.
  const int car = slot >= 0 && slot <= 255 ? analytics.FindCarBySlot(static_cast<std::uint8_t>(slot)) : -1;
  // Old laps change colour when a best moves, so the bests are part of what was drawn.
  std::string signature = std::to_string(car);
  if (car >= 0) {
    const CarAnalytics& data = analytics.Cars()[static_cast<std::size_t>(car)];
    signature += ':' + std::to_string(data.laps.size()) + ':' + std::to_string(data.pitStops.size());
    for (std::size_t cell = 0; cell < kLapCellCount; ++cell) {
      const BestTime& session = analytics.SessionBest(static_cast<LapCell>(cell));
      signature += ':' + std::to_string(session.car) + '/' + std::to_string(session.lap) + '/' +
                   std::to_string(data.personalBest[cell].lap);
    }
  }
  // The signature is never empty, so the first call always repaints.
  if (signature == signature_) return false;
  signature_ = std::move(signature);
  car_ = car;
  const long count = car >= 0 ? static_cast<long>(analytics.Cars()[static_cast<std::size_t>(car)].laps.size()) : 0;
  SetItemCount(count);
  Refresh(false);
  return true;
}

// The bounds check on car_ is repeated because the analytics may have changed since CatchUp stored
// it.
const LapRecord* LapHistoryWindow::LapAt(long row) const {
  const RaceAnalytics& analytics = session_.Analytics();
  if (car_ < 0 || static_cast<std::size_t>(car_) >= analytics.Cars().size() || row < 0) return nullptr;
  const std::vector<LapRecord>& laps = analytics.Cars()[static_cast<std::size_t>(car_)].laps;
  if (static_cast<std::size_t>(row) >= laps.size()) return nullptr;
  // Rows count back from the newest lap: with 5 laps, row 0 is laps[4] and row 4 is laps[0].
  return &laps[laps.size() - 1 - static_cast<std::size_t>(row)];
}

BestState LapHistoryWindow::StateAt(long row, long column) const {
  const LapRecord* lap = LapAt(row);
  const std::optional<LapCell> cell = CellOf(column);
  // Only lap and sector cells of existing rows carry a best state.
  if (lap == nullptr || !cell) return BestState::kNone;
  return session_.Analytics().CellState(car_, lap->lap, *cell);
}

wxString LapHistoryWindow::OnGetItemText(long item, long column) const {
  const LapRecord* lap = LapAt(item);
  if (lap == nullptr) return wxString();
  switch (column) {
    case 0: return wxString::Format("%d", static_cast<int>(lap->lap));
    case 1: return wxString::FromUTF8(TimeOf(lap->lapTime));
    case 2: return wxString::FromUTF8(TimeOf(lap->sector1));
    case 3: return wxString::FromUTF8(TimeOf(lap->sector2));
    case 4: return wxString::FromUTF8(TimeOf(lap->sector3));
    // A place of 0 or less is unknown and left blank.
    case 5: return lap->place > 0 ? wxString::Format("%d", static_cast<int>(lap->place)) : wxString();
    case 6:
      // A lapped car shows a negated lap count; 2 laps behind reads "-2 Laps".
      if (lap->lapsBehindLeader > 0) return wxString::Format("%d Laps", static_cast<int>(-lap->lapsBehindLeader));
      // The leader's gap is blank; any other car reads, e.g., 12.5 s as "+12.500".
      return lap->place == 1 ? wxString() : wxString::Format("+%.3f", static_cast<double>(lap->gapToLeader));
    case 7:
      // Both flags set is the widest case, the sample used for this column's width.
      if (lap->beganInPits && lap->endedInPits) return "Out/In";
      if (lap->endedInPits) return "In";
      if (lap->beganInPits) return "Out";
      return wxString();
    default: return wxString();
  }
}

wxItemAttr* LapHistoryWindow::OnGetItemColumnAttr(long item, long column) const {
  return marks_.Attr(StateAt(item, column));
}

// No row-level image; -1 means none, and the markers come per cell.
int LapHistoryWindow::OnGetItemImage(long) const { return -1; }

int LapHistoryWindow::OnGetItemColumnImage(long item, long column) const {
  return marks_.Image(StateAt(item, column));
}

}  // namespace circuitcast

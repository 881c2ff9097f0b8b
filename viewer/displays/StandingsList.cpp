#include "StandingsList.h"

#include <algorithm>

namespace circuitcast {

namespace {
// Room around a cell's text: the toolkit's own margins plus a little air, no
// more, so that a race's eleven columns fit beside the map at the first run's
// size.
constexpr int kCellPadding = 12;
// Texts as wide as each column's widest usual content, to size it before any data.
constexpr const char* kWidestTexts[StandingsModel::kColumnCount] = {
    "Pos",      "Name",     "-12 Laps", "Interval", "1:23.456", "1:23.456",
    "Sector 1", "Sector 2", "Sector 3", "Pits",     "Stint",    "Class"};
constexpr int kClassColumn = static_cast<int>(StandingsModel::kClassColumn);
}  // namespace

StandingsList::StandingsList(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_VRULES,
                 wxDefaultValidator, "listCtrl"),
      fitted_(StandingsModel::kColumnCount, 0) {
  const auto& headings = StandingsModel::Headings(StandingsModel::Mode::kRace);
  for (std::size_t column = 0; column < StandingsModel::kColumnCount; ++column) {
    const int format = column == 1 || column == StandingsModel::kClassColumn ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_RIGHT;
    InsertColumn(static_cast<long>(column), headings[column], format);
    FitColumn(static_cast<int>(column), kWidestTexts[column]);
  }
  // Until a name is seen, room for a usual full name.
  FitColumn(1, "Maximilian Oberhauser");

  pits_.SetTextColour(*wxLIGHT_GREY);
  const wxColour marked(255, 240, 170);
  highlighted_.SetBackgroundColour(marked);
  highlightedPits_.SetBackgroundColour(marked);
  highlightedPits_.SetTextColour(*wxLIGHT_GREY);
  sessionBest_.SetBackgroundColour(SessionBestColour());
  sessionBest_.SetTextColour(*wxWHITE);
  personalBest_.SetBackgroundColour(PersonalBestColour());
  personalBest_.SetTextColour(*wxWHITE);
  for (std::size_t i = 0; i < classColours_.size(); ++i) {
    const wxColour colour(ClassStandings::kPalette[i]);  // "#rrggbb", as the page writes it
    classColours_[i].SetBackgroundColour(colour);
    // Dark text on the light colours (yellow, cyan), white on the others.
    const int lightness = (299 * colour.Red() + 587 * colour.Green() + 114 * colour.Blue()) / 1000;
    classColours_[i].SetTextColour(lightness > 150 ? *wxBLACK : *wxWHITE);
  }
  SetColumnWidth(kClassColumn, 0);
}

void StandingsList::ShowClassColumn(bool shown) {
  if (shown == classShown_) return;
  classShown_ = shown;
  SetColumnWidth(kClassColumn, shown ? fitted_[StandingsModel::kClassColumn] : 0);
}

void StandingsList::FitColumn(int column, const std::string& text) {
  const int width = GetTextExtent(wxString::FromUTF8(text)).x + kCellPadding;
  if (width <= fitted_[static_cast<std::size_t>(column)]) return;
  fitted_[static_cast<std::size_t>(column)] = width;
  if (column != kClassColumn || classShown_) SetColumnWidth(column, width);
}

std::size_t StandingsList::ShowRows(const StandingsModel& model, std::int32_t highlightedSlot) {
  if (!headingsSet_ || model.mode != mode_) {
    const auto& headings = StandingsModel::Headings(model.mode);
    for (int column = 2; column <= 4; ++column) {
      wxListItem item;
      item.SetMask(wxLIST_MASK_TEXT);
      item.SetText(headings[static_cast<std::size_t>(column)]);
      SetColumn(column, item);
    }
    // Practice leaves column 4 empty: it takes no room there, as on the page.
    SetColumnWidth(4, model.mode == StandingsModel::Mode::kRace ? fitted_[4] : 0);
    mode_ = model.mode;
    headingsSet_ = true;
    // Every cell may read differently in the other mode.
    lines_.clear();
  }

  const std::size_t count = model.rows.size();
  const std::size_t before = lines_.size();
  std::size_t repainted = 0;
  lines_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const StandingsModel::Row& row = model.rows[i];
    Line line;
    line.cells = row.Cells(model.mode);
    for (std::size_t column = 0; column < StandingsModel::kColumnCount; ++column)
      line.states[column] = row.CellState(model.mode, column);
    line.slot = row.slot;
    line.inPits = row.inPits;
    line.highlighted = highlightedSlot >= 0 && row.slot == highlightedSlot;
    if (i < before && line == lines_[i]) continue;
    if (i >= before || line.cells[1] != lines_[i].cells[1]) FitColumn(1, line.cells[1]);
    if (i >= before || line.cells[kClassColumn] != lines_[i].cells[kClassColumn])
      FitColumn(kClassColumn, line.cells[kClassColumn]);
    lines_[i] = std::move(line);
    // Rows past the old count are painted by the count change itself.
    if (i < before) {
      RefreshItem(static_cast<long>(i));
      ++repainted;
    }
  }
  if (count != before) {
    SetItemCount(static_cast<long>(count));
    repainted += count > before ? count - before : 0;
    Refresh(false);
  }
  return repainted;
}

std::int32_t StandingsList::SlotAt(long row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= lines_.size()) return -1;
  return lines_[static_cast<std::size_t>(row)].slot;
}

long StandingsList::RowOf(std::int32_t slot) const {
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].slot == slot) return static_cast<long>(i);
  return -1;
}

BestState StandingsList::StateAt(long row, long column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= lines_.size() || column < 0 ||
      static_cast<std::size_t>(column) >= StandingsModel::kColumnCount)
    return BestState::kNone;
  return lines_[static_cast<std::size_t>(row)].states[static_cast<std::size_t>(column)];
}

int StandingsList::ColumnsWidth() const {
  int width = 0;
  for (int column = 0; column < GetColumnCount(); ++column) width += GetColumnWidth(column);
  return width;
}

wxString StandingsList::OnGetItemText(long item, long column) const {
  if (item < 0 || static_cast<std::size_t>(item) >= lines_.size() || column < 0 ||
      static_cast<std::size_t>(column) >= StandingsModel::kColumnCount)
    return wxString();
  return wxString::FromUTF8(lines_[static_cast<std::size_t>(item)].cells[static_cast<std::size_t>(column)]);
}

wxItemAttr* StandingsList::OnGetItemAttr(long item) const {
  if (item < 0 || static_cast<std::size_t>(item) >= lines_.size()) return nullptr;
  const Line& line = lines_[static_cast<std::size_t>(item)];
  if (line.highlighted) return line.inPits ? &highlightedPits_ : &highlighted_;
  return line.inPits ? &pits_ : nullptr;
}

wxColour StandingsList::ClassColourAt(long row) const {
  const wxItemAttr* attr = OnGetItemColumnAttr(row, kClassColumn);
  return attr != nullptr && attr->HasBackgroundColour() ? attr->GetBackgroundColour() : wxNullColour;
}

wxItemAttr* StandingsList::OnGetItemColumnAttr(long item, long column) const {
  if (column == kClassColumn && item >= 0 && static_cast<std::size_t>(item) < lines_.size()) {
    const int index = ClassStandings::ColourIndex(lines_[static_cast<std::size_t>(item)].cells[kClassColumn]);
    if (index >= 0) return &classColours_[static_cast<std::size_t>(index)];
  }
  switch (StateAt(item, column)) {
    case BestState::kSessionBest: return &sessionBest_;
    case BestState::kPersonalBest: return &personalBest_;
    case BestState::kNone: break;
  }
  return OnGetItemAttr(item);
}

}  // namespace circuitcast

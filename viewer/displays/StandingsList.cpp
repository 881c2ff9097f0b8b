#include "StandingsList.h"

#include <wx/image.h>

#include <algorithm>

namespace circuitcast {

namespace {
// Room around a cell's text: the toolkit's own margins plus a little air, no
// more, so that a race's columns fit beside the map at the first run's size.
constexpr int kToolkitMargin = 8;
constexpr int kCellPadding = kToolkitMargin + 4;
// Texts as wide as each column's widest usual content, to size it before any data.
constexpr const char* kWidestTexts[StandingsModel::kColumnCount] = {
    "Pos",      "Name",     "-12 Laps", "Interval", "1:23.456", "1:23.456",
    "Sector 1", "Sector 2", "Sector 3", "Pits",     "Stint",    "Class"};
constexpr int kClassColumn = static_cast<int>(StandingsModel::kClassColumn);
// Columns whose cells a best colours in a race: best, last and the sectors
// (practice colours its best time, column 2, instead of column 4).
bool MarkedInRace(int column) { return column >= 4 && column <= 8; }
}  // namespace

StandingsList::StandingsList(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL | wxLC_VRULES,
                 wxDefaultValidator, "listCtrl"),
      fitted_(StandingsModel::kColumnCount, 0) {
  // A best time's marker stands in the air's place.
  markedTimeWidth_ = GetTextExtent("1:23.456").x + kToolkitMargin + BestCellMarks::Room(*this);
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
  // A swatch of each class colour beside the class name, as the page shows it
  // (the toolkit draws an image per cell everywhere, a cell's own colour only
  // on Windows), then the best markers where those are needed.
  const wxSize size = BestCellMarks::ImageSize(*this);
  auto* swatches = new wxImageList(size.x, size.y, false, static_cast<int>(ClassStandings::kPalette.size()) + 2);
  for (const char* hex : ClassStandings::kPalette) {
    wxImage swatch(size.x, size.y);
    const wxColour colour(hex);  // "#rrggbb", as the page writes it
    swatch.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
    swatches->Add(wxBitmap(swatch));
  }
  marks_.AddTo(*swatches);
  AssignImageList(swatches, wxIMAGE_LIST_SMALL);
  SetColumnWidth(kClassColumn, 0);
}

void StandingsList::ShowClassColumn(bool shown) {
  if (shown == classShown_) return;
  classShown_ = shown;
  SetColumnWidth(kClassColumn, shown ? fitted_[StandingsModel::kClassColumn] : 0);
}

void StandingsList::FitColumn(int column, const std::string& text) {
  int width = GetTextExtent(wxString::FromUTF8(text)).x + kCellPadding;
  // The class name follows its swatch and the toolkit's margin after it.
  if (column == kClassColumn) width += BestCellMarks::ImageRoom(*this);
  // A best time's marker and the time after it.
  if (MarkedInRace(column)) width = std::max(width, markedTimeWidth_);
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
    // Its best times are in column 2 then, with their markers.
    const bool race = model.mode == StandingsModel::Mode::kRace;
    SetColumnWidth(4, race ? fitted_[4] : 0);
    SetColumnWidth(2, race ? fitted_[2] : std::max(fitted_[2], markedTimeWidth_));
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

int StandingsList::ColumnsWidth(bool classColumn) const {
  int width = 0;
  for (int column = 0; column < GetColumnCount(); ++column) width += GetColumnWidth(column);
  if (classColumn && !classShown_) width += fitted_[StandingsModel::kClassColumn];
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
  const int image = OnGetItemColumnImage(row, kClassColumn);
  if (image < 0) return wxNullColour;
  // The swatch as drawn: its middle pixel.
  const wxImage swatch = GetImageList(wxIMAGE_LIST_SMALL)->GetBitmap(image).ConvertToImage();
  const int x = swatch.GetWidth() / 2;
  const int y = swatch.GetHeight() / 2;
  return wxColour(swatch.GetRed(x, y), swatch.GetGreen(x, y), swatch.GetBlue(x, y));
}

int StandingsList::OnGetItemImage(long) const { return -1; }

int StandingsList::OnGetItemColumnImage(long item, long column) const {
  if (item < 0 || static_cast<std::size_t>(item) >= lines_.size()) return -1;
  if (column != kClassColumn) return marks_.Image(StateAt(item, column));
  return ClassStandings::ColourIndex(lines_[static_cast<std::size_t>(item)].cells[kClassColumn]);
}

wxItemAttr* StandingsList::OnGetItemColumnAttr(long item, long column) const {
  if (wxItemAttr* best = marks_.Attr(StateAt(item, column))) return best;
  return OnGetItemAttr(item);
}

}  // namespace circuitcast

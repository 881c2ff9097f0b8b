// "Circuitcast.ini": read at start-up, written back at exit with its keys in
// a fixed order, the viewer's layout kept across relay runs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/fileconf.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "FrameFixture.h"
#include "HistoryBuilder.h"
#include "RaceContext.h"
#include "ScannerCanvas.h"
#include "StandingsWindow.h"
#include "TrackMapCanvas.h"

namespace circuitcast::testing {
namespace {

// The settings file as the frame reads it at start-up and writes it at exit.
class ViewerSettingsTest : public FrameFixture {};

// Splits on newlines and drops empty lines, so a blank line in the written file does not shift the
// indexes the tests check; a trailing carriage return would stay on its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Whether `text` is `count` decimal integers joined by commas.
bool IsIntegerList(const std::string& text, int count) {
  std::istringstream in(text);
  // Reads `count` integers with operator>>, which skips leading spaces and takes a sign, and wants
  // a comma right after each but the last. For count 4, "40,30,900" fails on the fourth read, and
  // "1,2,3,4,5" fails at the peek below because a comma is left.
  for (int i = 0; i < count; ++i) {
    long value = 0;
    if (!(in >> value)) return false;
    if (i + 1 < count && in.get() != ',') return false;
  }
  return in.peek() == std::char_traits<char>::eof();
}

// The value of `key` ("Group/Entry") in an ini text, or "<absent>".
std::string Value(const std::string& text, const std::string& key) {
  // "Options/ShowVehicleNumber" gives group "[Options]" and entry "ShowVehicleNumber=". With no
  // '/', find's npos + 1 wraps to 0, so the entry becomes the whole key followed by "=".
  const std::string group = "[" + key.substr(0, key.find('/')) + "]";
  const std::string entry = key.substr(key.find('/') + 1) + "=";
  bool inGroup = false;
  for (const std::string& line : Lines(text)) {
    // Lines has dropped empty lines, so line[0] exists. Every header resets inGroup, so an entry
    // matches only under its own group, and the first match wins.
    if (line[0] == '[') {
      inGroup = line == group;
    } else if (inGroup && line.rfind(entry, 0) == 0) {
      return line.substr(entry.size());
    }
  }
  // Keeps a missing key apart from a present but empty value such as "ClassFilter=".
  return "<absent>";
}

TEST_F(ViewerSettingsTest, FirstRunInAnEmptyDirectoryWritesEveryKeyInOrder) {
  frame = MakeFrame();
  // The panes where a first run puts them.
  EXPECT_EQ(frame->DockManager().GetPane("Standings").dock_direction, wxAUI_DOCK_LEFT);
  EXPECT_EQ(frame->DockManager().GetPane("Standings").dock_layer, 1);
  EXPECT_EQ(frame->DockManager().GetPane("Scanner").dock_direction, wxAUI_DOCK_BOTTOM);
  EXPECT_EQ(frame->DockManager().GetPane("Track Map").dock_direction, wxAUI_DOCK_CENTER);
  EXPECT_TRUE(frame->DockManager().GetPane("Standings").IsShown());
  CloseFrame();

  const auto lines = Lines(Config());
  // Three group headers and eight entries. On failure the whole file is printed.
  ASSERT_EQ(lines.size(), 11u) << Config();
  EXPECT_EQ(lines[0], "[Options]");
  EXPECT_EQ(lines[1], "LastUsedServer=localhost:34647");
  EXPECT_EQ(lines[2], "ShowVehicleNumber=1");
  EXPECT_EQ(lines[3], "[Interface]");
  // Only the prefix and the pane names are checked, because the rest of the perspective string
  // depends on the pane sizes.
  EXPECT_EQ(lines[4].rfind("Layout=layout2|", 0), 0u) << lines[4];
  for (const char* pane : {"name=Standings;", "name=Scanner;", "name=Track Map;"})
    EXPECT_NE(lines[4].find(pane), std::string::npos) << pane;
  EXPECT_EQ(lines[5].rfind("WindowPos=", 0), 0u);
  // substr(10) skips the ten characters of "WindowPos=".
  EXPECT_TRUE(IsIntegerList(lines[5].substr(10), 4)) << lines[5];
  // A first run opens at 85 % of the display's client area.
  const wxRect area = wxDisplay(0u).GetClientArea();
  // Integer division. A 1920 x 1050 client area gives ",1632,892", because 1050 * 85 / 100 is
  // 892.5 truncated. Only the tail is compared, since the saved position is not fixed.
  const std::string size = wxString::Format(",%d,%d", area.width * 85 / 100, area.height * 85 / 100).ToStdString();
  EXPECT_EQ(lines[5].substr(lines[5].size() - size.size()), size) << lines[5];
  EXPECT_EQ(lines[6], "ClassFilter=");
  EXPECT_EQ(lines[7], "ClassColumn=1");
  EXPECT_EQ(lines[8], "[Relay]");
  EXPECT_EQ(lines[9], "Port=34400");
  EXPECT_EQ(lines[10], "MaxConnections=25");
}

// Only the first case keeps its saved size. Every rejected value, whether off-screen, too small,
// short or not numeric, falls back to the first-run size of 85 % of the client area.
TEST_F(ViewerSettingsTest, WindowOpensWhereItWasLeftWhenThatIsOnAScreen) {
  const wxRect area = wxDisplay(0u).GetClientArea();
  const wxSize first(area.width * 85 / 100, area.height * 85 / 100);
  struct Case {
    const char* name;
    const char* saved;
    wxSize expected;
  } cases[] = {
      {"left on the screen", "40,30,900,640", wxSize(900, 640)},
      {"off every screen", "-30000,-30000,900,640", first},
      {"too small to use", "40,30,120,80", first},
      {"not four numbers", "40,30,900", first},
      {"not numbers", "a,b,c,d", first},
  };
  for (const Case& c : cases) {
    WriteConfig(std::string("[Interface]\nWindowPos=") + c.saved + "\n");
    frame = MakeFrame();
    // Only the size is compared. An off-screen position is caught because its size falls back too.
    EXPECT_EQ(frame->GetSize(), c.expected) << c.name;
    CloseFrame();
  }
}

TEST_F(ViewerSettingsTest, OutlineIsSavedAndCheckedOnTheNextRun) {
  frame = MakeFrame();
  EXPECT_EQ(UpdateUi(frame, ID_SHOW_NUMBER), std::make_pair(true, true));
  // Choosing the outline unchecks the number item, so the two behave as a pair. The pair is saved
  // as ShowVehicleNumber=0.
  SendCommand(frame, ID_SHOW_OUTLINE);
  EXPECT_EQ(UpdateUi(frame, ID_SHOW_NUMBER), std::make_pair(true, false));
  EXPECT_EQ(UpdateUi(frame, ID_SHOW_OUTLINE), std::make_pair(true, true));
  CloseFrame();
  EXPECT_EQ(Value(Config(), "Options/ShowVehicleNumber"), "0");

  frame = MakeFrame();
  EXPECT_FALSE(frame->TrackMap()->ShowVehicleNumber());
  EXPECT_EQ(UpdateUi(frame, ID_SHOW_OUTLINE), std::make_pair(true, true));
  EXPECT_EQ(UpdateUi(frame, ID_SHOW_NUMBER), std::make_pair(true, false));
  // Choosing the number item on the second run turns the track map's numbers back on.
  SendCommand(frame, ID_SHOW_NUMBER);
  EXPECT_TRUE(frame->TrackMap()->ShowVehicleNumber());
}

TEST_F(ViewerSettingsTest, RelayRunKeepsTheViewersKeys) {
  // The Interface values include "1,2,3,4", a size a viewer run would reject as too small. The
  // relay run must write them back exactly as read.
  WriteConfig(
      "[Options]\nLastUsedServer=racehost:5000\nShowVehicleNumber=0\n"
      "[Interface]\nLayout=kept layout\nWindowPos=1,2,3,4\n"
      "[Relay]\nPort=40000\nMaxConnections=7\n");
  frame = MakeFrame({"Circuitcast", "-relay"});
  EXPECT_EQ(frame->RelayPort(), 40000);
  EXPECT_EQ(frame->RelayMaxConnections(), 7);
  EXPECT_EQ(frame->ServerAddress(), "racehost:5000");
  CloseFrame();

  const std::string text = Config();
  EXPECT_EQ(Value(text, "Interface/Layout"), "kept layout");
  EXPECT_EQ(Value(text, "Interface/WindowPos"), "1,2,3,4");
  EXPECT_EQ(Value(text, "Options/ShowVehicleNumber"), "0");
  EXPECT_EQ(Value(text, "Options/LastUsedServer"), "racehost:5000");
  // The file has no Relay/WindowPos, so the relay run writes this pair of integers, a position
  // only, itself.
  EXPECT_TRUE(IsIntegerList(Value(text, "Relay/WindowPos"), 2)) << Value(text, "Relay/WindowPos");
  EXPECT_EQ(Value(text, "Relay/Port"), "40000");
  EXPECT_EQ(Value(text, "Relay/MaxConnections"), "7");
}

TEST_F(ViewerSettingsTest, NumbersThatDoNotFitAreReadAsTheFileFormatAllows) {
  WriteConfig("[Relay]\nPort=99999\nMaxConnections=many\n[Options]\nShowVehicleNumber=perhaps\n");
  frame = MakeFrame();
  // 99999 - 65536 = 34463. "many" and "perhaps" do not read, so MaxConnections keeps 25 and
  // vehicle numbers stay shown.
  EXPECT_EQ(frame->RelayPort(), 99999 & 0xFFFF);  // the low 16 bits
  EXPECT_EQ(frame->RelayMaxConnections(), 25);    // unreadable: the default stays
  EXPECT_TRUE(frame->TrackMap()->ShowVehicleNumber());
}

// Two GT3 cars and an LMP2 in the frame's session, shown in its standings.
void ShowThreeCarsInTwoClasses(TestFrame& frame) {
  TimingHistory& history = frame.Session().StartHistory();
  StartSession(history, 3, 7);
  AddCar(history, 1, "Ann", 1);
  AddCar(history, 2, "Ben", 2).timeBehindLeader = 2.0f;
  AddCar(history, 3, "Cid", 3).timeBehindLeader = 3.5f;
  IndexPlaces(history);
  history.raceContext = std::make_unique<RaceContext>();
  history.raceContext->vehicles.assign(3, VehicleContextRecord{});
  // Slot 1 (Ann) is the lone LMP2, and slots 2 and 3 (Ben, Cid) are GT3. Within GT3, Cid is 3.5 -
  // 2.0 = 1.5 s behind Ben.
  const char* classes[] = {"LMP2", "GT3", "GT3"};
  for (std::size_t i = 0; i < 3; ++i) {
    history.raceContext->vehicles[i].slot = static_cast<std::uint8_t>(i + 1);
    // snprintf bounds the copy to the fixed char array and always terminates it.
    std::snprintf(history.raceContext->vehicles[i].vehicleClass, sizeof history.raceContext->vehicles[i].vehicleClass,
                  "%s", classes[i]);
  }
  frame.Standings()->UpdateTimings(history, 1000.0);
}

TEST_F(ViewerSettingsTest, ClassFilterAndColumnAreSavedAndShownOnTheNextRun) {
  frame = MakeFrame();
  ShowThreeCarsInTwoClasses(*frame);
  StandingsWindow& standings = *frame->Standings();
  // Chosen as a user does, in the standings' own controls.
  wxChoice& choice = standings.ClassChoice();
  choice.SetSelection(choice.FindString("GT3"));
  wxCommandEvent chosen(wxEVT_CHOICE, choice.GetId());
  chosen.SetEventObject(&choice);
  chosen.SetInt(choice.GetSelection());
  choice.GetEventHandler()->ProcessEvent(chosen);
  wxCheckBox& box = standings.ClassColumnBox();
  box.SetValue(false);
  wxCommandEvent ticked(wxEVT_CHECKBOX, box.GetId());
  ticked.SetEventObject(&box);
  ticked.SetInt(0);
  box.GetEventHandler()->ProcessEvent(ticked);
  // The GT3 filter leaves Ben and Cid, with the LMP2 row gone.
  ASSERT_EQ(standings.List().GetItemCount(), 2);
  CloseFrame();
  EXPECT_EQ(Value(Config(), "Interface/ClassFilter"), "GT3");
  EXPECT_EQ(Value(Config(), "Interface/ClassColumn"), "0");

  frame = MakeFrame();
  // Both settings are already in place on the second run before any timings arrive.
  EXPECT_EQ(frame->Standings()->ClassFilter(), "GT3");
  EXPECT_FALSE(frame->Standings()->ClassColumn());
  ShowThreeCarsInTwoClasses(*frame);
  EXPECT_EQ(frame->Standings()->ClassChoice().GetStringSelection(), "GT3");
  EXPECT_FALSE(frame->Standings()->ClassColumnBox().GetValue());
  const StandingsList& list = frame->Standings()->List();
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(0, 1), "Ben");
  // Cid's gap is measured from Ben, the class leader: 3.5 - 2.0 gives "1.500".
  EXPECT_EQ(list.GetItemText(1, 2), "1.500");  // behind Ben, the class leader
  // A width of 0 is how the class column is hidden.
  EXPECT_EQ(list.GetColumnWidth(static_cast<int>(StandingsModel::kClassColumn)), 0);
}

// Files from before the class filter, and values that do not read, give the defaults.
TEST_F(ViewerSettingsTest, ClassKeysFromOldOrDamagedFilesGiveTheDefaults) {
  // A missing key gives an empty filter and a shown column. An unreadable column value keeps the
  // default true but leaves the filter as read. A UTF-8 class name must pass through the reading
  // and the writing unchanged.
  const struct {
    const char* name;
    const char* file;
    const char* filter;
    bool column;
  } cases[] = {
      {"file without the keys", "[Interface]\nWindowPos=40,30,900,640\n", "", true},
      {"column unreadable", "[Interface]\nClassFilter=GT3\nClassColumn=perhaps\n", "GT3", true},
      {"a name beyond ASCII", "[Interface]\nClassFilter=J\xc3\xb6rg Cup\nClassColumn=0\n", "J\xc3\xb6rg Cup", false},
  };
  for (const auto& c : cases) {
    WriteConfig(c.file);
    frame = MakeFrame();
    EXPECT_EQ(frame->Standings()->ClassFilter(), c.filter) << c.name;
    EXPECT_EQ(frame->Standings()->ClassColumn(), c.column) << c.name;
    // Nothing to filter without a server: no class column, every row.
    EXPECT_EQ(frame->Standings()->List().GetColumnWidth(static_cast<int>(StandingsModel::kClassColumn)), 0) << c.name;
    CloseFrame();
    // The filter is written back as it was read, non-ASCII bytes included.
    EXPECT_EQ(Value(Config(), "Interface/ClassFilter"), c.filter) << c.name;
  }
}

TEST_F(ViewerSettingsTest, ServerAddressIsSavedEvenWithoutAConnection) {
  // The address comes only from the command line, and the frame closes without connecting. The
  // second run has no argument and must read it back from the file.
  frame = MakeFrame({"Circuitcast", "-server", "elsewhere:777"});
  CloseFrame();
  EXPECT_EQ(Value(Config(), "Options/LastUsedServer"), "elsewhere:777");
  frame = MakeFrame();
  EXPECT_EQ(frame->ServerAddress(), "elsewhere:777");
}

TEST_F(ViewerSettingsTest, LayoutIsRestoredOnTheNextRun) {
  frame = MakeFrame();
  wxCommandEvent hide(wxEVT_COMMAND_MENU_SELECTED, ID_VIEW_SCANNER);
  // The menu event carries the item's new checked state: 0 hides, 1 shows.
  hide.SetInt(0);  // unchecked
  frame->ProcessWindowEvent(hide);
  EXPECT_FALSE(frame->DockManager().GetPane("Scanner").IsShown());
  EXPECT_EQ(UpdateUi(frame, ID_VIEW_SCANNER), std::make_pair(true, false));
  CloseFrame();

  frame = MakeFrame();
  EXPECT_FALSE(frame->DockManager().GetPane("Scanner").IsShown());
  EXPECT_TRUE(frame->DockManager().GetPane("Standings").IsShown());
  wxCommandEvent show(wxEVT_COMMAND_MENU_SELECTED, ID_VIEW_SCANNER);
  show.SetInt(1);
  frame->ProcessWindowEvent(show);
  EXPECT_TRUE(frame->DockManager().GetPane("Scanner").IsShown());
  EXPECT_EQ(UpdateUi(frame, ID_VIEW_SCANNER), std::make_pair(true, true));
}

// The race panes are listed in the View menu and kept in the layout like the others.
TEST_F(ViewerSettingsTest, RacePanesAreInTheViewMenuAndTheSavedLayout) {
  const std::pair<int, const char*> panes[] = {{ID_VIEW_LAP_HISTORY, "Lap History"},
                                               {ID_VIEW_RACE_CHART, "Race Chart"}};
  // Each pane gets its own pair of runs, and the frame is closed at the end of each pass so the
  // next starts afresh.
  for (const auto& [id, name] : panes) {
    frame = MakeFrame();
    ASSERT_TRUE(frame->DockManager().GetPane(name).IsOk()) << name;
    EXPECT_TRUE(frame->DockManager().GetPane(name).IsShown()) << name << " shown in the default layout";
    EXPECT_EQ(UpdateUi(frame, id), std::make_pair(true, true)) << name;
    wxCommandEvent hide(wxEVT_COMMAND_MENU_SELECTED, id);
    hide.SetInt(0);
    frame->ProcessWindowEvent(hide);
    CloseFrame();

    frame = MakeFrame();
    EXPECT_FALSE(frame->DockManager().GetPane(name).IsShown()) << name << " stays hidden on the next run";
    EXPECT_TRUE(frame->DockManager().GetPane("Standings").IsShown()) << name;
    wxCommandEvent show(wxEVT_COMMAND_MENU_SELECTED, id);
    show.SetInt(1);
    frame->ProcessWindowEvent(show);
    EXPECT_TRUE(frame->DockManager().GetPane(name).IsShown()) << name;
    CloseFrame();
  }
}

TEST_F(ViewerSettingsTest, LayoutTheManagerDoesNotAcceptLeavesThePanesInPlace) {
  // The dock manager rejects this text, so the panes keep their first-run places.
  WriteConfig("[Interface]\nLayout=not a layout at all\n");
  frame = MakeFrame();
  EXPECT_EQ(frame->DockManager().GetPane("Standings").dock_direction, wxAUI_DOCK_LEFT);
  EXPECT_TRUE(frame->DockManager().GetPane("Scanner").IsShown());
}

TEST_F(ViewerSettingsTest, FileThatCannotBeWrittenLosesTheSettingsQuietly) {
  // The toolkit's own per-user file for this app name. It must be absent beforehand for the last
  // check to mean anything.
  const std::string userFile = wxFileConfig::GetLocalFileName(wxTheApp->GetAppName()).utf8_string();
  ASSERT_FALSE(std::filesystem::exists(userFile)) << userFile;
  frame = MakeFrame();
  // A directory where the file should go: the save fails, and nothing is
  // written anywhere else instead (the toolkit's per-user file in particular).
  std::filesystem::create_directory("Circuitcast.ini");
  CloseFrame();
  EXPECT_TRUE(std::filesystem::is_directory("Circuitcast.ini"));
  EXPECT_FALSE(std::filesystem::exists(userFile));
  // The fixture's boxes stay empty, so the failure raises nothing for the user to see.
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace circuitcast::testing

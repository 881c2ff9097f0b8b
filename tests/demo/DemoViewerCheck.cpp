// The viewer's main frame made from the demo's command line for the viewer,
// with its timers running as in the program, following the demo's relay: the
// status bar comes to read "Connected" and the standings to hold every driver
// of the race, with no message box on the way. Run by tests/demo/demo_test.sh,
// which starts the demo's stand-in and relay and passes
//   CIRCUITCAST_DEMO_VIEWER_ARGS  the viewer's arguments, separated by spaces
//   CIRCUITCAST_DEMO_DRIVERS      a file naming the drivers, one a line
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "ViewerTestSupport.h"

namespace circuitcast::testing {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The standings list, wherever the docking puts it.
wxListCtrl* FindList(wxWindow* window) {
  if (auto* list = wxDynamicCast(window, wxListCtrl)) return list;
  for (wxWindow* child : window->GetChildren())
    if (wxListCtrl* list = FindList(child)) return list;
  return nullptr;
}

std::vector<std::string> Cells(wxListCtrl* list) {
  std::vector<std::string> cells;
  if (!list) return cells;
  for (long row = 0; row < list->GetItemCount(); ++row)
    for (int column = 0; column < list->GetColumnCount(); ++column)
      cells.push_back(list->GetItemText(row, column).utf8_string());
  return cells;
}

std::vector<std::string> Missing(const std::vector<std::string>& drivers, const std::vector<std::string>& cells) {
  std::vector<std::string> missing;
  for (const std::string& driver : drivers)
    if (std::find(cells.begin(), cells.end(), driver) == cells.end()) missing.push_back(driver);
  return missing;
}

TEST(DemoViewer, ShowsTheRaceThroughTheRelay) {
  const char* arguments = std::getenv("CIRCUITCAST_DEMO_VIEWER_ARGS");
  const char* driversFile = std::getenv("CIRCUITCAST_DEMO_DRIVERS");
  if (!arguments || !driversFile) GTEST_SKIP() << "run by tests/demo/demo_test.sh";
  std::vector<std::string> commandLine = {"Circuitcast"};
  for (const std::string& word : Words(arguments)) commandLine.push_back(word);
  const std::vector<std::string> drivers = Lines(driversFile);
  ASSERT_FALSE(drivers.empty());

  TempWorkDir dir;
  MessageBoxRecorder boxes;
  TestFrame* frame = MakeFrame(commandLine, /*stopTimers=*/false);
  frame->Show();
  auto status = [&] { return frame->GetStatusBar()->GetStatusText(1).utf8_string(); };
  // A message box (a refused connection) ends the wait early.
  const bool shown = PumpUntil(
      [&] {
        return !boxes.boxes.empty() ||
               (status() == "Connected" && Missing(drivers, Cells(FindList(frame))).empty());
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(shown && boxes.boxes.empty()) << "status \"" << status() << "\", " << Missing(drivers, Cells(FindList(frame))).size()
                     << " of " << drivers.size() << " drivers missing from the standings";
  for (const auto& [text, caption] : boxes.boxes)
    ADD_FAILURE() << "message box " << caption.utf8_string() << ": " << text.utf8_string();
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  DestroyFrame(frame);
}

}  // namespace
}  // namespace circuitcast::testing

// The viewer's command line: -server, -connect, -relay, and what an undefined
// option does.
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/msgout.h>
#include <wx/statusbr.h>

#include "FrameFixture.h"
#include "RaceControlWindow.h"
#include "ResultsClient.h"
#include "ScriptedServer.h"

namespace circuitcast::testing {
namespace {

class MainFrameCommandLine : public FrameFixture {};

// Keeps what the parser prints (its usage text and error) for the test.
class CapturedOutput : public wxMessageOutput {
 public:
  // Installs itself as the process-wide message output and keeps the one it replaced, which the
  // destructor puts back; an instance must exist before MakeFrame so the parser's usage text and
  // errors land in captured rather than on screen.
  CapturedOutput() : previous(wxMessageOutput::Set(this)) {}
  ~CapturedOutput() override { wxMessageOutput::Set(previous); }
  // Appends rather than replaces, so an error followed by the usage text both stay in captured.
  void Output(const wxString& text) override { captured += text; }
  wxString captured;

 private:
  wxMessageOutput* previous;
};

// One command line and what it must leave behind: name becomes the test's suffix, arguments follow
// the program name, and usageShown says whether the parser printed its usage text.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  bool relayMode;
  const char* serverAddress;
  bool usageShown;
};

class CommandLine : public FrameFixture, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, SetsModeAndServer) {
  const CommandLineCase& p = GetParam();
  // Declared before the frame is made, so it is in place while the frame's constructor parses the
  // arguments.
  CapturedOutput output;
  // The first element stands in the program's place, as argv[0] does, so the case's own arguments
  // start at the second.
  std::vector<std::string> arguments = {"Circuitcast"};
  arguments.insert(arguments.end(), p.arguments.begin(), p.arguments.end());
  frame = MakeFrame(arguments);
  EXPECT_EQ(frame->RelayMode(), p.relayMode);
  EXPECT_EQ(frame->ServerAddress(), p.serverAddress);
  // Usage text is recognised by two of its parts: the -server option's name and the description of
  // the connect switch.
  EXPECT_EQ(output.captured.Contains("-server"), p.usageShown) << output.captured;
  EXPECT_EQ(output.captured.Contains("Connect to the server immediately"), p.usageShown);
  // Relay mode builds the console only: no animation timer and no View menu, and both checks
  // follow the case's relayMode.
  EXPECT_EQ(frame->AnimationTimer() == nullptr, p.relayMode);
  EXPECT_EQ(frame->GetMenuBar()->FindMenu("View") == wxNOT_FOUND, p.relayMode);
  // Nothing connects unless asked to.
  PumpPending();
  EXPECT_EQ(frame->Client(), nullptr);
}

// Each instance is named by its case's name, for example MainFrame/CommandLine.undefined.
INSTANTIATE_TEST_SUITE_P(
    MainFrame, CommandLine,
    ::testing::Values(CommandLineCase{"none", {}, false, "localhost:34647", false},
                      CommandLineCase{"server", {"-server", "example.org:1234"}, false, "example.org:1234", false},
                      CommandLineCase{"serverEquals", {"-server=10.1.2.3:99"}, false, "10.1.2.3:99", false},
                      CommandLineCase{"serverColon", {"-server:10.1.2.3:99"}, false, "10.1.2.3:99", false},
                      // The value is taken as given and read only when connecting.
                      CommandLineCase{"serverNoPort", {"-server", "somewhere"}, false, "somewhere", false},
                      CommandLineCase{"relay", {"-relay"}, true, "localhost:34647", false},
                      CommandLineCase{"relayAndServer", {"-relay", "-server", "a:1"}, true, "a:1", false},
                      // An error leaves every option unused, the valid ones too.
                      CommandLineCase{"undefined", {"-relay", "-bogus"}, false, "localhost:34647", true},
                      CommandLineCase{"help", {"-help"}, false, "localhost:34647", true},
                      CommandLineCase{"serverWithoutValue", {"-server"}, false, "localhost:34647", true},
                      CommandLineCase{"parameter", {"-server", "a:1", "extra"}, false, "localhost:34647", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The relay console has two menus, File holding Exit alone, and none of the three display windows.
TEST_F(MainFrameCommandLine, RelayConsoleHasOnlyExitAndAbout) {
  frame = MakeFrame({"Circuitcast", "-relay"});
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 2u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
  wxMenu* file = bar->GetMenu(0);
  ASSERT_EQ(file->GetMenuItemCount(), 1u);
  EXPECT_EQ(file->FindItemByPosition(0)->GetId(), wxID_EXIT);
  EXPECT_EQ(frame->TrackMap(), nullptr);
  EXPECT_EQ(frame->Standings(), nullptr);
  EXPECT_EQ(frame->Scanner(), nullptr);
}

TEST_F(MainFrameCommandLine, ViewerMenusFollowTheirTable) {
  frame = MakeFrame();
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  const struct {
    int id;
    const char* label;
    const char* help;
    wxItemKind kind;
  } items[] = {
      {ID_CONNECT, "&Connect...", "Connect to a server", wxITEM_NORMAL},
      {ID_DISCONNECT, "Disconnect", "Disconnect from a server", wxITEM_NORMAL},
      {ID_OPEN_RECORDING, "Open &Recording...\tCtrl-O", "Replay a recorded session", wxITEM_NORMAL},
      {ID_CLOSE_RECORDING, "Close Recording", "End the replay", wxITEM_NORMAL},
      {ID_REFRESH, "Refresh", "Manually trigger an update of all information", wxITEM_NORMAL},
      {wxID_EXIT, "E&xit\tAlt-X", "Quits the application", wxITEM_NORMAL},
      {ID_VIEW_STANDINGS, "&Standings", "Display the standings window", wxITEM_CHECK},
      {ID_VIEW_SCANNER, "S&canner", "Display the scanner window", wxITEM_CHECK},
      {ID_VIEW_RACE_CONTROL, "Race C&ontrol",
       "Display the race-control events: flags, pit stops, penalties, overtakes, weather", wxITEM_CHECK},
      {ID_SHOW_NUMBER, "&Number", "Show vehicle in Track Map as position number ", wxITEM_CHECK},
      {ID_SHOW_OUTLINE, "&Outline", "Show vehicle in Track Map as box outline ", wxITEM_CHECK},
      {wxID_ABOUT, "&About...", "Display information about this application", wxITEM_NORMAL},
  };
  // The table is checked item by item; a label includes its accelerator after the tab, so
  // "E&xit\tAlt-X" must match in full.
  for (const auto& item : items) {
    wxMenuItem* found = bar->FindItem(item.id);
    ASSERT_NE(found, nullptr) << item.label;
    EXPECT_EQ(found->GetItemLabel(), item.label);
    EXPECT_EQ(found->GetHelp(), item.help);
    EXPECT_EQ(found->GetKind(), item.kind) << item.label;
  }
  // File holds Connect, Disconnect, Open Recording, Close Recording, Refresh and Exit: six items
  // plus three separators make nine.
  EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 9u);  // with its three separators
}

// The Race Control pane comes and goes with its View item, and the layout
// saved at exit keeps it as it was left.
TEST_F(MainFrameCommandLine, RaceControlPaneFollowsTheViewMenuAndTheSavedLayout) {
  frame = MakeFrame();
  ASSERT_NE(frame->RaceControl(), nullptr);
  wxAuiPaneInfo& pane = frame->DockManager().GetPane("Race Control");
  ASSERT_TRUE(pane.IsOk());
  EXPECT_TRUE(pane.IsShown());
  EXPECT_EQ(pane.caption, "Race Control");

  // A menu selection sent straight to the frame's handler; the int carries the check state the
  // handler acts on, so 0 hides the pane and 1 shows it.
  wxCommandEvent hide(wxEVT_COMMAND_MENU_SELECTED, ID_VIEW_RACE_CONTROL);
  hide.SetInt(0);  // unchecked
  frame->GetEventHandler()->ProcessEvent(hide);
  EXPECT_FALSE(frame->DockManager().GetPane("Race Control").IsShown());
  // Destroying the frame writes the layout into Circuitcast.ini in the test's working directory,
  // which the next MakeFrame reads back.
  CloseFrame();
  ASSERT_NE(Config().find("Race Control"), std::string::npos) << "the pane is in the saved layout";

  frame = MakeFrame();
  EXPECT_FALSE(frame->DockManager().GetPane("Race Control").IsShown()) << "hidden as it was left";
  wxCommandEvent show(wxEVT_COMMAND_MENU_SELECTED, ID_VIEW_RACE_CONTROL);
  show.SetInt(1);
  frame->GetEventHandler()->ProcessEvent(show);
  EXPECT_TRUE(frame->DockManager().GetPane("Race Control").IsShown());
  // Not connected: no phase in the status bar's banner field.
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 3);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(2), wxEmptyString);
}

// The Race Control list: newest on top, bounded, every text of any bytes shown.
TEST_F(MainFrameCommandLine, RaceControlListsEventsNewestFirst) {
  frame = MakeFrame();
  RaceControlWindow* list = frame->RaceControl();
  ASSERT_NE(list, nullptr);
  // Session times become h:mm:ss: 3725 s is 1 h 2 min 5 s, so "1:02:05", and 65 s is "0:01:05";
  // the later event, sequence 1, is on row 0.
  std::vector<RaceEvent> events(2);
  events[0].sequence = 0;
  events[0].sessionTime = 65.0f;
  events[0].kind = RaceEventKind::kPhase;
  events[0].text = "Full-course yellow";
  events[1].sequence = 1;
  events[1].sessionTime = 3725.0f;
  events[1].kind = RaceEventKind::kOvertake;
  events[1].carClass = "GT3";
  events[1].text = "J\xF6rg passes Ann for P2 in GT3";
  list->AddEvents(events);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->CellText(0, 0), "1:02:05");
  EXPECT_EQ(list->CellText(0, 1), "overtake");
  EXPECT_EQ(list->CellText(0, 2), "GT3");
  EXPECT_EQ(list->CellText(0, 3), wxString::FromUTF8("J\xC3\xB6rg passes Ann for P2 in GT3"));
  EXPECT_EQ(list->CellText(1, 3), "Full-course yellow");
  EXPECT_EQ(list->CellText(1, 0), "0:01:05");

  // kMaxShown + 3 more events with sequences from 2 on, after the two already shown, so kMaxShown
  // + 5 arrive in all and the list keeps only kMaxShown.
  std::vector<RaceEvent> many(RaceControlWindow::kMaxShown + 3);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].sequence = static_cast<std::uint32_t>(i + 2);
  list->AddEvents(many);
  EXPECT_EQ(list->Count(), static_cast<long>(RaceControlWindow::kMaxShown));
  list->Clear();
  EXPECT_EQ(list->GetItemCount(), 0);
}

// The connect switch connects only once the event loop runs, to the server
// saved in the configuration.
TEST_F(MainFrameCommandLine, ConnectSwitchConnectsToTheSavedServerAfterConstruction) {
  // The server counts accepted connections and the type of each request, and the saved
  // LastUsedServer points the frame at it.
  ScriptedServer server;
  WriteConfig("[Options]\nLastUsedServer=127.0.0.1:" + std::to_string(server.Port()) + "\n");
  frame = MakeFrame({"Circuitcast", "-connect"});
  // Right after construction nothing has connected yet; the connect waits for the event loop,
  // which PumpUntil runs.
  EXPECT_EQ(frame->Client(), nullptr);
  EXPECT_EQ(server.Accepted(), 0);
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() >= 1; }));
  ASSERT_NE(frame->Client(), nullptr);
  // The first and only request so far is the handshake, which is why the status still reads
  // "Connecting...".
  EXPECT_EQ(server.RequestTypes(), std::vector<std::uint8_t>{kHandshakeInfo});
  EXPECT_EQ(StatusAfterTick(frame), "Connecting...");
}

// -relay with -connect connects as a client, but no relay is created from these options alone.
TEST_F(MainFrameCommandLine, RelayAndConnectBuildTheConsoleAndConnectWithoutARelay) {
  ScriptedServer server;
  frame = MakeFrame({"Circuitcast", "-relay", "-connect", "-server", "127.0.0.1:" + std::to_string(server.Port())});
  EXPECT_TRUE(frame->RelayMode());
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() >= 1; }));
  EXPECT_NE(frame->Client(), nullptr);
  EXPECT_EQ(frame->Relay(), nullptr);
}

}  // namespace
}  // namespace circuitcast::testing

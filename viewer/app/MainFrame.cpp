#include "MainFrame.h"

#include <wx/cmdline.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>

#include "BusyGuard.h"
#include "HostPort.h"
#include "LapHistoryWindow.h"
#include "RaceChartWindow.h"
#include "RaceControlWindow.h"
#include "RecordingFeed.h"
#include "ReplayClock.h"
#include "ResultsRelay.h"
#include "ScannerCanvas.h"
#include "StandingsWindow.h"
#include "TimingHistory.h"
#include "TrackMapCanvas.h"
#include "UserMessage.h"
#include "ViewerLog.h"
#include "WireText.h"

namespace circuitcast {

namespace {

constexpr int kDataInterval = 1000;     // ms
constexpr int kAnimationInterval = 33;  // ms, about 30 frames a second

const char kPaneStandings[] = "Standings";
const char kPaneScanner[] = "Scanner";
const char kPaneTrackMap[] = "Track Map";
const char kPaneLapHistory[] = "Lap History";
const char kPaneRaceChart[] = "Race Chart";
const char kPaneRaceControl[] = "Race Control";
const char kPaneRelay[] = "Relay Server";
const char kPaneReplay[] = "Replay";

ReplayClock::Wall WallNow() { return std::chrono::steady_clock::now(); }

/// Where the viewer's frame opens: where it was left, when its title bar is
/// still on a display and it is not too small to use; else, as on a first run,
/// 85 % of the client area of the display it opens on, centred.
void PlaceViewerWindow(wxFrame& frame, const ViewerSettings& settings) {
  wxRect saved;
  if (settings.WindowPos(saved) && saved.width >= 300 && saved.height >= 200 &&
      wxDisplay::GetFromPoint(wxPoint(saved.x + saved.width / 2, saved.y + 10)) != wxNOT_FOUND) {
    frame.SetSize(saved);
    return;
  }
  const int index = wxDisplay::GetFromWindow(&frame);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  const wxSize size(area.width * 85 / 100, area.height * 85 / 100);
  frame.SetSize(wxRect(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x, size.y));
}

}  // namespace

// ----------------------------------------------------------------------------
// event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
  // File and Help
  EVT_MENU(wxID_EXIT,                    MainFrame::OnQuit)
  EVT_MENU(wxID_ABOUT,                   MainFrame::OnAbout)
  EVT_MENU(ID_CONNECT,                   MainFrame::OnConnect)
  EVT_MENU(ID_CONNECT_IMMEDIATELY,       MainFrame::OnConnect)
  EVT_MENU(ID_DISCONNECT,                MainFrame::OnDisconnect)
  EVT_MENU(ID_REFRESH,                   MainFrame::OnRefresh)
  EVT_MENU(ID_OPEN_RECORDING,            MainFrame::OnOpenRecording)
  EVT_MENU(ID_CLOSE_RECORDING,           MainFrame::OnCloseRecording)
  // View
  EVT_MENU(ID_VIEW_STANDINGS,            MainFrame::OnViewPane)
  EVT_MENU(ID_VIEW_SCANNER,              MainFrame::OnViewPane)
  EVT_MENU(ID_VIEW_LAP_HISTORY,          MainFrame::OnViewPane)
  EVT_MENU(ID_VIEW_RACE_CHART,           MainFrame::OnViewPane)
  EVT_MENU(ID_VIEW_RACE_CONTROL,         MainFrame::OnViewPane)
  EVT_MENU(ID_SHOW_NUMBER,               MainFrame::OnVehicleMarker)
  EVT_MENU(ID_SHOW_OUTLINE,              MainFrame::OnVehicleMarker)
  // Enabling and checking
  EVT_UPDATE_UI_RANGE(ID_CONNECT, ID_REFRESH, MainFrame::OnUpdateConnect)
  EVT_UPDATE_UI(ID_CLOSE_RECORDING,      MainFrame::OnUpdateRecording)
  EVT_UPDATE_UI(ID_VIEW_STANDINGS,       MainFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_VIEW_SCANNER,         MainFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_VIEW_LAP_HISTORY,     MainFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_VIEW_RACE_CHART,      MainFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_VIEW_RACE_CONTROL,    MainFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_SHOW_NUMBER,          MainFrame::OnUpdateVehicleMarker)
  EVT_UPDATE_UI(ID_SHOW_OUTLINE,         MainFrame::OnUpdateVehicleMarker)
  // Both timers
  EVT_TIMER(wxID_ANY,                    MainFrame::OnTimer)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// construction and destruction
// ----------------------------------------------------------------------------

MainFrame::MainFrame(int argc, wxChar** argv)
    : wxFrame(nullptr, wxID_ANY, "Circuitcast", wxDefaultPosition, wxSize(750, 500), wxDEFAULT_FRAME_STYLE,
              "frame") {
  dockManager_.SetFlags(wxAUI_MGR_ALLOW_FLOATING | wxAUI_MGR_TRANSPARENT_DRAG | wxAUI_MGR_TRANSPARENT_HINT |
                        wxAUI_MGR_HINT_FADE | wxAUI_MGR_NO_VENETIAN_BLINDS_FADE);
  dockManager_.SetManagedWindow(this);

  // From the settings; the command line may then replace the address.
  serverAddress_ = settings_.LastUsedServer();
  relayMaxConnections_ = settings_.RelayMaxConnections();
  relayPort_ = settings_.RelayPort();

  const bool connectNow = ParseCommandLine(argc, argv);

  if (!clock_.StartCounter())
    UserMessage::Show(
        "WARNING: No hardware performance timers available on this system.\nServer data will not be "
        "interpolated.",
        "WARNING");

  dataTimer_ = std::make_unique<wxTimer>(this, ID_DATA_TIMER);
  dataTimer_->Start(kDataInterval, wxTIMER_CONTINUOUS);
  if (!relayMode_) {
    animationTimer_ = std::make_unique<wxTimer>(this, ID_ANIMATION_TIMER);
    animationTimer_->Start(kAnimationInterval, wxTIMER_CONTINUOUS);
  }

  // The message, the connection, and the phase banner.
  CreateStatusBar(3);
  const int widths[3] = {-1, 125, 170};
  SetStatusWidths(3, widths);

  CreateMenus();
  // Sized before the panes are laid out: the docking manager sizes its docks
  // from the frame's size at the first layout and keeps them on a resize.
  if (!relayMode_) PlaceViewerWindow(*this, settings_);
  CreatePanes();

  // Only once the event loop runs, after the frame is shown; a recording to
  // replay wins over the connect switch, since a replay closes the connection.
  if (!replayPath_.empty()) {
    CallAfter([this] { OpenRecording(replayPath_); });
  } else if (connectNow) {
    wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT_IMMEDIATELY);
    event.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(event);
  }
}

MainFrame::~MainFrame() {
  WriteSettings();

  // The relay first: it answers from the session until it goes.
  StopRelayServer();
  EndReplay();
  DropClient();
  dataTimer_.reset();
  animationTimer_.reset();
  session_.DropHistory();

  dockManager_.UnInit();
  // The windows read the session and the clock, which go with this object,
  // before the base class would destroy its children.
  for (wxWindow* window :
       std::initializer_list<wxWindow*>{standings_, lapHistory_, raceChart_, raceControl_, scanner_, trackMap_,
                                        relayControl_, replayBar_})
    if (window) window->Destroy();
  standings_ = nullptr;
  lapHistory_ = nullptr;
  raceChart_ = nullptr;
  raceControl_ = nullptr;
  scanner_ = nullptr;
  trackMap_ = nullptr;
  relayControl_ = nullptr;
  replayBar_ = nullptr;

  settings_.Save();
}

bool MainFrame::ParseCommandLine(int argc, wxChar** argv) {
  if (argc <= 1) return false;
  wxCmdLineParser parser(argc, argv);
  parser.AddOption("server", wxEmptyString, "<Server hostname or IP>:<Port number>", wxCMD_LINE_VAL_STRING, 0);
  parser.AddSwitch("connect", wxEmptyString, "Connect to the server immediately", 0);
  parser.AddSwitch("relay", wxEmptyString, "Run in server relay mode", 0);
  parser.AddOption("replay", wxEmptyString, "<Recording file> to replay instead of connecting",
                   wxCMD_LINE_VAL_STRING, 0);
  // Any error (the parser shows the usage itself) leaves every option unused.
  if (parser.Parse(true) != 0) return false;
  wxString server;
  if (parser.Found("server", &server)) serverAddress_ = server;
  relayMode_ = parser.Found("relay");
  wxString replay;
  if (parser.Found("replay", &replay)) replayPath_ = replay;
  return parser.Found("connect");
}

void MainFrame::CreateMenus() {
  auto* fileMenu = new wxMenu;
  if (!relayMode_) {
    fileMenu->Append(ID_CONNECT, "&Connect...", "Connect to a server");
    fileMenu->Append(ID_DISCONNECT, "Disconnect", "Disconnect from a server");
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_OPEN_RECORDING, "Open &Recording...\tCtrl-O", "Replay a recorded session");
    fileMenu->Append(ID_CLOSE_RECORDING, "Close Recording", "End the replay");
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_REFRESH, "Refresh", "Manually trigger an update of all information");
    fileMenu->AppendSeparator();
  }
  fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Quits the application");

  auto* helpMenu = new wxMenu;
  helpMenu->Append(wxID_ABOUT, "&About...", "Display information about this application");

  auto* menuBar = new wxMenuBar;
  menuBar->Append(fileMenu, "&File");
  if (!relayMode_) {
    auto* viewMenu = new wxMenu;
    viewMenu->AppendCheckItem(ID_VIEW_STANDINGS, "&Standings", "Display the standings window");
    viewMenu->AppendCheckItem(ID_VIEW_SCANNER, "S&canner", "Display the scanner window");
    viewMenu->AppendCheckItem(ID_VIEW_LAP_HISTORY, "&Lap History", "Display the followed car's laps");
    viewMenu->AppendCheckItem(ID_VIEW_RACE_CHART, "&Race Chart", "Display the gaps or places of every car per lap");
    viewMenu->AppendCheckItem(ID_VIEW_RACE_CONTROL, "Race C&ontrol",
                              "Display the race-control events: flags, pit stops, penalties, overtakes, weather");
    viewMenu->AppendSeparator();
    viewMenu->AppendCheckItem(ID_SHOW_NUMBER, "&Number", "Show vehicle in Track Map as position number ");
    viewMenu->AppendCheckItem(ID_SHOW_OUTLINE, "&Outline", "Show vehicle in Track Map as box outline ");
    menuBar->Append(viewMenu, "&View");
  }
  menuBar->Append(helpMenu, "&Help");
  SetMenuBar(menuBar);
}

void MainFrame::CreatePanes() {
  if (relayMode_) {
    relayControl_ = new RelayControlWindow(this, *this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                          wxTAB_TRAVERSAL, "panel");
    relayControl_->SetServerText(serverAddress_);
    relayControl_->SetPort(relayPort_);
    relayControl_->SetMaxConnections(static_cast<std::uint16_t>(relayMaxConnections_));
    dockManager_.AddPane(relayControl_, wxAuiPaneInfo().Name(kPaneRelay).CenterPane());
    // The saved layout belongs to the viewer's panes; a relay run never loads it.
    dockManager_.Update();
    return;
  }
  standings_ = new StandingsWindow(this, session_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                                   "panel");
  standings_->SetClassChoice(settings_.ClassFilter(), settings_.ShowClassColumn());
  scanner_ = new ScannerCanvas(this, session_, clock_);
  scanner_->SetAnalytics(&session_.Analytics());
  trackMap_ = new TrackMapCanvas(this, session_, clock_, settings_.ShowVehicleNumber());
  dockManager_.AddPane(standings_, wxAuiPaneInfo()
                                       .Name(kPaneStandings)
                                       .Caption("Standings")
                                       .Left()
                                       .Layer(1)
                                       .MinSize(wxSize(300, 200))
                                       // Wide enough for every column and the longest usual name.
                                       .BestSize(wxSize(standings_->BestWidth(), 400)));
  // The standings may take 85 % of the width (a third by default): at the
  // first run's size on a 1280 px display every column a race needs shows,
  // the class column and the best-time markers of the generic list included,
  // as the page's table does beside its map. The race panes share the bottom row.
  dockManager_.SetDockSizeConstraint(0.85, 0.4);
  lapHistory_ = new LapHistoryWindow(this, session_);
  raceChart_ = new RaceChartWindow(this, session_);
  raceChart_->onHighlight = [this] {
    if (standings_) standings_->ShowHighlight();
    if (lapHistory_) lapHistory_->CatchUp();
  };
  dockManager_.AddPane(lapHistory_, wxAuiPaneInfo()
                                        .Name(kPaneLapHistory)
                                        .Caption("Lap History")
                                        .Bottom()
                                        .Layer(1)
                                        .Position(0)
                                        .MinSize(wxSize(200, 100))
                                        .BestSize(wxSize(480, 220)));
  dockManager_.AddPane(raceChart_, wxAuiPaneInfo()
                                       .Name(kPaneRaceChart)
                                       .Caption("Race Chart")
                                       .Bottom()
                                       .Layer(1)
                                       .Position(1)
                                       .MinSize(wxSize(300, 120))
                                       .BestSize(wxSize(600, 220)));
  raceControl_ = new RaceControlWindow(this);
  dockManager_.AddPane(raceControl_, wxAuiPaneInfo()
                                         .Name(kPaneRaceControl)
                                         .Caption("Race Control")
                                         .Bottom()
                                         .Layer(1)
                                         .Position(2)
                                         .MinSize(wxSize(200, 100))
                                         .BestSize(wxSize(480, 220)));
  dockManager_.AddPane(scanner_,
                       wxAuiPaneInfo().Name(kPaneScanner).Caption("Scanner").Bottom().Layer(0).MinSize(wxSize(300, 50)));
  dockManager_.AddPane(trackMap_, wxAuiPaneInfo().Name(kPaneTrackMap).CenterPane());
  replayBar_ = new ReplayBar(this, *this);
  dockManager_.AddPane(replayBar_, wxAuiPaneInfo()
                                       .Name(kPaneReplay)
                                       .Caption("Replay")
                                       .Top()
                                       .Layer(2)
                                       .CaptionVisible(false)
                                       .Resizable(false)
                                       .MinSize(replayBar_->GetBestSize())
                                       .Hide());
  if (settings_.HasLayout()) dockManager_.LoadPerspective(settings_.Layout(), false);
  // A layout saved during a replay must not bring its bar back.
  dockManager_.GetPane(kPaneReplay).Hide();
  dockManager_.Update();
}

// ----------------------------------------------------------------------------
// settings
// ----------------------------------------------------------------------------

void MainFrame::WriteSettings() {
  settings_.SetLastUsedServer(serverAddress_);
  if (trackMap_) settings_.SetShowVehicleNumber(trackMap_->ShowVehicleNumber());
  if (relayMode_) {
    settings_.SetRelayWindowPos(GetScreenPosition());
  } else {
    settings_.SetLayout(dockManager_.SavePerspective());
    settings_.SetWindowPos(GetScreenPosition(), GetSize());
    if (standings_) {
      settings_.SetClassFilter(standings_->ClassFilter());
      settings_.SetShowClassColumn(standings_->ClassColumn());
    }
  }
  settings_.SetRelayPort(relayPort_);
  settings_.SetRelayMaxConnections(relayMaxConnections_);
}

// ----------------------------------------------------------------------------
// menu commands
// ----------------------------------------------------------------------------

void MainFrame::OnQuit(wxCommandEvent&) { Close(true); }

void MainFrame::OnAbout(wxCommandEvent&) { UserMessage::Show("Circuitcast\n\nVersion 0.8 Beta", "About"); }

void MainFrame::OnConnect(wxCommandEvent& event) {
  wxString address;
  if (event.GetId() == ID_CONNECT) {
    address = wxGetTextFromUser("Server IP/hostname and port:\n(for example localhost:1234 or 127.0.0.1:1234)",
                                "Connect to Server", serverAddress_, this, wxDefaultCoord, wxDefaultCoord, true);
  } else {
    address = serverAddress_;
  }
  ConnectToServer(address);
}

void MainFrame::OnDisconnect(wxCommandEvent& event) {
  // An end reported by a client that has since been replaced is not for the
  // current connection.
  const long origin = event.GetExtraLong();
  if (origin != 0 && (!client_ || client_->ConnectionId() != origin)) return;
  // Reported by a client whose handshake had completed, it means the server went
  // away: the last data stays, so the displays go on showing it and a running
  // relay goes on answering from it until a new connection replaces it. A
  // connect that was never made (failed or cancelled) has not replaced it
  // either: a retry made too early must not cost the last standings. The
  // user's own disconnect and a refused handshake drop it.
  const bool keepData = (client_ && !client_->Connected()) || (origin != 0 && client_->HandshakeDone());
  DropClient();
  if (!keepData) session_.DropHistory();
}

void MainFrame::DropClient() {
  client_.reset();
  relayOnConnect_ = false;
  session_.SetConnection(ConnectionState::kDisconnected);
  SetStatusText(wxEmptyString, 0);
}

void MainFrame::OnOpenRecording(wxCommandEvent&) {
  wxFileDialog dialog(this, "Open Recording", wxEmptyString, wxEmptyString,
                      "Recordings (*.sqlite)|*.sqlite|All files|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() == wxID_OK) OpenRecording(dialog.GetPath());
}

void MainFrame::OnCloseRecording(wxCommandEvent&) { CloseRecording(); }

void MainFrame::OnRefresh(wxCommandEvent&) {
  if (!session_.History() || !client_ || session_.Connection() != ConnectionState::kConnected) return;
  client_->RequestSessionInfo();
  client_->RequestVehicleInfo();
  client_->RequestUpdateData();
}

wxAuiPaneInfo& MainFrame::GetPaneForCommand(int id) {
  switch (id) {
    case ID_VIEW_STANDINGS: return dockManager_.GetPane(kPaneStandings);
    case ID_VIEW_LAP_HISTORY: return dockManager_.GetPane(kPaneLapHistory);
    case ID_VIEW_RACE_CHART: return dockManager_.GetPane(kPaneRaceChart);
    case ID_VIEW_RACE_CONTROL: return dockManager_.GetPane(kPaneRaceControl);
    default: return dockManager_.GetPane(kPaneScanner);
  }
}

void MainFrame::OnViewPane(wxCommandEvent& event) {
  wxAuiPaneInfo& pane = GetPaneForCommand(event.GetId());
  if (!pane.IsOk()) return;
  pane.Show(event.IsChecked());
  dockManager_.Update();
}

void MainFrame::OnVehicleMarker(wxCommandEvent& event) {
  if (trackMap_) trackMap_->SetShowVehicleNumber(event.GetId() == ID_SHOW_NUMBER);
}

// ----------------------------------------------------------------------------
// enabling and checking
// ----------------------------------------------------------------------------

void MainFrame::OnUpdateConnect(wxUpdateUIEvent& event) {
  const ConnectionState state = session_.Connection();
  const bool connected = state == ConnectionState::kConnected;
  switch (event.GetId()) {
    case ID_CONNECT:
      event.Enable(state == ConnectionState::kDisconnected);
      break;
    case ID_DISCONNECT:
      // Also while the handshake is awaited: a server that accepts and never
      // answers would otherwise hold the viewer in "Connecting..." for good.
      event.Enable(state != ConnectionState::kDisconnected);
      break;
    case ID_REFRESH:
      event.Enable(connected);
      break;
    default:
      break;
  }
}

void MainFrame::OnUpdateRecording(wxUpdateUIEvent& event) { event.Enable(replay_ != nullptr); }

void MainFrame::OnUpdateViewPane(wxUpdateUIEvent& event) {
  const wxAuiPaneInfo& pane = GetPaneForCommand(event.GetId());
  event.Enable(pane.IsOk());
  event.Check(pane.IsOk() && pane.IsShown());
}

void MainFrame::OnUpdateVehicleMarker(wxUpdateUIEvent& event) {
  if (trackMap_) {
    const bool number = trackMap_->ShowVehicleNumber();
    event.Check(event.GetId() == ID_SHOW_NUMBER ? number : !number);
    return;
  }
  event.Enable(false);
}

// ----------------------------------------------------------------------------
// connection control and display clock
// ----------------------------------------------------------------------------

void MainFrame::OnTimer(wxTimerEvent& event) {
  if (replay_) {
    if (event.GetId() == ID_ANIMATION_TIMER) StepReplay();
    SetStatusText(ConnectionStatusText(), 1);
    SetStatusText(PhaseStatusText(), 2);
    return;
  }
  TimingHistory* history = session_.History();
  if (history && client_ && session_.Connection() == ConnectionState::kConnected) {
    if (event.GetId() == ID_ANIMATION_TIMER) {
      clock_.Advance();
      history->Interpolate(static_cast<float>(clock_.Seconds()));
      if (scanner_) scanner_->Refresh(false);
      // A row picked in the standings changes the followed car between replies.
      if (lapHistory_) lapHistory_->CatchUp();
      if (trackMap_) trackMap_->Refresh(false);
    } else if (event.GetId() == ID_DATA_TIMER) {
      if (history->sessionStatus.valid != 1) {
        client_->RequestSessionInfo();
        client_->RequestVehicleInfo();
      }
      client_->RequestUpdateData();
      // A server answers a Trackstrip request only once its outline is built;
      // asked too early, it sends nothing, so ask again until the strip is here.
      const TrackStrip& strip = session_.Strip();
      if (strip.HasName() && !strip.IsReady()) client_->RequestTrackstrip();
    }
  }
  SetStatusText(ConnectionStatusText(), 1);
  SetStatusText(PhaseStatusText(), 2);
}

wxString MainFrame::PhaseStatusText() const {
  const RaceContext* context = session_.Context();
  if (replay_ || session_.Connection() != ConnectionState::kConnected) return wxEmptyString;
  if (context == nullptr) return _("No race context");
  if (context->session.valid != 1) return wxEmptyString;
  const std::string phase = WireText::GamePhase(context->session.gamePhase);
  if (phase == "full-course-yellow") return _("FULL-COURSE YELLOW");
  if (phase == "stopped") return _("SESSION STOPPED");
  return wxString::FromUTF8("Phase: " + phase);
}

wxString MainFrame::ConnectionStatusText() const {
  if (replay_) return _("Replay");
  switch (session_.Connection()) {
    case ConnectionState::kDisconnected:
      return _("Disconnected");
    case ConnectionState::kConnecting:
      return _("Connecting...");
    case ConnectionState::kConnected:
      break;
  }
  if (relay_) return wxString::Format("%d Clients (Max %d)", static_cast<int>(relay_->clientCount),
                                      static_cast<int>(relayMaxConnections_));
  return _("Connected");
}

// ----------------------------------------------------------------------------
// what the results client reports
// ----------------------------------------------------------------------------

void MainFrame::OnTimingDataReceived() {
  TimingHistory* history = session_.History();
  if (!history) return;
  const BusyGuard busy(*history);
  if (history->sessionStatus.valid == 0) {
    if (standings_) standings_->ClearTimings();
    return;
  }
  clock_.FollowData(history->sessionStatus.currentTime);
  if (animationTimer_) animationTimer_->Start(kAnimationInterval, wxTIMER_CONTINUOUS);
  if (session_.AdoptTrackName() && client_) client_->RequestTrackstrip();
  session_.ObserveNewestSample();
  const std::uint32_t told = feed_.NextSequence();
  feed_.Observe(session_.Analytics(), *history, session_.Context() ? *session_.Context() : noContext_);
  if (raceControl_ && feed_.NextSequence() != told) raceControl_->AddEvents(feed_.EventsSince(told));
  ShowNewestData(*history);
  SetStatusText(PhaseStatusText(), 2);
}

void MainFrame::ShowNewestData(TimingHistory& history) {
  if (standings_) standings_->UpdateTimings(history, clock_.Seconds());
  if (lapHistory_) lapHistory_->CatchUp();
  if (raceChart_) raceChart_->CatchUp();
}

void MainFrame::OnFirstVehicles() { RequestUserAttention(wxUSER_ATTENTION_INFO); }

void MainFrame::OnChangesReceived(std::uint8_t mask) {
  // Downstream viewers learn of the same changes.
  if (relay_) relay_->changeMarks.Mark(mask);
}

void MainFrame::OnConnected() {
  // Only now is the last connection's data replaced.
  session_.StartHistory();
  feed_.Reset();
  if (raceControl_) raceControl_->Clear();
  SetStatusText(wxEmptyString, 0);
  // Listening may fail with a box, whose modal loop must not run inside the
  // client's handler; a disconnect meanwhile clears the request.
  if (relayOnConnect_) CallAfter(&MainFrame::StartRequestedRelay);
}

void MainFrame::OnHandshakeAccepted() { session_.SetConnection(ConnectionState::kConnected); }

void MainFrame::OnConnectionEnded(long connectionId, const wxString& error) {
  // Both wait for the client's handler to return: the box's modal loop runs
  // pending events, and the disconnect deletes the client.
  if (!error.empty()) CallAfter([error] { UserMessage::Show(error, _("ERROR")); });
  wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
  event.SetExtraLong(connectionId);
  GetEventHandler()->AddPendingEvent(event);
}

// ----------------------------------------------------------------------------
// connection control
// ----------------------------------------------------------------------------

void MainFrame::ConnectToServer(const wxString& address) {
  if (address.empty()) return;
  // The replayed data stays on show until the connection replaces it.
  EndReplay();
  DropClient();

  // The one host:port rule of every program; a port that is no number from 1
  // to 65535 is not tried as some other number: the default port is.
  HostPort parsed;
  std::string why;
  const std::string text = address.ToStdString();
  if (!HostPort::Parse(text, "", ViewerSettings::kDefaultServerPort, parsed, why)) {
    parsed.port = ViewerSettings::kDefaultServerPort;
    parsed.host = text.substr(0, text.find(':'));
    if (!text.empty() && text[0] == '[') parsed.host = text.substr(1, text.find(']') - 1);
  }
  const wxString host = wxString::FromUTF8(parsed.host);
  const std::uint16_t port = parsed.port;
  // The address kept (and saved) names the port actually tried.
  serverAddress_ = wxString::FromUTF8(parsed.ToString());

  // The window stays live while the connect is under way: the client reports
  // its outcome from the event loop, and File > Disconnect deletes it.
  client_ = std::make_unique<ResultsClient>(static_cast<ResultsClient::Listener&>(*this));
  session_.SetConnection(ConnectionState::kConnecting);
  SetStatusText(wxString::Format(_("Connecting to %s..."), serverAddress_), 0);
  client_->Connect(host, port);
}

void MainFrame::StartRelayServer() {
  if (relay_ || !relayControl_) return;
  // A relay without its upstream would only answer that there is no session;
  // it starts with the connection, or not at all when the connect fails.
  if (client_ && !client_->Connected()) {
    relayOnConnect_ = true;
    return;
  }
  ListenAsRelay(relayControl_->GetPort(), relayControl_->GetMaxConnections());
}

void MainFrame::StartRequestedRelay() {
  if (!relayOnConnect_) return;
  relayOnConnect_ = false;
  StartRelayServer();
  if (relay_ && relayControl_) relayControl_->ShowRunning(true);
}

void MainFrame::ListenAsRelay(std::uint16_t port, std::int32_t maxConnections) {
  if (relay_) return;
  // Kept (and saved at exit) even when the port cannot be opened.
  relayPort_ = port;
  relayMaxConnections_ = maxConnections;
  relay_ = std::make_unique<ResultsRelay>(session_, relayPort_, relayMaxConnections_);
  if (!relay_->listening) {
    relay_.reset();
    UserMessage::Show(
        wxString::Format("ERROR: Failed to start server on port %d. Is the port busy?", static_cast<int>(relayPort_)),
        _("ERROR"));
  }
}

void MainFrame::StopRelayServer() { relay_.reset(); }

}  // namespace circuitcast

namespace circuitcast {

// ----------------------------------------------------------------------------
// replay of a recording
// ----------------------------------------------------------------------------

bool MainFrame::OpenRecording(const wxString& path) {
  if (relayMode_) {
    UserMessage::Show("ERROR: The relay console cannot replay a recording; start the viewer without -relay "
                      "(circuitcast-relay --replay serves a recording to other viewers).",
                      _("ERROR"));
    return false;
  }
  std::string error;
  auto feed = RecordingFeed::Open(std::string(path.utf8_str()), error);
  if (!feed) {
    const wxString text = wxString::FromUTF8(error);
    ViewerLog::Write("ERROR: " + text + "\n");
    UserMessage::Show(wxString::Format(_("ERROR: Cannot replay %s"), text), _("ERROR"));
    return false;
  }
  // One source of data at a time: the connection goes, and with it any relay
  // start waiting for it; a running relay serves the replay from now on.
  EndReplay();
  DropClient();
  replay_ = std::move(feed);
  replayPace_ = std::make_unique<ReplayClock>(replay_->FirstTime(), replay_->LastTime());
  ShowReplayAt(replay_->FirstTime());
  if (!replay_->LoadTrack(session_, error)) ViewerLog::Write("ERROR: " + wxString::FromUTF8(error) + "\n");
  replayPace_->Play(WallNow());
  ViewerLog::Write("Replaying " + path + "\n");
  SetStatusText(wxString::Format(_("Replaying %s"), path), 0);
  if (replayBar_) {
    dockManager_.GetPane(kPaneReplay).Show();
    dockManager_.Update();
  }
  StepReplay();
  return true;
}

void MainFrame::CloseRecording() {
  if (!replay_) return;
  EndReplay();
  session_.DropHistory();
}

void MainFrame::EndReplay() {
  if (!replay_) return;
  replay_.reset();
  replayPace_.reset();
  SetStatusText(wxEmptyString, 0);
  if (replayBar_) {
    dockManager_.GetPane(kPaneReplay).Hide();
    dockManager_.Update();
  }
}

void MainFrame::ToggleReplay() {
  if (!replayPace_) return;
  const ReplayClock::Wall now = WallNow();
  if (replayPace_->Playing()) {
    replayPace_->Pause(now);
  } else {
    // Play at the end starts again.
    if (replayPace_->Finished(now)) replayPace_->Seek(replayPace_->First(), now);
    replayPace_->Play(now);
  }
  replayShownAt_ = -1.0;
  StepReplay();
}

void MainFrame::SeekReplay(double time) {
  if (!replayPace_) return;
  // A seek back reads the recording from its start: long ones take a moment.
  const wxBusyCursor busy;
  replayPace_->Seek(std::clamp(time, replayPace_->First(), replayPace_->Last()), WallNow());
  replayShownAt_ = -1.0;
  StepReplay();
}

void MainFrame::SetReplaySpeed(double speed) {
  if (!replayPace_) return;
  replayPace_->SetSpeed(speed, WallNow());
  StepReplay();
}

void MainFrame::StepReplay() {
  if (!replay_) return;
  const ReplayClock::Wall now = WallNow();
  // At the end the replay stops, as a finished session does.
  if (replayPace_->Playing() && replayPace_->Finished(now)) replayPace_->Pause(now);
  const double time = replayPace_->TimeAt(now);
  // A replay standing still has nothing new to show (and a damaged stretch
  // is not read again at every step).
  if (time != replayShownAt_) ShowReplayAt(time);
  if (replayBar_ && replayPace_)
    replayBar_->ShowState(replayPace_->First(), replayPace_->Last(), time, replayPace_->Playing(),
                          replayPace_->Speed());
}

void MainFrame::ShowReplayAt(double time) {
  replayShownAt_ = time;
  RecordingFeed::Moved moved;
  std::string error;
  if (!replay_->MoveTo(time, session_, moved, error)) {
    // What was read stays on show; playing on would only meet the damage again.
    replayPace_->Pause(WallNow());
    const wxString text = wxString::FromUTF8(error);
    ViewerLog::Write("ERROR: " + text + "\n");
    SetStatusText(text, 0);
  }
  // Downstream viewers of a running relay see the replay as a session.
  if (relay_) {
    if (moved.restarted) relay_->changeMarks.Mark(ChangeBits::kSession | ChangeBits::kVehicles);
    else if (moved.identitiesChanged) relay_->changeMarks.Mark(ChangeBits::kVehicles);
  }
  TimingHistory* history = session_.History();
  if (!history) return;
  const BusyGuard busy(*history);
  // The displays run the live delay behind the newest sample, so the
  // interpolation has the same samples around it as live.
  clock_.Set(time - DisplayClock::kDelay);
  if (moved.samples > 0 || moved.restarted) {
    if (history->sessionStatus.valid == 0) {
      if (standings_) standings_->ClearTimings();
    } else {
      ShowNewestData(*history);
    }
  }
  history->Interpolate(static_cast<float>(clock_.Seconds()));
  if (scanner_) scanner_->Refresh(false);
  if (lapHistory_) lapHistory_->CatchUp();
  if (trackMap_) trackMap_->Refresh(false);
}

}  // namespace circuitcast

#include "MyFrame.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textdlg.h>
#include <wx/wfstream.h>

#include <cstring>
#include <string>

#include "DisplayCounter.h"
#include "ResultsClient.h"
#include "TimingHistory.h"
#include "UserMessage.h"
#ifdef CIRCUITCAST_HAVE_DISPLAYS
#include "ScannerCanvas.h"
#include "TimingsWindow.h"
#include "TrackMapCanvas.h"
#endif
#ifdef CIRCUITCAST_HAVE_RELAY
#include "RelayControlWindow.h"
#include "ResultsRelay.h"
#endif

namespace circuitcast {

// ----------------------------------------------------------------------------
// process-wide values
// ----------------------------------------------------------------------------

MyFrame* mainFrame = nullptr;
std::uint16_t relayPort = 34400;
std::int32_t relayMaxConnections = 25;
std::int64_t counterFrequency = 0;
std::int64_t counterBase = 0;

namespace {

constexpr int kDefaultServerPort = 34647;
constexpr int kDataInterval = 1000;      // ms
constexpr int kAnimationInterval = 33;   // ms, about 30 frames a second
constexpr double kDisplayDelay = 3.0;    // s of session time behind the newest data
const char kConfigFileName[] = "Circuitcast.ini";

const char kPaneStandings[] = "Standings";
const char kPaneScanner[] = "Scanner";
const char kPaneTrackMap[] = "Track Map";
const char kPaneRelay[] = "Relay Server";

}  // namespace

// ----------------------------------------------------------------------------
// event table
// ----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  // File and Help
  EVT_MENU(wxID_EXIT,                    MyFrame::OnQuit)
  EVT_MENU(wxID_ABOUT,                   MyFrame::OnAbout)
  EVT_MENU(ID_CONNECT,                   MyFrame::OnConnect)
  EVT_MENU(ID_CONNECT_IMMEDIATELY,       MyFrame::OnConnect)
  EVT_MENU(ID_DISCONNECT,                MyFrame::OnDisconnect)
  EVT_MENU(ID_REFRESH,                   MyFrame::OnRefresh)
  // View
  EVT_MENU(ID_VIEW_STANDINGS,            MyFrame::OnViewPane)
  EVT_MENU(ID_VIEW_SCANNER,              MyFrame::OnViewPane)
  EVT_MENU(ID_SHOW_NUMBER,               MyFrame::OnVehicleMarker)
  EVT_MENU(ID_SHOW_OUTLINE,              MyFrame::OnVehicleMarker)
  // Enabling and checking
  EVT_UPDATE_UI_RANGE(ID_CONNECT, ID_REFRESH, MyFrame::OnUpdateConnect)
  EVT_UPDATE_UI(ID_VIEW_STANDINGS,       MyFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_VIEW_SCANNER,         MyFrame::OnUpdateViewPane)
  EVT_UPDATE_UI(ID_SHOW_NUMBER,          MyFrame::OnUpdateVehicleMarker)
  EVT_UPDATE_UI(ID_SHOW_OUTLINE,         MyFrame::OnUpdateVehicleMarker)
  // Both timers
  EVT_TIMER(wxID_ANY,                    MyFrame::OnTimer)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// construction and destruction
// ----------------------------------------------------------------------------

MyFrame::MyFrame(int argc, wxChar** argv)
    : wxFrame(nullptr, wxID_ANY, "Circuitcast", wxDefaultPosition, wxSize(750, 500), wxDEFAULT_FRAME_STYLE,
              "frame") {
  serverAddress.clear();
  mainFrame = this;
  OpenConfiguration();

  auiManager = new wxAuiManager(this, wxAUI_MGR_ALLOW_FLOATING | wxAUI_MGR_TRANSPARENT_DRAG |
                                          wxAUI_MGR_TRANSPARENT_HINT | wxAUI_MGR_HINT_FADE |
                                          wxAUI_MGR_NO_VENETIAN_BLINDS_FADE);
  client = nullptr;
  relay = nullptr;
  history = nullptr;
  // Before the track map, which keeps a pointer to it.
  trackStrip = new TrackStrip;
  displayClock = 0.0;
  relayMode = false;

  serverAddress = wxString::Format("localhost:%d", kDefaultServerPort);
  ReadConfiguration();

  const bool connectNow = ParseCommandLine(argc, argv);

  counterFrequency = DisplayCounter::Frequency();
  if (counterFrequency == 0)
    UserMessage::Show(
        "WARNING: No hardware performance timers available on this system.\nServer data will not be "
        "interpolated.",
        "WARNING");

  dataTimer = new wxTimer(this, ID_DATA_TIMER);
  dataTimer->Start(kDataInterval, wxTIMER_CONTINUOUS);
  if (!relayMode) {
    animationTimer = new wxTimer(this, ID_ANIMATION_TIMER);
    animationTimer->Start(kAnimationInterval, wxTIMER_CONTINUOUS);
  }

  CreateStatusBar(2);
  const int widths[2] = {-1, 125};
  SetStatusWidths(2, widths);

  CreateMenus();
  CreatePanes();

  // Only once the event loop runs, after the frame is shown.
  if (connectNow) {
    wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, ID_CONNECT_IMMEDIATELY);
    event.SetEventObject(this);
    GetEventHandler()->AddPendingEvent(event);
  }
}

MyFrame::~MyFrame() {
  WriteConfiguration();

  StopRelayServer();
  delete client;
  client = nullptr;
  delete dataTimer;
  dataTimer = nullptr;
  delete animationTimer;
  animationTimer = nullptr;
  delete trackStrip;
  trackStrip = nullptr;
  delete history;
  history = nullptr;

  auiManager->UnInit();
  delete auiManager;
  auiManager = nullptr;

  SaveConfiguration();
  if (mainFrame == this) mainFrame = nullptr;
}

bool MyFrame::ParseCommandLine(int argc, wxChar** argv) {
  if (argc <= 1) return false;
  wxCmdLineParser parser(argc, argv);
  parser.AddOption("server", wxEmptyString, "<Server hostname or IP>:<Port number>", wxCMD_LINE_VAL_STRING, 0);
  parser.AddSwitch("connect", wxEmptyString, "Connect to the server immediately", 0);
  parser.AddSwitch("relay", wxEmptyString, "Run in server relay mode", 0);
  // Any error (the parser shows the usage itself) leaves every option unused.
  if (parser.Parse(true) != 0) return false;
  wxString server;
  if (parser.Found("server", &server)) serverAddress = server;
  relayMode = parser.Found("relay");
  return parser.Found("connect");
}

void MyFrame::CreateMenus() {
  auto* fileMenu = new wxMenu;
  if (!relayMode) {
    fileMenu->Append(ID_CONNECT, "&Connect...", "Connect to a server");
    fileMenu->Append(ID_DISCONNECT, "Disconnect", "Disconnect from a server");
    fileMenu->AppendSeparator();
    fileMenu->Append(ID_REFRESH, "Refresh", "Manually trigger an update of all information");
    fileMenu->AppendSeparator();
  }
  fileMenu->Append(wxID_EXIT, "E&xit\tAlt-X", "Quits the application");

  auto* helpMenu = new wxMenu;
  helpMenu->Append(wxID_ABOUT, "&About...", "Display information about this application");

  auto* menuBar = new wxMenuBar;
  menuBar->Append(fileMenu, "&File");
  if (!relayMode) {
    auto* viewMenu = new wxMenu;
    viewMenu->AppendCheckItem(ID_VIEW_STANDINGS, "&Standings", "Display the standings window");
    viewMenu->AppendCheckItem(ID_VIEW_SCANNER, "S&canner", "Display the scanner window");
    viewMenu->AppendSeparator();
    viewMenu->AppendCheckItem(ID_SHOW_NUMBER, "&Number", "Show vehicle in Track Map as position number ");
    viewMenu->AppendCheckItem(ID_SHOW_OUTLINE, "&Outline", "Show vehicle in Track Map as box outline ");
    menuBar->Append(viewMenu, "&View");
  }
  menuBar->Append(helpMenu, "&Help");
  SetMenuBar(menuBar);
}

void MyFrame::CreatePanes() {
  if (relayMode) {
#ifdef CIRCUITCAST_HAVE_RELAY
    relayControl =
        new RelayControlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    relayControl->SetServerText(serverAddress);
    relayControl->SetPort(relayPort);
    relayControl->SetMaxConnections(static_cast<std::uint16_t>(relayMaxConnections));
    auiManager->AddPane(relayControl, wxAuiPaneInfo().Name(kPaneRelay).CenterPane());
#endif
    // The saved layout belongs to the viewer's panes; a relay run never loads it.
    auiManager->Update();
    return;
  }
#ifdef CIRCUITCAST_HAVE_DISPLAYS
  standings = new TimingsWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  scanner = new ScannerCanvas(this);
  trackMap = new TrackMapCanvas(this);
  bool showNumber = trackMap->showVehicleNumber;
  if (config->Read("Options/ShowVehicleNumber", &showNumber, trackMap->showVehicleNumber))
    trackMap->showVehicleNumber = showNumber;
  auiManager->AddPane(standings, wxAuiPaneInfo()
                                     .Name(kPaneStandings)
                                     .Caption("Standings")
                                     .Left()
                                     .Layer(1)
                                     .MinSize(wxSize(300, 200)));
  auiManager->AddPane(scanner,
                      wxAuiPaneInfo().Name(kPaneScanner).Caption("Scanner").Bottom().Layer(0).MinSize(wxSize(300, 50)));
  auiManager->AddPane(trackMap, wxAuiPaneInfo().Name(kPaneTrackMap).CenterPane());
#endif
  if (config->Exists("Interface/Layout")) {
    wxString layout;
    config->Read("Interface/Layout", &layout);
    auiManager->LoadPerspective(layout, true);
  } else {
    auiManager->Update();
  }
}

// ----------------------------------------------------------------------------
// configuration
// ----------------------------------------------------------------------------

void MyFrame::OpenConfiguration() {
  if (wxFileName::FileExists(kConfigFileName)) {
    // Read from a stream, the configuration has no file of its own: it is
    // written only by the save at exit.
    wxFileInputStream input(kConfigFileName);
    config = new wxFileConfig(input, wxConvAuto());
  } else {
    config = new wxFileConfig(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString,
                              wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE, wxConvAuto());
  }
  // Default per-user files are read when present but never written: the only
  // file this program writes is the one in the current directory.
  config->DisableAutoSave();
}

void MyFrame::ReadConfiguration() {
  config->Read("Options/LastUsedServer", &serverAddress);
  long value = 0;
  if (config->Read("Relay/MaxConnections", &value, static_cast<long>(relayMaxConnections)))
    relayMaxConnections = static_cast<std::int32_t>(value);
  if (config->Read("Relay/Port", &value, static_cast<long>(relayPort)))
    relayPort = static_cast<std::uint16_t>(value & 0xFFFF);
}

void MyFrame::WriteConfiguration() {
  config->Write("Options/LastUsedServer", serverAddress);
#ifdef CIRCUITCAST_HAVE_DISPLAYS
  if (trackMap) config->Write("Options/ShowVehicleNumber", trackMap->showVehicleNumber);
#endif
  const wxPoint position = GetScreenPosition();
  if (relayMode) {
    config->Write("Relay/WindowPos", wxString::Format("%d,%d", position.x, position.y));
  } else {
    config->Write("Interface/Layout", auiManager->SavePerspective());
    const wxSize size = GetSize();
    config->Write("Interface/WindowPos",
                  wxString::Format("%d,%d,%d,%d", position.x, position.y, size.GetWidth(), size.GetHeight()));
  }
  config->Write("Relay/Port", static_cast<long>(relayPort));
  config->Write("Relay/MaxConnections", static_cast<long>(relayMaxConnections));
}

void MyFrame::SaveConfiguration() {
  {
    wxFileOutputStream output(kConfigFileName);
    if (output.IsOk()) config->Save(output, wxConvAuto());
  }
  delete config;
  config = nullptr;
}

// ----------------------------------------------------------------------------
// menu commands
// ----------------------------------------------------------------------------

void MyFrame::OnQuit(wxCommandEvent&) { Close(true); }

void MyFrame::OnAbout(wxCommandEvent&) { UserMessage::Show("Circuitcast\n\nVersion 0.8 Beta", "About"); }

void MyFrame::OnConnect(wxCommandEvent& event) {
  wxString address;
  if (event.GetId() == ID_CONNECT) {
    address = wxGetTextFromUser("Server IP/hostname and port:\n(for example localhost:1234 or 127.0.0.1:1234)",
                                "Connect to Server", serverAddress, this, wxDefaultCoord, wxDefaultCoord, true);
  } else {
    address = serverAddress;
  }
  ConnectToServer(address);
}

void MyFrame::OnDisconnect(wxCommandEvent& event) {
  // A disconnect queued by a client that has since been replaced is not for
  // the current connection.
  const long origin = event.GetExtraLong();
  if (origin != 0 && (!client || client->connectionId != origin)) return;
  // Queued by a client whose handshake had completed, it means the server went
  // away: the last data stays, so the displays go on showing it and a running
  // relay goes on answering from it until a new connection replaces it. The
  // user's own disconnect and a refused handshake drop it.
  const bool serverLost = origin != 0 && client->handshakeDone;
  delete client;
  client = nullptr;
  if (!serverLost) DropHistory();
}

void MyFrame::DropHistory() {
#ifdef CIRCUITCAST_HAVE_DISPLAYS
  // The highlighted slot belongs to the data that goes.
  if (trackMap) trackMap->SetHighlightedCar(-1);
#endif
  delete history;
  history = nullptr;
}

void MyFrame::OnRefresh(wxCommandEvent&) {
  if (!history || !client || !client->handshakeDone) return;
  client->RequestSessionInfo();
  client->RequestVehicleInfo();
  client->RequestUpdateData();
}

wxAuiPaneInfo& MyFrame::GetPaneForCommand(int id) {
  return auiManager->GetPane(id == ID_VIEW_STANDINGS ? kPaneStandings : kPaneScanner);
}

void MyFrame::OnViewPane(wxCommandEvent& event) {
  wxAuiPaneInfo& pane = GetPaneForCommand(event.GetId());
  if (!pane.IsOk()) return;
  pane.Show(event.IsChecked());
  auiManager->Update();
}

void MyFrame::OnVehicleMarker(wxCommandEvent& event) {
#ifdef CIRCUITCAST_HAVE_DISPLAYS
  if (trackMap) trackMap->showVehicleNumber = event.GetId() == ID_SHOW_NUMBER;
#else
  (void)event;
#endif
}

// ----------------------------------------------------------------------------
// enabling and checking
// ----------------------------------------------------------------------------

void MyFrame::OnUpdateConnect(wxUpdateUIEvent& event) {
  const bool connected = client && client->handshakeDone;
  switch (event.GetId()) {
    case ID_CONNECT:
      event.Enable(client == nullptr);
      break;
    case ID_DISCONNECT:
      // Also while the handshake is awaited: a server that accepts and never
      // answers would otherwise hold the viewer in "Connecting..." for good.
      event.Enable(client != nullptr);
      break;
    case ID_REFRESH:
      event.Enable(connected);
      break;
    default:
      break;
  }
}

void MyFrame::OnUpdateViewPane(wxUpdateUIEvent& event) {
  const wxAuiPaneInfo& pane = GetPaneForCommand(event.GetId());
  event.Enable(pane.IsOk());
  event.Check(pane.IsOk() && pane.IsShown());
}

void MyFrame::OnUpdateVehicleMarker(wxUpdateUIEvent& event) {
#ifdef CIRCUITCAST_HAVE_DISPLAYS
  if (trackMap) {
    const bool number = trackMap->showVehicleNumber;
    event.Check(event.GetId() == ID_SHOW_NUMBER ? number : !number);
    return;
  }
#endif
  event.Enable(false);
}

// ----------------------------------------------------------------------------
// connection control and display clock
// ----------------------------------------------------------------------------

void MyFrame::OnTimer(wxTimerEvent& event) {
  if (history && client && client->handshakeDone) {
    if (event.GetId() == ID_ANIMATION_TIMER) {
      std::int64_t reading = 0;
      if (counterFrequency > 0 && DisplayCounter::Read(reading)) {
        displayClock += static_cast<double>(reading - counterBase) / static_cast<double>(counterFrequency);
        counterBase = reading;
      }
      history->Interpolate(static_cast<float>(displayClock));
#ifdef CIRCUITCAST_HAVE_DISPLAYS
      if (scanner) scanner->Refresh(false);
      if (trackMap) trackMap->Refresh(false);
#endif
    } else if (event.GetId() == ID_DATA_TIMER) {
      if (history->sessionStatus.valid != 1) {
        client->RequestSessionInfo();
        client->RequestVehicleInfo();
      }
      client->RequestUpdateData();
      // A server answers a Trackstrip request only once its outline is built;
      // asked too early, it sends nothing, so ask again until the strip is here.
      if (trackStrip->HasName() && !trackStrip->IsReady()) client->RequestTrackstrip();
    }
  }
  SetStatusText(ConnectionStatusText(), 1);
}

wxString MyFrame::ConnectionStatusText() const {
  if (!client) return _("Disconnected");
  if (!client->handshakeDone) return _("Connecting...");
#ifdef CIRCUITCAST_HAVE_RELAY
  if (relay) return wxString::Format("%d Clients (Max %d)", static_cast<int>(relay->clientCount),
                                     static_cast<int>(relayMaxConnections));
#endif
  return _("Connected");
}

void MyFrame::OnTimingDataReceived() {
  if (!history) return;
  history->Lock();
  if (history->sessionStatus.valid == 0) {
#ifdef CIRCUITCAST_HAVE_DISPLAYS
    if (standings) standings->ClearTimings();
#endif
    history->Unlock();
    return;
  }
  displayClock = static_cast<double>(history->sessionStatus.currentTime) - kDisplayDelay;
  if (animationTimer) animationTimer->Start(kAnimationInterval, wxTIMER_CONTINUOUS);
  DisplayCounter::Read(counterBase);

  const char* trackName = history->sessionInfo.trackName;
  const std::string name(trackName, strnlen(trackName, sizeof history->sessionInfo.trackName));
  if (!trackStrip->HasName() || trackStrip->name != name) {
    trackStrip->SetName(name.c_str());
    trackStrip->SetReady(false);
    if (client) client->RequestTrackstrip();
  }
#ifdef CIRCUITCAST_HAVE_DISPLAYS
  if (standings) standings->UpdateTimings(*history, displayClock);
#endif
  history->Unlock();
}

void MyFrame::ConnectToServer(const wxString& address) {
  if (address.empty()) return;
  delete client;
  client = nullptr;

  const wxString host = address.BeforeFirst(':');
  const wxString portText = address.AfterFirst(':');
  long number = kDefaultServerPort;
  long parsed = 0;
  if (!portText.empty() && portText.ToLong(&parsed, 10)) number = parsed;
  // The address kept (and saved) names the port actually tried.
  const auto port = static_cast<std::uint16_t>(number);
  serverAddress = wxString::Format("%s:%u", host, static_cast<unsigned>(port));

  client = new ResultsClient(this);
  if (client->Connect(host, port)) {
    DropHistory();
    history = new TimingHistory;
  } else {
    // Data kept from a lost connection stays: a retry made too early must not
    // cost the last standings.
    delete client;
    client = nullptr;
  }
}

void MyFrame::StartRelayServer() {
#ifdef CIRCUITCAST_HAVE_RELAY
  if (relay || !relayControl) return;
  relayPort = relayControl->GetPort();
  relayMaxConnections = relayControl->GetMaxConnections();
  relay = new ResultsRelay(this);
  if (!relay->listening) {
    delete relay;
    relay = nullptr;
    UserMessage::Show(
        wxString::Format("ERROR: Failed to start server on port %d. Is the port busy?", static_cast<int>(relayPort)),
        _("ERROR"));
  }
#else
  // Built without the relay: there is no relay control window to call this,
  // and no relay server to start.
#endif
}

void MyFrame::StopRelayServer() {
#ifdef CIRCUITCAST_HAVE_RELAY
  delete relay;
#endif
  relay = nullptr;
}

}  // namespace circuitcast

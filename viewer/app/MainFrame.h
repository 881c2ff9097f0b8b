#pragma once
// The viewer's only top-level window and the owner of everything the viewer
// does: the connection (client), the mirrored snapshot (history), the track
// outline, the optional relay server, the display windows, two timers, the
// docking manager and the configuration. User-interface thread only. Created
// by the application object; the toolkit destroys it when it is closed.
#include <wx/aui/aui.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>

#include "TrackStrip.h"

namespace circuitcast {

class ResultsClient;
class ResultsRelay;
class TimingHistory;
class TimingsWindow;
class TrackMapCanvas;
class ScannerCanvas;
class RelayControlWindow;

/// Command identifiers.
enum {
  ID_CONNECT = 6000,
  ID_CONNECT_IMMEDIATELY = 6001,
  ID_DISCONNECT = 6002,
  ID_REFRESH = 6004,
  ID_VIEW_STANDINGS = 6005,
  ID_VIEW_SCANNER = 6006,
  ID_SHOW_NUMBER = 6007,
  ID_SHOW_OUTLINE = 6008,
  ID_ANIMATION_TIMER = 100,
  ID_DATA_TIMER = 101,
};

class MyFrame : public wxFrame {
 public:
  /// Reads the configuration and the command line (argc/argv of the
  /// application) and builds timers, menus and panes for the chosen mode.
  MyFrame(int argc, wxChar** argv);
  ~MyFrame() override;

  // Connection control and display clock.
  void ConnectToServer(const wxString& address);
  void StartRelayServer();
  void StopRelayServer();
  /// Called by the client after each stored SessionInfo, VehicleInfo or UpdateData.
  void OnTimingDataReceived();

  // Owned; null when absent. The history outlives a connection lost after its
  // handshake, so it may exist while the client does not.
  ResultsClient* client = nullptr;
  ResultsRelay* relay = nullptr;
  wxTimer* dataTimer = nullptr;
  wxTimer* animationTimer = nullptr;  // null in relay mode
  TimingHistory* history = nullptr;
  TrackStrip* trackStrip = nullptr;  // lives as long as the frame
  double displayClock = 0.0;         // seconds of session time the displays show

  // Child windows (destroyed by the toolkit); null in the other mode.
  TrackMapCanvas* trackMap = nullptr;
  ScannerCanvas* scanner = nullptr;
  TimingsWindow* standings = nullptr;
  RelayControlWindow* relayControl = nullptr;

  wxString serverAddress;
  bool relayMode = false;
  wxAuiManager* auiManager = nullptr;
  wxFileConfig* config = nullptr;

 private:
  void OnQuit(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnConnect(wxCommandEvent& event);
  void OnDisconnect(wxCommandEvent& event);
  void OnRefresh(wxCommandEvent& event);
  void OnViewPane(wxCommandEvent& event);
  void OnVehicleMarker(wxCommandEvent& event);
  void OnUpdateConnect(wxUpdateUIEvent& event);
  void OnUpdateViewPane(wxUpdateUIEvent& event);
  void OnUpdateVehicleMarker(wxUpdateUIEvent& event);
  void OnTimer(wxTimerEvent& event);

  /// Deletes the history (and forgets the car highlighted from it).
  void DropHistory();

  /// Applies the command line; returns whether the connect switch was given.
  bool ParseCommandLine(int argc, wxChar** argv);
  void CreateMenus();
  void CreatePanes();
  wxAuiPaneInfo& GetPaneForCommand(int id);
  /// Status field 1: "Disconnected", "Connecting...", "Connected" or the relay's clients.
  wxString ConnectionStatusText() const;

  // "Circuitcast.ini" in the current directory: opened and read at
  // construction, written and saved at destruction.
  void OpenConfiguration();
  void ReadConfiguration();
  void WriteConfiguration();
  void SaveConfiguration();

  wxDECLARE_EVENT_TABLE();
};

/// Process-wide values shared by the shell, the relay and the displays.
extern MyFrame* mainFrame;
extern std::uint16_t relayPort;          // 34400
extern std::int32_t relayMaxConnections;  // 25
extern std::int64_t counterFrequency;     // ticks per second of the display clock's counter
extern std::int64_t counterBase;          // counter reading at the last clock step

}  // namespace circuitcast

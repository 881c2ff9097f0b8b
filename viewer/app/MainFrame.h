#pragma once
// The viewer's only top-level window. It composes the viewer: it owns the
// session model (history, outline, connection state, followed car), the display
// clock, the results client or the replay of a recording (never both), the
// optional relay server, two timers, the docking manager and the settings, and
// builds the display windows (viewer mode) or the relay control window (relay
// console) with what each of them needs. The client reports to it as its
// listener, the relay control window and the replay bar as their controller.
// User-interface thread only. Created by the application object; the toolkit
// destroys it when it is closed.
#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <memory>

#include "DisplayClock.h"
#include "RaceControlFeed.h"
#include "RelayControlWindow.h"
#include "ReplayBar.h"
#include "ResultsClient.h"
#include "ViewerSession.h"
#include "ViewerSettings.h"

namespace circuitcast {

class LapHistoryWindow;
class RaceChartWindow;
class RaceControlWindow;
class RecordingFeed;
class ReplayClock;
class ResultsRelay;
class ScannerCanvas;
class StandingsWindow;
class TrackMapCanvas;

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
  ID_VIEW_LAP_HISTORY = 6009,
  ID_VIEW_RACE_CHART = 6010,
  ID_OPEN_RECORDING = 6011,
  ID_CLOSE_RECORDING = 6012,
  ID_VIEW_RACE_CONTROL = 6013,
  ID_ANIMATION_TIMER = 100,
  ID_DATA_TIMER = 101,
};

class MainFrame : public wxFrame,
                  private ResultsClient::Listener,
                  private RelayControlWindow::Controller,
                  public ReplayBar::Controller {
 public:
  /// Reads the settings and the command line (argc/argv of the application) and
  /// builds timers, menus and panes for the chosen mode.
  MainFrame(int argc, wxChar** argv);
  ~MainFrame() override;

  // Connection control.
  /// Starts connecting to "host[:port]" (port 34647 when missing or not a
  /// number) and returns at once: the status bar says "Connecting to
  /// host:port..." until the connection is made or has failed (reported in an
  /// "ERROR" box); File > Disconnect cancels it. An empty address does nothing.
  void ConnectToServer(const wxString& address) override;
  /// Starts the relay with the relay control window's port and limit (relay
  /// console only); while a connect is under way, once it is made.
  void StartRelayServer() override;
  /// Starts the relay on `port` with the connection limit `maxConnections`,
  /// unless one runs; shows the error box when the port cannot be opened.
  void ListenAsRelay(std::uint16_t port, std::int32_t maxConnections);
  void StopRelayServer() override;

  // Replay of a recording (viewer mode).
  /// Closes any connection or replay and replays the recording at `path`,
  /// playing from its first sample at 1x. A file that cannot be replayed (not
  /// a recording, damaged, newer) is logged and reported in an "ERROR" box
  /// with the reader's text naming it, and false returned: the viewer stays as
  /// it was, its connection included. The relay console has no replay.
  bool OpenRecording(const wxString& path);
  /// Ends the replay and forgets its data.
  void CloseRecording();
  // ReplayBar::Controller
  void ToggleReplay() override;
  void SeekReplay(double time) override;
  void SetReplaySpeed(double speed) override;
  /// Moves the replay to where its pace stands now and shows it (the
  /// animation timer's step while replaying).
  void StepReplay();

  // What the frame holds; the objects belong to the frame (null when absent).
  ResultsClient* Client() const { return client_.get(); }
  ResultsRelay* Relay() const { return relay_.get(); }
  RecordingFeed* Replay() const { return replay_.get(); }     // null unless replaying
  ReplayClock* ReplayPace() const { return replayPace_.get(); }
  TimingHistory* History() const { return session_.History(); }
  ViewerSession& Session() { return session_; }
  TrackStrip& Strip() { return session_.Strip(); }
  DisplayClock& Clock() { return clock_; }
  wxTimer* DataTimer() const { return dataTimer_.get(); }
  wxTimer* AnimationTimer() const { return animationTimer_.get(); }  // null in relay mode
  wxAuiManager& DockManager() { return dockManager_; }

  // Child windows (the toolkit's); null in the other mode.
  TrackMapCanvas* TrackMap() const { return trackMap_; }
  ScannerCanvas* Scanner() const { return scanner_; }
  StandingsWindow* Standings() const { return standings_; }
  LapHistoryWindow* LapHistory() const { return lapHistory_; }
  RaceChartWindow* RaceChart() const { return raceChart_; }
  RaceControlWindow* RaceControl() const { return raceControl_; }
  RelayControlWindow* RelayControl() const { return relayControl_; }
  ReplayBar* ReplayControls() const { return replayBar_; }

  const wxString& ServerAddress() const { return serverAddress_; }
  bool RelayMode() const { return relayMode_; }
  /// The relay's port and connection limit: from the settings, then as last
  /// taken from the relay control window.
  std::uint16_t RelayPort() const { return relayPort_; }
  std::int32_t RelayMaxConnections() const { return relayMaxConnections_; }

 private:
  void OnQuit(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnConnect(wxCommandEvent& event);
  void OnDisconnect(wxCommandEvent& event);
  void OnRefresh(wxCommandEvent& event);
  void OnOpenRecording(wxCommandEvent& event);
  void OnCloseRecording(wxCommandEvent& event);
  void OnViewPane(wxCommandEvent& event);
  void OnVehicleMarker(wxCommandEvent& event);
  void OnUpdateConnect(wxUpdateUIEvent& event);
  void OnUpdateRecording(wxUpdateUIEvent& event);
  void OnUpdateViewPane(wxUpdateUIEvent& event);
  void OnUpdateVehicleMarker(wxUpdateUIEvent& event);
  void OnTimer(wxTimerEvent& event);

  // ResultsClient::Listener
  TimingHistory* ReplyHistory() override { return session_.History(); }
  TrackStrip* ReplyStrip() override { return &session_.Strip(); }
  void OnConnected() override;
  void OnTimingDataReceived() override;
  void OnFirstVehicles() override;
  void OnChangesReceived(std::uint8_t mask) override;
  void OnHandshakeAccepted() override;
  void OnConnectionEnded(long connectionId, const wxString& error) override;

  // RelayControlWindow::Controller
  bool RelayRunning() const override { return relay_ != nullptr; }
  bool HasClient() const override { return client_ != nullptr; }

  /// Deletes the client (cancelling a connect under way and a relay start
  /// waiting for it); the connection state goes back to disconnected.
  void DropClient();
  /// Starts the relay the relay control window asked for, and shows it running.
  void StartRequestedRelay();
  /// Shows the newest stored data in the standings and race panes.
  void ShowNewestData(TimingHistory& history);
  /// Feeds the replay up to session time `time` and shows it as the live
  /// viewer would have, the display clock kDelay behind it. A damaged file
  /// pauses the replay, with the reason in the status bar and the log.
  void ShowReplayAt(double time);
  /// Forgets the replay and hides its bar (the data stays).
  void EndReplay();
  /// Applies the command line; returns whether the connect switch was given.
  bool ParseCommandLine(int argc, wxChar** argv);
  void CreateMenus();
  void CreatePanes();
  wxAuiPaneInfo& GetPaneForCommand(int id);
  /// Status field 1: "Disconnected", "Connecting...", "Connected" or the relay's clients.
  wxString ConnectionStatusText() const;
  /// Status field 2, the phase banner: "FULL-COURSE YELLOW" or "SESSION
  /// STOPPED" while the field is under them, else the phase's name, and
  /// "No race context" from a server that never says it.
  wxString PhaseStatusText() const;
  /// Puts this run's values into the settings, in the file's key order.
  void WriteSettings();

  ViewerSettings settings_;
  wxAuiManager dockManager_;
  ViewerSession session_;
  DisplayClock clock_;
  std::unique_ptr<ResultsClient> client_;
  std::unique_ptr<ResultsRelay> relay_;
  std::unique_ptr<RecordingFeed> replay_;
  std::unique_ptr<ReplayClock> replayPace_;
  std::unique_ptr<wxTimer> dataTimer_;
  std::unique_ptr<wxTimer> animationTimer_;

  TrackMapCanvas* trackMap_ = nullptr;
  ScannerCanvas* scanner_ = nullptr;
  StandingsWindow* standings_ = nullptr;
  LapHistoryWindow* lapHistory_ = nullptr;
  RaceChartWindow* raceChart_ = nullptr;
  RaceControlWindow* raceControl_ = nullptr;
  // The race-control feed of the connection's samples, and an empty context
  // it reads while the server never answers one.
  RaceControlFeed feed_;
  RaceContext noContext_;
  RelayControlWindow* relayControl_ = nullptr;
  ReplayBar* replayBar_ = nullptr;

  wxString serverAddress_;
  wxString replayPath_;  // from -replay, opened once the event loop runs
  double replayShownAt_ = -1.0;  // replay time last shown; negative: show again
  bool relayMode_ = false;
  bool relayOnConnect_ = false;  // the relay starts once the connect under way is made
  std::uint16_t relayPort_ = ViewerSettings::kDefaultRelayPort;
  std::int32_t relayMaxConnections_ = ViewerSettings::kDefaultRelayMaxConnections;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

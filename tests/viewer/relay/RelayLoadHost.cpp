// relay_load_host: the viewer as a relay for load runs, without anyone at the
// screen. It builds the program's relay-mode main frame, fills the relay
// control window and presses its button (as a user would), then runs the
// toolkit's event loop until it is interrupted or its time is up, when it closes
// the frame as the window's close box would. Needs an X server (xvfb-run).
//
//   relay_load_host --server HOST:PORT [--port N] [--limit N] [--duration S] [--dir DIR]
//
// Prints "Relay serving on port N (pid P)" once the relay listens. SIGUSR1 asks
// the frame to connect to its server again (File > Connect immediately), for
// runs that take the server away and bring it back.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MainFrame.h"
#include "RelayControlWindow.h"
#include "TimingHistory.h"
#include "ResultsRelay.h"
#include "UserMessage.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_reconnect = 0;
extern "C" void OnSignal(int) { g_stop = 1; }
extern "C" void OnReconnect(int) { g_reconnect = 1; }

class RelayLoadHostApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;

 private:
  void OnCheck(wxTimerEvent& event);
  bool ParseArguments();

  wxString server_;
  unsigned long port_ = 34400;
  unsigned long limit_ = 25;
  double duration_ = 0.0;  // seconds; 0 runs until a signal
  wxString dir_;
  wxTimer check_;
  wxLongLong started_;
  bool serving_ = false;  // the relay has said it serves
  circuitcast::MainFrame* frame_ = nullptr;
};

bool RelayLoadHostApp::ParseArguments() {
  for (int i = 1; i + 1 < argc; i += 2) {
    const wxString option = argv[i];
    const wxString value = argv[i + 1];
    double seconds = 0;
    if (option == "--server") {
      server_ = value;
    } else if (option == "--port" && value.ToULong(&port_) && port_ <= 65535) {
    } else if (option == "--limit" && value.ToULong(&limit_) && limit_ <= 65535) {
    } else if (option == "--duration" && value.ToCDouble(&seconds) && seconds >= 0) {
      duration_ = seconds;
    } else if (option == "--dir") {
      dir_ = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !server_.empty();
}

bool RelayLoadHostApp::OnInit() {
  if (!ParseArguments()) {
    std::fprintf(stderr,
                 "usage: relay_load_host --server HOST:PORT [--port N] [--limit N] [--duration S] [--dir DIR]\n");
    return false;
  }
  if (!dir_.empty() && ::chdir(dir_.utf8_str()) != 0) {
    std::fprintf(stderr, "relay_load_host: cannot enter %s\n", static_cast<const char*>(dir_.utf8_str()));
    return false;
  }
  // Nobody can press OK under a virtual screen: boxes go to the terminal.
  circuitcast::UserMessage::SetHandler([](const wxString& text, const wxString& caption) {
    std::fprintf(stderr, "%s: %s\n", static_cast<const char*>(caption.utf8_str()),
                 static_cast<const char*>(text.utf8_str()));
  });
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGUSR1, OnReconnect);

  wxChar program[] = wxT("Circuitcast");
  wxChar relaySwitch[] = wxT("-relay");
  wxChar* frameArgs[] = {program, relaySwitch, nullptr};
  frame_ = new circuitcast::MainFrame(2, frameArgs);
  frame_->Show(true);
  SetTopWindow(frame_);

  circuitcast::RelayControlWindow* window = frame_->RelayControl();
  window->SetServerText(server_);
  window->SetPort(static_cast<std::uint16_t>(port_));
  window->SetMaxConnections(static_cast<std::uint16_t>(limit_));
  wxCommandEvent click(wxEVT_BUTTON, window->startStopButton->GetId());
  click.SetEventObject(window->startStopButton);
  window->startStopButton->GetEventHandler()->ProcessEvent(click);

  // The relay starts once the viewer's own connection is made, in the event
  // loop: the timer says when it serves, or gives up.
  started_ = wxGetLocalTimeMillis();
  check_.Bind(wxEVT_TIMER, &RelayLoadHostApp::OnCheck, this);
  check_.Start(100);
  return true;
}

void RelayLoadHostApp::OnCheck(wxTimerEvent&) {
  constexpr double kStartLimitMs = 15000.0;
  if (!serving_ && frame_) {
    if (frame_->Relay()) {
      serving_ = true;
      started_ = wxGetLocalTimeMillis();
      std::printf("Relay serving on port %u (pid %ld)\n", frame_->RelayPort(), static_cast<long>(::getpid()));
      std::fflush(stdout);
    } else if ((wxGetLocalTimeMillis() - started_).ToDouble() >= kStartLimitMs) {
      std::fprintf(stderr, "relay_load_host: the relay did not start\n");
      check_.Stop();
      frame_->Close(true);
      frame_ = nullptr;
      if (wxEventLoopBase* loop = GetMainLoop()) loop->Exit(1);
      return;
    }
    if (!serving_) return;
  }
  const bool timeUp = duration_ > 0 && (wxGetLocalTimeMillis() - started_).ToDouble() >= duration_ * 1000.0;
  if (g_reconnect && frame_) {
    g_reconnect = 0;
    std::printf("Connecting again\n");
    std::fflush(stdout);
    wxCommandEvent connect(wxEVT_COMMAND_MENU_SELECTED, circuitcast::ID_CONNECT_IMMEDIATELY);
    frame_->GetEventHandler()->ProcessEvent(connect);
  }
  if (!g_stop && !timeUp) return;
  check_.Stop();
  if (frame_) {
    std::printf("Stopping with %d viewers connected\n", frame_->Relay() ? frame_->Relay()->clientCount : 0);
    // The history keeps every sample of a session; long runs quote what that
    // holds so the rest of the memory can be judged apart from it.
    if (const circuitcast::TimingHistory* history = frame_->History()) {
      std::size_t bytes = history->Samples().capacity() * sizeof(circuitcast::TimingHistory::Sample);
      for (const auto& sample : history->Samples())
        bytes += sample.records.capacity() * sizeof(circuitcast::VehicleUpdateRecord);
      std::printf("History: %d samples in %zu bytes\n", static_cast<int>(history->SampleCount()), bytes);
    }
    std::fflush(stdout);
    frame_->Close(true);
    frame_ = nullptr;
  }
}

int RelayLoadHostApp::OnExit() {
  check_.Stop();
  return wxApp::OnExit();
}

}  // namespace

wxIMPLEMENT_APP(RelayLoadHostApp);

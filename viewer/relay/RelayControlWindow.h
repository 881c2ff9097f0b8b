#pragma once
// The panel that fills the frame in relay mode: the server the relay's own
// viewer connects to, the relay's port and connection limit, and one button
// that starts or stops the relay through its controller (the main frame, which
// must outlive the panel). A child of the main frame; UI thread only.
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <cstdint>

namespace circuitcast {

class RelayControlWindow : public wxPanel {
 public:
  /// What the button acts on.
  class Controller {
   public:
    virtual ~Controller() = default;
    virtual bool RelayRunning() const = 0;
    virtual bool HasClient() const = 0;
    /// Replaces any connection by one to `address`; reports its own failures.
    virtual void ConnectToServer(const wxString& address) = 0;
    /// Starts the relay with GetPort and GetMaxConnections, at once or, while
    /// the connection is being made, once it is (then showing it running
    /// itself); reports its own failures.
    virtual void StartRelayServer() = 0;
    virtual void StopRelayServer() = 0;
  };

  RelayControlWindow(wxWindow* parent, Controller& controller, wxWindowID id, const wxPoint& pos,
                     const wxSize& size, long style, const wxString& name);

  wxString GetServerText() const;
  /// The field as an unsigned decimal number up to 65535, otherwise 0.
  std::uint16_t GetPort() const;
  std::uint16_t GetMaxConnections() const;

  void SetServerText(const wxString& text);
  void SetPort(std::uint16_t port);
  void SetMaxConnections(std::uint16_t limit);

  /// Reads a port or limit text the way the two getters do.
  static std::uint16_t ParseNumber(const wxString& text);

  wxTextCtrl* serverText = nullptr;
  wxTextCtrl* portText = nullptr;
  wxTextCtrl* maxConnectionsText = nullptr;
  wxButton* startStopButton = nullptr;

  /// What the button does; public so tests can press it without synthesising clicks.
  void OnStartStop(wxCommandEvent& event);
  /// Fields locked and the button reading "Stop Relay Server" while the relay
  /// runs; the other way round when it does not.
  void ShowRunning(bool running);

 private:
  Controller& controller_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

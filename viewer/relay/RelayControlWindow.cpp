/*
 * Builds three labelled text fields over a start/stop button and turns presses into calls on the
 * controller. The number fields are read back through ParseNumber, which maps anything unreadable
 * or above 65535 to 0. A press either stops a running relay or connects and then starts it, and
 * the labels and field locks change only when the controller's state afterwards confirms it.
 */
#include "RelayControlWindow.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

namespace circuitcast {

// -----------------------------------------------------------------------------
// Event table
// -----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(RelayControlWindow, wxPanel)
  EVT_BUTTON(wxID_ANY, RelayControlWindow::OnStartStop)
wxEND_EVENT_TABLE()

// -----------------------------------------------------------------------------
// Construction
// -----------------------------------------------------------------------------

RelayControlWindow::RelayControlWindow(wxWindow* parent, Controller& controller, wxWindowID id,
                                       const wxPoint& pos, const wxSize& size, long style, const wxString& name)
    : wxPanel(parent, id, pos, size, style, name), controller_(controller) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  // Two columns, label then field, with 5 pixels between rows and 20 between columns.
  auto* grid = new wxFlexGridSizer(2, 5, 20);

  auto addRow = [&](const wxString& label, wxTextCtrl*& field) {
    grid->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
              wxALIGN_CENTER_VERTICAL, 0);
    field = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "text");
    grid->Add(field, 0, 0, 0);
  };
  addRow("rFactor server: ", serverText);
  addRow("Relay server port: ", portText);
  addRow("Max connection count: ", maxConnectionsText);

  box->Add(grid, 0, wxALL, 10);
  startStopButton = new wxButton(this, wxID_ANY, "Start Relay Server", wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
  // The spacers go in by index after the grid and button are added: 20 pixels at index 1 (above
  // the button) and 30 pixels at index 3 (below it).
  box->Insert(1, 20, 20, 0, 0, 0);
  box->Add(startStopButton, 0, wxLEFT, 75);
  box->Insert(3, 30, 30, 0, 0, 0);

  box->Layout();
  SetSizer(box);
  // The frame's client area is sized to the panel's minimum size.
  if (parent) parent->SetClientSize(box->GetMinSize());
}

// -----------------------------------------------------------------------------
// Fields
// -----------------------------------------------------------------------------

std::uint16_t RelayControlWindow::ParseNumber(const wxString& text) {
  unsigned long value = 0;
  // ToULong fails on empty or non-digit text, so "", "abc" and "70000" all give 0, while "8080"
  // gives 8080.
  if (!text.ToULong(&value, 10) || value > 65535) return 0;
  return static_cast<std::uint16_t>(value);
}

wxString RelayControlWindow::GetServerText() const { return serverText->GetValue(); }
std::uint16_t RelayControlWindow::GetPort() const { return ParseNumber(portText->GetValue()); }
std::uint16_t RelayControlWindow::GetMaxConnections() const {
  return ParseNumber(maxConnectionsText->GetValue());
}

void RelayControlWindow::SetServerText(const wxString& text) { serverText->SetValue(text); }
void RelayControlWindow::SetPort(std::uint16_t port) { portText->SetValue(wxString::Format("%d", port)); }
void RelayControlWindow::SetMaxConnections(std::uint16_t limit) {
  maxConnectionsText->SetValue(wxString::Format("%d", limit));
}

// -----------------------------------------------------------------------------
// Start and stop
// -----------------------------------------------------------------------------

void RelayControlWindow::OnStartStop(wxCommandEvent&) {
  if (controller_.RelayRunning()) {
    controller_.StopRelayServer();
    // The panel unlocks only if the controller really stopped.
    if (!controller_.RelayRunning()) ShowRunning(false);
    return;
  }
  // The relay answers from the viewer's own connection, so it starts only once a client exists;
  // StartRelayServer may defer the start until the connection is made, and then the controller
  // shows it running itself.
  controller_.ConnectToServer(GetServerText());
  if (controller_.HasClient()) controller_.StartRelayServer();
  if (controller_.RelayRunning()) ShowRunning(true);
}

void RelayControlWindow::ShowRunning(bool running) {
  serverText->Enable(!running);
  portText->Enable(!running);
  maxConnectionsText->Enable(!running);
  startStopButton->SetLabel(running ? "Stop Relay Server" : "Start Relay Server");
}

}  // namespace circuitcast

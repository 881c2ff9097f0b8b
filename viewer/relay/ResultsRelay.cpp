#include "ResultsRelay.h"

#include <wx/intl.h>

#include "ListenBacklog.h"
#include "RelayConnection.h"
#include "ViewerLog.h"

namespace circuitcast {

// -----------------------------------------------------------------------------
// Event table
// -----------------------------------------------------------------------------

wxBEGIN_EVENT_TABLE(ResultsRelay, wxEvtHandler)
  EVT_SOCKET(ID_RELAY_SERVER, ResultsRelay::OnServerEvent)
  EVT_SOCKET(ID_RELAY_CLIENT, ResultsRelay::OnClientEvent)
wxEND_EVENT_TABLE()

// -----------------------------------------------------------------------------
// Life
// -----------------------------------------------------------------------------

ResultsRelay::ResultsRelay(ViewerSession& source, std::uint16_t port, std::int32_t limit)
    : session(source), maxConnections(limit) {
  wxIPV4address address;
  address.AnyAddress();
  address.Service(port);
  server = new wxSocketServer(address, wxSOCKET_NONE | wxSOCKET_REUSEADDR);
  // Port 0 would bind a random port nobody knows about: refuse it like a busy one.
  if (port == 0 || !server->IsOk()) {
    ViewerLog::Write(_("Could not listen at the specified port !\n\n"));
    return;
  }
  ViewerLog::Write(_("Server listening...\n\n"));
  // A burst of viewers connecting at once must not wait on the system's retries.
  WidenListenBacklog(static_cast<std::intptr_t>(server->GetSocket()));
  server->SetEventHandler(*this, ID_RELAY_SERVER);
  server->SetNotify(wxSOCKET_CONNECTION_FLAG);
  server->Notify(true);
  listening = true;
}

ResultsRelay::~ResultsRelay() {
  ViewerLog::Write("Closing relay server\n");
  // Open connections would go on reporting events to a relay that is gone.
  connections_.clear();
  clientCount = 0;
  if (server) {
    server->Notify(false);
    server->Destroy();
    server = nullptr;
  }
}

// -----------------------------------------------------------------------------
// Socket events
// -----------------------------------------------------------------------------

void ResultsRelay::OnServerEvent(wxSocketEvent&) {
  if (!server) return;
  // One event may stand for several waiting connections: take them all, but
  // a bounded number, so a flood of connects cannot hold the user interface;
  // those left raise the next event.
  int accepted = 0;
  for (; accepted < kAcceptsPerEvent; ++accepted) {
    wxSocketBase* socket = server->Accept(false);
    if (!socket) break;
    ViewerLog::Write(_("New client connection accepted\n\n"));
    AddClient(socket);
  }
  if (accepted == 0) ViewerLog::Write(_("Error: couldn't accept a new connection\n\n"));
}

void ResultsRelay::AddClient(wxSocketBase* socket) {
  ++clientCount;
  connections_.push_back(std::make_unique<RelayConnection>(*this, socket));
  RelayConnection* connection = connections_.back().get();
  socket->SetClientData(connection);
  socket->SetEventHandler(*this, ID_RELAY_CLIENT);
  socket->SetNotify(RelayConnection::kEvents);
  socket->Notify(true);
}

void ResultsRelay::OnClientEvent(wxSocketEvent& event) {
  wxSocketBase* socket = event.GetSocket();
  auto* connection = static_cast<RelayConnection*>(socket ? socket->GetClientData() : nullptr);
  if (!connection) return;  // an event that was queued before the connection went
  switch (event.GetSocketEvent()) {
    case wxSOCKET_INPUT:
      if (!ReadMessage(*connection)) DropClient(connection);
      break;
    case wxSOCKET_OUTPUT:
      connection->Flush();
      if (connection->Overflowed()) DropClient(connection);
      break;
    case wxSOCKET_LOST:
      DropClient(connection);
      break;
    default:
      ViewerLog::Write(_("OnSocketEvent: Unexpected event !\n"));
      break;
  }
}

void ResultsRelay::DropClient(RelayConnection* connection) {
  --clientCount;
  connections_.remove_if([connection](const auto& c) { return c.get() == connection; });
}

// -----------------------------------------------------------------------------
// Requests
// -----------------------------------------------------------------------------

bool ResultsRelay::ReadMessage(RelayConnection& connection) {
  // Take what has arrived, bounded per event so a flood cannot starve the UI;
  // the toolkit raises another input event for bytes left in the socket. The
  // requests whole after each read form one pacing group.
  std::uint8_t bytes[4096];
  for (int reads = 0; reads < 16; ++reads) {
    const std::size_t got = connection.ReadSome(bytes, sizeof bytes);
    if (got == 0) break;
    switch (connection.Receive(bytes, got)) {
      case RequestLoop::Outcome::kOpen:
        break;
      // A header with an impossible length: the stream cannot be walked past
      // it, so the connection is closed.
      case RequestLoop::Outcome::kTooLong:
        ViewerLog::Write("Received event that is too long! Ignoring event.\n");
        return false;
      case RequestLoop::Outcome::kTooShort:
        ViewerLog::Write("Error while reading server packet header.\n");
        return false;
      case RequestLoop::Outcome::kAbandoned:
        return false;
    }
    if (got < sizeof bytes) break;
  }
  return true;
}

}  // namespace circuitcast

#pragma once
// A viewer's own results server: answers further viewers at once from what the
// viewer already holds (the newest sample of its timing history, the live
// session record and its track strip), never asking upstream. Change masks the
// viewer's client receives are stamped into changeMarks, so downstream viewers
// learn of the same changes. Created and destroyed by the main frame; runs on the
// user-interface thread, driven by socket events.
#include <wx/event.h>
#include <wx/socket.h>

#include <cstdint>
#include <list>
#include <memory>

#include "ChangeMarks.h"
#include "MessageBuilder.h"

namespace circuitcast {

class RelayConnection;
class ViewerSession;

class ResultsRelay : public wxEvtHandler {
 public:
  /// Socket identifiers of the event table.
  enum { ID_RELAY_CLIENT = 100, ID_RELAY_SERVER = 101 };
  /// Connections taken from the listening socket for one connection event.
  static constexpr int kAcceptsPerEvent = 64;

  /// Opens the listening socket on `port`; `listening` tells whether it worked.
  /// Answers from `session` (not owned; outlives the relay) and lets at most
  /// `maxConnections` viewers through the handshake.
  ResultsRelay(ViewerSession& session, std::uint16_t port, std::int32_t maxConnections);
  /// Closes the listener and every connection still open.
  ~ResultsRelay() override;

  ViewerSession& session;            // answered from, not owned
  const std::int32_t maxConnections;
  std::int32_t clientCount = 0;      // accepted connections not yet lost
  ChangeMarks changeMarks;
  bool listening = false;

  /// Reply buffer shared by all connections, used one reply at a time.
  MessageBuilder::Buffer replyBuffer;

 private:
  friend class RelayConnection;

  wxSocketServer* server = nullptr;  // owned; released with Destroy, never delete

  void OnServerEvent(wxSocketEvent& event);
  void OnClientEvent(wxSocketEvent& event);
  void AddClient(wxSocketBase* socket);
  /// Answers what the viewer sent; false when the connection must be closed.
  bool ReadMessage(RelayConnection& connection);
  void DropClient(RelayConnection* connection);

  // The relay keeps its connections so it can close them when it goes.
  std::list<std::unique_ptr<RelayConnection>> connections_;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

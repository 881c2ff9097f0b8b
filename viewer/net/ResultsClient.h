#pragma once
// The viewer's end of the wire protocol. The main frame creates one per
// connection attempt and deletes it on disconnection (which also cancels a
// connect still under way); the client connects without ever blocking the
// window, completing the connection in its socket event, sends the handshake,
// gathers the replies from the socket into whole messages and
// hands each to its ReplyHandler, which stores the payloads in the timing history
// and track strip its listener names; the client asks again for whatever a change
// mask says changed, and reports to its listener once connected, after each
// stored payload, on the handshake and when the connection is over (failures
// included: it shows no message box itself). With the first UpdateData request
// after the handshake it also asks the race-context types (again, while the
// server has answered none, at the pace of ContextRequests); their replies go
// into the history's raceContext, which stays null against a server that never
// answers them. It decides no timing itself:
// the frame's timers call the request operations. User-interface thread only,
// driven by the toolkit's socket events.
#include <wx/event.h>
#include <wx/socket.h>
#include <wx/timer.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "ContextRequests.h"
#include "MessageHeader.h"
#include "MessageReader.h"
#include "ReplyHandler.h"

namespace circuitcast {

class TimingHistory;
class TrackStrip;

class ResultsClient : public wxEvtHandler, private ReplyHandler::Listener {
 public:
  /// What the client needs from its owner. Every call comes from inside one of
  /// the client's own handlers, so none may delete the client.
  class Listener {
   public:
    virtual ~Listener() = default;
    /// Where payloads are stored; null drops them. Neither is owned by the client.
    virtual TimingHistory* ReplyHistory() = 0;
    virtual TrackStrip* ReplyStrip() = 0;
    /// The connection is made and the handshake request is out.
    virtual void OnConnected() = 0;
    /// A SessionInfo, VehicleInfo or UpdateData payload was stored.
    virtual void OnTimingDataReceived() = 0;
    /// The first UpdateData with cars after one without.
    virtual void OnFirstVehicles() = 0;
    /// A reply carried the non-zero change `mask`; before the requests it causes.
    /// The race-context bits come on their own, once the new context is stored.
    virtual void OnChangesReceived(std::uint8_t mask) = 0;
    /// The server accepted the handshake; requests may now be sent.
    virtual void OnHandshakeAccepted() = 0;
    /// The connection is over: it could not be made or the handshake was
    /// refused (`error` is the text to show in an "ERROR" box), or the server
    /// went away (`error` empty). The listener ends it, and shows the box,
    /// later, from the event loop;
    /// `connectionId` tells this client's end from that of a client that has
    /// replaced it meanwhile.
    virtual void OnConnectionEnded(long connectionId, const wxString& error) = 0;
  };

  /// `listener` is the owner (not owned) and outlives the client.
  explicit ResultsClient(Listener& listener);
  ~ResultsClient() override;
  ResultsClient(const ResultsClient&) = delete;
  ResultsClient& operator=(const ResultsClient&) = delete;

  /// How long a connect may stay under way before it is given up.
  static constexpr std::chrono::milliseconds kConnectTimeout{10000};

  /// Starts connecting and returns at once; once the connection is made the
  /// handshake request goes out and the listener hears OnConnected. A connect
  /// refused, unresolvable or not made within `timeout` is logged and reported
  /// through OnConnectionEnded with "Failed to connect to the specified server".
  /// Either report comes from the event loop, never from inside this call.
  void Connect(const wxString& host, std::uint16_t port, std::chrono::milliseconds timeout = kConnectTimeout);

  /// Each writes one 4-byte request; write errors are not examined (a lost
  /// connection is noticed by its own socket event). RequestUpdateData may add
  /// the three race-context requests (above).
  void RequestUpdateData();
  void RequestSessionInfo();
  void RequestVehicleInfo();
  void RequestTrackstrip();

  /// Takes bytes as they came from the socket and handles every whole message
  /// among them; a message split over several reads waits until it is whole.
  void ReceiveBytes(const std::uint8_t* data, std::size_t size);
  /// Acts on one whole reply: `body` holds its `bodyLength` bytes after the
  /// header (`header.length` - 4). Needs no socket, so tests feed it directly.
  void HandleMessage(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength);

  /// Bytes received but not yet handed out as a whole message.
  std::size_t BufferedBytes() const { return reader.Buffered(); }
  /// Bytes written to the socket so far, requests and handshake.
  std::uint64_t BytesWritten() const { return bytesWritten; }

  /// True once the connection is made (it stays true after it is lost).
  bool Connected() const { return connected_; }
  /// True once a handshake reply with result 0 and version 1 has arrived.
  bool HandshakeDone() const { return handshakeDone_; }
  /// Distinguishes this client's queued disconnect from a later client's
  /// (carried as the event's extra long); never 0.
  long ConnectionId() const { return connectionId_; }

 private:
  void OnSocketEvent(wxSocketEvent& event);
  void OnConnectTimeout(wxTimerEvent& event);
  void OnConnectionMade();
  void OnConnectFailed();
  void ReadAvailable();
  void OnConnectionLost();
  void QueueDisconnect(const wxString& error);

  void OnHandshakeOutcome(ReplyHandler::HandshakeOutcome outcome);

  // ReplyHandler::Listener
  void RequestAgain(MessageType type) override;
  void DataStored() override;
  void FirstVehicles() override;
  void ChangesMarked(std::uint8_t mask) override;
  void Log(const char* text) override;
  void ContextStored(MessageType type, bool changed) override;

  void WriteRequest(MessageType type);
  void WriteBytes(const std::uint8_t* data, std::size_t size);

  const long connectionId_;
  Listener& listener;
  wxSocketClient* socket;  // released with Destroy(), never delete
  wxTimer connectTimer_;   // runs while a connect is under way
  MessageReader reader;
  ReplyHandler replies{*this};
  bool connected_ = false;
  bool handshakeDone_ = false;
  bool contextAsked_ = false;  // the race-context types were asked on this connection
  ContextRequests contextRequests_;
  bool disconnectQueued = false;
  std::uint64_t bytesWritten = 0;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

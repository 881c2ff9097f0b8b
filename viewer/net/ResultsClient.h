#pragma once
// The viewer's end of the wire protocol. The main frame creates one per
// connection attempt and deletes it on disconnection; the client connects, sends
// the handshake, gathers the replies from the socket into whole messages and
// hands each to its ReplyHandler, which stores the payloads in the frame's timing
// history and track strip; the client asks again for whatever a change mask says
// changed, tells the frame after each stored payload and acts on the handshake.
// It decides no timing itself: the frame's timers call the request operations.
// User-interface thread only, driven by the toolkit's socket events.
#include <wx/event.h>
#include <wx/socket.h>

#include <cstddef>
#include <cstdint>

#include "MessageHeader.h"
#include "MessageReader.h"
#include "ReplyHandler.h"

namespace circuitcast {

class MyFrame;

class ResultsClient : public wxEvtHandler, private ReplyHandler::Listener {
 public:
  /// `frame` is the owner (not owned); its history, track strip and relay are
  /// reached through it.
  explicit ResultsClient(MyFrame* frame);
  ~ResultsClient() override;
  ResultsClient(const ResultsClient&) = delete;
  ResultsClient& operator=(const ResultsClient&) = delete;

  /// Connects (waiting at most 10 s) and sends the handshake request. On failure
  /// logs, shows the error box and returns false.
  bool Connect(const wxString& host, std::uint16_t port);

  /// Each writes one 4-byte request; write errors are not examined (a lost
  /// connection is noticed by its own socket event).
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

  /// True once a handshake reply with result 0 and version 1 has arrived.
  bool handshakeDone = false;
  /// Distinguishes this client's queued disconnect from a later client's
  /// (carried as the event's extra long); never 0.
  const long connectionId;

 private:
  void OnSocketEvent(wxSocketEvent& event);
  void ReadAvailable();
  void OnConnectionLost();
  void QueueDisconnect();

  void OnHandshakeOutcome(ReplyHandler::HandshakeOutcome outcome);

  // ReplyHandler::Listener
  void RequestAgain(MessageType type) override;
  void DataStored() override;
  void FirstVehicles() override;
  void ChangesMarked(std::uint8_t mask) override;
  void Log(const char* text) override;

  void WriteRequest(MessageType type);
  void WriteBytes(const std::uint8_t* data, std::size_t size);

  MyFrame* frame;
  wxSocketClient* socket;  // released with Destroy(), never delete
  MessageReader reader;
  ReplyHandler replies{*this};
  bool disconnectQueued = false;
  std::uint64_t bytesWritten = 0;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace circuitcast

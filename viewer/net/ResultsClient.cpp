#include "ResultsClient.h"

#include <wx/intl.h>

#include <atomic>

#include "MessageBuilder.h"
#include "TimingHistory.h"
#include "ViewerLog.h"

namespace circuitcast {

// ----------------------------------------------------------------------------
// constants and event table
// ----------------------------------------------------------------------------

namespace {
constexpr int kSocketId = 100;
constexpr int kConnectTimerId = 101;
// A write into a full send buffer waits at most this long.
constexpr long kWriteTimeoutSeconds = 10;
// Enough for the largest reply in one read; a larger burst takes more reads.
constexpr std::size_t kReadChunk = 16384;
// Flags while the socket raises events, and while a write into a full send
// buffer runs. A waiting call on a non-blocking socket runs a nested event
// loop, in which this client's own handlers could run again or the frame could
// delete it; a blocking one raises no events, so the flags are switched only
// around such calls. The connect never waits: its socket event completes it.
constexpr wxSocketFlags kEventFlags = wxSOCKET_NOWAIT_READ;
constexpr wxSocketFlags kWaitingFlags = wxSOCKET_BLOCK;

long NextConnectionId() {
  static std::atomic<long> next{1};
  return next++;
}
}  // namespace

wxBEGIN_EVENT_TABLE(ResultsClient, wxEvtHandler)
  EVT_SOCKET(kSocketId,      ResultsClient::OnSocketEvent)
  EVT_TIMER(kConnectTimerId, ResultsClient::OnConnectTimeout)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// connection
// ----------------------------------------------------------------------------

ResultsClient::ResultsClient(Listener& owner)
    : connectionId_(NextConnectionId()), listener(owner), connectTimer_(this, kConnectTimerId) {
  // Reads never wait: they are made when data is waiting, and the reader keeps
  // a partial message for the next input event.
  socket = new wxSocketClient(kEventFlags);
  socket->SetTimeout(kWriteTimeoutSeconds);
  socket->SetEventHandler(*this, kSocketId);
  socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
  socket->Notify(true);
}

ResultsClient::~ResultsClient() {
  connectTimer_.Stop();
  ViewerLog::Write("Closing socket\n");
  socket->Destroy();
}

void ResultsClient::Connect(const wxString& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  wxIPV4address address;
  const bool resolved = address.Hostname(host);
  address.Service(port);
  ViewerLog::Write("Trying to connect (timeout = 10 sec) ...\n");
  // The outcome is reported from the event loop even when it is known now, so
  // the listener never hears of it from inside its own call.
  if (!resolved) {
    CallAfter(&ResultsClient::OnConnectFailed);
    return;
  }
  if (socket->Connect(address, false)) {
    CallAfter(&ResultsClient::OnConnectionMade);
    return;
  }
  if (socket->LastError() != wxSOCKET_WOULDBLOCK) {
    CallAfter(&ResultsClient::OnConnectFailed);
    return;
  }
  // Under way: the connection event completes it, a lost event refuses it,
  // and a peer that never answers is given up when the timer fires.
  connectTimer_.StartOnce(static_cast<int>(timeout.count()));
}

void ResultsClient::OnConnectionMade() {
  if (connected_ || disconnectQueued) return;
  connectTimer_.Stop();
  connected_ = true;
  ViewerLog::Write("Data connection established. Attempting handshake ...\n");
  const auto request = MessageBuilder::HandshakeRequest();
  WriteBytes(request.data(), request.size());
  listener.OnConnected();
}

void ResultsClient::OnConnectFailed() {
  if (connected_ || disconnectQueued) return;
  connectTimer_.Stop();
  socket->Close();
  ViewerLog::Write("Failed ! Unable to connect\n");
  QueueDisconnect(_("Failed to connect to the specified server"));
}

void ResultsClient::OnConnectTimeout(wxTimerEvent&) { OnConnectFailed(); }

void ResultsClient::QueueDisconnect(const wxString& error) {
  if (disconnectQueued) return;
  disconnectQueued = true;
  // The listener ends the connection later: deleting this client must not
  // happen while one of its handlers is still on the stack.
  listener.OnConnectionEnded(connectionId_, error);
}

// ----------------------------------------------------------------------------
// socket events and reading
// ----------------------------------------------------------------------------

void ResultsClient::OnSocketEvent(wxSocketEvent& event) {
  switch (event.GetSocketEvent()) {
    case wxSOCKET_INPUT:
      ReadAvailable();
      break;
    case wxSOCKET_CONNECTION:
      OnConnectionMade();
      break;
    case wxSOCKET_LOST:
      // Before the connection is made, a lost event is a refused connect.
      if (connected_)
        OnConnectionLost();
      else
        OnConnectFailed();
      break;
    default:
      ViewerLog::Write(_("OnSocketEvent: Unexpected event !\n"));
      break;
  }
}

void ResultsClient::ReadAvailable() {
  // Takes whatever has arrived; the reader keeps a partial message until the
  // rest comes with a later input event.
  std::uint8_t chunk[kReadChunk];
  while (!disconnectQueued && socket->IsData()) {
    socket->Read(chunk, sizeof chunk);
    const std::size_t count = socket->LastReadCount();
    if (count == 0) {
      // The end of the stream raises its own lost event.
      if (socket->Error() && socket->IsConnected()) ViewerLog::Write("Error while reading server packet header.\n");
      return;
    }
    ReceiveBytes(chunk, count);
  }
}

void ResultsClient::OnConnectionLost() {
  if (disconnectQueued) return;
  // Replies that arrived just before the close are still stored.
  ReadAvailable();
  if (disconnectQueued) return;
  ViewerLog::Write("Connection to the server lost.\n");
  QueueDisconnect(wxString());
}

void ResultsClient::ReceiveBytes(const std::uint8_t* data, std::size_t size) {
  if (disconnectQueued) return;
  reader.Append(data, size);
  MessageHeader header{};
  const std::uint8_t* body = nullptr;
  std::size_t bodyLength = 0;
  while (!disconnectQueued) {
    switch (reader.Next(header, body, bodyLength)) {
      case MessageReader::Result::kNeedMore:
        return;
      case MessageReader::Result::kTooLong:
        ViewerLog::Write("Received event that is too long! Ignoring event.\n");
        break;
      case MessageReader::Result::kTooShort:
        ViewerLog::Write("Received event that is too short! Ignoring event.\n");
        break;
      case MessageReader::Result::kMessage:
        HandleMessage(header, body, bodyLength);
        break;
    }
  }
  // A failed handshake or a lost connection ends this client; what is left
  // belongs to no reply it will act on.
  reader.Clear();
}

// ----------------------------------------------------------------------------
// replies
// ----------------------------------------------------------------------------

void ResultsClient::HandleMessage(const MessageHeader& header, const std::uint8_t* body,
                                  std::size_t bodyLength) {
  if (disconnectQueued) return;
  TimingHistory* history = listener.ReplyHistory();
  // The first race-context reply makes the context: a server that answers
  // one of the types keeps a context, even one that has nothing in it yet.
  if (history && IsContextType(header.type) && !history->raceContext)
    history->raceContext = std::make_unique<RaceContext>();
  const ReplyHandler::HandshakeOutcome outcome = replies.Handle(header, body, bodyLength, history,
                                                                listener.ReplyStrip(),
                                                                history ? history->raceContext.get() : nullptr);
  if (outcome != ReplyHandler::HandshakeOutcome::kNone) OnHandshakeOutcome(outcome);
}

void ResultsClient::OnHandshakeOutcome(ReplyHandler::HandshakeOutcome outcome) {
  using Outcome = ReplyHandler::HandshakeOutcome;
  wxString text;
  switch (outcome) {
    case Outcome::kAccepted:
      text = _("Handshake complete.\n");
      break;
    case Outcome::kDataError:
      text = _("ERROR: Data error during handshake !\n");
      break;
    case Outcome::kIncompatibleVersion:
      text = _("ERROR: Server is an incompatible version !\n");
      break;
    case Outcome::kPermissionDenied:
      text = _("ERROR: Permission denied !\n");
      break;
    case Outcome::kServerFull:
      text = _("ERROR: The maximum number of connections has been reached by the server !\n");
      break;
    case Outcome::kUnknownError:
    case Outcome::kNone:
      text = _("ERROR: Received unknown connection error !\n");
      break;
  }
  ViewerLog::Write(text);
  if (outcome == Outcome::kAccepted) {
    // Nothing is sent now: the frame's next data tick starts the requests.
    handshakeDone_ = true;
    listener.OnHandshakeAccepted();
    return;
  }
  // The listener shows the box once this handler has returned: its modal loop
  // runs socket and pending events, and the ended connection deletes this client.
  QueueDisconnect(text);
}

void ResultsClient::ChangesMarked(std::uint8_t mask) {
  // The race-context bits are passed on once the new context is stored, so a
  // relay's viewer told of a change never fetches the old context.
  const auto original = static_cast<std::uint8_t>(mask & ~ChangeBits::kContext);
  if (original) listener.OnChangesReceived(original);
}

void ResultsClient::ContextStored(MessageType type, bool changed) {
  contextRequests_.Answered();
  if (!changed) return;
  listener.OnChangesReceived(type == kVehicleContext   ? ChangeBits::kVehicleContext
                             : type == kSessionContext ? ChangeBits::kSessionContext
                                                       : ChangeBits::kRaceControl);
}
void ResultsClient::RequestAgain(MessageType type) { WriteRequest(type); }
void ResultsClient::DataStored() { listener.OnTimingDataReceived(); }
void ResultsClient::FirstVehicles() { listener.OnFirstVehicles(); }
void ResultsClient::Log(const char* text) { ViewerLog::Write(text); }

// ----------------------------------------------------------------------------
// requests
// ----------------------------------------------------------------------------

void ResultsClient::WriteBytes(const std::uint8_t* data, std::size_t size) {
  socket->SetFlags(kWaitingFlags);
  socket->Write(data, static_cast<wxUint32>(size));
  bytesWritten += socket->LastWriteCount();
  socket->SetFlags(kEventFlags);
}

void ResultsClient::WriteRequest(MessageType type) {
  const auto request = MessageBuilder::Request(type);
  WriteBytes(request.data(), request.size());
}

void ResultsClient::RequestUpdateData() {
  WriteRequest(kUpdateData);
  if (!handshakeDone_) return;
  const auto now = ContextRequests::Clock::now();
  if (!contextAsked_) {
    contextAsked_ = true;
    contextRequests_.Start(now);
  } else if (!contextRequests_.Due(now)) {
    return;
  }
  WriteRequest(kVehicleContext);
  WriteRequest(kSessionContext);
  WriteRequest(kRaceControl);
}
void ResultsClient::RequestSessionInfo() { WriteRequest(kSessionInfo); }
void ResultsClient::RequestVehicleInfo() { WriteRequest(kVehicleInfo); }
void ResultsClient::RequestTrackstrip() { WriteRequest(kTrackstrip); }

}  // namespace circuitcast

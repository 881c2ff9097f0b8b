#include "ResultsClient.h"

#include <wx/intl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ClientLog.h"
#include "MessageBuilder.h"
#include "MyFrame.h"
#include "TimingHistory.h"
#include "UserMessage.h"
#ifdef CIRCUITCAST_HAVE_RELAY
#include "ResultsRelay.h"
#endif

namespace circuitcast {

// ----------------------------------------------------------------------------
// constants and event table
// ----------------------------------------------------------------------------

namespace {
constexpr int kSocketId = 100;
constexpr int kConnectTimeoutSeconds = 10;
// Enough for the largest reply in one read; a larger burst takes more reads.
constexpr std::size_t kReadChunk = 16384;
// Flags while the socket raises events, and while a call that may wait (the
// connect, a write into a full send buffer) runs. A waiting call on a
// non-blocking socket runs a nested event loop, in which this client's own
// handlers could run again or the frame could delete it; a blocking one raises
// no events, so the flags are switched only around such calls.
constexpr wxSocketFlags kEventFlags = wxSOCKET_NOWAIT_READ;
constexpr wxSocketFlags kWaitingFlags = wxSOCKET_BLOCK;

long NextConnectionId() {
  static std::atomic<long> next{1};
  return next++;
}
}  // namespace

wxBEGIN_EVENT_TABLE(ResultsClient, wxEvtHandler)
  EVT_SOCKET(kSocketId, ResultsClient::OnSocketEvent)
wxEND_EVENT_TABLE()

// ----------------------------------------------------------------------------
// connection
// ----------------------------------------------------------------------------

ResultsClient::ResultsClient(MyFrame* owner) : connectionId(NextConnectionId()), frame(owner) {
  // Reads never wait: they are made when data is waiting, and the reader keeps
  // a partial message for the next input event.
  socket = new wxSocketClient(kEventFlags);
  socket->SetTimeout(kConnectTimeoutSeconds);
  socket->SetEventHandler(*this, kSocketId);
  socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
  socket->Notify(true);
}

ResultsClient::~ResultsClient() {
  ClientLog("Closing socket\n");
  socket->Destroy();
}

bool ResultsClient::Connect(const wxString& host, std::uint16_t port) {
  wxIPV4address address;
  const bool resolved = address.Hostname(host);
  address.Service(port);
  ClientLog("Trying to connect (timeout = 10 sec) ...\n");
  if (resolved) {
    socket->SetFlags(kWaitingFlags);
    // A refusal can come at once; only an attempt still under way is waited for.
    if (!socket->Connect(address, false) && socket->LastError() == wxSOCKET_WOULDBLOCK)
      socket->WaitOnConnect(kConnectTimeoutSeconds, 0);
    socket->SetFlags(kEventFlags);
  }
  if (resolved && socket->IsConnected()) {
    ClientLog("Data connection established. Attempting handshake ...\n");
    const auto request = MessageBuilder::HandshakeRequest();
    WriteBytes(request.data(), request.size());
    return true;
  }
  socket->Close();
  ClientLog("Failed ! Unable to connect\n");
  UserMessage::Show(_("Failed to connect to the specified server"), _("ERROR"));
  return false;
}

void ResultsClient::QueueDisconnect() {
  if (disconnectQueued) return;
  disconnectQueued = true;
  // Queued, not called: the frame deletes this client, which must not happen
  // while one of its handlers is still on the stack.
  wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, ID_DISCONNECT);
  event.SetExtraLong(connectionId);
  frame->GetEventHandler()->AddPendingEvent(event);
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
      break;
    case wxSOCKET_LOST:
      OnConnectionLost();
      break;
    default:
      ClientLog(_("OnSocketEvent: Unexpected event !\n"));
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
      if (socket->Error() && socket->IsConnected()) ClientLog("Error while reading server packet header.\n");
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
  ClientLog("Connection to the server lost.\n");
  QueueDisconnect();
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
        ClientLog("Received event that is too long! Ignoring event.\n");
        break;
      case MessageReader::Result::kTooShort:
        ClientLog("Received event that is too short! Ignoring event.\n");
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
  // The reader guarantees this; a direct caller (a fuzzer) may not.
  if (bodyLength + kHeaderSize != header.length) return;
  ApplyChangeMask(header);
  switch (header.type) {
    case kHandshakeInfo:
      OnHandshakeInfo(header, body, bodyLength);
      break;
    case kUpdateData:
      OnUpdateData(body, bodyLength);
      break;
    case kSessionInfo:
      OnSessionInfo(body, bodyLength);
      break;
    case kVehicleInfo:
      OnVehicleInfo(body, bodyLength);
      break;
    case kTrackstrip:
      OnTrackstrip(body, bodyLength);
      break;
    default:
      ClientLog("Received unknown event!\n");
      break;
  }
}

void ResultsClient::ApplyChangeMask(const MessageHeader& header) {
  const std::uint8_t mask = header.changeMask;
  if (mask == 0) return;
#ifdef CIRCUITCAST_HAVE_RELAY
  // Downstream viewers learn of the same changes.
  if (frame->relay) frame->relay->changeMarks.Mark(mask);
#endif
  // Asked for before the reply that carried the mask is stored.
  if (mask & ChangeBits::kSession) {
    RequestSessionInfo();
    RequestVehicleInfo();
  }
  if (mask & ChangeBits::kVehicles) RequestVehicleInfo();
}

void ResultsClient::OnHandshakeInfo(const MessageHeader& header, const std::uint8_t* body,
                                    std::size_t bodyLength) {
  wxString text;
  bool accepted = false;
  if (header.length != MessageBuilder::kHandshakeLength || bodyLength < sizeof(HandshakeRecord)) {
    text = _("ERROR: Data error during handshake !\n");
  } else {
    const std::uint16_t version = static_cast<std::uint16_t>(body[0] | (body[1] << 8));
    switch (body[2]) {
      case kHandshakeAccepted:
        accepted = version == kProtocolVersion;
        text = accepted ? _("Handshake complete.\n") : _("ERROR: Server is an incompatible version !\n");
        break;
      case kHandshakeIncompatibleVersion:
        text = _("ERROR: Server is an incompatible version !\n");
        break;
      case kHandshakePermissionDenied:
        text = _("ERROR: Permission denied !\n");
        break;
      case kHandshakeServerFull:
        text = _("ERROR: The maximum number of connections has been reached by the server !\n");
        break;
      default:
        text = _("ERROR: Received unknown connection error !\n");
        break;
    }
  }
  ClientLog(text);
  if (accepted) {
    // Nothing is sent now: the frame's next data tick starts the requests.
    handshakeDone = true;
    return;
  }
  // The box is shown once this handler has returned: its modal loop runs
  // socket and pending events, and the queued disconnect deletes this client.
  frame->CallAfter([text] { UserMessage::Show(text, _("ERROR")); });
  QueueDisconnect();
}

void ResultsClient::OnSessionInfo(const std::uint8_t* body, std::size_t bodyLength) {
  TimingHistory* history = frame->history;
  if (bodyLength != sizeof(SessionInfoRecord)) {
    ClientLog("Received SessionInfo event with wrong size!\n");
    return;
  }
  if (!history) return;
  std::memcpy(&history->sessionInfo, body, sizeof(SessionInfoRecord));
  // A new session header starts a new series of samples.
  history->ClearSamples();
  frame->OnTimingDataReceived();
}

void ResultsClient::OnVehicleInfo(const std::uint8_t* body, std::size_t bodyLength) {
  TimingHistory* history = frame->history;
  if (!history) return;
  // Counted in full: a record count above 255 must not wrap into a small one.
  std::size_t n = bodyLength / sizeof(VehicleInfoRecord);
  if (n > 0 && (history->vehicleUpdates.empty() || n > history->sessionStatus.vehicleCount)) {
    // Identities for cars this viewer does not have yet: ask again, by then the
    // UpdateData that brings them has been stored.
    RequestVehicleInfo();
    n = 0;
  }
  if (history->vehicleInfo.empty()) return;
  n = std::min(n, history->vehicleInfo.size());
  if (n > 0) std::memcpy(history->vehicleInfo.data(), body, n * sizeof(VehicleInfoRecord));
  frame->OnTimingDataReceived();
}

void ResultsClient::OnUpdateData(const std::uint8_t* body, std::size_t bodyLength) {
  TimingHistory* history = frame->history;
  SessionStatusRecord status;
  // The records are counted by the status block; a body too short for them is
  // dropped whole rather than read past its end.
  if (bodyLength < sizeof status) {
    ClientLog("Received UpdateData event with wrong size!\n");
    return;
  }
  std::memcpy(&status, body, sizeof status);
  const std::size_t n = status.vehicleCount;
  if (bodyLength < sizeof status + n * sizeof(VehicleUpdateRecord)) {
    ClientLog("Received UpdateData event with wrong size!\n");
    return;
  }
  if (!history) return;
  const std::uint8_t oldCount = history->sessionStatus.vehicleCount;
  history->sessionStatus = status;
  history->Grow(status.vehicleCount);
  if (n > 0) std::memcpy(history->vehicleUpdates.data(), body + sizeof status, n * sizeof(VehicleUpdateRecord));
  history->AppendSample();
  if (oldCount == 0 && n > 0) frame->RequestUserAttention(wxUSER_ATTENTION_INFO);
  frame->OnTimingDataReceived();
}

void ResultsClient::OnTrackstrip(const std::uint8_t* body, std::size_t bodyLength) {
  if (!frame->trackStrip) return;
  // The frame is not told: the track map draws whatever the strip holds.
  if (!frame->trackStrip->ApplyChunk(body, bodyLength))
    ClientLog("Received Trackstrip event that does not fit the track strip! Ignoring event.\n");
}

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

void ResultsClient::RequestUpdateData() { WriteRequest(kUpdateData); }
void ResultsClient::RequestSessionInfo() { WriteRequest(kSessionInfo); }
void ResultsClient::RequestVehicleInfo() { WriteRequest(kVehicleInfo); }
void ResultsClient::RequestTrackstrip() { WriteRequest(kTrackstrip); }

}  // namespace circuitcast

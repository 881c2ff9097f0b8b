#include "RelayConnection.h"

#include "RelaySnapshot.h"
#include "ResultsRelay.h"
#include "ViewerLog.h"
#include "ViewerSession.h"

namespace circuitcast {

RelayConnection::RelayConnection(ResultsRelay& relay, wxSocketBase* s) : socket_(s), relay_(relay) {
  // Never wait inside a write: a viewer that stops reading must not freeze the UI.
  socket_->SetFlags(wxSOCKET_NOWAIT);
}

RelayConnection::~RelayConnection() {
  socket_->SetClientData(nullptr);
  socket_->Notify(false);
  socket_->Destroy();
}

const ChangeMarks& RelayConnection::Marks() { return relay_.changeMarks; }

int RelayConnection::ConnectionLimit() { return relay_.maxConnections; }

int RelayConnection::OpenConnections() { return relay_.clientCount; }

void RelayConnection::ReadSnapshot(const SnapshotReader& reader) { ReadRelaySnapshot(relay_.session.History(), reader); }

bool RelayConnection::KeepsRaceContext() { return relay_.session.Context() != nullptr; }

void RelayConnection::ReadRaceContext(const RaceContextReader& reader) {
  TimingHistory* history = relay_.session.History();
  ReadRelayRaceContext(history, *history->raceContext, pacer_, reader);
}

std::shared_ptr<const TrackStrip> RelayConnection::ReadyStrip() {
  TrackStrip* strip = &relay_.session.Strip();
  if (!strip->IsReady()) return nullptr;
  // The session holds the strip for its whole life; the pointer is only borrowed.
  return std::shared_ptr<const TrackStrip>(strip, [](const TrackStrip*) {});
}

bool RelayConnection::Send(const std::uint8_t* data, std::size_t length) {
  if (overflowed_) return false;
  if (queued_.empty()) {
    socket_->Write(data, static_cast<wxUint32>(length));
    if (socket_->Error() && socket_->LastError() != wxSOCKET_WOULDBLOCK) return false;
    const std::size_t sent = socket_->LastCount();
    data += sent;
    length -= sent;
  }
  if (length == 0) return true;
  if (queued_.size() + length > kMaxQueuedBytes) {
    ViewerLog::Write(wxString::Format("Dropping relay client %s: it does not read its replies.\n", PeerText()));
    overflowed_ = true;
    return false;
  }
  // A writable socket reports output after every write, which costs each reply
  // a second trip round the event loop; listen for it only while bytes wait.
  if (queued_.empty()) socket_->SetNotify(kEvents | wxSOCKET_OUTPUT_FLAG);
  queued_.insert(queued_.end(), data, data + length);
  return true;
}

std::size_t RelayConnection::ReadSome(std::uint8_t* bytes, std::size_t size) {
  socket_->Read(bytes, static_cast<wxUint32>(size));
  return socket_->LastCount();
}

RequestLoop::Outcome RelayConnection::Receive(const std::uint8_t* bytes, std::size_t size) {
  return loop_.Receive(*this, bytes, size);
}

void RelayConnection::Flush() {
  while (!queued_.empty()) {
    socket_->Write(queued_.data(), static_cast<wxUint32>(queued_.size()));
    const std::size_t sent = socket_->LastCount();
    if (sent == 0) return;  // the next output event goes on
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(sent));
  }
  socket_->SetNotify(kEvents);
}

void RelayConnection::Log(const std::string& text) { ViewerLog::Write(wxString::FromUTF8(text)); }

std::string RelayConnection::PeerText() {
  wxIPV4address peer;
  if (!socket_->GetPeer(peer)) return "0.0.0.0";
  return peer.IPAddress().ToStdString();
}

MessageBuilder::Buffer& RelayConnection::ReplyBuffer() { return relay_.replyBuffer; }

}  // namespace circuitcast

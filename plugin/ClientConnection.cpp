#include "ClientConnection.h"

#include <cstdio>

#include "AnswerRequest.h"
#include "PluginLog.h"
#include "SendAll.h"
#include "ResultsServer.h"
#include "ScoringCapture.h"

namespace circuitcast {

ClientConnection::ClientConnection(ResultsServer& server, std::shared_ptr<ScoringCapture> capture,
                                   net::SocketHandle socket, std::uint32_t peerAddress)
    : server_(server), capture_(std::move(capture)), peerText_(DottedAddress(peerAddress)) {
  pacer_.socket = socket;
  pacer_.peerAddress = peerAddress;
}

void ClientConnection::Run() {
  std::uint8_t buffer[kReceiveSize];
  for (;;) {
    const int got = net::ReceiveSome(Socket(), buffer, sizeof buffer);
    if (got > 0) {
      if (!HandleReceive(buffer, static_cast<std::size_t>(got))) break;
      continue;
    }
    // The server's stop wakes the receive by shutting the socket down, which
    // looks like a close here; it is reported as the error it stands for.
    if (got < 0 || !server_.IsRunning())
      Log("ERROR: Socket Error receiving data from client (" + peerText_ +
          "). Assuming client connection lost.\n");
    break;
  }
  server_.ConnectionEnded(Socket(), peerText_);
}

bool ClientConnection::HandleReceive(const std::uint8_t* data, std::size_t size) {
  switch (loop_.Receive(*this, data, size)) {
    case RequestLoop::Outcome::kOpen:
      // A request cut by the end of the receive is kept and completed by the
      // next one; the line tells of a peer that splits its requests.
      if (loop_.Buffered() > 0) Log("Received message(s) with wrong length from " + peerText_ + ".\n");
      return true;
    case RequestLoop::Outcome::kTooShort:
    case RequestLoop::Outcome::kTooLong:
      // The stream's framing is lost: nothing after the header can be trusted.
      Log("Received message(s) with wrong length from " + peerText_ + ".\n");
      return false;
    case RequestLoop::Outcome::kAbandoned:
      return false;
  }
  return false;
}

bool ClientConnection::SendAll(net::SocketHandle socket, const std::uint8_t* data, std::uint16_t length,
                               PluginLog& log) {
  bool peerClosed = false;
  if (net::SendAll(socket, data, length, &peerClosed)) return true;
  if (peerClosed) log.Line("Client unexpectedly dropped connection!\n");
  return false;
}

const ChangeMarks& ClientConnection::Marks() { return capture_->Marks(); }
int ClientConnection::ConnectionLimit() { return server_.ConnectionLimit(); }
int ClientConnection::OpenConnections() { return server_.ActiveConnections(); }
void ClientConnection::ReadSnapshot(const SnapshotReader& reader) { capture_->ReadSnapshot(reader); }
void ClientConnection::ReadRaceContext(const RaceContextReader& reader) { capture_->ReadRaceContext(reader); }
std::shared_ptr<const TrackStrip> ClientConnection::ReadyStrip() { return capture_->ReadyStrip(); }

bool ClientConnection::Send(const std::uint8_t* data, std::size_t length) {
  // Every reply fits the 16-bit length of its header.
  if (length > 0xFFFF) return false;
  return SendAll(Socket(), data, static_cast<std::uint16_t>(length), server_.Log());
}

void ClientConnection::Log(const std::string& text) { server_.Log().Line(text); }

}  // namespace circuitcast

/*
 * Serves one viewer socket. Start begins a read loop that feeds each received chunk to the
 * RequestLoop, which answers through the RequestContext calls here, chiefly Send. Send writes
 * straight to the non-blocking socket when nothing is queued and keeps any leftover in queued_.
 * WriteQueued swaps queued_ into writing_ for one asynchronous write at a time. Close marks the
 * connection closed, closes the socket and removes it from the server, and callbacks that arrive
 * later see closed_ and stop. The other overrides forward to the BinaryServer's shared RelayData,
 * log and reply buffer.
 */
#include "BinaryConnection.h"

#include <boost/asio/write.hpp>

#include "BinaryServer.h"
#include "RelayData.h"
#include "RelaySnapshot.h"
#include "RelayLog.h"

namespace circuitcast {

namespace asio = boost::asio;
using boost::system::error_code;

BinaryConnection::BinaryConnection(BinaryServer& server, asio::ip::tcp::socket socket)
    : server_(server), socket_(std::move(socket)) {
  error_code ec;
  const asio::ip::tcp::endpoint peer = socket_.remote_endpoint(ec);
  if (ec) {
    // A socket whose peer is already gone is logged under 0.0.0.0.
    peer_ = "0.0.0.0";
  } else {
    asio::ip::address address = peer.address();
    // An IPv4 client on a dual-stack listener arrives as an IPv4-mapped IPv6 address; it is turned
    // back into the plain IPv4 form for the log.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    peer_ = address.to_string();
  }
  // Replies go out with a plain write first; only what the socket does not
  // take waits for an asynchronous one.
  socket_.non_blocking(true, ec);
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
}

void BinaryConnection::Start() { Read(); }

void BinaryConnection::Close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  socket_.close(ignored);
  // The server's reference goes; pending operations keep this alive until they end.
  auto self = shared_from_this();
  server_.Remove(this);
}

void BinaryConnection::Read() {
  socket_.async_read_some(asio::buffer(input_), [self = shared_from_this()](const error_code& ec, std::size_t size) {
    // A read that completes after Close, such as one aborted by closing the socket, is ignored.
    if (self->closed_) return;
    if (ec) {
      if (ec == asio::error::eof || ec == asio::error::connection_reset)
        self->Log("Connection closed by client (" + self->peer_ + ").\n");
      else
        self->Log("ERROR: Socket Error receiving data from client (" + self->peer_ + "): " + ec.message() + "\n");
      self->Close();
      return;
    }
    switch (self->loop_.Receive(*self, self->input_.data(), size)) {
      case RequestLoop::Outcome::kOpen:
        self->Read();
        return;
      // A header with an impossible length: the stream cannot be walked past
      // it, so the connection is closed.
      case RequestLoop::Outcome::kTooLong:
        self->Log("Received event that is too long! Ignoring event.\n");
        break;
      case RequestLoop::Outcome::kTooShort:
        self->Log("Error while reading server packet header.\n");
        break;
      case RequestLoop::Outcome::kAbandoned:
        break;
    }
    self->Close();
  });
}

bool BinaryConnection::Send(const std::uint8_t* data, std::size_t length) {
  if (closed_ || abandoned_) return false;
  if (queued_.empty() && !writeActive_) {
    error_code ec;
    // On the non-blocking socket, write_some takes only what fits; on would_block it returns 0 and
    // everything goes to the queue.
    const std::size_t sent = socket_.write_some(asio::buffer(data, length), ec);
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) return false;
    data += sent;
    length -= sent;
    if (length == 0) return true;
  }
  // The limit counts both buffers plus the new bytes. With 200,000 bytes queued and 60,000 being
  // written, a 10,000-byte reply passes 262,144, so the viewer is abandoned and Send returns false
  // from then on.
  if (queued_.size() + writing_.size() + length > kMaxQueuedBytes) {
    Log("Dropping relay client " + peer_ + ": it does not read its replies.\n");
    abandoned_ = true;
    return false;
  }
  queued_.insert(queued_.end(), data, data + length);
  WriteQueued();
  return true;
}

void BinaryConnection::WriteQueued() {
  if (writeActive_ || queued_.empty() || closed_) return;
  // Swapping hands the pending bytes to the write in progress without copying. queued_ collects
  // new replies while the write runs, so the bytes go out in order.
  writing_.swap(queued_);
  queued_.clear();
  writeActive_ = true;
  asio::async_write(socket_, asio::buffer(writing_), [self = shared_from_this()](const error_code& ec, std::size_t) {
    self->writeActive_ = false;
    self->writing_.clear();
    if (self->closed_) return;
    if (ec) {
      self->Close();
      return;
    }
    // Bytes queued during the write go out next.
    self->WriteQueued();
  });
}

const ChangeMarks& BinaryConnection::Marks() { return server_.Data().marks; }
int BinaryConnection::ConnectionLimit() { return server_.ConnectionLimit(); }
int BinaryConnection::OpenConnections() { return server_.ConnectionCount(); }
void BinaryConnection::ReadSnapshot(const SnapshotReader& reader) { server_.Data().ReadSnapshot(reader); }

bool BinaryConnection::KeepsRaceContext() { return server_.Data().contextAnswered; }

void BinaryConnection::ReadRaceContext(const RaceContextReader& reader) {
  RelayData& data = server_.Data();
  ReadRelayRaceContext(&data.history, data.context, pacer_, reader);
}
std::shared_ptr<const TrackStrip> BinaryConnection::ReadyStrip() { return server_.Data().ServedStrip(); }
void BinaryConnection::Log(const std::string& text) { server_.Log().Line(text); }
MessageBuilder::Buffer& BinaryConnection::ReplyBuffer() { return server_.ReplyBuffer(); }

}  // namespace circuitcast

/*
 * Accepts ingest connections, lets at most one of them publish, and turns its frames into the same
 * stored data an upstream link would give. New sockets wait in pending_ until their handshake
 * succeeds. Judge decides from the gate's verdict and the current publisher, and Accepted makes
 * the connection the publisher and sends the hello. Frame decodes each frame, skips messages
 * already applied and passes the rest to Apply, which splits the bytes into protocol messages
 * through wire_. Ended forgets a publisher or pending connection and tells the observer when the
 * publisher goes.
 */
#include "IngestServer.h"

#include <boost/asio/ip/address.hpp>

#include "IngestConnection.h"
#include "RelayData.h"
#include "RelayLog.h"

namespace circuitcast {

namespace asio = boost::asio;
using boost::system::error_code;

IngestServer::IngestServer(asio::io_context& io, Options options, RelayData& data, RelayLog& log,
                           UpstreamClient::Observer& observer)
    : io_(io),
      options_(std::move(options)),
      data_(data),
      log_(log),
      observer_(observer),
      gate_(std::string()),
      limiter_([&log](const std::string& line) { log.Line(line); }, std::chrono::seconds(5)),
      acceptor_(io) {}

IngestServer::~IngestServer() { Stop(); }

bool IngestServer::Start(std::string& error) {
  error_code ec;
  const auto address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "--ingest " + options_.bind + ": not an address";
    return false;
  }
  const asio::ip::tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "ingest port " + std::to_string(options_.port) + ": " + ec.message();
    error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  // The port actually bound is read back for port_ and the log line.
  port_ = acceptor_.local_endpoint().port();
  stopped_ = false;
  log_.Line("Taking a publisher on port " + std::to_string(port_) + " (" + options_.bind + ").\n");
  Accept();
  return true;
}

void IngestServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  // Pending connections are closed without Ended, since the set is cleared right after.
  for (const auto& connection : pending_) connection->Close();
  pending_.clear();
  if (publisher_) publisher_->Close();
  publisher_.reset();
}

void IngestServer::Accept() {
  acceptor_.async_accept([this](const error_code& ec, asio::ip::tcp::socket socket) {
    if (stopped_) return;
    if (ec) {
      limiter_.Note(LogLimiter::Kind::kAcceptError, "Ingest: accept failed: " + ec.message() + ".\n");
    } else if (pending_.size() >= kMaxPending) {
      // A flood of connections: the publisher's own link is apart from these.
      error_code peerError;
      // The address is read only for the log line; the socket is closed without a reply.
      const auto peer = socket.remote_endpoint(peerError);
      limiter_.Note(LogLimiter::Kind::kOverLimit,
                    "Ingest: refused a connection from " +
                        (peerError ? std::string("0.0.0.0") : peer.address().to_string()) + ": " +
                        std::to_string(kMaxPending) + " attempts already under way.\n");
      error_code ignored;
      socket.close(ignored);
    } else {
      auto connection = std::make_shared<IngestConnection>(*this, std::move(socket));
      pending_.insert(connection);
      connection->Start();
    }
    // Accepting goes on after an error or a refusal too.
    Accept();
  });
}

IngestServer::Judgement IngestServer::Judge(IngestConnection& connection, const std::string& token) {
  const std::string who = "from " + connection.Address() + " (" + connection.Name() + ")";
  // The attempt limit counts against Address(), which is the forwarded address when the request
  // came through a local proxy.
  switch (gate_.Check(connection.Address(), token)) {
    case IngestGate::Verdict::kBlocked:
      limiter_.Note(LogLimiter::Kind::kOverLimit,
                    "Ingest: refused a publisher " + who + ": too many failed attempts from that address.\n");
      return {429, "circuitcast-relay: too many failed attempts; try again later"};
    case IngestGate::Verdict::kMissingToken:
      limiter_.Note(LogLimiter::Kind::kBadRequest, "Ingest: refused a publisher " + who + ": no token.\n");
      return {401, "circuitcast-relay: no token"};
    case IngestGate::Verdict::kWrongToken:
      limiter_.Note(LogLimiter::Kind::kBadRequest, "Ingest: refused a publisher " + who + ": wrong token.\n");
      return {403, "circuitcast-relay: wrong token"};
    case IngestGate::Verdict::kAccepted:
      break;
  }
  // Without replace, a running publisher keeps its place and the newcomer gets 409; with replace,
  // the check passes and Accepted swaps the two.
  if (publisher_ && !options_.replace) {
    log_.Line("Ingest: refused a second publisher " + who + ": " + publisher_->Name() + " from " +
              publisher_->Address() + " is publishing (--ingest-replace lets a new one replace it).\n");
    return {409, "circuitcast-relay: another publisher is connected"};
  }
  // A zero status lets the connection go on to the WebSocket handshake.
  return {};
}

void IngestServer::Accepted(const std::shared_ptr<IngestConnection>& connection) {
  // Leaving pending_ here means the set holds only connections still in their handshake.
  pending_.erase(connection);
  if (publisher_) {
    if (!options_.replace) {
      // Another one was accepted while this one's handshake ran.
      log_.Line("Ingest: refused a second publisher from " + connection->Address() + ".\n");
      connection->Close();
      return;
    }
    log_.Line("Ingest: " + publisher_->Name() + " from " + publisher_->Address() + " replaced by " +
              connection->Name() + " from " + connection->Address() + ".\n");
    publisher_->Close();
  }
  publisher_ = connection;
  // Each publisher gets a fresh decoder, so no decoding state carries over from the previous link.
  decoder_ = std::make_unique<PublishDecoder>();
  log_.Line("Ingest: publisher " + connection->Name() + " connected from " + connection->Address() +
            "; asking from message " + std::to_string(nextSeq_) + ".\n");
  // The hello tells the venue which stream and message number to send from, so a reconnecting
  // publisher resumes where the relay stopped.
  connection->Send(PublishFrame::Hello({stream_, nextSeq_}));
}

bool IngestServer::Frame(IngestConnection& connection, const std::uint8_t* data, std::size_t size,
                         std::string& error) {
  if (publisher_.get() != &connection) {
    error = "not the publisher";
    return false;
  }
  std::uint64_t staleStream = 0;
  // A stale notice is handled before decoding and counts only when it names the stream being
  // followed.
  if (PublishFrame::ParseStale(data, size, staleStream)) {
    // The venue lost its upstream after everything it sent before.
    if (staleStream == stream_) observer_.UpstreamLost();
    return true;
  }
  PublishDecoder::Frame frame;
  if (!decoder_->Decode(data, size, frame, error)) return false;
  // On a new stream, the held message bytes and the vehicles flag are dropped and the sequence
  // restarts at the frame's first message.
  if (frame.stream != stream_) {
    // A venue started anew (or the first stream): its messages from the start.
    if (stream_ != 0) log_.Line("Ingest: a new stream from " + connection.Name() + ": following it from the start.\n");
    stream_ = frame.stream;
    nextSeq_ = frame.firstSeq;
    wire_.Clear();
    vehiclesSeen_ = false;
  }
  // This handles a gap. For a frame starting at 120 while 100 was expected, messages 100 to 119
  // are logged as lost and 120 becomes the next expected.
  if (frame.firstSeq > nextSeq_) {
    log_.Line("Ingest: messages " + std::to_string(nextSeq_) + " to " + std::to_string(frame.firstSeq - 1) +
              " are no longer held by the publisher; going on from " + std::to_string(frame.firstSeq) + ".\n");
    nextSeq_ = frame.firstSeq;
  }
  for (std::size_t i = 0; i < frame.messages.size(); ++i) {
    const std::uint64_t seq = frame.firstSeq + i;
    // This handles overlap. With nextSeq_ at 105, a frame of five messages from 103 applies only
    // 105, 106 and 107, which leaves nextSeq_ at 108.
    if (seq < nextSeq_) continue;  // sent again after a cut: already applied
    Apply(frame.messages[i]);
    nextSeq_ = seq + 1;
  }
  return true;
}

void IngestServer::Apply(const std::string& message) {
  // wire_ keeps any partial message across calls, so one protocol message may span several publish
  // messages.
  wire_.Append(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  for (;;) {
    MessageHeader header{};
    const std::uint8_t* body = nullptr;
    std::size_t bodyLength = 0;
    const MessageReader::Result result = wire_.Next(header, body, bodyLength);
    if (result == MessageReader::Result::kNeedMore) return;
    if (result != MessageReader::Result::kMessage) {
      // On a malformed message the buffered bytes are discarded, and the next message starts a
      // fresh parse.
      wire_.Clear();
      return;
    }
    // A handshake never comes from a venue; the rest is what an upstream sends.
    if (header.type == kHandshakeInfo) continue;
    // The sample count from before handling is passed to Announce alongside the message.
    const std::int32_t samplesBefore = data_.history.SampleCount();
    replies_.Handle(header, body, bodyLength, &data_.history, &data_.receiving, &data_.context);
    UpstreamClient::Announce(header, body, bodyLength, samplesBefore, data_, log_, vehiclesSeen_, observer_);
  }
}

void IngestServer::Ended(IngestConnection& connection, const std::string& why) {
  if (publisher_.get() == &connection) {
    log_.Line("Ingest: publisher " + connection.Name() + " from " + connection.Address() + " gone" +
              (why.empty() ? std::string() : ": " + why) + ".\n");
    publisher_.reset();
    decoder_.reset();
    // An outline half received stays: the venue goes on from the next chunk.
    observer_.UpstreamLost();
    return;
  }
  if (connection.Accepted() && !why.empty())
    log_.Line("Ingest: closed a connection from " + connection.Address() + ": " + why + ".\n");
  // A connection that never became the publisher is found in pending_ by its raw pointer and
  // dropped, which releases the server's reference to it.
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->get() == &connection) {
      pending_.erase(it);
      break;
    }
  }
}

void IngestServer::DataStored() { data_.TrackNamed(); }

// As behind an upstream: the race-context bits are marked once the new
// context is stored, so a viewer told of a change never fetches the old one.
void IngestServer::ChangesMarked(std::uint8_t mask) {
  // The context bit is cleared from the mask, and every other bit is marked at once.
  data_.marks.Mark(static_cast<std::uint8_t>(mask & ~ChangeBits::kContext));
}

void IngestServer::ContextStored(MessageType type, bool changed) { data_.ContextStored(type, changed); }

void IngestServer::Log(const char* text) { log_.Line(text); }

}  // namespace circuitcast

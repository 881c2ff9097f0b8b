/*
 * Speaks the client side of the results protocol over one TCP connection. Connect resolves the
 * host, connects, sends the handshake request and checks the reply; FetchAll and Poll then put
 * several request messages into one write and hand the stream to ReadUntil, which alternates
 * ReadMessage and Store until the UpdateData reply has been stored. ReadMessage fills the
 * MessageReader from the socket against one deadline per message, and Store decodes each reply by
 * type into the mirror (timing_, context_, strip_) while OR-ing every header's change mask into
 * pendingMask_. Poll turns that mask, the track name and two retry counters into the next group of
 * requests. Every failure goes through Fail, so Error() always describes the latest one.
 */
#include "ResultsProbe.h"

#include "ReplyHandler.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "MessageBuilder.h"
#include "MessageDecoder.h"
#include "SendAll.h"

namespace circuitcast {

namespace {
using Clock = std::chrono::steady_clock;
}

// socket_ starts as kInvalidSocket, so this also runs with that value when Connect failed before a
// socket was created.
ResultsProbe::~ResultsProbe() { net::CloseSocket(socket_); }

// Keeps the text for Error() and passes the status through, so each failure is one return
// statement; success never clears error_.
ResultsProbe::Status ResultsProbe::Fail(Status status, const std::string& text) {
  error_ = text;
  return status;
}

// Builds a four-byte body (version low byte, high byte, result, zero) under a header of the full
// handshake length, so the decoder classifies the code exactly as it would a real reply.
std::string ResultsProbe::HandshakeText(std::uint8_t result, std::uint16_t version) {
  // Judged from the fields alone, so as a reply of the right size.
  const std::uint8_t body[4] = {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8), result, 0};
  const HandshakeReplyFields fields =
      MessageDecoder::Handshake(MessageHeader{MessageBuilder::kHandshakeLength, kHandshakeInfo, 0}, body, sizeof body);
  std::string text = MessageDecoder::HandshakeText(fields.outcome);
  // The decoder's text ends with the log line's terminator, dropped so the error message carries
  // no line end.
  text.pop_back();  // the log line's end
  return text;
}

ResultsProbe::Status ResultsProbe::Connect(const std::string& host, std::uint16_t port) {
  // Set first so every later message, the connect failures included, names host:port.
  peer_ = host + ":" + std::to_string(port);
  std::uint32_t address = 0;
  if (!net::ResolveHost(host.c_str(), address)) return Fail(Status::kConnectFailed, "cannot resolve " + host);
  socket_ = net::CreateTcpSocket();
  if (socket_ == net::kInvalidSocket) return Fail(Status::kConnectFailed, "cannot create a socket");
  // The connect attempt gets the same time budget as each reply.
  if (!net::ConnectSocket(socket_, address, port, timeoutMs_))
    return Fail(Status::kConnectFailed, "cannot connect to " + peer_ + " (refused, unreachable or no answer within " +
                                            std::to_string(timeoutMs_) + " ms)");
  // The requests of a poll go out as one small write; disabling Nagle's delay keeps them from
  // being held back.
  net::SetNoDelay(socket_);
  const auto request = MessageBuilder::HandshakeRequest();
  if (Status s = SendRequests(request.data(), request.size()); s != Status::kOk) return s;

  MessageHeader header;
  const std::uint8_t* body;
  std::size_t length;
  if (Status s = ReadMessage(header, body, length); s != Status::kOk) return s;
  const HandshakeReplyFields fields = MessageDecoder::Handshake(header, body, length);
  // A reply of another type, or one the decoder rejects by size, counts as malformed rather than
  // refused; the decoded fields are only used once this check passes.
  if (header.type != kHandshakeInfo || fields.outcome == HandshakeOutcome::kDataError)
    return Fail(Status::kMalformed, "ERROR: Data error during handshake ! (reply of type " +
                                        std::to_string(header.type) + ", " + std::to_string(header.length) +
                                        " bytes)");
  // Kept even on refusal, so HandshakeResult() and HandshakeVersion() can report the server's
  // answer.
  handshakeVersion_ = fields.version;
  handshakeResult_ = fields.result;
  if (fields.outcome != HandshakeOutcome::kAccepted)
    return Fail(Status::kHandshakeFailed, HandshakeText(handshakeResult_, handshakeVersion_));
  return Status::kOk;
}

ResultsProbe::Status ResultsProbe::SendRequests(const std::uint8_t* data, std::size_t size) {
  // Any send failure is reported as the server closing, whatever the socket error was.
  if (!net::SendAll(socket_, data, size)) return Fail(Status::kClosed, "the server at " + peer_ + " closed the connection");
  return Status::kOk;
}

ResultsProbe::Status ResultsProbe::ReadMessage(MessageHeader& header, const std::uint8_t*& body,
                                               std::size_t& length) {
  // One deadline covers the whole message however many receives it takes: with 3000 ms and a first
  // piece after 2500 ms, only 500 ms remain for the rest.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    // The reader is asked first, so a reply already buffered by an earlier receive (several
    // replies often arrive together) is returned without touching the socket.
    switch (reader_.Next(header, body, length)) {
      case MessageReader::Result::kMessage:
        return Status::kOk;
      case MessageReader::Result::kTooLong:
        return Fail(Status::kMalformed, "reply claims " + std::to_string(header.length) +
                                            " bytes, more than any message may hold");
      case MessageReader::Result::kTooShort:
        return Fail(Status::kMalformed, "reply claims " + std::to_string(header.length) +
                                            " bytes, less than its own header");
      case MessageReader::Result::kNeedMore:
        break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || net::WaitReadable(socket_, static_cast<int>(left)) == 0)
      return Fail(Status::kTimeout, "no reply from " + peer_ + " within " + std::to_string(timeoutMs_) + " ms");
    // Larger messages are assembled by the reader over several passes of this loop.
    std::uint8_t buffer[16384];
    const int got = net::ReceiveSome(socket_, buffer, sizeof buffer);
    if (got <= 0) {
      // A close with part of a reply buffered breaks the protocol; a close at a message boundary
      // is an ordinary closed connection.
      if (reader_.Buffered() > 0)
        return Fail(Status::kMalformed, "the server closed the connection in the middle of a reply");
      return Fail(Status::kClosed, "the server at " + peer_ + " closed the connection");
    }
    reader_.Append(buffer, static_cast<std::size_t>(got));
  }
}

ResultsProbe::Status ResultsProbe::Store(const MessageHeader& header, const std::uint8_t* body, std::size_t length) {
  // OR-ed before the type is checked, so a reply rejected below still leaves its change bits for
  // Poll.
  pendingMask_ |= header.changeMask;
  auto bad = [&](const std::string& what) {
    return Fail(Status::kMalformed, std::string(MessageTypeName(header.type)) + " reply of " +
                                        std::to_string(header.length) + " bytes: " + what);
  };
  switch (header.type) {
    case kHandshakeInfo:
      // Only the first handshake reply is expected; a later one must still be well formed.
      if (MessageDecoder::Handshake(header, body, length).outcome == HandshakeOutcome::kDataError)
        return bad("wrong size");
      return Status::kOk;
    case kSessionInfo:
      if (!MessageDecoder::SessionInfo(body, length, timing_.sessionInfo)) return bad("expected 84 bytes");
      // Set only after a well-formed SessionInfo; until then Poll falls back to FetchAll.
      haveSession_ = true;
      return Status::kOk;
    case kVehicleInfo: {
      VehicleInfoFields fields;
      if (!MessageDecoder::VehicleInfo(body, length, fields)) return bad("more than 255 records");
      // The decoder rejects more than 255 records, so the count fits the byte; it may differ from
      // the update's vehicleCount.
      const auto n = static_cast<std::uint8_t>(fields.count);
      timing_.Grow(n);
      fields.CopyRecords(timing_.vehicleInfo.data());
      infoCount_ = n;
      return Status::kOk;
    }
    case kUpdateData: {
      UpdateDataFields fields;
      if (!MessageDecoder::UpdateData(body, length, fields)) return bad("too short for the vehicles its status announces");
      timing_.sessionStatus = fields.status;
      // Grow by the status's count before copying, so vehicleUpdates holds every record the reply
      // carries.
      timing_.Grow(fields.status.vehicleCount);
      fields.CopyRecords(timing_.vehicleUpdates.data());
      return Status::kOk;
    }
    case kVehicleContext: {
      // Decoded into a fresh vector and swapped in only on success, so a rejected reply leaves the
      // previous context whole.
      std::vector<VehicleContextRecord> records(TimingData::kMaxVehicles);
      std::size_t count = 0;
      if (!MessageDecoder::VehicleContext(body, length, records.data(), records.size(), count))
        return bad("not whole 101-byte records, or more than 255");
      context_.vehicles.swap(records);  // the records past the reply's cars stay cleared
      contextAnswered_ = true;
      return Status::kOk;
    }
    case kSessionContext:
      if (!MessageDecoder::SessionContext(body, length, context_.session)) return bad("expected 32 bytes");
      contextAnswered_ = true;
      return Status::kOk;
    case kRaceControl: {
      std::vector<RaceControlMessage> messages;
      if (!MessageDecoder::RaceControl(body, length, messages)) return bad("messages that do not fill it");
      // Merged into context_, not replacing it.
      ReplyHandler::MergeRaceControl(messages, context_);
      contextAnswered_ = true;
      return Status::kOk;
    }
    case kTrackstrip:
      if (!MessageDecoder::TrackstripChunk(body, length, strip_)) return bad("chunk does not fit its own segment table");
      // The first chunk's table says how many chunks the whole outline takes.
      if (chunksReceived_++ == 0) chunksExpected_ = MessageDecoder::ChunksForStrip(strip_);
      return Status::kOk;
    default:
      return bad("unknown message type");
  }
}

// Ends only on a reply of type `last` or on a failure; unknown types fail in Store.
ResultsProbe::Status ResultsProbe::ReadUntil(std::uint8_t last) {
  for (;;) {
    MessageHeader header;
    const std::uint8_t* body;
    std::size_t length;
    if (Status s = ReadMessage(header, body, length); s != Status::kOk) return s;
    if (Status s = Store(header, body, length); s != Status::kOk) return s;
    if (header.type == last) return Status::kOk;
  }
}

ResultsProbe::Status ResultsProbe::FetchAll(bool withStrip) {
  // Servers answer the requests of one write in order and send nothing for a
  // strip they do not have, so the UpdateData reply closes the whole group.
  std::vector<std::uint8_t> requests;
  auto add = [&](MessageType type) {
    const auto r = MessageBuilder::Request(type);
    requests.insert(requests.end(), r.begin(), r.end());
  };
  if (withStrip) {
    // The strip and chunk counters are reset before asking, so the replies of this group start a
    // new outline.
    strip_.SetSegmentCount(0);
    strip_.SetReady(false);
    chunksReceived_ = chunksExpected_ = 0;
    add(kTrackstrip);
  }
  add(kSessionInfo);
  add(kVehicleInfo);
  // The context before the update, which closes the group: a server that
  // ignores these types answers nothing for them.
  add(kVehicleContext);
  add(kSessionContext);
  add(kRaceControl);
  add(kUpdateData);
  // Cleared before sending so only this group's replies can set bits, and cleared again once they
  // have been stored.
  pendingMask_ = 0;
  if (Status s = SendRequests(requests.data(), requests.size()); s != Status::kOk) return s;
  if (Status s = ReadUntil(kUpdateData); s != Status::kOk) return s;
  // What the replies' masks announce was fetched by this very group.
  pendingMask_ = 0;
  if (withStrip) {
    // The name field is read to at most 64 bytes since it need not end in a zero; Poll compares
    // later names against this one.
    stripTrack_.assign(timing_.sessionInfo.trackName, strnlen(timing_.sessionInfo.trackName, 64));
    strip_.SetName(stripTrack_.c_str());
  }
  return Status::kOk;
}

ResultsProbe::Status ResultsProbe::Poll(bool withStrip) {
  // Without a session there is no track name or mask to compare against, so everything is fetched.
  if (!haveSession_) return FetchAll(withStrip);
  std::vector<std::uint8_t> requests;
  auto add = [&](MessageType type) {
    const auto r = MessageBuilder::Request(type);
    requests.insert(requests.end(), r.begin(), r.end());
  };
  const std::uint8_t mask = pendingMask_;
  // Taken and cleared at once; bits set by this poll's replies act on the next poll.
  pendingMask_ = 0;
  // Session info is fetched again on its change bit or while the status is not valid (valid != 1),
  // and the vehicles whenever the session is.
  const bool refetchSession = (mask & ChangeBits::kSession) || timing_.sessionStatus.valid != 1;
  const bool refetchVehicles = refetchSession || (mask & ChangeBits::kVehicles);
  const std::string track(timing_.sessionInfo.trackName, strnlen(timing_.sessionInfo.trackName, 64));
  // A server without the outline sends nothing; ask again now and then, spaced
  // beyond the Trackstrip pacing interval so the answer comes in place.
  ++pollsSinceStripRequest_;
  // Asked again on a new track name, or while incomplete once kStripRetryPolls polls have passed:
  // asked at one poll, retried on the third after it.
  const bool refetchStrip =
      withStrip && (track != stripTrack_ || (!StripComplete() && pollsSinceStripRequest_ >= kStripRetryPolls));
  if (refetchStrip) {
    strip_.SetSegmentCount(0);
    strip_.SetReady(false);
    chunksReceived_ = chunksExpected_ = 0;
    stripTrack_ = track;
    strip_.SetName(track.c_str());
    pollsSinceStripRequest_ = 0;
    add(kTrackstrip);
  }
  if (refetchSession) add(kSessionInfo);
  if (refetchVehicles) add(kVehicleInfo);
  // What the marks say changed; while nothing was ever answered (a relay
  // whose upstream has not yet) all of it, now and then.
  const bool askContext = !contextAnswered_ && ++pollsSinceContextRequest_ >= kContextRetryPolls;
  if (askContext) pollsSinceContextRequest_ = 0;
  // Once the server is known to answer context, vehicle context is also asked whenever the
  // vehicles are fetched again.
  if ((contextAnswered_ && refetchVehicles) || askContext || (mask & ChangeBits::kVehicleContext)) add(kVehicleContext);
  if (askContext || (mask & ChangeBits::kSessionContext)) add(kSessionContext);
  if (askContext || (mask & ChangeBits::kRaceControl)) add(kRaceControl);
  // Always last, since its reply ends ReadUntil.
  add(kUpdateData);
  if (Status s = SendRequests(requests.data(), requests.size()); s != Status::kOk) return s;
  return ReadUntil(kUpdateData);
}

}  // namespace circuitcast

/*
 * Keeps one TCP connection to the upstream server and turns its replies into stored relay data
 * plus observer calls. Connect resolves and connects under a timeout; OnConnected queues the
 * handshake and starts the read loop and the one-second poll; HandleReply passes each framed reply
 * to the shared reply handling, and an accepted handshake triggers the first requests. Each
 * asynchronous handler captures attempt_ and returns if it has changed, so Stop and Lose, which
 * both increment it, silence every operation still pending. Lose closes the socket, reports the
 * loss and schedules a new Connect with doubling backoff.
 */
#include "UpstreamClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstring>

#include "MessageBuilder.h"
#include "RelayData.h"
#include "RelayLog.h"

namespace circuitcast {

namespace asio = boost::asio;
using boost::system::error_code;

UpstreamClient::UpstreamClient(asio::io_context& io, std::string host, std::uint16_t port, RelayData& data,
                               RelayLog& log, Observer& observer)
    : io_(io),
      host_(std::move(host)),
      port_(port),
      data_(data),
      log_(log),
      observer_(observer),
      resolver_(io),
      socket_(io),
      connectTimer_(io),
      pollTimer_(io),
      retryTimer_(io) {}

UpstreamClient::~UpstreamClient() { Stop(); }

void UpstreamClient::Start() {
  stopped_ = false;
  Connect();
}

void UpstreamClient::Stop() {
  stopped_ = true;
  // Outstanding handlers see a new attempt number and do nothing, even those already queued.
  ++attempt_;
  resolver_.cancel();
  connectTimer_.cancel();
  pollTimer_.cancel();
  retryTimer_.cancel();
  error_code ignored;
  socket_.close(ignored);
  connected_ = handshakeDone_ = false;
}

// ----------------------------------------------------------------------------
// connecting
// ----------------------------------------------------------------------------

void UpstreamClient::Connect() {
  if (stopped_) return;
  const std::uint64_t attempt = ++attempt_;
  log_.Line("Trying to connect to " + host_ + ":" + std::to_string(port_) + " ...\n");
  connectTimer_.expires_after(kConnectTimeout);
  // On expiry the resolve or connect still pending fails; a connect aborted this way is logged as
  // "timed out".
  connectTimer_.async_wait([this, attempt](const error_code& ec) {
    if (ec || attempt != attempt_) return;
    // Ends the resolve or connect still under way with an abort.
    resolver_.cancel();
    error_code ignored;
    socket_.close(ignored);
  });
  resolver_.async_resolve(
      host_, std::to_string(port_), [this, attempt](const error_code& ec, asio::ip::tcp::resolver::results_type found) {
        // The connect timer's own abort arrives here as a resolve error and is reported through
        // Lose.
        if (attempt != attempt_) return;
        if (ec) {
          connectTimer_.cancel();
          Lose("Failed ! Unable to resolve " + host_ + ": " + ec.message() + "\n");
          return;
        }
        asio::async_connect(socket_, found, [this, attempt](const error_code& ec2, const asio::ip::tcp::endpoint&) {
          if (attempt != attempt_) return;
          // The timer is cancelled on both success and failure, so it cannot close the socket once
          // this attempt is done.
          connectTimer_.cancel();
          if (ec2) {
            Lose("Failed ! Unable to connect: " +
                 (ec2 == asio::error::operation_aborted ? std::string("timed out") : ec2.message()) + "\n");
            return;
          }
          OnConnected();
        });
      });
}

void UpstreamClient::OnConnected() {
  // Set before the handshake is written, because Queue drops anything while not connected.
  connected_ = true;
  handshakeDone_ = false;
  // Cleared per connection, so the first VehicleInfo on it marks the header and cars again for
  // downstream viewers.
  vehiclesSeen_ = false;
  reader_.Clear();
  output_.clear();
  error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  log_.Line("Data connection established. Attempting handshake ...\n");
  // The silence limit counts from the connection, since nothing has been answered yet.
  lastReply_ = std::chrono::steady_clock::now();
  WriteHandshake();
  Read();
  Poll();
}

void UpstreamClient::Lose(const std::string& why) {
  if (stopped_) return;
  // Invalidates the pending read, write, poll and connect handlers of this connection.
  ++attempt_;
  log_.Line(why);
  const bool wasConnected = connected_;
  connected_ = handshakeDone_ = false;
  pollTimer_.cancel();
  error_code ignored;
  socket_.close(ignored);
  // The ignored handler of the abandoned write will not clear this flag, so it is cleared here.
  writeActive_ = false;
  output_.clear();
  // An outline cut off half-way is asked for whole on the next connection.
  data_.DropPartialTrack();
  // Repeated failures before any connection, while the data is still kWaiting, are not reported as
  // a loss.
  if (wasConnected || data_.state != UpstreamState::kWaiting) observer_.UpstreamLost();
  ScheduleReconnect();
}

void UpstreamClient::ScheduleReconnect() {
  const int wait = backoffSeconds_;
  // Waits run 1, 2, 4, 8, 16, then 30 s from then on; an accepted handshake resets them to 1.
  backoffSeconds_ = std::min(backoffSeconds_ * 2, kMaxBackoffSeconds);
  log_.Line("Connecting again in " + std::to_string(wait) + " s.\n");
  // Not incremented here; Connect increments it when the timer fires.
  const std::uint64_t attempt = attempt_;
  retryTimer_.expires_after(std::chrono::seconds(wait));
  retryTimer_.async_wait([this, attempt](const error_code& ec) {
    if (ec || attempt != attempt_) return;
    Connect();
  });
}

// ----------------------------------------------------------------------------
// reading replies
// ----------------------------------------------------------------------------

void UpstreamClient::Read() {
  const std::uint64_t attempt = attempt_;
  socket_.async_read_some(asio::buffer(input_), [this, attempt](const error_code& ec, std::size_t size) {
    if (attempt != attempt_) return;
    if (ec) {
      Lose(ec == asio::error::eof ? "Connection to the server lost.\n"
                                  : "Connection to the server lost: " + ec.message() + "\n");
      return;
    }
    OnBytes(size);
    // Lose inside OnBytes changes attempt_, and then no further read is started.
    if (attempt == attempt_) Read();
  });
}

void UpstreamClient::OnBytes(std::size_t size) {
  lastReply_ = std::chrono::steady_clock::now();
  reader_.Append(input_.data(), size);
  const std::uint64_t attempt = attempt_;
  // Drains every complete message in the buffer; a partial one stays in reader_ until more bytes
  // arrive.
  for (;;) {
    MessageHeader header{};
    const std::uint8_t* body = nullptr;
    std::size_t bodyLength = 0;
    switch (reader_.Next(header, body, bodyLength)) {
      case MessageReader::Result::kNeedMore:
        return;
      // The server's stream lost its framing: the next connection starts clean.
      case MessageReader::Result::kTooLong:
        Lose("Received event that is too long! Closing the connection.\n");
        return;
      case MessageReader::Result::kTooShort:
        Lose("Received event that is too short! Closing the connection.\n");
        return;
      case MessageReader::Result::kMessage:
        HandleReply(header, body, bodyLength);
        // A reply handler may have called Lose; the remaining bytes then belong to a closed
        // connection.
        if (attempt != attempt_) return;  // the reply ended the connection
        break;
    }
  }
}

void UpstreamClient::HandleReply(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength) {
  // Counted before the reply is stored, so Announce can tell whether this reply added a sample.
  const std::int32_t samplesBefore = data_.history.SampleCount();
  using Outcome = ReplyHandler::HandshakeOutcome;
  const Outcome outcome =
      replies_.Handle(header, body, bodyLength, &data_.history, &data_.receiving, &data_.context);
  switch (header.type) {
    case kHandshakeInfo:
      if (outcome == Outcome::kAccepted) {
        log_.Line("Handshake complete.\n");
        handshakeDone_ = true;
        backoffSeconds_ = 1;
        // This may be a new session (the server restarted): fetch the header and
        // the cars at once; the header empties the old samples.
        WriteRequest(kSessionInfo);
        WriteRequest(kVehicleInfo);
        WriteRequest(kUpdateData);
        WriteContextRequests();
        contextRequests_.Start(std::chrono::steady_clock::now());
        return;
      }
      if (outcome == Outcome::kServerFull)
        Lose("ERROR: The maximum number of connections has been reached by the server !\n");
      else if (outcome == Outcome::kIncompatibleVersion)
        Lose("ERROR: Server is an incompatible version !\n");
      else if (outcome == Outcome::kPermissionDenied)
        Lose("ERROR: Permission denied !\n");
      else if (outcome == Outcome::kDataError)
        Lose("ERROR: Data error during handshake !\n");
      else
        Lose("ERROR: Received unknown connection error !\n");
      return;
    default:
      Announce(header, body, bodyLength, samplesBefore, data_, log_, vehiclesSeen_, observer_);
      return;
  }
}

void UpstreamClient::Announce(const MessageHeader& header, const std::uint8_t* body, std::size_t bodyLength,
                              std::int32_t samplesBefore, RelayData& data, RelayLog& log, bool& vehiclesSeen,
                              Observer& observer) {
  switch (header.type) {
    case kUpdateData:
      if (data.SampleStored(samplesBefore)) observer.SampleArrived();
      return;
    case kSessionInfo:
      observer.SessionChanged();
      return;
    case kVehicleInfo:
      // Only the first VehicleInfo that carries at least one car marks changes; an empty list
      // leaves vehiclesSeen false.
      if (!vehiclesSeen && data.history.sessionStatus.vehicleCount > 0) {
        // The first cars of a connection (or a replay): downstream viewers
        // fetch the header and the cars again, as after a change the server marked.
        vehiclesSeen = true;
        data.marks.Mark(ChangeBits::kSession | ChangeBits::kVehicles);
      }
      observer.SessionChanged();
      return;
    case kTrackstrip:
      // ChunkStored returns true once the outline is complete, so the log and TrackReady happen
      // once per complete outline.
      if (data.ChunkStored(body, bodyLength)) {
        log.Line("Track outline received: " + data.receiving.name + ".\n");
        observer.TrackReady();
      }
      return;
    default:
      return;
  }
}

void UpstreamClient::DataStored() { CheckTrackName(); }

void UpstreamClient::CheckTrackName() {
  // Before the handshake nothing is requested; the poll asks again while the outline is
  // incomplete.
  if (data_.TrackNamed() && handshakeDone_) WriteRequest(kTrackstrip);
}

void UpstreamClient::ChangesMarked(std::uint8_t mask) {
  // The race-context bits are marked once the new context is stored (below),
  // so a downstream viewer told of a change never fetches the old context.
  data_.marks.Mark(static_cast<std::uint8_t>(mask & ~ChangeBits::kContext));
}

void UpstreamClient::ContextStored(MessageType type, bool changed) {
  // Any answered context type counts for the request schedule, whether or not it changed anything.
  contextRequests_.Answered();
  data_.ContextStored(type, changed);
}

void UpstreamClient::RequestAgain(MessageType type) { WriteRequest(type); }

void UpstreamClient::Log(const char* text) { log_.Line(text); }

// ----------------------------------------------------------------------------
// requests
// ----------------------------------------------------------------------------

void UpstreamClient::Poll() {
  const std::uint64_t attempt = attempt_;
  pollTimer_.expires_after(kPollInterval);
  pollTimer_.async_wait([this, attempt](const error_code& ec) {
    if (ec || attempt != attempt_) return;
    // Checked on every tick, so a silent server is dropped at most one poll interval after the
    // limit.
    if (std::chrono::steady_clock::now() - lastReply_ > kSilenceLimit) {
      Lose("The server has not answered for " + std::to_string(kSilenceLimit.count()) +
           " s. Closing the connection.\n");
      return;
    }
    if (handshakeDone_) {
      // While the status is not valid, the header and cars are asked for every second, so a new
      // session is picked up without a change mark.
      if (data_.history.sessionStatus.valid != 1) {
        WriteRequest(kSessionInfo);
        WriteRequest(kVehicleInfo);
      }
      WriteRequest(kUpdateData);
      // A server answers a Trackstrip request only once its outline is built.
      if (data_.receiving.HasName() && !data_.receiving.IsReady()) WriteRequest(kTrackstrip);
      if (contextRequests_.Due(std::chrono::steady_clock::now())) WriteContextRequests();
    }
    // Rescheduled on every tick, including before the handshake completes, so the silence check
    // keeps running.
    Poll();
  });
}

void UpstreamClient::WriteHandshake() {
  const auto request = MessageBuilder::HandshakeRequest();
  Queue(request.data(), request.size());
}

void UpstreamClient::WriteRequest(MessageType type) {
  const auto request = MessageBuilder::Request(type);
  Queue(request.data(), request.size());
}

void UpstreamClient::WriteContextRequests() {
  WriteRequest(kVehicleContext);
  WriteRequest(kSessionContext);
  WriteRequest(kRaceControl);
}

void UpstreamClient::Queue(const std::uint8_t* data, std::size_t size) {
  // Requests made between connections are dropped; OnConnected and the handshake reply ask again.
  if (!connected_) return;
  // Requests are a few bytes a second; a server that takes none of them for
  // long is caught by the silence limit, so this stays small.
  output_.insert(output_.end(), data, data + size);
  WriteNext();
}

void UpstreamClient::WriteNext() {
  if (writeActive_ || output_.empty()) return;
  // At most 256 bytes per write, one write in flight: 300 queued bytes go out as 256 and then 44.
  // The copy lets output_ grow while the write runs.
  const std::size_t n = std::min(output_.size(), writing_.size());
  std::copy_n(output_.begin(), n, writing_.begin());
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(n));
  writeActive_ = true;
  const std::uint64_t attempt = attempt_;
  asio::async_write(socket_, asio::buffer(writing_.data(), n), [this, attempt](const error_code& ec, std::size_t) {
    if (attempt != attempt_) return;
    writeActive_ = false;
    if (ec) {
      Lose("Connection to the server lost: " + ec.message() + "\n");
      return;
    }
    WriteNext();
  });
}

}  // namespace circuitcast

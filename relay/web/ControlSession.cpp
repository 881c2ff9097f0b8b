/*
 * Runs one accepted WebSocket. Start registers the session with the hub and begins the handshake;
 * OnAccept registers it with the desk and starts both the read loop and the first state write.
 * Reads either feed producer messages to the desk or are dropped. Notify and Flush make sure at
 * most one state write is in flight, and that write always carries the newest state. Any error or
 * refusal ends in Close, which is idempotent.
 */
#include "ControlSession.h"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>

#include "ProducerState.h"
#include "WebHub.h"

namespace circuitcast {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

// The buffer's limit sits above the producer's message limit, so an over-long producer message
// fails as message_too_big rather than as a full buffer.
ControlSession::ControlSession(beast::tcp_stream&& stream, std::shared_ptr<WebHub> hub, std::string peer,
                               bool producer)
    : ws_(stream.release_socket()), hub_(std::move(hub)), peer_(std::move(peer)), producer_(producer),
      readBuffer_(ProducerState::kMaxMessage + 1024) {}

// Removes this session from both registries, so neither keeps a pointer to a destroyed session.
ControlSession::~ControlSession() {
  hub_->Desk().Remove(this);
  hub_->Remove(this);
}

void ControlSession::Start(const WebRoutes::Request& request) {
  hub_->Add(this);
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = hub_->Limit().requestTimeout;
  timeout.idle_timeout = hub_->Limit().pushIdleTimeout;
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "circuitcast-relay"); }));
  // A longer message fails the read, which ends this connection only.
  ws_.read_message_max(producer_ ? ProducerState::kMaxMessage : hub_->Limit().clientMessageLimit);
  ws_.text(true);
  ws_.async_accept(request, beast::bind_front_handler(&ControlSession::OnAccept, shared_from_this()));
}

// Closing the socket makes the pending operations complete with errors, and closed_ set here keeps
// End from logging them.
void ControlSession::Close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  ws_.next_layer().close(ignored);
}

void ControlSession::OnAccept(beast::error_code ec) {
  if (ec) return End(ec, "handshake");
  // The relay may have stopped, or Close may have run, while the handshake was in progress; either
  // way the session is not added to the desk.
  if (closed_ || hub_->Stopped()) return;
  open_ = true;
  hub_->Desk().Add(this);
  Read();
  // needState_ starts true, so the current state is sent as soon as the socket opens.
  Flush();
}

void ControlSession::Read() {
  ws_.async_read(readBuffer_, beast::bind_front_handler(&ControlSession::OnRead, shared_from_this()));
}

void ControlSession::OnRead(beast::error_code ec, std::size_t) {
  if (ec == websocket::error::message_too_big) {
    hub_->Log().Note(LogLimiter::Kind::kProducerRefused, "web: producer " + peer_ + " closed: message too long");
    return Close();
  }
  if (ec) return End(ec, "read");
  const std::string message = beast::buffers_to_string(readBuffer_.data());
  // Emptied so that the next message is read on its own.
  readBuffer_.consume(readBuffer_.size());
  // An overlay has nothing to say; what it sends is read (bounded) and dropped.
  if (producer_) {
    std::string error;
    // A message the desk rejects ends this producer's connection; the desk's state is left to the
    // desk.
    if (!hub_->Desk().Apply(message, error)) {
      hub_->Log().Note(LogLimiter::Kind::kProducerRefused, "web: producer " + peer_ + " closed: " + error);
      return Close();
    }
  }
  Read();
}

// Before the handshake finishes this only marks the state as needed, and OnAccept sends it.
void ControlSession::Notify() {
  if (closed_) return;
  needState_ = true;
  Flush();
}

void ControlSession::Flush() {
  // A change that arrives during a write leaves needState_ true, and OnWrite then sends it. Three
  // changes during one write therefore produce one more message, carrying the latest state.
  if (!open_ || closed_ || writing_ || !needState_) return;
  needState_ = false;
  // The shared string stays alive in inFlight_ until the write completes.
  inFlight_ = hub_->Desk().StateMessage();
  writing_ = true;
  ws_.async_write(boost::asio::buffer(*inFlight_),
                  beast::bind_front_handler(&ControlSession::OnWrite, shared_from_this()));
}

void ControlSession::OnWrite(beast::error_code ec, std::size_t) {
  writing_ = false;
  inFlight_.reset();
  if (ec) return End(ec, "write");
  Flush();
}

void ControlSession::End(beast::error_code ec, const char* what) {
  // Endings caused by the peer leaving or by this side closing are not logged; only unexpected
  // errors are.
  const bool quiet = closed_ || ec == websocket::error::closed || ec == boost::asio::error::operation_aborted ||
                     ec == beast::http::error::end_of_stream || ec == boost::asio::error::eof ||
                     ec == boost::asio::error::connection_reset || ec == boost::asio::error::broken_pipe;
  if (!quiet) {
    hub_->Log().Note(LogLimiter::Kind::kPushError,
                     std::string("web: overlay client ") + peer_ + " ended (" + what + "): " + ec.message());
  }
  Close();
}

}  // namespace circuitcast

#include "LiveSession.h"

#include <utility>

#include <boost/asio/error.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>

#include "WebHub.h"

namespace circuitcast {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

LiveSession::LiveSession(beast::tcp_stream&& stream, std::shared_ptr<WebHub> hub, std::string peer)
    : ws_(stream.release_socket()), hub_(std::move(hub)), peer_(std::move(peer)),
      readBuffer_(hub_->Limit().clientMessageLimit + 1024) {}

LiveSession::~LiveSession() {
  hub_->RemoveLive(this);
  hub_->Remove(this);
}

void LiveSession::Start(const WebRoutes::Request& request) {
  hub_->Add(this);
  // The WebSocket's own deadlines: the handshake in the request time, and
  // pings after a quiet spell, closing a client that answers nothing (one that
  // stopped reading cannot answer).
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = hub_->Limit().requestTimeout;
  timeout.idle_timeout = hub_->Limit().pushIdleTimeout;
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(beast::http::field::server, "circuitcast-relay"); }));
  ws_.read_message_max(hub_->Limit().clientMessageLimit);
  ws_.text(true);
  ws_.async_accept(request, beast::bind_front_handler(&LiveSession::OnAccept, shared_from_this()));
}

void LiveSession::Close() {
  if (closed_) return;
  closed_ = true;
  beast::error_code ignored;
  ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  ws_.next_layer().close(ignored);
}

void LiveSession::OnAccept(beast::error_code ec) {
  if (ec) return End(ec, "handshake");
  if (closed_ || hub_->Stopped()) return;
  open_ = true;
  hub_->AddLive(this);
  Read();
  Flush();
}

void LiveSession::Read() {
  ws_.async_read(readBuffer_, beast::bind_front_handler(&LiveSession::OnRead, shared_from_this()));
}

void LiveSession::OnRead(beast::error_code ec, std::size_t) {
  if (ec) return End(ec, "read");
  // The client has nothing to say; its messages are read (bounded) and dropped.
  readBuffer_.consume(readBuffer_.size());
  Read();
}

void LiveSession::Notify(bool status, bool track, bool sample, bool /*events*/) {
  // New events need no flag of their own: Flush compares what was sent with
  // the hub's next sequence, so a slow client gets them all in one message.
  if (closed_) return;
  if (status) needStatus_ = true;
  if (track) needTrack_ = true;
  if (sample) {
    if (needSample_ && open_) ++hub_->Count().skipped;
    needSample_ = true;
    if (writing_ && ++samplesBehind_ >= hub_->Limit().dropAfterSamples) {
      ++hub_->Count().dropped;
      hub_->Log().Note(LogLimiter::Kind::kSlowPushClient,
                       "web: push client " + peer_ + " closed: one message unread for " +
                           std::to_string(samplesBehind_) + " samples");
      Close();
      return;
    }
  }
  Flush();
}

void LiveSession::Flush() {
  if (!open_ || closed_ || writing_) return;
  std::shared_ptr<const std::string> next;
  // The track and status go first: both are small, and a sample written
  // after them is read in their light.
  if (needTrack_) {
    needTrack_ = false;
    next = hub_->TrackMessage();
  }
  if (!next && needStatus_) {
    needStatus_ = false;
    next = hub_->StatusMessage();
  }
  if (!next && needSample_) {
    needSample_ = false;
    const SampleEncoder::Output& out = hub_->Current();
    const auto seq = static_cast<std::int64_t>(out.seq);
    if (seq != sentSeq_) {
      // A delta only continues from the sample just before it.
      next = out.delta && sentSeq_ == seq - 1 ? out.delta : out.full;
      sentSeq_ = seq;
    }
  }
  // Events after the sample, so that the cars they name are on the page.
  if (!next && eventsSent_ != hub_->EventsNext()) {
    next = hub_->EventsBody(eventsSent_, true);
    eventsSent_ = hub_->EventsNext();
  }
  if (!next) return;
  inFlight_ = std::move(next);
  writing_ = true;
  samplesBehind_ = 0;
  ws_.async_write(boost::asio::buffer(*inFlight_),
                  beast::bind_front_handler(&LiveSession::OnWrite, shared_from_this()));
}

void LiveSession::OnWrite(beast::error_code ec, std::size_t) {
  writing_ = false;
  inFlight_.reset();
  if (ec) return End(ec, "write");
  Flush();
}

void LiveSession::End(beast::error_code ec, const char* what) {
  const bool quiet = closed_ || ec == websocket::error::closed || ec == boost::asio::error::operation_aborted ||
                     ec == beast::http::error::end_of_stream || ec == boost::asio::error::eof ||
                     ec == boost::asio::error::connection_reset || ec == boost::asio::error::broken_pipe;
  if (!quiet) {
    hub_->Log().Note(LogLimiter::Kind::kPushError,
                     std::string("web: push client ") + peer_ + " ended (" + what + "): " + ec.message());
  }
  Close();
}

}  // namespace circuitcast

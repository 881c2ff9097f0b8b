#include "HttpSession.h"

#include <chrono>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "ControlSession.h"
#include "LiveSession.h"
#include "WebHub.h"

namespace circuitcast {

namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

std::string PeerOf(const boost::asio::ip::tcp::socket& socket) {
  beast::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  return ec ? std::string("?") : endpoint.address().to_string();
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<WebHub> hub)
    : stream_(std::move(socket)), hub_(std::move(hub)), peer_(PeerOf(stream_.socket())),
      // Room for one header at its limit and a little of what follows it.
      buffer_(hub_->Limit().headerLimit + 4096) {}

HttpSession::~HttpSession() { hub_->Remove(this); }

void HttpSession::Start() {
  hub_->Add(this);
  Read();
}

void HttpSession::Close() {
  if (closed_) return;
  closed_ = true;
  stream_.close();
}

void HttpSession::Read() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(hub_->Limit().headerLimit));
  parser_->body_limit(0);
  // The whole header must arrive within the timeout: a client that trickles
  // it costs this one connection for that long, never more.
  stream_.expires_after(hub_->Limit().requestTimeout);
  http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
}

void HttpSession::OnRead(beast::error_code ec, std::size_t) {
  if (closed_) return;
  if (ec == beast::error::timeout) {
    // An idle keep-alive connection timing out is normal; a half-sent header is not.
    if (parser_->got_some() || buffer_.size() > 0) {
      hub_->Log().Note(LogLimiter::Kind::kTimeout, "web: request header from " + peer_ + " not complete in time");
    }
    return Close();
  }
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
    hub_->Log().Note(LogLimiter::Kind::kHeaderTooLarge, "web: request header from " + peer_ + " too large");
    return Refuse(http::status::request_header_fields_too_large, "request header too large");
  }
  if (ec == http::error::unexpected_body || ec == http::error::body_limit) {
    hub_->Log().Note(LogLimiter::Kind::kBodyRefused, "web: request with a body from " + peer_ + " refused");
    return Refuse(http::status::payload_too_large, "request bodies are not accepted");
  }
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return Close();
  if (ec && ec.category() == http::make_error_code(http::error::bad_method).category()) {
    hub_->Log().Note(LogLimiter::Kind::kBadRequest, "web: bad request from " + peer_ + ": " + ec.message());
    return Refuse(http::status::bad_request, "bad request");
  }
  if (ec) return Close();  // reset, aborted: the peer is gone

  if (ProducerDesk::Handles(parser_->get().target())) {
    // The overlays and the producer: pages, and their own push channel.
    ProducerDesk::Answer answer = hub_->Desk().Handle(parser_->get(), peer_);
    if (answer.upgrade == ProducerDesk::Upgrade::kNone) return Write(std::move(answer.response));
    if (hub_->Stopped()) return Close();
    stream_.expires_never();
    auto control = std::make_shared<ControlSession>(std::move(stream_), hub_, peer_,
                                                    answer.upgrade == ProducerDesk::Upgrade::kProducer);
    control->Start(parser_->get());
    closed_ = true;
    return;
  }
  WebRoutes::Result result = hub_->Routes().Handle(parser_->get());
  if (result.upgrade) {
    if (hub_->Stopped()) return Close();
    stream_.expires_never();
    auto live = std::make_shared<LiveSession>(std::move(stream_), hub_, peer_);
    live->Start(parser_->get());
    // This session is finished; the socket now belongs to the push client.
    closed_ = true;
    return;
  }
  Write(std::move(result.response));
}

void HttpSession::Write(WebRoutes::Response response) {
  response_ = std::move(response);
  stream_.expires_after(hub_->Limit().writeTimeout);
  http::async_write(stream_, response_, beast::bind_front_handler(&HttpSession::OnWrite, shared_from_this()));
}

void HttpSession::OnWrite(beast::error_code ec, std::size_t) {
  if (closed_) return;
  if (ec) return Close();
  if (!response_.keep_alive()) {
    beast::error_code ignored;
    stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    // Closing with unread bytes waiting makes the system reset the connection,
    // which can destroy the answer before the client reads it; so read and
    // discard for a moment (bounded in time and bytes) first.
    drained_ = 0;
    stream_.expires_after(std::chrono::seconds(2));
    return Drain();
  }
  Read();
}

void HttpSession::Drain() {
  stream_.async_read_some(boost::asio::buffer(discard_),
                          beast::bind_front_handler(&HttpSession::OnDrain, shared_from_this()));
}

void HttpSession::OnDrain(beast::error_code ec, std::size_t bytes) {
  if (closed_) return;
  drained_ += bytes;
  if (ec || drained_ > 64 * 1024) return Close();
  Drain();
}

void HttpSession::Refuse(http::status status, const std::string& why) {
  // Whatever else the client sent is not read: the answer says why and the
  // connection ends after it.
  Write(WebRoutes::Refusal(status, why));
}

}  // namespace circuitcast

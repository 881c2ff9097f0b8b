/*
 * Drives one ingest connection from its HTTP request to the WebSocket link and reports each ending
 * to the IngestServer. Start reads one request under a time limit and a header limit. OnRequest
 * takes the address and publisher name, checks for an upgrade and a bearer token, and asks the
 * server's Judge. Then either Refuse writes an HTTP answer and closes, or async_accept completes
 * the handshake and Read loops over frames. Each path that ends the connection calls Close before
 * Ended, and the callbacks do nothing once closed_ is set.
 */
#include "IngestConnection.h"

#include <boost/asio/ip/address.hpp>

#include "IngestServer.h"

namespace circuitcast {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// A forwarded address is taken only as an address, so a header cannot put
// arbitrary text in the log or grow the attempt table with made-up keys.
bool IsAddress(const std::string& text) {
  error_code ec;
  asio::ip::make_address(text, ec);
  return !ec;
}

// Keeps at most 64 characters and replaces anything outside letters, digits, '-', '_', '.' and
// space with '_'; for example "a/b" becomes "a_b", and an empty header gives "unnamed".
std::string CleanName(beast::string_view raw) {
  std::string name;
  for (char c : raw) {
    if (name.size() >= 64) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == ' ';
    name.push_back(keep ? c : '_');
  }
  return name.empty() ? std::string("unnamed") : name;
}

}  // namespace

IngestConnection::IngestConnection(IngestServer& server, asio::ip::tcp::socket socket)
    : server_(server), ws_(std::move(socket)) {
  error_code ec;
  const auto endpoint = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
  peer_ = ec ? std::string("0.0.0.0") : endpoint.address().to_string();
  address_ = peer_;
  parser_.header_limit(kMaxHeaderBytes);
  parser_.body_limit(0);
}

void IngestConnection::Start() {
  // The timer on the TCP layer bounds the whole request read to kRequestTimeout; a slow sender
  // ends with beast::error::timeout.
  beast::get_lowest_layer(ws_).expires_after(kRequestTimeout);
  http::async_read(ws_.next_layer(), buffer_, parser_,
                   [self = shared_from_this()](const error_code& ec, std::size_t) { self->OnRequest(ec); });
}

void IngestConnection::OnRequest(const error_code& ec) {
  if (closed_) return;
  if (ec) {
    const bool timeout = ec == beast::error::timeout;
    server_.Note(timeout ? LogLimiter::Kind::kTimeout : LogLimiter::Kind::kBadRequest,
                 "Ingest: closed a connection from " + peer_ + ": " +
                     (timeout ? std::string("no request within 10 s") : "not an HTTP request (" + ec.message() + ")") +
                     ".\n");
    Close();
    // With an empty reason, Ended only drops the connection from the server's pending set.
    server_.Ended(*this, "");
    return;
  }
  const auto& request = parser_.get();
  // nginx on this machine passes the publisher's address on.
  if (asio::ip::make_address(peer_).is_loopback()) {
    const auto forwarded = request["X-Real-IP"];
    if (!forwarded.empty() && forwarded.size() < 64 && IsAddress(std::string(forwarded)))
      address_ = std::string(forwarded);
  }
  name_ = CleanName(request["X-Circuitcast-Publisher"]);
  if (!websocket::is_upgrade(request)) {
    server_.Note(LogLimiter::Kind::kBadRequest, "Ingest: refused a connection from " + address_ +
                                                    ": not a WebSocket upgrade.\n");
    Refuse(http::status::bad_request, "circuitcast-relay: the ingest takes a WebSocket upgrade only");
    return;
  }
  std::string token;
  const auto authorization = request[http::field::authorization];
  // The scheme is matched without regard to case and needs at least one character after it;
  // "bearer abc" gives the token "abc", and anything else gives an empty token.
  if (authorization.size() > 7 && beast::iequals(authorization.substr(0, 7), "Bearer "))
    token = std::string(authorization.substr(7));
  const IngestServer::Judgement judgement = server_.Judge(*this, token);
  if (judgement.status != 0) {
    Refuse(static_cast<http::status>(judgement.status), judgement.text);
    return;
  }
  // The request timer is switched off, so the WebSocket timeouts set next govern the link from
  // here on.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = std::chrono::seconds(10);
  timeout.idle_timeout = std::chrono::seconds(10);
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  // A message larger than one publish frame fails the read with message_too_big.
  ws_.read_message_max(PublishFrame::kMaxFrameBytes);
  ws_.binary(true);
  ws_.async_accept(request, [self = shared_from_this()](const error_code& ec2) {
    if (self->closed_) return;
    if (ec2) {
      self->server_.Note(LogLimiter::Kind::kBadRequest,
                         "Ingest: WebSocket handshake with " + self->address_ + " failed: " + ec2.message() + ".\n");
      self->Close();
      self->server_.Ended(*self, "");
      return;
    }
    // accepted_ lets Ended tell a connection that reached the WebSocket stage from one still in
    // its handshake.
    self->accepted_ = true;
    self->server_.Accepted(self);
    self->Read();
  });
}

void IngestConnection::Refuse(http::status status, const std::string& text) {
  // The response is shared with the write's callback, so it lives until the write ends; 11 selects
  // HTTP/1.1.
  auto response = std::make_shared<http::response<http::string_body>>(status, 11);
  response->set(http::field::content_type, "text/plain");
  response->set(http::field::connection, "close");
  response->body() = text + "\n";
  response->prepare_payload();
  beast::get_lowest_layer(ws_).expires_after(kRequestTimeout);
  http::async_write(ws_.next_layer(), *response,
                    [self = shared_from_this(), response](const error_code&, std::size_t) {
                      if (self->closed_) return;
                      self->Close();
                      self->server_.Ended(*self, "");
                    });
}

void IngestConnection::Read() {
  // The buffer is emptied before each read so it holds exactly one message when the callback runs.
  buffer_.clear();
  ws_.async_read(buffer_, [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (self->closed_) return;
    if (ec) {
      std::string why;
      if (ec == websocket::error::closed)
        why = "closed the link";
      else if (ec == websocket::error::message_too_big)
        why = "sent a frame over " + std::to_string(PublishFrame::kMaxFrameBytes) + " bytes";
      else if (ec == beast::error::timeout)
        why = "silent for 10 s";
      else
        why = ec.message();
      self->Close();
      self->server_.Ended(*self, why);
      return;
    }
    if (!self->ws_.got_binary()) {
      self->Close();
      self->server_.Ended(*self, "sent a text frame");
      return;
    }
    const auto data = self->buffer_.cdata();
    std::string error;
    if (!self->server_.Frame(*self, static_cast<const std::uint8_t*>(data.data()), data.size(), error)) {
      self->Close();
      self->server_.Ended(*self, error);
      return;
    }
    // Reading goes on only while the connection is still open after Frame.
    if (!self->closed_) self->Read();
  });
}

void IngestConnection::Send(std::string message) {
  // Only the hello is sent, once, right after the accept.
  outgoing_ = std::move(message);
  // outgoing_ holds the bytes until the asynchronous write has finished.
  ws_.async_write(asio::buffer(outgoing_), [self = shared_from_this()](const error_code& ec, std::size_t) {
    if (ec && !self->closed_) {
      self->Close();
      self->server_.Ended(*self, ec.message());
    }
  });
}

void IngestConnection::Close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace circuitcast

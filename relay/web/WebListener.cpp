/*
 * Owns the web port's listening socket. Listen binds it and reports failure as text, and Start
 * begins an accept loop in which each completion either hands the socket to a new HttpSession or
 * refuses it, then queues the next accept. Each pending accept and retry wait holds a shared_ptr
 * to the listener, keeping it alive until they finish. Stop closes the acceptor and cancels the
 * timer, and the stopped_ flag makes any handler still running return without re-arming.
 */
#include "WebListener.h"

#include <chrono>
#include <string_view>

#include <boost/asio/socket_base.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include "HttpSession.h"
#include "WebHub.h"

namespace circuitcast {

namespace asio = boost::asio;
using asio::ip::tcp;

WebListener::WebListener(asio::io_context& io, std::shared_ptr<WebHub> hub)
    : io_(io), hub_(std::move(hub)), acceptor_(io), retry_(io) {}

bool WebListener::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  boost::system::error_code ec;
  // Only literal IPv4 or IPv6 addresses are accepted; a host name fails here.
  const asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) {
    error = "'" + address + "' is not an IP address";
    return false;
  }
  const tcp::endpoint endpoint(ip, port);
  // IPv6 is bracketed in messages, as in "[::1]:8080".
  const std::string where = (ip.is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(port);
  acceptor_.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so the first error is the one reported.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + where + ": " + ec.message();
    boost::system::error_code ignored;
    // Left closed after a failure, so no half-opened acceptor remains.
    acceptor_.close(ignored);
    return false;
  }
  // With port 0 the system picks a free port; this reads back the one actually bound.
  port_ = acceptor_.local_endpoint(ec).port();
  return true;
}

void WebListener::Start() { Accept(); }

void WebListener::Stop() {
  stopped_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

void WebListener::Accept() {
  if (stopped_) return;
  acceptor_.async_accept(boost::beast::bind_front_handler(&WebListener::OnAccept, shared_from_this()));
}

void WebListener::OnAccept(boost::system::error_code ec, tcp::socket socket) {
  if (stopped_) return;
  if (ec) {
    // Out of descriptors and the like: wait a little instead of spinning.
    hub_->Log().Note(LogLimiter::Kind::kAcceptError, "web: accept failed: " + ec.message());
    // An error ends this accept, so the loop is rearmed only from the timer; Stop's cancel makes
    // waitError non-zero and ends it.
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([self = shared_from_this()](boost::system::error_code waitError) {
      if (!waitError) self->Accept();
    });
    return;
  }
  // The refused socket is never registered with the hub, so it does not count toward the limit.
  if (hub_->OpenConnections() >= hub_->Limit().maxClients) {
    RefuseBusy(socket);
  } else {
    std::make_shared<HttpSession>(std::move(socket), hub_)->Start();
  }
  Accept();
}

void WebListener::RefuseBusy(tcp::socket& socket) {
  ++hub_->Count().refused;
  hub_->Log().Note(LogLimiter::Kind::kOverLimit, "web: connection refused: " + std::to_string(hub_->OpenConnections()) +
                                                    " open, the limit");
  // One non-blocking write of a fixed answer: a refused client costs no
  // buffer, timer or handler.
  static constexpr std::string_view kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nServer: circuitcast-relay\r\nContent-Type: text/plain\r\n"
      "Retry-After: 5\r\nContent-Length: 22\r\nConnection: close\r\n\r\ntoo many connections\r\n";
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  // A single attempt that never blocks: whatever part the send buffer takes is sent, and the rest
  // is dropped along with any error.
  socket.write_some(asio::buffer(kBusy.data(), kBusy.size()), ignored);
  // Shutting down the send side before closing ends the stream after the answer.
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace circuitcast

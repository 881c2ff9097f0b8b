/*
 * Listens for viewers and keeps each one's BinaryConnection alive in a map, keyed by its raw
 * pointer, until the connection calls Remove. Start resolves the bind address, then opens, binds
 * and listens, turning the common failures into readable reasons, and starts the accept loop. Each
 * accepted socket becomes a connection that is logged and started, followed by the next accept.
 * Stop closes the listener, cancels the retry timer and closes every connection.
 */
#include "BinaryServer.h"

#include "BinaryConnection.h"
#include "RelayLog.h"

namespace circuitcast {

namespace asio = boost::asio;
using boost::system::error_code;

BinaryServer::BinaryServer(asio::io_context& io, Options options, RelayData& data, RelayLog& log)
    : options_(std::move(options)), data_(data), log_(log), acceptor_(io), acceptRetry_(io) {}

BinaryServer::~BinaryServer() { Stop(); }

bool BinaryServer::Start(std::string& error) {
  error_code ec;
  const asio::ip::address address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "'" + options_.bind + "' is not an IP address to listen on";
    return false;
  }
  const asio::ip::tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  // A burst of viewers connecting at once must not wait on the system's retries.
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor_.close(ignored);
    if (ec == asio::error::address_in_use)
      error = "port " + std::to_string(options_.port) + " on " + options_.bind + " is busy";
    else if (ec == boost::system::errc::address_not_available)
      error = "'" + options_.bind + "' is not an address of this machine";
    else
      error = "cannot listen on " + options_.bind + ":" + std::to_string(options_.port) + ": " + ec.message();
    return false;
  }
  // The port actually bound is read back here, which is how Port() reports the one the system
  // chose when the options give 0.
  port_ = acceptor_.local_endpoint(ec).port();
  running_ = true;
  Accept();
  return true;
}

void BinaryServer::Stop() {
  // Stop runs again from the destructor; running_ makes the second call do nothing.
  if (!running_) return;
  running_ = false;
  error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  // Close takes each connection out of the map.
  while (!connections_.empty()) connections_.begin()->second->Close();
}

void BinaryServer::Accept() {
  acceptor_.async_accept([this](const error_code& ec, asio::ip::tcp::socket socket) {
    // Once the server has stopped, the completion of the last accept starts no other.
    if (!running_) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      log_.Line("Error: couldn't accept a new connection: " + ec.message() + "\n");
      // Out of descriptors (or buffers): accepting again at once would spin.
      // The waiting connection stays in the backlog until one is free.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec.value() == ENFILE || ec == asio::error::no_memory) {
        acceptRetry_.expires_after(std::chrono::milliseconds(200));
        acceptRetry_.async_wait([this](const error_code& waited) {
          if (!waited && running_) Accept();
        });
        return;
      }
      // Other errors concern only that one attempt, so accepting goes on at once.
      Accept();
      return;
    }
    auto connection = std::make_shared<BinaryConnection>(*this, std::move(socket));
    // The map holds the owning reference, and the pointer key lets Remove find it from the
    // connection's this.
    connections_.emplace(connection.get(), connection);
    log_.Line("New client connection accepted from " + connection->PeerText() + " (" +
              std::to_string(connections_.size()) + " open).\n");
    connection->Start();
    Accept();
  });
}

void BinaryServer::Remove(BinaryConnection* connection) { connections_.erase(connection); }

}  // namespace circuitcast

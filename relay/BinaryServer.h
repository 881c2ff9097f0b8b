#pragma once
// The relay's binary results server: accepts every viewer (the connection
// limit is applied by the handshake answer, result 4 above it), answers each
// request through the shared request loop from the RelayData (the newest
// sample, the complete outline, the relay's change marks) and never asks
// upstream. One I/O thread for all connections; no thread per connection.
//
// Owned by the Relay; every member runs on the I/O thread of `io`. Stop (or
// the destructor) closes the listener and every connection.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "MessageBuilder.h"

namespace circuitcast {

class BinaryConnection;
class RelayData;
class RelayLog;

class BinaryServer {
 public:
  struct Options {
    std::string bind = "0.0.0.0";
    std::uint16_t port = 34400;  // 0: any free port (see Port)
    int maxViewers = 10000;      // handshakes above it get result 4
  };

  BinaryServer(boost::asio::io_context& io, Options options, RelayData& data, RelayLog& log);
  ~BinaryServer();
  BinaryServer(const BinaryServer&) = delete;
  BinaryServer& operator=(const BinaryServer&) = delete;

  /// Binds and listens; false with the reason in `error` (busy port, bad address).
  bool Start(std::string& error);
  void Stop();
  std::uint16_t Port() const { return port_; }

  /// Open connections, those told the server is full included.
  int ConnectionCount() const { return static_cast<int>(connections_.size()); }
  int ConnectionLimit() const { return options_.maxViewers; }

  /// The reply buffer every connection builds into, one reply at a time.
  MessageBuilder::Buffer& ReplyBuffer() { return reply_; }
  RelayData& Data() { return data_; }
  RelayLog& Log() { return log_; }

  /// A connection that has closed its socket leaves the server.
  void Remove(BinaryConnection* connection);

 private:
  void Accept();

  Options options_;
  RelayData& data_;
  RelayLog& log_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptRetry_;
  std::uint16_t port_ = 0;
  bool running_ = false;
  std::unordered_map<BinaryConnection*, std::shared_ptr<BinaryConnection>> connections_;
  MessageBuilder::Buffer reply_;
};

}  // namespace circuitcast

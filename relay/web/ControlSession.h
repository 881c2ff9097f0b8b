#pragma once
// One WebSocket on /api/overlay (an overlay, which only listens) or
// /api/producer (a producer, whose messages change what the overlays show).
// Sends the producer state on opening and again on every change, the newest
// only. A producer message that is malformed, out of range or too long ends
// this connection and nothing else.
//
// I/O thread only. Created by HttpSession on an upgrade the ProducerDesk
// admitted; kept alive by its own pending operations; registered with the hub
// and the desk while it exists.
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "WebConnection.h"
#include "WebRoutes.h"

namespace circuitcast {

class WebHub;

class ControlSession : public WebConnection, public std::enable_shared_from_this<ControlSession> {
 public:
  ControlSession(boost::beast::tcp_stream&& stream, std::shared_ptr<WebHub> hub, std::string peer, bool producer);
  ~ControlSession() override;

  void Start(const WebRoutes::Request& request);
  void Close() override;
  /// The producer state changed: send it.
  void Notify();

 private:
  void OnAccept(boost::beast::error_code ec);
  void Read();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  void Flush();
  void OnWrite(boost::beast::error_code ec, std::size_t bytes);
  void End(boost::beast::error_code ec, const char* what);

  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  std::shared_ptr<WebHub> hub_;
  std::string peer_;
  bool producer_;
  boost::beast::flat_buffer readBuffer_;
  std::shared_ptr<const std::string> inFlight_;
  bool open_ = false;
  bool closed_ = false;
  bool writing_ = false;
  bool needState_ = true;
};

}  // namespace circuitcast

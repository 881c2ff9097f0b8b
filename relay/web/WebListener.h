#pragma once
// Accepts connections on the web port and starts an HttpSession for each;
// over the connection limit it answers 503 without reading and closes.
//
// I/O thread only. Owned by the WebServer through a shared_ptr that its
// pending accept also holds, so Stop may come while an accept is pending.
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace circuitcast {

class WebHub;

class WebListener : public std::enable_shared_from_this<WebListener> {
 public:
  WebListener(boost::asio::io_context& io, std::shared_ptr<WebHub> hub);

  /// Binds and listens; false with the reason in `error`.
  bool Listen(const std::string& address, std::uint16_t port, std::string& error);
  void Start();
  void Stop();
  std::uint16_t Port() const { return port_; }

 private:
  void Accept();
  void OnAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void RefuseBusy(boost::asio::ip::tcp::socket& socket);

  boost::asio::io_context& io_;
  std::shared_ptr<WebHub> hub_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

}  // namespace circuitcast

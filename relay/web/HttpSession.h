#pragma once
// One HTTP connection: reads requests (header size bounded, no body accepted,
// each within the request timeout), answers them through the WebRoutes, keeps
// the connection for the next request when the client asks, and hands the
// socket to a LiveSession when a request asks for the push channel. A request
// that cannot be parsed gets 400, 413 or 431 and the connection is closed.
//
// I/O thread only. Created by the WebListener; kept alive by its own pending
// operations (shared_from_this); registered with the WebHub while it exists.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include "WebConnection.h"
#include "WebRoutes.h"

namespace circuitcast {

class WebHub;

class HttpSession : public WebConnection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<WebHub> hub);
  ~HttpSession() override;

  void Start();
  void Close() override;

 private:
  void Read();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  void Write(WebRoutes::Response response);
  void OnWrite(boost::beast::error_code ec, std::size_t bytes);
  void Drain();
  void OnDrain(boost::beast::error_code ec, std::size_t bytes);
  void Refuse(boost::beast::http::status status, const std::string& why);

  boost::beast::tcp_stream stream_;
  std::shared_ptr<WebHub> hub_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
  WebRoutes::Response response_;  // the answer being written
  std::array<char, 4096> discard_{};  // what a closing client still sends
  std::size_t drained_ = 0;
  bool closed_ = false;
};

}  // namespace circuitcast

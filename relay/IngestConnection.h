#pragma once
// One connection to the public relay's ingest port: reads the HTTP upgrade
// (bounded in size and time), lets the IngestServer judge it (token, failed
// attempts, a publisher already there), answers a refusal with an HTTP status
// and a line of text, or accepts the WebSocket, sends the hello and hands
// every frame to the server. WebSocket pings keep a quiet link alive and an
// idle limit drops a silent one.
//
// Created and kept by the IngestServer; its asynchronous operations hold a
// shared reference until they finish. I/O thread only.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace circuitcast {

class IngestServer;

class IngestConnection : public std::enable_shared_from_this<IngestConnection> {
 public:
  static constexpr std::chrono::seconds kRequestTimeout{10};
  static constexpr std::size_t kMaxHeaderBytes = 8192;

  IngestConnection(IngestServer& server, boost::asio::ip::tcp::socket socket);

  void Start();
  /// Closes the connection; the server hears nothing more of it.
  void Close();
  /// Sends one binary message (the hello).
  void Send(std::string message);

  /// The address the connection came from (the forwarded one when it came
  /// through a proxy on this machine), for log lines and the attempt limit.
  const std::string& Address() const { return address_; }
  const std::string& Name() const { return name_; }
  bool Accepted() const { return accepted_; }

 private:
  void OnRequest(const boost::system::error_code& ec);
  void Refuse(boost::beast::http::status status, const std::string& text);
  void Read();

  IngestServer& server_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request_parser<boost::beast::http::empty_body> parser_;
  std::string peer_;
  std::string address_;
  std::string name_;
  std::string outgoing_;
  bool accepted_ = false;
  bool closed_ = false;
};

}  // namespace circuitcast

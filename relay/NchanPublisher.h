#pragma once
// Hands the relay's push state to a fan-out tier (nginx with the Nchan module,
// its nodes kept in step through Redis): every new sample and state goes once,
// as the "full" push message, in an HTTP POST to Nchan's publisher location.
// Only fulls go, so the channel's one buffered message is always a complete
// state and a subscriber joining late gets the full state first; the browsers
// subscribe through nginx at the page's own api/live address, so the page is
// the same. One keep-alive connection; while a POST is under way only the
// newest message waits (an older full is of no use once a newer one exists).
//
// Owned by the Relay; I/O thread only.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "LogLimiter.h"

namespace circuitcast {

class RelayLog;

class NchanPublisher {
 public:
  /// Splits an http://host[:port]/path URL; false with the reason in `error`.
  static bool ParseUrl(const std::string& url, std::string& host, std::uint16_t& port, std::string& path,
                       std::string& error);

  NchanPublisher(boost::asio::io_context& io, std::string url, RelayLog& log);
  ~NchanPublisher();
  NchanPublisher(const NchanPublisher&) = delete;
  NchanPublisher& operator=(const NchanPublisher&) = delete;

  bool Start(std::string& error);
  void Stop();
  /// The newest full push message.
  void Publish(std::shared_ptr<const std::string> message);

  std::uint64_t Posted() const { return posted_; }

 private:
  void Next();
  void Post();
  void Fail(const std::string& why);

  boost::asio::io_context& io_;
  std::string url_;
  std::string host_;
  std::uint16_t port_ = 80;
  std::string path_;
  RelayLog& log_;
  LogLimiter limiter_;
  boost::asio::ip::tcp::resolver resolver_;
  std::unique_ptr<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
  std::shared_ptr<const std::string> waiting_;
  bool busy_ = false;
  bool connected_ = false;
  bool stopped_ = true;
  bool failing_ = false;
  std::uint64_t attempt_ = 0;
  std::uint64_t posted_ = 0;
};

}  // namespace circuitcast

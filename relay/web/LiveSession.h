#pragma once
// One push client on /api/live: accepts the WebSocket handshake, then sends a
// "full" and after it one message per sample ("delta" when the client has the
// sample before, else "full"), plus "status" and "track" messages.
//
// At most one message is being written at a time, and only flags wait behind
// it (sample, status, track), each meaning "send the newest": a slow client
// skips samples instead of queueing them, and one whose single write spans
// too many samples is closed. Messages are the hub's shared strings.
//
// I/O thread only. Created by HttpSession on an upgrade request; kept alive by
// its own pending operations (shared_from_this); registered with the WebHub
// while it exists.
#include <cstdint>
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

class LiveSession : public WebConnection, public std::enable_shared_from_this<LiveSession> {
 public:
  LiveSession(boost::beast::tcp_stream&& stream, std::shared_ptr<WebHub> hub, std::string peer);
  ~LiveSession() override;

  /// Answers the handshake `request` and starts the client.
  void Start(const WebRoutes::Request& request);
  void Close() override;

  /// Something new to send: a status, a track, a sample, race-control events
  /// (any of them).
  void Notify(bool status, bool track, bool sample, bool events = false);

 private:
  void OnAccept(boost::beast::error_code ec);
  void Read();
  void OnRead(boost::beast::error_code ec, std::size_t bytes);
  void Flush();
  void OnWrite(boost::beast::error_code ec, std::size_t bytes);
  void End(boost::beast::error_code ec, const char* what);

  // On the bare socket: the HTTP side's deadlines end with the upgrade, and a
  // write costs less without the timed stream's wrapping (thousands a sample).
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  std::shared_ptr<WebHub> hub_;
  std::string peer_;
  boost::beast::flat_buffer readBuffer_;
  std::shared_ptr<const std::string> inFlight_;  // the message being written
  bool open_ = false;     // handshake done
  bool closed_ = false;   // Close() or an error: nothing more is written
  bool writing_ = false;
  bool needSample_ = true;  // the first message is the newest "full"
  bool needStatus_ = false;
  bool needTrack_ = false;
  std::int64_t sentSeq_ = -1;  // seq of the last full or delta sent
  std::uint32_t eventsSent_ = 0;  // the events before this one were sent (a new client gets all kept)
  int samplesBehind_ = 0;      // samples published during the current write
};

}  // namespace circuitcast

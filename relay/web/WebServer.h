#pragma once
// The relay's HTTP port: the embedded live-timing page, GET /api/session and
// GET /api/track as JSON with ETags, and the WebSocket push channel /api/live.
//
// Everything runs on the one thread of the io_context given to the constructor:
// every public member must be called on that thread (or before it runs), and
// the server never blocks it. The relay owns the WebServer; Stop (or the
// destructor) closes the listener and every connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "RequestContext.h"
#include "TrackStrip.h"
#include "UpstreamState.h"

namespace circuitcast {

class WebServer {
 public:
  struct Options {
    std::string bind = "0.0.0.0";
    std::uint16_t port = 8080;  // 0: any free port (see Port)
    int maxClients = 10000;     // open HTTP and WebSocket connections together
  };

  /// `log` receives one line per event worth noting (no newline); called on the I/O thread.
  WebServer(boost::asio::io_context& io, Options options,
            std::function<void(const std::string&)> log);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  /// Binds and listens; false with a clear reason in `error` (busy port, bad address).
  bool Start(std::string& error);
  /// Closes the listener and every connection. Safe to call twice.
  void Stop();
  /// The bound port once started (tests listen on port 0).
  std::uint16_t Port() const;

  /// The newest sample. The records are copied before this returns.
  void PublishSample(const SnapshotView& view, UpstreamState state);
  /// A complete outline; copied before this returns.
  void PublishTrack(const TrackStrip& strip);
  /// Upstream state change without a new sample ("status" to every push client).
  void SetUpstreamState(UpstreamState state);
  /// The next PublishSample goes out as "full" (a new session or set of cars).
  void SessionChanged();

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace circuitcast

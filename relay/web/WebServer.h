#pragma once
// The relay's HTTP port: the embedded live-timing page, GET /api/session and
// GET /api/track as JSON with ETags, the analytics, the results and the kept
// recordings, and the WebSocket push channel /api/live.
//
// Everything runs on the one thread of the io_context given to the constructor:
// every public member must be called on that thread (or before it runs), and
// the server never blocks it. The relay owns the WebServer; Stop (or the
// destructor) closes the listener and every connection. The io_context must
// outlive the WebServer; connections still finishing after it is gone keep
// the state they need themselves.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "RaceAnalytics.h"
#include "RaceContext.h"
#include "RaceEvent.h"
#include "RequestContext.h"
#include "TrackStrip.h"
#include "UpstreamState.h"

namespace circuitcast {

class WebHub;
class WebListener;

class WebServer {
 public:
  struct Options {
    std::string bind = "0.0.0.0";
    std::uint16_t port = 8080;  // 0: any free port (see Port)
    int maxClients = 10000;     // open HTTP and WebSocket connections together
    /// Time for one request's header (and for a WebSocket handshake).
    std::chrono::milliseconds requestTimeout{10000};
    /// A push client whose one message stays unread over this many samples is closed.
    int dropAfterSamples = 30;
    /// The recording folder /api/recordings lists; empty when the relay records nothing.
    std::filesystem::path recordings;
    /// The producer's token (/producer, /api/producer); empty: no producer.
    std::string producerToken;
  };

  /// Counts since Start, for the log and tests.
  struct Stats {
    int connections = 0;  // open HTTP and push connections
    int liveClients = 0;  // push clients past their handshake
    std::uint64_t samples = 0;
    std::uint64_t skipped = 0;  // samples a push client never got
    std::uint64_t dropped = 0;  // push clients closed for staying behind
    std::uint64_t refused = 0;  // connections refused over maxClients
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

  /// The newest sample with the race context the upstream answered (nullptr:
  /// never answered, shown as unavailable). Copied before this returns.
  void PublishSample(const SnapshotView& view, UpstreamState state, const RaceContext* context = nullptr);
  /// New race-control events in sequence order (GET /api/events, push "events").
  void PublishEvents(const std::vector<RaceEvent>& events);
  /// A sample of the past (a continued recording) for the analytics only;
  /// no client is told.
  void PrimeAnalytics(const SnapshotView& view);
  /// The race analytics as of the newest sample published or primed.
  const RaceAnalytics& Analytics() const;
  /// The "full" push message of the newest sample and state (null before any).
  std::shared_ptr<const std::string> FullMessage() const;
  /// The "delta" push message from the sample before (null when none goes).
  std::shared_ptr<const std::string> DeltaMessage() const;
  /// The push messages' sequence number of the newest sample (0 before any).
  std::uint64_t MessageSeq() const;
  /// The sequence the next race-control event will carry.
  std::uint32_t EventsNext() const;
  /// The push "events" message with the events from sequence `from` on.
  std::shared_ptr<const std::string> EventsMessage(std::uint32_t from);
  /// A complete outline; copied before this returns.
  void PublishTrack(const TrackStrip& strip);
  /// Upstream state change without a new sample ("status" to every push client).
  void SetUpstreamState(UpstreamState state);
  /// The next PublishSample goes out as "full" (a new session or set of cars).
  void SessionChanged();
  /// The recording file being written ("" for none): GET /api/history reads
  /// the session's past from it.
  void SetRecording(const std::string& path);

  Stats GetStats() const;

 private:
  boost::asio::io_context& io_;
  Options options_;
  std::shared_ptr<WebHub> hub_;
  std::shared_ptr<WebListener> listener_;
};

}  // namespace circuitcast

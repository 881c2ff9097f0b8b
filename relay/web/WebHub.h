#pragma once
// The state the web server's connections share: the open connections and the
// push clients among them, the encoded newest sample, outline and upstream
// state, the request routes, the limits and the throttled log.
//
// I/O thread only. Shared (std::shared_ptr) by the WebServer, its listener and
// every connection, so a connection that finishes after the server is gone
// still finds it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "HistoryRoute.h"
#include "LogLimiter.h"
#include "PageFile.h"
#include "ProducerDesk.h"
#include "RaceAnalytics.h"
#include "RaceContext.h"
#include "RaceEvent.h"
#include "RequestContext.h"
#include "ResultsRoutes.h"
#include "SampleEncoder.h"
#include "TrackStrip.h"
#include "UpstreamState.h"
#include "WebConnection.h"
#include "WebRoutes.h"

namespace circuitcast {

class LiveSession;

class WebHub {
 public:
  struct Limits {
    int maxClients = 10000;                         // open connections of every kind
    std::chrono::milliseconds requestTimeout{10000};  // one request's header, or a handshake
    std::chrono::milliseconds writeTimeout{30000};    // one HTTP response
    std::chrono::seconds pushIdleTimeout{60};         // push client silent (no pong) this long: closed
    int dropAfterSamples = 30;  // push client whose one write spans this many samples: closed
    std::size_t headerLimit = 8192;
    std::size_t clientMessageLimit = 4096;  // what a push client may send in one message
  };

  struct Counters {
    std::uint64_t samples = 0;
    std::uint64_t skipped = 0;  // samples a push client never got (it was still writing)
    std::uint64_t dropped = 0;  // push clients closed for staying behind
    std::uint64_t refused = 0;  // connections refused over the limit
  };

  WebHub(Limits limits, std::function<void(const std::string&)> log, std::span<const PageFile> page);

  const Limits& Limit() const { return limits_; }
  LogLimiter& Log() { return log_; }
  Counters& Count() { return counters_; }
  const WebRoutes& Routes() const { return routes_; }
  ProducerDesk& Desk() { return desk_; }
  bool Stopped() const { return stopped_; }

  void Add(WebConnection* connection) { connections_.insert(connection); }
  void Remove(WebConnection* connection) { connections_.erase(connection); }
  void AddLive(LiveSession* session) { live_.insert(session); }
  void RemoveLive(LiveSession* session) { live_.erase(session); }
  int OpenConnections() const { return static_cast<int>(connections_.size()); }
  int LiveClients() const { return static_cast<int>(live_.size()); }
  /// Closes every connection; the hub takes no new ones afterwards.
  void Stop();

  /// `context` as for SampleEncoder::Publish (nullptr: the upstream never answered it).
  void PublishSample(const SnapshotView& view, UpstreamState state, const RaceContext* context = nullptr);
  /// New race-control events, in sequence order: kept for /api/events and
  /// sent to every push client.
  void PublishEvents(std::span<const RaceEvent> events);
  /// Most events kept; /api/events and a push client joining late get the
  /// newest this many.
  static constexpr std::size_t kMaxEventsKept = 1000;
  /// The sequence the next event will carry (0 before any).
  std::uint32_t EventsNext() const { return eventsNext_; }
  /// The events with sequence >= `from` as {"next": N, "events": [...]}; the
  /// push channel's "events" message adds "type". Shared while nothing changes.
  SampleEncoder::Text EventsBody(std::uint32_t from, bool push);
  /// Feeds the analytics alone (a sample of the past).
  void PrimeAnalytics(const SnapshotView& view) { TakeAnalytics(view); }
  void PublishTrack(const TrackStrip& strip);
  void SetUpstreamState(UpstreamState state);
  void SessionChanged() { encoder_.ForceFull(); }
  /// The recording being written ("" for none), for GET /api/history.
  void SetRecording(const std::string& path) { history_.SetRecording(path); }
  /// The folder /api/recordings lists and /api/results?recording= reads; empty: none.
  void SetRecordingFolder(std::filesystem::path folder) { results_.SetFolder(std::move(folder)); }

  /// What a push client sends next.
  const SampleEncoder::Output& Current() const { return encoder_.Current(); }
  const SampleEncoder::Text& StatusMessage() const { return statusMessage_; }
  const SampleEncoder::Text& TrackMessage() const { return trackMessage_; }
  const RaceAnalytics& Analytics() const { return analytics_; }
  /// The "full" push message of the newest sample and state.
  SampleEncoder::Text FullMessage() const { return encoder_.Current().full; }

 private:
  void RefreshSession();
  void SetTrackEtag(const std::string& etag);
  /// Feeds the analytics; a changed lap, stop or stint makes the bodies anew.
  void TakeAnalytics(const SnapshotView& view);
  WebRoutes::Rendered RenderAnalytics(std::int32_t fromLap);
  WebRoutes::Response AnswerEvents(const WebRoutes::Request& request);

  Limits limits_;
  LogLimiter log_;
  Counters counters_;
  WebRoutes routes_;
  SampleEncoder encoder_;
  std::string trackName_;  // of the outline served, "" when none or unnamed
  std::string trackEtag_;  // of the outline served, "" when none
  SampleEncoder::Text statusMessage_;
  SampleEncoder::Text trackMessage_;
  RaceAnalytics analytics_;
  HistoryRoute history_;
  std::uint64_t analyticsSignature_ = 0;
  std::uint64_t analyticsVersion_ = 0;
  std::string analyticsEpoch_;  // this hub's start, so a restarted relay never repeats an ETag
  struct AnalyticsBody {
    std::int32_t fromLap = 0;
    WebRoutes::Rendered rendered;
  };
  std::vector<AnalyticsBody> analyticsBodies_;  // of analyticsVersion_, a few `fromLap`s
  std::deque<RaceEvent> events_;
  std::uint32_t eventsNext_ = 0;
  struct EventsCache {
    std::uint32_t from = 0;
    bool push = false;
    SampleEncoder::Text text;
  };
  std::vector<EventsCache> eventsCache_;  // bodies made since the last new event
  std::unordered_set<WebConnection*> connections_;
  std::unordered_set<LiveSession*> live_;
  bool stopped_ = false;
  ResultsRoutes results_{analytics_};  // after the analytics it reads
  ProducerDesk desk_;                  // after the log it writes to
};

}  // namespace circuitcast

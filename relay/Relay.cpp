/*
 * Builds and runs one relay. A data source (the upstream client, a recording replay or an ingest
 * server) fills the shared RelayData and reports through this object's observer calls. Those calls
 * fan each event out to the web server, the session recorder, the event feed and, in builds with
 * publishing, the publisher and Nchan publisher. Start opens every listener before any source
 * starts, and Stop halts the sources first. Builds without publishing only remember whether
 * ingest, publish or Nchan was asked for, so that Start can refuse it.
 */
#include "Relay.h"

#include "RelayLog.h"

#ifndef CIRCUITCAST_NO_PUBLISH
#include <unistd.h>  // gethostname, for the publisher's name
#endif

#include <chrono>
#include <span>

namespace circuitcast {

namespace {

BinaryServer::Options BinaryOptions(const RelayOptions& options) {
  BinaryServer::Options binary;
  binary.bind = options.bind;
  binary.port = options.port;
  binary.maxViewers = options.maxViewers;
  return binary;
}

WebServer::Options WebOptions(const RelayOptions& options, const std::filesystem::path& recordings) {
  WebServer::Options web;
  web.recordings = recordings;
  web.bind = options.bind;
  web.port = options.http;
  web.maxClients = options.maxWeb;
  web.producerToken = options.producerToken;
  return web;
}

SessionRecorder::Options RecorderOptions(const RelayOptions& options) {
  SessionRecorder::Options recorder;
  // A replaying relay serves a recording: it writes none.
  if (options.record && options.replayPath.empty()) recorder.dir = options.RecordingFolder();
  recorder.keepDays = options.keepDays;
  recorder.keepGb = options.keepGb;
  return recorder;
}

// Wall-clock milliseconds since the Unix epoch, stamped on each sample given to the recorder.
std::int64_t UnixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Relay::Relay(boost::asio::io_context& io, const RelayOptions& options, RelayLog& log)
    : log_(log),
      recorder_(RecorderOptions(options), log),
      binary_(io, BinaryOptions(options), data_, log),
      web_(io, WebOptions(options, recorder_.Dir()), [&log](const std::string& line) { log.Line(line + "\n"); }),
      tokenPath_(options.tokenPath) {
  UpstreamClient::Observer& observer = *this;  // a private base: converted here, not inside make_unique
#ifndef CIRCUITCAST_NO_PUBLISH
  // With publishing built in, the else below attaches to the replay-or-upstream choice after the
  // #endif. So an ingesting relay creates neither an UpstreamClient nor a ReplaySource, and its
  // data comes only through the IngestServer, which reports to the same observer.
  if (options.ingest) {
    IngestServer::Options ingest;
    ingest.bind = options.ingestBind;
    ingest.port = options.ingestPort;
    ingest.replace = options.ingestReplace;
    ingest_ = std::make_unique<IngestServer>(io, std::move(ingest), data_, log, observer);
  } else
#else
  publishAsked_ = options.ingest || !options.publishUrl.empty() || !options.nchanUrl.empty();
#endif
  if (options.replayPath.empty()) {
    upstream_ = std::make_unique<UpstreamClient>(io, options.upstreamHost, options.upstreamPort, data_, log, observer);
  } else {
    ReplaySource::Options replay;
    replay.path = options.replayPath;
    replay.speed = options.replaySpeed;
    replay.from = options.replayFrom;
    // The samples before the start feed the analytics and the race-control
    // feed as they came live, so the page's events reach the replayed moment
    // and go no further.
    replay_ = std::make_unique<ReplaySource>(
        io, std::move(replay), data_, log, observer, [this](const SnapshotView& past, const RaceContext& context) {
          web_.PrimeAnalytics(past);
          // Events reach the web page only if observing the past samples moved the feed's
          // sequence.
          const std::uint32_t told = feed_.NextSequence();
          const std::size_t count = past.status->vehicleCount;
          feed_.Observe(web_.Analytics(), *past.sessionInfo, *past.status, std::span(past.updates, count),
                        std::span(past.infos, count), context);
          if (feed_.NextSequence() != told) web_.PublishEvents(feed_.EventsSince(told));
        });
  }
#ifndef CIRCUITCAST_NO_PUBLISH
  if (!options.publishUrl.empty()) {
    Publisher::Options publish;
    publish.url = options.publishUrl;
    publish.ca = options.caPath;
    publish.name = options.publishName;
    if (publish.name.empty()) {
      // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
      // terminated even if truncated. A failure or an empty name gives "venue".
      char host[256] = {};
      publish.name = gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "venue";
    }
    publisher_ = std::make_unique<Publisher>(io, std::move(publish), data_, log);
  }
  if (!options.nchanUrl.empty()) nchan_ = std::make_unique<NchanPublisher>(io, options.nchanUrl, log);
#endif
}

Relay::~Relay() { Stop(); }

std::uint16_t Relay::IngestPort() const {
#ifndef CIRCUITCAST_NO_PUBLISH
  // Returns 0 when no ingest server exists.
  return ingest_ ? ingest_->Port() : 0;
#else
  return 0;
#endif
}

bool Relay::Start(std::string& error) {
  std::string reason;
  // A recording that cannot be replayed is refused before any port opens.
  if (replay_ && !replay_->Open(error)) return false;
#ifndef CIRCUITCAST_NO_PUBLISH
  std::string token;
  // Ingest and publish share one token file, which is read once here and handed to each.
  if ((ingest_ || publisher_) && !IngestGate::ReadToken(tokenPath_, token, error)) return false;
  if (ingest_) ingest_->SetToken(token);
  if (nchan_ && !nchan_->Start(error)) return false;
#else
  if (publishAsked_) {
    error = "--publish, --ingest and --nchan are not in this build of the relay";
    return false;
  }
#endif
  // Listeners open in order, and a failure closes the ones opened before it. started_ is set
  // before ingest and the publisher start so their failure can go through Stop, which would
  // otherwise return at once.
  if (!binary_.Start(reason)) {
    error = "binary port: " + reason;
    return false;
  }
  if (!web_.Start(reason)) {
    binary_.Stop();
    error = "HTTP port: " + reason;
    return false;
  }
  started_ = true;
  log_.Line("Serving viewers on port " + std::to_string(binary_.Port()) + " and the web page on port " +
            std::to_string(web_.Port()) + ".\n");
#ifndef CIRCUITCAST_NO_PUBLISH
  if (ingest_ && !ingest_->Start(reason)) {
    Stop();
    error = reason;
    return false;
  }
  if (publisher_ && !publisher_->Start(token, reason)) {
    Stop();
    error = reason;
    return false;
  }
#endif
  // The source starts last, once every consumer is listening. At most one of these two exists.
  if (upstream_) upstream_->Start();
  if (replay_) replay_->Start();
  return true;
}

void Relay::Stop() {
  // Sources stop first so no observer call reaches a stopped server. The recording closes last,
  // with the context if the upstream answered one.
  if (!started_) return;
  started_ = false;
  if (upstream_) upstream_->Stop();
  if (replay_) replay_->Stop();
#ifndef CIRCUITCAST_NO_PUBLISH
  if (ingest_) ingest_->Stop();
  if (publisher_) publisher_->Stop();
  if (nchan_) nchan_->Stop();
#endif
  binary_.Stop();
  web_.Stop();
  // What the upstream answered after the last sample is kept too.
  recorder_.Close(data_.contextAnswered ? &data_.context : nullptr);
  log_.Line("Relay stopped.\n");
}

void Relay::SampleArrived() {
  // Any sample returns the relay to live, but the line is logged only when coming back from stale.
  if (data_.state != UpstreamState::kLive) {
    if (data_.state == UpstreamState::kStale) log_.Line("Upstream back: serving live data.\n");
    data_.state = UpstreamState::kLive;
  }
  const std::int64_t receivedMs = UnixMilliseconds();
  // Captured before the snapshot is processed, so Nchan later gets only the events this sample
  // produced.
  const std::uint32_t eventsBefore = web_.EventsNext();
  // Order matters here. The recorder runs first because it may rebuild the analytics from a
  // continued recording; the web sample and the feed, which reads those analytics, follow. If the
  // feed moves from 40 to 42, the events from 40 on go out.
  data_.ReadSnapshot([this, receivedMs](const SnapshotView& view) {
    // A continued recording's samples rebuild the analytics before this one.
    recorder_.Sample(view, receivedMs, [this](const SnapshotView& past) { web_.PrimeAnalytics(past); },
                     data_.contextAnswered ? &data_.context : nullptr);
    web_.SetRecording(recorder_.CurrentPath());
    web_.PublishSample(view, UpstreamState::kLive, data_.contextAnswered ? &data_.context : nullptr);
    const std::uint32_t told = feed_.NextSequence();
    const std::size_t count = view.status->vehicleCount;
    feed_.Observe(web_.Analytics(), *view.sessionInfo, *view.status, std::span(view.updates, count),
                  std::span(view.infos, count), data_.context);
    if (feed_.NextSequence() != told) web_.PublishEvents(feed_.EventsSince(told));
    recorder_.Analytics(web_.Analytics(), view.status->currentTime);
  });
#ifndef CIRCUITCAST_NO_PUBLISH
  if (publisher_) publisher_->SampleArrived();
  if (nchan_) {
    nchan_->PublishSample(web_.MessageSeq(), web_.FullMessage(), web_.DeltaMessage());
    if (web_.EventsNext() != eventsBefore) nchan_->PublishEvents(web_.EventsMessage(eventsBefore));
  }
#else
  (void)eventsBefore;
#endif
}

void Relay::SessionChanged() {
  web_.SessionChanged();
#ifndef CIRCUITCAST_NO_PUBLISH
  if (publisher_) publisher_->SessionChanged();
#endif
}

void Relay::TrackReady() {
  // Nothing is published until a strip is served.
  if (auto strip = data_.ServedStrip()) {
    web_.PublishTrack(*strip);
    recorder_.Track(strip);
#ifndef CIRCUITCAST_NO_PUBLISH
    if (publisher_) publisher_->TrackReady();
    if (nchan_) nchan_->PublishState(web_.MessageSeq(), web_.FullMessage());
#endif
  }
}

void Relay::UpstreamLost() {
  // Only a loss while live counts. A call while stale, or before the state was ever live, changes
  // nothing and sends no second stale notice.
  if (data_.state != UpstreamState::kLive) return;
  data_.state = UpstreamState::kStale;
  log_.Line("Upstream lost: serving the last data, marked stale.\n");
  web_.SetUpstreamState(UpstreamState::kStale);
#ifndef CIRCUITCAST_NO_PUBLISH
  if (publisher_) publisher_->UpstreamLost();
  if (nchan_) nchan_->PublishState(web_.MessageSeq(), web_.FullMessage());
#endif
}

}  // namespace circuitcast

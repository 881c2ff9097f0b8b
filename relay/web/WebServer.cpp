/*
 * Wraps a WebHub, which holds the served state and the connection limits, and a WebListener that
 * accepts connections for it. The constructor builds the hub from the options, the log callback
 * and the embedded page's files. Start creates the listener, and the publishing and query members
 * forward straight to the hub, so every call reaches the same state on the I/O thread.
 */
#include "WebServer.h"

#include <utility>

#include "EmbeddedPage.h"
#include "WebHub.h"
#include "WebListener.h"

namespace circuitcast {

namespace {

// Copies the three connection limits the hub enforces; the bind address, port, recording folder
// and token are passed on separately.
WebHub::Limits LimitsOf(const WebServer::Options& options) {
  WebHub::Limits limits;
  limits.maxClients = options.maxClients;
  limits.requestTimeout = options.requestTimeout;
  limits.dropAfterSamples = options.dropAfterSamples;
  return limits;
}

}  // namespace

// LimitsOf reads options_, not the moved-from parameter; this works because options_ is declared
// before hub_ and so is initialized first.
WebServer::WebServer(boost::asio::io_context& io, Options options, std::function<void(const std::string&)> log)
    : io_(io), options_(std::move(options)),
      hub_(std::make_shared<WebHub>(LimitsOf(options_), std::move(log), EmbeddedPage::Files())) {
  hub_->SetRecordingFolder(options_.recordings);
  hub_->Desk().SetToken(ProducerToken(options_.producerToken));
}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(std::string& error) {
  if (listener_) {
    error = "already started";
    return false;
  }
  auto listener = std::make_shared<WebListener>(io_, hub_);
  // The listener is kept only after Listen succeeds, so a failed Start leaves listener_ null and a
  // later Start can try again; the reason comes from Listen.
  if (!listener->Listen(options_.bind, options_.port, error)) return false;
  listener_ = std::move(listener);
  listener_->Start();
  // The port is asked of the listener rather than read from the options, so with port 0 the log
  // shows the port actually bound.
  hub_->Log().Always("web: listening on " + options_.bind + ":" + std::to_string(listener_->Port()) + ", at most " +
                     std::to_string(options_.maxClients) + " connections");
  return true;
}

void WebServer::Stop() {
  // The listener is stopped before the hub, so no new connection is accepted while the hub shuts
  // down; the destructor runs this too.
  if (listener_) listener_->Stop();
  hub_->Stop();
}

// Zero before Start or after a failed Start.
std::uint16_t WebServer::Port() const { return listener_ ? listener_->Port() : 0; }

void WebServer::PublishSample(const SnapshotView& view, UpstreamState state, const RaceContext* context) {
  hub_->PublishSample(view, state, context);
}

void WebServer::PublishEvents(const std::vector<RaceEvent>& events) { hub_->PublishEvents(events); }

void WebServer::PrimeAnalytics(const SnapshotView& view) { hub_->PrimeAnalytics(view); }

const RaceAnalytics& WebServer::Analytics() const { return hub_->Analytics(); }

std::shared_ptr<const std::string> WebServer::FullMessage() const { return hub_->FullMessage(); }

std::shared_ptr<const std::string> WebServer::DeltaMessage() const { return hub_->Current().delta; }

std::uint64_t WebServer::MessageSeq() const { return hub_->Current().seq; }

std::uint32_t WebServer::EventsNext() const { return hub_->EventsNext(); }

std::shared_ptr<const std::string> WebServer::EventsMessage(std::uint32_t from) {
  return hub_->EventsBody(from, true);
}

void WebServer::PublishTrack(const TrackStrip& strip) { hub_->PublishTrack(strip); }

void WebServer::SetUpstreamState(UpstreamState state) { hub_->SetUpstreamState(state); }

void WebServer::SessionChanged() { hub_->SessionChanged(); }

void WebServer::SetRecording(const std::string& path) { hub_->SetRecording(path); }

WebServer::Stats WebServer::GetStats() const {
  Stats stats;
  stats.connections = hub_->OpenConnections();
  stats.liveClients = hub_->LiveClients();
  const WebHub::Counters& counts = hub_->Count();
  stats.samples = counts.samples;
  stats.skipped = counts.skipped;
  stats.dropped = counts.dropped;
  stats.refused = counts.refused;
  return stats;
}

}  // namespace circuitcast

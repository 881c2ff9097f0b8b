#include "WebHub.h"

#include <chrono>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "LiveSession.h"
#include "TrackEncoder.h"

namespace circuitcast {

namespace {

std::int64_t UnixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SampleEncoder::Text Message(const char* type, const char* key, const nlohmann::json& value) {
  nlohmann::json message = nlohmann::json::object();
  message["type"] = type;
  message[key] = value;
  return std::make_shared<const std::string>(message.dump());
}

}  // namespace

WebHub::WebHub(Limits limits, std::function<void(const std::string&)> log, std::span<const PageFile> page)
    : limits_(limits), log_(std::move(log), std::chrono::seconds(10)), routes_(page) {
  RefreshSession();
  statusMessage_ = Message("status", "upstream", SampleEncoder::StateName(encoder_.State()));
}

void WebHub::Stop() {
  stopped_ = true;
  // Close() never frees a connection on the spot, but work on a copy anyway:
  // the set is the connections' own to change.
  const std::vector<WebConnection*> open(connections_.begin(), connections_.end());
  for (WebConnection* connection : open) connection->Close();
}

void WebHub::RefreshSession() {
  const SampleEncoder::Output& out = encoder_.Current();
  routes_.SetSession(out.session, out.etag);
}

void WebHub::PublishSample(const SnapshotView& view, UpstreamState state) {
  const std::int64_t receivedAt = UnixMilliseconds();
  // A new track makes the outline served so far wrong; it goes until the new
  // one is published.
  if (!trackName_.empty() &&
      SampleEncoder::NameText(view.sessionInfo->trackName, sizeof view.sessionInfo->trackName) != trackName_) {
    trackName_.clear();
    routes_.SetTrack(nullptr, std::string());
    SetTrackEtag(std::string());
  }
  const bool stateChanged = state != encoder_.State();
  encoder_.Publish(view, state, receivedAt);
  RefreshSession();
  ++counters_.samples;
  if (stateChanged) statusMessage_ = Message("status", "upstream", SampleEncoder::StateName(state));
  for (LiveSession* session : live_) session->Notify(stateChanged, false, true);
}

void WebHub::PublishTrack(const TrackStrip& strip) {
  if (!strip.IsReady()) return;
  TrackEncoder::Output track = TrackEncoder::Encode(strip);
  trackName_ = strip.name;
  routes_.SetTrack(std::make_shared<const std::string>(std::move(track.json)), track.etag);
  SetTrackEtag(track.etag);
}

void WebHub::SetTrackEtag(const std::string& etag) {
  if (etag == trackEtag_) return;
  trackEtag_ = etag;
  encoder_.SetTrackEtag(etag);
  RefreshSession();
  trackMessage_ = Message("track", "trackEtag", etag.empty() ? nlohmann::json() : nlohmann::json(etag));
  for (LiveSession* session : live_) session->Notify(false, true, false);
}

void WebHub::SetUpstreamState(UpstreamState state) {
  if (state == encoder_.State()) return;
  encoder_.SetState(state);
  RefreshSession();
  statusMessage_ = Message("status", "upstream", SampleEncoder::StateName(state));
  for (LiveSession* session : live_) session->Notify(true, false, false);
}

}  // namespace circuitcast

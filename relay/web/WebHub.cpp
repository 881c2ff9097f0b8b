#include "WebHub.h"

#include <chrono>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <optional>

#include <nlohmann/json.hpp>

#include "AnalyticsJson.h"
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
    : limits_(limits), log_(std::move(log), std::chrono::seconds(10)), routes_(page),
      analyticsEpoch_(std::to_string(UnixMilliseconds())), desk_(page, log_) {
  RefreshSession();
  routes_.SetAnalytics([this](std::int32_t fromLap) { return RenderAnalytics(fromLap); });
  routes_.SetHandler("/api/history", [this](const WebRoutes::Request& r) { return history_.Answer(r); });
  routes_.SetHandler("/api/results", [this](const WebRoutes::Request& r) { return results_.Results(r); });
  routes_.SetHandler("/api/recordings", [this](const WebRoutes::Request& r) { return results_.Recordings(r); });
  routes_.SetHandler("/api/events", [this](const WebRoutes::Request& r) { return AnswerEvents(r); });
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

void WebHub::PublishSample(const SnapshotView& view, UpstreamState state, const RaceContext* context) {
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
  encoder_.Publish(view, state, receivedAt, context);
  RefreshSession();
  TakeAnalytics(view);
  results_.TakeSample(view);
  ++counters_.samples;
  if (stateChanged) statusMessage_ = Message("status", "upstream", SampleEncoder::StateName(state));
  for (LiveSession* session : live_) session->Notify(stateChanged, false, true);
}

void WebHub::TakeAnalytics(const SnapshotView& view) {
  const std::size_t count = view.status->vehicleCount;
  analytics_.AddSample(*view.sessionInfo, *view.status, std::span(view.updates, count),
                       std::span(view.infos, count));
  // The body changes with every sample (its "time"), but a page only needs it
  // again when a lap, a stop, a stint or a best did: a cheap fingerprint of
  // those decides, so the ETag stays put between laps and polls get 304s.
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
  mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(analytics_.Session().sessionNumber)));
  mix(analytics_.Cars().size());
  for (const CarAnalytics& car : analytics_.Cars()) {
    mix(car.laps.size());
    mix(car.laps.empty() ? 0u : static_cast<std::uint32_t>(car.laps.back().lap));
    mix(car.pitStops.size());
    if (!car.pitStops.empty()) {
      mix(static_cast<std::uint32_t>(car.pitStops.back().exitLap));
      mix(car.pitStops.back().timeLost.has_value());
    }
    mix(static_cast<std::uint32_t>(car.lapsCompleted));
    mix(static_cast<std::uint32_t>(car.stintStartLaps));
    mix((car.inPits ? 1u : 0u) | (car.present ? 2u : 0u) | (static_cast<std::uint32_t>(car.slot) << 2) |
        (static_cast<std::uint32_t>(car.finishStatus) << 10));
    for (const BestTime& best : car.personalBest) {
      std::uint32_t bits = 0;
      static_assert(sizeof bits == sizeof best.time);
      std::memcpy(&bits, &best.time, sizeof bits);
      mix(bits);
    }
  }
  if (hash != analyticsSignature_ || analyticsVersion_ == 0) {
    analyticsSignature_ = hash;
    ++analyticsVersion_;
    analyticsBodies_.clear();
  }
}

WebRoutes::Rendered WebHub::RenderAnalytics(std::int32_t fromLap) {
  for (const AnalyticsBody& body : analyticsBodies_)
    if (body.fromLap == fromLap) return body.rendered;
  // Pages ask with their own next lap, so a few values cover most of them;
  // the oldest is dropped past that.
  constexpr std::size_t kKept = 8;
  if (analyticsBodies_.size() >= kKept) analyticsBodies_.erase(analyticsBodies_.begin());
  AnalyticsBody body;
  body.fromLap = fromLap;
  body.rendered.body = std::make_shared<const std::string>(AnalyticsToJson(analytics_, fromLap).dump());
  body.rendered.etag = "\"a" + analyticsEpoch_ + "-" + std::to_string(analyticsVersion_) + "-" +
                       std::to_string(fromLap) + "\"";
  analyticsBodies_.push_back(body);
  return body.rendered;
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

void WebHub::PublishEvents(std::span<const RaceEvent> events) {
  bool added = false;
  for (const RaceEvent& event : events) {
    // The feed counts up; anything at or below what is kept already (a feed
    // started again would repeat numbers) would break every client's "from".
    if (event.sequence < eventsNext_) continue;
    events_.push_back(event);
    eventsNext_ = event.sequence + 1;
    added = true;
  }
  if (!added) return;
  while (events_.size() > kMaxEventsKept) events_.pop_front();
  eventsCache_.clear();
  for (LiveSession* session : live_) session->Notify(false, false, false, true);
}

SampleEncoder::Text WebHub::EventsBody(std::uint32_t from, bool push) {
  for (const EventsCache& cached : eventsCache_)
    if (cached.from == from && cached.push == push) return cached.text;
  nlohmann::json body = nlohmann::json::object();
  if (push) body["type"] = "events";
  body["next"] = eventsNext_;
  nlohmann::json list = nlohmann::json::array();
  for (const RaceEvent& event : events_)
    if (event.sequence >= from) list.push_back(SampleEncoder::EventObject(event));
  body["events"] = std::move(list);
  // Push clients mostly ask from the same place (the batch before), pages
  // polling from a few: a handful of bodies covers them; the oldest goes.
  constexpr std::size_t kKept = 8;
  if (eventsCache_.size() >= kKept) eventsCache_.erase(eventsCache_.begin());
  eventsCache_.push_back({from, push, std::make_shared<const std::string>(body.dump())});
  return eventsCache_.back().text;
}

WebRoutes::Response WebHub::AnswerEvents(const WebRoutes::Request& request) {
  const std::optional<std::uint32_t> from = WebRoutes::ParseEventsQuery(request.target());
  if (!from) {
    return WebRoutes::Text(request, boost::beast::http::status::bad_request,
                           "the only query is from=N, N a whole number from 0 to 4294967295");
  }
  WebRoutes::Response response = WebRoutes::Text(request, boost::beast::http::status::ok, "");
  response.set(boost::beast::http::field::content_type, "application/json");
  response.set("X-Content-Type-Options", "nosniff");
  response.body() = EventsBody(*from, false);
  response.prepare_payload();
  return response;
}

void WebHub::SetUpstreamState(UpstreamState state) {
  if (state == encoder_.State()) return;
  encoder_.SetState(state);
  RefreshSession();
  statusMessage_ = Message("status", "upstream", SampleEncoder::StateName(state));
  for (LiveSession* session : live_) session->Notify(true, false, false);
}

}  // namespace circuitcast

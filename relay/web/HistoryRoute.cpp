/*
 * Answers history requests from the recording. Parse accepts only a query that is absent, empty,
 * or exactly "stretch=N". Answer serves a kept body when it can; otherwise it opens the recording
 * and builds either the index or one stretch's messages with a new SampleEncoder. A closed stretch
 * gets an ETag built from the session's start, its number and the stretch. Such a stretch is
 * stored in a small queue of eight that drops its oldest entry first.
 */
#include "HistoryRoute.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <nlohmann/json.hpp>

#include "RecordingReader.h"
#include "SampleEncoder.h"

namespace circuitcast {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kServerName = "circuitcast-relay";
constexpr std::size_t kKeptStretches = 8;

WebRoutes::Response Text(const WebRoutes::Request& request, http::status status, const std::string& text) {
  WebRoutes::Response response{status, request.version()};
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(request.keep_alive());
  // The trailing newline ends the plain-text error message.
  response.body() = std::make_shared<const std::string>(text + "\n");
  response.prepare_payload();
  return response;
}

WebRoutes::Response Json(const WebRoutes::Request& request, std::shared_ptr<const std::string> body,
                         std::string_view cacheControl, const std::string& etag) {
  WebRoutes::Response response{http::status::ok, request.version()};
  response.set(http::field::server, kServerName);
  response.set(http::field::cache_control, cacheControl);
  response.set("X-Content-Type-Options", "nosniff");
  response.keep_alive(request.keep_alive());
  // An empty ETag means the answer is not conditional. A matching If-None-Match gets 304 with no
  // body.
  if (!etag.empty()) {
    response.set(http::field::etag, etag);
    const auto ifNoneMatch = request.find(http::field::if_none_match);
    if (ifNoneMatch != request.end() && WebRoutes::EtagMatches(ifNoneMatch->value(), etag)) {
      response.result(http::status::not_modified);
      return response;
    }
  }
  response.set(http::field::content_type, "application/json");
  response.content_length(body->size());
  response.body() = std::move(body);
  return response;
}

// Uses floor, so 125.4 s falls in stretch 2 and times before zero give negative stretches.
std::int64_t StretchOf(double time) {
  return static_cast<std::int64_t>(std::floor(time / HistoryRoute::kStretchSeconds));
}

// Three decimals, so 60 becomes "60.000".
std::string Seconds(double time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", time);
  return text;
}

}  // namespace

void HistoryRoute::SetRecording(const std::string& path) { path_ = path; }

HistoryRoute::Query HistoryRoute::Parse(std::string_view target) {
  Query query;
  const std::size_t mark = target.find('?');
  // Both "/api/history" and "/api/history?" ask for the index.
  if (mark == std::string_view::npos || mark + 1 == target.size()) {
    query.valid = true;
    return query;
  }
  std::string_view rest = target.substr(mark + 1);
  // One key, plain decimal digits: the answer is cached by its address, so
  // nothing that could name the same stretch twice is accepted.
  constexpr std::string_view kKey = "stretch=";
  if (rest.substr(0, kKey.size()) != kKey) return query;
  rest.remove_prefix(kKey.size());
  // Capping the input at six digits stops the sum from overflowing before the kMaxStretch check.
  if (rest.empty() || rest.size() > 6) return query;
  std::int64_t value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return query;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxStretch) return query;
  query.valid = true;
  query.stretch = value;
  return query;
}

WebRoutes::Response HistoryRoute::Answer(const WebRoutes::Request& request) {
  const Query query = Parse(request.target());
  if (!query.valid) {
    return Text(request, http::status::bad_request,
                "the only query is stretch=N, N a whole number from 0 to " + std::to_string(kMaxStretch) +
                    " (the minute of session time)");
  }
  if (path_.empty()) return Text(request, http::status::not_found, "no recording of this session");

  // The path is part of the match, so a new recording never gets a body built from the previous
  // one.
  if (query.stretch) {
    for (const Kept& kept : kept_)
      if (kept.path == path_ && kept.stretch == *query.stretch)
        return Json(request, kept.body, "public, max-age=31536000, immutable", kept.etag);
  }

  std::string error;
  std::unique_ptr<RecordingReader> reader = RecordingReader::Open(path_, error);
  // The file's name stays in the relay; the client learns only that it failed.
  if (!reader) return Text(request, http::status::service_unavailable, "the recording cannot be read now");
  const RecordingReader::Summary& info = reader->Info();
  if (info.firstTime < 0.0) return Text(request, http::status::not_found, "no sample recorded yet");

  using nlohmann::json;
  // The index changes as samples arrive, so it is never cached.
  if (!query.stretch) {
    json index = json::object();
    index["stretchSeconds"] = kStretchSeconds;
    index["first"] = info.firstTime;
    index["last"] = info.lastTime;
    index["firstStretch"] = StretchOf(info.firstTime);
    index["lastStretch"] = StretchOf(info.lastTime);
    index["session"] = {{"track", info.track}, {"number", info.sessionNumber}, {"kind", info.kind}};
    index["startedAt"] = info.startMs;
    return Json(request, std::make_shared<const std::string>(index.dump()), "no-store", std::string());
  }

  const std::int64_t stretch = *query.stretch;
  // Stretch 3 covers session time [180, 240).
  const double from = static_cast<double>(stretch) * kStretchSeconds;
  const double to = from + kStretchSeconds;
  // If the newest sample is at 185.0, stretch 3 is served and stretch 4 is refused.
  if (stretch > StretchOf(info.lastTime)) {
    return Text(request, http::status::not_found,
                "stretch " + std::to_string(stretch) + " lies after the newest sample (session time " +
                    Seconds(info.lastTime) + ")");
  }
  // If the first sample is at 130, stretch 1 (ending at 120) is refused and stretch 2 is served.
  if (to <= info.firstTime) {
    return Text(request, http::status::not_found,
                "stretch " + std::to_string(stretch) + " ends before the recording begins (session time " +
                    Seconds(info.firstTime) + ")");
  }

  // The push channel's own encoder, so a stretch reads exactly as the live
  // messages did.
  SampleEncoder encoder;
  std::string messages;
  const SessionInfoRecord header = info.header;
  std::vector<VehicleInfoRecord> infos;
  const bool read = reader->ForEachSampleBetween(
      from, to,
      [&](const RecordedSample& sample, std::span<const VehicleInfoRecord> ids) {
        // Identities are matched to records by slot; a shorter list is padded.
        infos.assign(ids.begin(), ids.end());
        // Slots beyond the identities list are given default-constructed identities.
        infos.resize(std::max(infos.size(), sample.records.size()));
        const SnapshotView view{&header, &sample.status, sample.records.data(), infos.data()};
        const SampleEncoder::Output& out = encoder.Publish(view, UpstreamState::kLive, sample.receivedMs);
        if (!messages.empty()) messages += ',';
        messages += out.delta ? *out.delta : *out.full;
      },
      error);
  if (!read) return Text(request, http::status::service_unavailable, "the recording cannot be read now");

  // A sample at or after the stretch's end means no more samples can fall inside it. With to at
  // 240 and the newest sample at 240.0, the stretch is closed.
  const bool closed = info.lastTime >= to;
  std::string body = "{\"stretch\":" + std::to_string(stretch) + ",\"from\":" + Seconds(from) +
                     ",\"to\":" + Seconds(to) + ",\"closed\":" + (closed ? "true" : "false") +
                     ",\"messages\":[" + messages + "]}";
  auto shared = std::make_shared<const std::string>(std::move(body));
  // An open stretch is still growing, so it is neither kept nor given an ETag.
  if (!closed) return Json(request, std::move(shared), "no-store", std::string());

  Kept kept;
  kept.path = path_;
  kept.stretch = stretch;
  kept.body = shared;
  // The session's start and number tell one recording from another.
  kept.etag = "\"h" + std::to_string(info.startMs) + "-" + std::to_string(info.sessionNumber) + "-" +
              std::to_string(stretch) + "\"";
  // Evicting from the front removes the stretch that was kept first.
  if (kept_.size() >= kKeptStretches) kept_.pop_front();
  kept_.push_back(kept);
  return Json(request, std::move(shared), "public, max-age=31536000, immutable", kept.etag);
}

}  // namespace circuitcast

/*
 * Maps a request to an answer: registered handlers first, then the fixed API paths, then the
 * embedded page files by name, and 404 for anything else. Route picks the target and checks the
 * method. Resource answers 200 or 304 by comparing If-None-Match with the current ETag, and Handle
 * strips bodies from HEAD answers. The hub swaps in the session, track and analytics bodies
 * through SetSession, SetTrack and the analytics callback, and these are shared strings, so every
 * response carrying one refers to a single copy.
 */
#include "WebRoutes.h"

#include <utility>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace circuitcast {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kServerName = "circuitcast-relay";

// Text answers are never cached (no-store); the body gets a trailing newline, and prepare_payload
// sets Content-Length from it.
WebRoutes::Response Plain(http::status status, unsigned version, bool keepAlive, std::string_view text) {
  WebRoutes::Response response{status, version};
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(keepAlive);
  response.body() = std::make_shared<const std::string>(std::string(text) + "\n");
  response.prepare_payload();
  return response;
}

// The path part of a request target: the query is ignored (pages add
// cache-busting parameters); anything not starting with '/' matches nothing.
std::string_view PathOf(std::string_view target) {
  // "/app.js?v=3" becomes "/app.js"; a fragment is cut the same way.
  const std::size_t query = target.find_first_of("?#");
  if (query != std::string_view::npos) target = target.substr(0, query);
  return target;
}

}  // namespace

// page_ is a span over the caller's array, so that array must outlive these routes; Route reads
// names, types and ETags from it.
WebRoutes::WebRoutes(std::span<const PageFile> page) : page_(page) {
  // Copied once into shared strings so every response shares one body.
  pageBodies_.reserve(page.size());
  for (const PageFile& file : page) pageBodies_.push_back(std::make_shared<const std::string>(file.body));
}

void WebRoutes::SetSession(std::shared_ptr<const std::string> body, std::string etag) {
  session_ = std::move(body);
  sessionEtag_ = std::move(etag);
}

void WebRoutes::SetTrack(std::shared_ptr<const std::string> body, std::string etag) {
  track_ = std::move(body);
  trackEtag_ = std::move(etag);
}

void WebRoutes::SetHandler(std::string path, Handler handler) {
  // Appended, not replaced: Route scans every entry without stopping, so a later registration of
  // the same path wins.
  handlers_.emplace_back(std::move(path), std::move(handler));
}

WebRoutes::Response WebRoutes::Text(const Request& request, http::status status, std::string_view text) {
  return Plain(status, request.version(), request.keep_alive(), text);
}

WebRoutes::Response WebRoutes::Refusal(http::status status, std::string_view text) {
  // Fixed HTTP/1.1 and connection close, for answers that have no parsed request to copy these
  // from.
  return Plain(status, 11, false, text);
}

std::optional<std::int32_t> WebRoutes::ParseAnalyticsQuery(std::string_view target) {
  const std::size_t mark = target.find('?');
  // No query, or a bare "?", asks for lap 1.
  if (mark == std::string_view::npos) return 1;
  std::string_view query = target.substr(mark + 1);
  if (query.empty()) return 1;
  // One key, plain decimal digits: the answer's ETag depends on the value, so
  // nothing ambiguous (signs, spaces, repeats, other keys) is accepted.
  constexpr std::string_view kKey = "fromLap=";
  if (query.substr(0, kKey.size()) != kKey) return std::nullopt;
  query.remove_prefix(kKey.size());
  // At most seven digits keeps value at or below 9,999,999, so the int32 cannot overflow before
  // the kMaxFromLap check. "fromLap=12" gives 12, while "fromLap=+1" or "fromLap=1&x=2" is
  // rejected.
  if (query.empty() || query.size() > 7) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : query) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxFromLap) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> WebRoutes::ParseEventsQuery(std::string_view target) {
  const std::size_t mark = target.find('?');
  // No query means from 0, that is, every event kept.
  if (mark == std::string_view::npos) return 0u;
  std::string_view query = target.substr(mark + 1);
  if (query.empty()) return 0u;
  // As for the analytics: one key, plain digits, nothing ambiguous.
  constexpr std::string_view kKey = "from=";
  if (query.substr(0, kKey.size()) != kKey) return std::nullopt;
  query.remove_prefix(kKey.size());
  // Ten digits fit easily in 64 bits, and the range check follows: "from=4294967295" is accepted,
  // "from=4294967296" is refused.
  if (query.empty() || query.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : query) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool WebRoutes::EtagMatches(std::string_view ifNoneMatch, std::string_view etag) {
  // A comma-separated list of entity tags; weak comparison, as a GET's
  // If-None-Match asks for.
  std::size_t pos = 0;
  // Example: header W/"a1", "t-x" against ETag "t-x". The first item loses its W/ and fails, and
  // the second, once trimmed, matches. Empty items from ",," are skipped.
  while (pos < ifNoneMatch.size()) {
    std::size_t end = ifNoneMatch.find(',', pos);
    if (end == std::string_view::npos) end = ifNoneMatch.size();
    std::string_view item = ifNoneMatch.substr(pos, end - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    std::string_view tag = etag;
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (!item.empty() && item == tag) return true;
    // Steps past the comma; past the end, the loop stops.
    pos = end + 1;
  }
  return false;
}

WebRoutes::Result WebRoutes::Resource(const Request& request, std::string_view contentType,
                                      std::string_view cacheControl, std::string_view etag,
                                      std::shared_ptr<const std::string> body) const {
  Result result;
  Response& response = result.response;
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.set(http::field::server, kServerName);
  response.set(http::field::cache_control, cacheControl);
  response.set(http::field::etag, etag);
  response.set("X-Content-Type-Options", "nosniff");
  // A match returns 304 before Content-Type, length or body are set, but still carries the ETag
  // and Cache-Control.
  const auto ifNoneMatch = request.find(http::field::if_none_match);
  if (ifNoneMatch != request.end() && EtagMatches(ifNoneMatch->value(), etag)) {
    response.result(http::status::not_modified);
    return result;
  }
  response.result(http::status::ok);
  response.set(http::field::content_type, contentType);
  // HEAD gets the GET's headers, Content-Length included; Handle drops the body.
  response.content_length(body ? body->size() : 0);
  response.body() = std::move(body);
  return result;
}

WebRoutes::Result WebRoutes::Handle(const Request& request) const {
  // Route answers HEAD exactly as GET; only here does the body go.
  Result result = Route(request);
  // A HEAD answer never carries a body, errors included: the client reads
  // none, and bytes after the header would be taken for the next response.
  if (request.method() == http::verb::head) result.response.body() = nullptr;
  return result;
}

WebRoutes::Result WebRoutes::Route(const Request& request) const {
  const std::string_view path = PathOf(request.target());
  const bool keepAlive = request.keep_alive();
  const unsigned version = request.version();

  enum class Target { kNone, kFile, kSession, kTrack, kAnalytics, kLive, kHandler } target = Target::kNone;
  std::size_t file = 0;
  const Handler* handler = nullptr;
  // Registered handlers are checked before the fixed paths, so registering "/api/session", for
  // instance, would take it over.
  for (const auto& [handled, answer] : handlers_)
    if (path == handled) handler = &answer;
  if (handler) {
    target = Target::kHandler;
  } else if (path == "/api/session") {
    target = Target::kSession;
  } else if (path == "/api/track") {
    target = Target::kTrack;
  } else if (path == "/api/analytics") {
    target = Target::kAnalytics;
  } else if (path == "/api/live") {
    target = Target::kLive;
  } else if (!path.empty() && path.front() == '/') {
    // Only the embedded names match; nothing here ever touches the file system.
    const std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
    for (std::size_t i = 0; i < page_.size(); ++i) {
      if (page_[i].name == name) {
        file = i;
        target = Target::kFile;
        break;
      }
    }
  }

  // The path is resolved before the method, so a POST to an unknown path gets 404, not 405.
  if (target == Target::kNone) return {Plain(http::status::not_found, version, keepAlive, "not found")};

  const http::verb method = request.method();
  if (method != http::verb::get && method != http::verb::head) {
    Result result{Plain(http::status::method_not_allowed, version, keepAlive, "only GET and HEAD")};
    result.response.set(http::field::allow, "GET, HEAD");
    return result;
  }

  switch (target) {
    case Target::kLive: {
      // Only a GET with WebSocket upgrade headers sets upgrade, with the response left default.
      if (method == http::verb::get && boost::beast::websocket::is_upgrade(request)) {
        Result result;
        result.upgrade = true;
        return result;
      }
      // Any other GET or HEAD to /api/live gets 426 with Upgrade: websocket.
      Result result{Plain(http::status::upgrade_required, version, keepAlive,
                          "a WebSocket endpoint: connect with a WebSocket client")};
      result.response.set(http::field::upgrade, "websocket");
      return result;
    }
    case Target::kSession:
      return Resource(request, "application/json", "no-cache", sessionEtag_, session_);
    case Target::kTrack:
      // Before the first outline, and after the hub clears it on a track change, there is none to
      // serve.
      if (!track_) return {Plain(http::status::not_found, version, keepAlive, "no track outline yet")};
      // Caches may reuse the outline for five seconds without asking; the session and analytics
      // bodies must revalidate each time.
      return Resource(request, "application/json", "public, max-age=5", trackEtag_, track_);
    case Target::kAnalytics: {
      const std::optional<std::int32_t> fromLap = ParseAnalyticsQuery(request.target());
      if (!fromLap) {
        return {Plain(http::status::bad_request, version, keepAlive,
                      "the only query is fromLap=N, N a whole number from 0 to 1000000")};
      }
      // Without a callback, analytics are never rendered.
      if (!analytics_) return {Plain(http::status::not_found, version, keepAlive, "no analytics")};
      // The ETag comes with the rendered body, so 304s follow whatever version and lap the
      // callback encodes.
      Rendered rendered = analytics_(*fromLap);
      return Resource(request, "application/json", "no-cache", rendered.etag, std::move(rendered.body));
    }
    case Target::kHandler:
      // The handler's response is used as it is; Handle still drops its body for HEAD.
      return {(*handler)(request)};
    case Target::kFile:
      // pageBodies_ holds one entry per page_ file in the same order, so both take the same index.
      return Resource(request, page_[file].contentType, "no-cache", page_[file].etag, pageBodies_[file]);
    case Target::kNone: break;
  }
  // Only kNone reaches here, and it has already returned above.
  return {Plain(http::status::not_found, version, keepAlive, "not found")};
}

}  // namespace circuitcast

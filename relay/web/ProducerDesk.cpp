/*
 * Routes the overlay and producer paths. Handle strips the query and refuses methods other than
 * GET and HEAD. It sends producer paths to Producer, which checks the token, the per-address
 * attempt limit and, for the API path, the Origin before asking for a WebSocket upgrade. The
 * overlay state lives in state_ and its JSON in message_; Apply rebuilds message_ after each
 * accepted change and then tells every registered ControlSession. Embedded page files are served
 * by File with ETags, so a matching If-None-Match gets a 304.
 */
#include "ProducerDesk.h"

#include <array>
#include <chrono>
#include <utility>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "ControlSession.h"

namespace circuitcast {

namespace http = boost::beast::http;

namespace {

// Every overlay is one page that reads its kind from its own path.
constexpr std::array<std::string_view, 5> kOverlays = {"tower", "battle", "ticker", "map", "session"};
constexpr std::string_view kOverlayPrefix = "/overlay/";
// The producer page's own file is served only through /producer, token checked.
constexpr std::string_view kProducerFile = "/overlay/producer.html";

// Cuts the target at the first '?' or '#', so "/overlay/map?x=1" gives "/overlay/map".
std::string_view PathOf(std::string_view target) {
  const std::size_t query = target.find_first_of("?#");
  return query == std::string_view::npos ? target : target.substr(0, query);
}

/// The value of `key` in the query of `target`, "" when absent.
std::string_view QueryValue(std::string_view target, std::string_view key) {
  // Walks the '&'-separated items after '?', with a '#' ending the query. An item must be the key
  // followed by '=', so for key "token" the query "tokens=1&token=ab" skips the first item and
  // returns "ab". Values are returned as written, without percent-decoding.
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = target.substr(mark + 1);
  if (const std::size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (item.size() > key.size() && item.substr(0, key.size()) == key && item[key.size()] == '=')
      return item.substr(key.size() + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/// A cookie's value from a Cookie header, "" when absent.
std::string_view CookieValue(std::string_view header, std::string_view name) {
  // Uses the same item walk as QueryValue, but splits on ';' and trims each item: "a=1;
  // circuitcast_producer=xy" gives "xy" for that name.
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    const std::string_view item = Trim(header.substr(0, semi));
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return item.substr(name.size() + 1);
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

/// False when the request names an Origin that is not the host it was sent
/// to: a page of another site must not steer the overlays with a cookie the
/// browser adds on its own.
bool SameOrigin(const WebRoutes::Request& request) {
  const auto origin = request.find(http::field::origin);
  if (origin == request.end()) return true;  // not a browser: it carries the token itself
  std::string_view value = origin->value();
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (value.substr(0, scheme.size()) == scheme) {
      value.remove_prefix(scheme.size());
      return value == Trim(request[http::field::host]);
    }
  }
  return false;
}

WebRoutes::Response PlainAnswer(const WebRoutes::Request& request, http::status status, std::string_view text) {
  return WebRoutes::Text(request, status, text);
}

}  // namespace

// epoch_ is the wall-clock milliseconds at construction, written as decimal text. message_ is
// built here so StateMessage has a body before any producer change.
ProducerDesk::ProducerDesk(std::span<const PageFile> page, LogLimiter& log)
    : page_(page), log_(log),
      epoch_(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count())) {
  message_ = std::make_shared<const std::string>(state_.Json());
}

// Takes the whole target but compares only its path. Overlay names must match exactly, so
// "/overlay/tower/" or "/overlay/" is not handled here.
bool ProducerDesk::Handles(std::string_view target) {
  const std::string_view path = PathOf(target);
  if (path == "/producer" || path == "/api/producer" || path == "/api/overlay" || path == kProducerFile) return true;
  if (path.substr(0, kOverlayPrefix.size()) != kOverlayPrefix) return false;
  const std::string_view name = path.substr(kOverlayPrefix.size());
  for (const std::string_view overlay : kOverlays)
    if (name == overlay) return true;
  return false;
}

// Sources are tried in order: an Authorization header starting with "Bearer ", then a non-empty
// token query, then the cookie. An Authorization header with another scheme falls through to the
// others. The returned view points into the request.
std::string_view ProducerDesk::TokenOf(const WebRoutes::Request& request) {
  const auto authorization = request.find(http::field::authorization);
  if (authorization != request.end()) {
    const std::string_view value = Trim(authorization->value());
    constexpr std::string_view kBearer = "Bearer ";
    if (value.substr(0, kBearer.size()) == kBearer) return Trim(value.substr(kBearer.size()));
  }
  const std::string_view query = QueryValue(request.target(), "token");
  if (!query.empty()) return query;
  const auto cookie = request.find(http::field::cookie);
  if (cookie != request.end()) return CookieValue(cookie->value(), kCookie);
  return {};
}

// Finds name by a linear search through the embedded files; an unknown name gives 404. The ETag is
// set before the If-None-Match check, so a 304 still carries it. HEAD gets the Content-Length but
// no body.
WebRoutes::Response ProducerDesk::File(const WebRoutes::Request& request, std::string_view name,
                                       std::string_view cacheControl) const {
  for (const PageFile& file : page_) {
    if (file.name != name) continue;
    WebRoutes::Response response{http::status::ok, request.version()};
    response.keep_alive(request.keep_alive());
    response.set(http::field::server, "circuitcast-relay");
    response.set(http::field::cache_control, cacheControl);
    response.set("X-Content-Type-Options", "nosniff");
    response.set(http::field::etag, file.etag);
    const auto ifNoneMatch = request.find(http::field::if_none_match);
    if (ifNoneMatch != request.end() && WebRoutes::EtagMatches(ifNoneMatch->value(), file.etag)) {
      response.result(http::status::not_modified);
      return response;
    }
    response.set(http::field::content_type, file.contentType);
    response.content_length(file.body.size());
    if (request.method() == http::verb::get) response.body() = std::make_shared<const std::string>(file.body);
    return response;
  }
  return PlainAnswer(request, http::status::not_found, "not found");
}

ProducerDesk::Answer ProducerDesk::Handle(const WebRoutes::Request& request, const std::string& peer) {
  const std::string_view path = PathOf(request.target());
  const http::verb method = request.method();
  // The method is checked before any path or token, so a POST gets 405 even on a producer path.
  if (method != http::verb::get && method != http::verb::head) {
    Answer answer{PlainAnswer(request, http::status::method_not_allowed, "only GET and HEAD")};
    answer.response.set(http::field::allow, "GET, HEAD");
    return answer;
  }
  if (path == "/producer" || path == kProducerFile || path == "/api/producer")
    return Producer(request, peer, path == "/api/producer");
  if (path == "/api/overlay") {
    // Only a GET carrying a WebSocket upgrade becomes a reader; the empty response is then left
    // unused.
    if (method == http::verb::get && boost::beast::websocket::is_upgrade(request)) return {{}, Upgrade::kReader};
    // The same state for a client that polls: a 304 while it has not changed.
    WebRoutes::Response response{http::status::ok, request.version()};
    response.keep_alive(request.keep_alive());
    response.set(http::field::server, "circuitcast-relay");
    response.set(http::field::cache_control, "no-cache");
    // The ETag joins the start epoch and the state version: epoch "5" with version 3 gives "o-5-3"
    // in quotes. A new desk restarts version at 0, and the epoch keeps its ETags from matching
    // older ones.
    const std::string etag = "\"o-" + epoch_ + "-" + std::to_string(state_.version) + "\"";
    response.set(http::field::etag, etag);
    const auto ifNoneMatch = request.find(http::field::if_none_match);
    if (ifNoneMatch != request.end() && WebRoutes::EtagMatches(ifNoneMatch->value(), etag)) {
      response.result(http::status::not_modified);
      return {std::move(response)};
    }
    response.set(http::field::content_type, "application/json");
    response.content_length(message_->size());
    if (method == http::verb::get) response.body() = message_;
    return {std::move(response)};
  }
  // One page for every overlay: it reads which from its path.
  return {File(request, "overlay/index.html", "no-cache")};
}

ProducerDesk::Answer ProducerDesk::Producer(const WebRoutes::Request& request, const std::string& peer, bool api) {
  // An empty token turns the producer routes into 404 before the attempt limiter is consulted, so
  // these requests never count as failures.
  if (token_.Empty()) {
    return {PlainAnswer(request, http::status::not_found, "no producer: the relay runs without --producer-token")};
  }
  const auto now = AttemptLimiter::Clock::now();
  // The block is checked before the token, so an address over its failures gets 429 with a
  // Retry-After of the window in seconds (60), even when it sends the right token.
  if (attempts_.Blocked(peer, now)) {
    Answer answer{PlainAnswer(request, http::status::too_many_requests, "too many wrong producer tokens; try again later")};
    answer.response.set(http::field::retry_after, std::to_string(kFailureWindow.count()));
    return answer;
  }
  const std::string_view given = TokenOf(request);
  if (given.empty() || !token_.Matches(given)) {
    // Only an offered token counts against the address: opening the page
    // without one is how a producer learns it needs one.
    if (!given.empty()) {
      attempts_.Failed(peer, now);
      log_.Note(LogLimiter::Kind::kProducerRefused, "web: wrong producer token from " + peer);
    }
    Answer answer{PlainAnswer(request, http::status::unauthorized,
                              "the producer token is needed: open /producer?token=<the token in the "
                              "relay's --producer-token file>")};
    answer.response.set(http::field::www_authenticate, "Bearer realm=\"circuitcast producer\"");
    return answer;
  }
  attempts_.Succeeded(peer);
  if (api) {
    // The Origin check applies only to the API path; the page itself opens from anywhere with a
    // valid token.
    if (!SameOrigin(request)) return {PlainAnswer(request, http::status::forbidden, "another site's page")};
    if (request.method() == http::verb::get && boost::beast::websocket::is_upgrade(request))
      return {{}, Upgrade::kProducer};
    // A plain request to the API path that has passed the token and Origin checks gets 426 with an
    // Upgrade header.
    Answer answer{PlainAnswer(request, http::status::upgrade_required,
                              "a WebSocket endpoint: connect with a WebSocket client")};
    answer.response.set(http::field::upgrade, "websocket");
    return answer;
  }
  // no-store keeps the token-bearing page out of caches. The cookie below is attached to whatever
  // File returns, including a 304 or 404.
  WebRoutes::Response page = File(request, "overlay/producer.html", "no-store");
  // The page's own WebSocket carries the token in this cookie: never sent by
  // another site's page, never readable by script.
  page.set(http::field::set_cookie, std::string(kCookie) + "=" + std::string(given) +
                                         "; Path=/; HttpOnly; SameSite=Strict");
  return {std::move(page)};
}

// The state rejects a bad message first, leaving message_ untouched. On success the JSON is
// rebuilt before the sessions are notified, so a session that reads StateMessage during Notify
// sees the new version.
bool ProducerDesk::Apply(std::string_view message, std::string& error) {
  if (!state_.Apply(message, error)) return false;
  message_ = std::make_shared<const std::string>(state_.Json());
  for (ControlSession* session : sessions_) session->Notify();
  return true;
}

}  // namespace circuitcast

#pragma once
// The answering of one parsed HTTP request, without sockets: routing to the
// page's files and the JSON API, GET/HEAD only, ETag and 304, and whether the
// request asks for the push channel. The web server's connections and the fuzz
// harness both drive it.
//
// Used on the web server's I/O thread only; owned by the WebHub.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>

#include "PageFile.h"
#include "SharedStringBody.h"

namespace circuitcast {

class WebRoutes {
 public:
  using Request = boost::beast::http::request<boost::beast::http::empty_body>;
  using Response = boost::beast::http::response<SharedStringBody>;

  struct Result {
    Response response;
    bool upgrade = false;  // a WebSocket handshake for /api/live: accept it, ignore `response`
  };

  /// `page` is the table of files served at "/<name>" ("/" is index.html);
  /// it must outlive the routes.
  explicit WebRoutes(std::span<const PageFile> page);

  Result Handle(const Request& request) const;

  /// The newest /api/session body and its quoted ETag.
  void SetSession(std::shared_ptr<const std::string> body, std::string etag);
  /// The outline's body and ETag; a null body answers 404 (no complete outline yet).
  void SetTrack(std::shared_ptr<const std::string> body, std::string etag);

  /// A body and its quoted ETag, made on demand.
  struct Rendered {
    std::shared_ptr<const std::string> body;
    std::string etag;
  };
  /// Makes the GET /api/analytics body for laps from `fromLap` on; unset answers 404.
  void SetAnalytics(std::function<Rendered(std::int32_t fromLap)> render) { analytics_ = std::move(render); }

  /// Answers GET/HEAD of `path` with `handler` (made elsewhere: the results
  /// and the recordings); HEAD drops the body it makes.
  using Handler = std::function<Response(const Request&)>;
  void SetHandler(std::string path, Handler handler);

  /// A plain-text answer to `request` (its version and keep-alive), no-store.
  static Response Text(const Request& request, boost::beast::http::status status, std::string_view text);

  /// The lap a /api/analytics query asks for: 1 for none, N for exactly
  /// "fromLap=N" (decimal, at most kMaxFromLap); absent for anything else.
  static std::optional<std::int32_t> ParseAnalyticsQuery(std::string_view target);
  static constexpr std::int32_t kMaxFromLap = 1000000;

  /// The first event a /api/events query asks for: 0 for none, N for exactly
  /// "from=N" (decimal, at most 4294967295); absent for anything else.
  static std::optional<std::uint32_t> ParseEventsQuery(std::string_view target);

  /// A plain-text answer for a request that could not be parsed (400, 413, 431,
  /// 503); it closes the connection.
  static Response Refusal(boost::beast::http::status status, std::string_view text);

  /// True when an If-None-Match value names `etag` (or is "*").
  static bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag);

 private:
  Result Route(const Request& request) const;
  Result Resource(const Request& request, std::string_view contentType, std::string_view cacheControl,
                  std::string_view etag, std::shared_ptr<const std::string> body) const;

  std::span<const PageFile> page_;
  std::vector<std::shared_ptr<const std::string>> pageBodies_;  // one per file of page_
  std::shared_ptr<const std::string> session_;
  std::string sessionEtag_;
  std::shared_ptr<const std::string> track_;
  std::string trackEtag_;
  std::function<Rendered(std::int32_t)> analytics_;
  std::vector<std::pair<std::string, Handler>> handlers_;
};

}  // namespace circuitcast

/*
 * Tests WebRoutes, which answers a parsed Beast request from in-memory content. That content is a
 * fixed table of page files, a session text with its ETag, and an optional track text. When the
 * request should become a WebSocket, it sets an upgrade flag instead of answering. The fixture
 * builds the routes over two page files and installs a session with ETag "s-3" before each test.
 * Handle returns a Result that holds both the response and that flag. The cases cover target
 * matching and path tricks, allowed methods, HEAD, cache headers, If-None-Match, upgrade detection
 * and keep-alive.
 */
#include "WebRoutes.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>
#include <gtest/gtest.h>

namespace circuitcast {
namespace {

namespace http = boost::beast::http;

// Names have no leading slash; a request for "/" plus a name serves that file with its own content
// type and ETag.
const PageFile kPage[] = {
    {"index.html", "text/html; charset=utf-8", "\"p-1\"", "<!doctype html><title>t</title>"},
    {"app.js", "text/javascript; charset=utf-8", "\"p-2\"", "export {};"},
};

class WebRoutesTest : public ::testing::Test {
 protected:
  // The session text is shared as a pointer to const, and its ETag comes with it; it must be set
  // before a request for /api/session can be answered.
  WebRoutesTest() : routes(kPage) {
    routes.SetSession(std::make_shared<const std::string>(R"({"seq":3})"), "\"s-3\"");
  }

  // Version 11 is HTTP/1.1, which expects a Host header, so every request gets one.
  static WebRoutes::Request Get(const std::string& target, http::verb method = http::verb::get) {
    WebRoutes::Request request{method, target, 11};
    request.set(http::field::host, "relay");
    return request;
  }

  // The response body is held in a pointer-like value that may be empty, for example on error
  // answers or HEAD; that case reads as "".
  static std::string Body(const WebRoutes::Response& response) {
    return response.body() ? *response.body() : std::string();
  }

  WebRoutes routes;
};

struct RouteCase {
  const char* label;
  http::verb method;
  const char* target;
  http::status status;
  const char* contentType;  // nullptr: not checked
};

class RouteTest : public WebRoutesTest, public ::testing::WithParamInterface<RouteCase> {};

// Every case checks the same rules: a plain route never asks for an upgrade, a 405 names the
// allowed methods, and a HEAD answer has no body.
TEST_P(RouteTest, Answers) {
  const RouteCase& c = GetParam();
  const WebRoutes::Result result = routes.Handle(Get(c.target, c.method));
  EXPECT_FALSE(result.upgrade);
  EXPECT_EQ(result.response.result(), c.status);
  if (c.contentType != nullptr) {
    EXPECT_EQ(result.response[http::field::content_type], c.contentType);
  }
  if (c.status == http::status::method_not_allowed) {
    EXPECT_EQ(result.response[http::field::allow], "GET, HEAD");
  }
  // A body after a HEAD answer would be read as the next response.
  if (c.method == http::verb::head) {
    EXPECT_EQ(Body(result.response), "");
  }
}

// Notes on the table: a query string is ignored when matching. Encoded or literal "..",
// subfolders, doubled or trailing slashes, absolute-form and "*" targets all miss the table. POST
// to a known path gets 405, but to an unknown path 404, so the path is looked up before the method
// is checked. /api/live without upgrade headers gets 426. The analytics query is checked even for
// HEAD.
INSTANTIATE_TEST_SUITE_P(
    Targets, RouteTest,
    ::testing::Values(
        RouteCase{"Root", http::verb::get, "/", http::status::ok, "text/html; charset=utf-8"},
        RouteCase{"IndexByName", http::verb::get, "/index.html", http::status::ok, "text/html; charset=utf-8"},
        RouteCase{"Script", http::verb::get, "/app.js", http::status::ok, "text/javascript; charset=utf-8"},
        RouteCase{"QueryIgnored", http::verb::get, "/app.js?v=3", http::status::ok, nullptr},
        RouteCase{"Session", http::verb::get, "/api/session", http::status::ok, "application/json"},
        RouteCase{"TrackNotYet", http::verb::get, "/api/track", http::status::not_found, nullptr},
        RouteCase{"Unknown", http::verb::get, "/nothing", http::status::not_found, nullptr},
        RouteCase{"ParentPath", http::verb::get, "/../etc/passwd", http::status::not_found, nullptr},
        RouteCase{"EncodedParent", http::verb::get, "/%2e%2e/app.js", http::status::not_found, nullptr},
        RouteCase{"Folder", http::verb::get, "/web/index.html", http::status::not_found, nullptr},
        RouteCase{"DoubleSlash", http::verb::get, "//index.html", http::status::not_found, nullptr},
        RouteCase{"TrailingSlash", http::verb::get, "/index.html/", http::status::not_found, nullptr},
        RouteCase{"AbsoluteForm", http::verb::get, "http://relay/", http::status::not_found, nullptr},
        RouteCase{"Asterisk", http::verb::options, "*", http::status::not_found, nullptr},
        RouteCase{"ApiPrefixOnly", http::verb::get, "/api", http::status::not_found, nullptr},
        RouteCase{"PostPage", http::verb::post, "/", http::status::method_not_allowed, nullptr},
        RouteCase{"PutSession", http::verb::put, "/api/session", http::status::method_not_allowed, nullptr},
        RouteCase{"DeleteTrack", http::verb::delete_, "/api/track", http::status::method_not_allowed, nullptr},
        RouteCase{"PostUnknown", http::verb::post, "/nothing", http::status::not_found, nullptr},
        RouteCase{"LiveWithoutUpgrade", http::verb::get, "/api/live", http::status::upgrade_required, nullptr},
        RouteCase{"HeadUnknown", http::verb::head, "/nothing", http::status::not_found, nullptr},
        RouteCase{"HeadTrackNotYet", http::verb::head, "/api/track", http::status::not_found, nullptr},
        RouteCase{"HeadLive", http::verb::head, "/api/live", http::status::upgrade_required, nullptr},
        RouteCase{"HeadBadAnalyticsQuery", http::verb::head, "/api/analytics?x=1", http::status::bad_request,
                  nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// HEAD must report the Content-Length and ETag that GET would send, while the body stays empty.
TEST_F(WebRoutesTest, HeadHasTheHeadersOfGetWithoutTheBody) {
  const WebRoutes::Result get = routes.Handle(Get("/api/session"));
  const WebRoutes::Result head = routes.Handle(Get("/api/session", http::verb::head));
  EXPECT_EQ(head.response.result(), http::status::ok);
  EXPECT_EQ(head.response[http::field::content_length], get.response[http::field::content_length]);
  EXPECT_EQ(head.response[http::field::etag], get.response[http::field::etag]);
  EXPECT_EQ(Body(get.response), R"({"seq":3})");
  EXPECT_EQ(Body(head.response), "");
}

TEST_F(WebRoutesTest, SessionCacheHeaders) {
  const WebRoutes::Response r = routes.Handle(Get("/api/session")).response;
  EXPECT_EQ(r[http::field::etag], "\"s-3\"");
  EXPECT_EQ(r[http::field::cache_control], "no-cache");
}

// A null text withdraws the track, so the route falls back to 404; the session, by contrast, is
// marked no-cache.
TEST_F(WebRoutesTest, TrackServedOnceSetAndGoneWhenCleared) {
  routes.SetTrack(std::make_shared<const std::string>(R"({"name":"x"})"), "\"t-9\"");
  WebRoutes::Response r = routes.Handle(Get("/api/track")).response;
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_EQ(r[http::field::etag], "\"t-9\"");
  EXPECT_EQ(r[http::field::cache_control], "public, max-age=5");
  EXPECT_EQ(Body(r), R"({"name":"x"})");
  routes.SetTrack(nullptr, "");
  EXPECT_EQ(routes.Handle(Get("/api/track")).response.result(), http::status::not_found);
}

struct EtagCase {
  const char* label;
  const char* target;
  const char* ifNoneMatch;
  http::status status;
};

class ConditionalTest : public WebRoutesTest, public ::testing::WithParamInterface<EtagCase> {};

// Comparison follows the If-None-Match rules: an exact quoted tag, a tag in a list, a weak W/ tag
// or "*" gives 304. An unquoted or empty value does not match, and each page file is compared only
// against its own ETag.
TEST_P(ConditionalTest, IfNoneMatch) {
  WebRoutes::Request request = Get(GetParam().target);
  request.set(http::field::if_none_match, GetParam().ifNoneMatch);
  const WebRoutes::Response r = routes.Handle(request).response;
  EXPECT_EQ(r.result(), GetParam().status);
  if (r.result() == http::status::not_modified) {
    EXPECT_EQ(Body(r), "");
    EXPECT_FALSE(r[http::field::etag].empty()) << "a 304 repeats the ETag";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tags, ConditionalTest,
    ::testing::Values(EtagCase{"Same", "/api/session", "\"s-3\"", http::status::not_modified},
                      EtagCase{"Older", "/api/session", "\"s-2\"", http::status::ok},
                      EtagCase{"InList", "/api/session", "\"s-1\", \"s-3\"", http::status::not_modified},
                      EtagCase{"Weak", "/api/session", "W/\"s-3\"", http::status::not_modified},
                      EtagCase{"Star", "/api/session", "*", http::status::not_modified},
                      EtagCase{"Unquoted", "/api/session", "s-3", http::status::ok},
                      EtagCase{"Empty", "/api/session", "", http::status::ok},
                      EtagCase{"PageFile", "/app.js", "\"p-2\"", http::status::not_modified},
                      EtagCase{"OtherFilesTag", "/app.js", "\"p-1\"", http::status::ok}),
    [](const auto& info) { return std::string(info.param.label); });

// The key and version headers complete a WebSocket handshake request. The same headers on another
// path, or with HEAD, must not upgrade.
TEST_F(WebRoutesTest, WebSocketUpgradeOnLiveOnly) {
  WebRoutes::Request request = Get("/api/live");
  request.set(http::field::connection, "Upgrade");
  request.set(http::field::upgrade, "websocket");
  request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(http::field::sec_websocket_version, "13");
  EXPECT_TRUE(routes.Handle(request).upgrade);

  request.target("/api/session");
  EXPECT_FALSE(routes.Handle(request).upgrade);
  request.target("/api/live");
  request.method(http::verb::head);
  EXPECT_FALSE(routes.Handle(request).upgrade);
}

// HTTP/1.1 stays open unless the request asks to close. An HTTP/1.0 request (version 10) without
// keep-alive is answered and then closed, and this holds even for an unknown path.
TEST_F(WebRoutesTest, KeepAliveFollowsTheRequest) {
  WebRoutes::Request request = Get("/api/session");
  EXPECT_TRUE(routes.Handle(request).response.keep_alive());
  request.keep_alive(false);
  EXPECT_FALSE(routes.Handle(request).response.keep_alive());
  request = Get("/nothing");
  request.version(10);
  EXPECT_FALSE(routes.Handle(request).response.keep_alive());
}

}  // namespace
}  // namespace circuitcast

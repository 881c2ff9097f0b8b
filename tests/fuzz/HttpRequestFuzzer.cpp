// Fuzzes the relay's web side with what a browser (or anyone) sends: raw bytes
// go through Beast's request parser with the server's limits (8 KiB header, no
// body) and every request it accepts into the routes (WebRoutes), as the
// server's connections do, several pipelined requests per input. Each answer
// is serialised to check it is a whole, well-formed response: a 304 or HEAD
// without a body, every other one with the Content-Length it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include "EmbeddedPage.h"
#include "RaceAnalytics.h"
#include "ResultsRoutes.h"
#include "WebRoutes.h"

namespace {

namespace http = boost::beast::http;
using circuitcast::WebRoutes;

WebRoutes MakeRoutes() {
  WebRoutes routes(circuitcast::EmbeddedPage::Files());
  routes.SetSession(std::make_shared<const std::string>(R"({"seq":1,"cars":[]})"), "\"s-1\"");
  routes.SetTrack(std::make_shared<const std::string>(R"({"name":"t","segments":[]})"), "\"t-1\"");
  // The results' query reading; no folder, so no file is ever opened.
  static const circuitcast::RaceAnalytics analytics;
  static circuitcast::ResultsRoutes results(analytics);
  routes.SetHandler("/api/results", [](const WebRoutes::Request& r) { return results.Results(r); });
  routes.SetHandler("/api/recordings", [](const WebRoutes::Request& r) { return results.Recordings(r); });
  return routes;
}

std::string Serialise(WebRoutes::Response& response, bool head) {
  http::response_serializer<circuitcast::SharedStringBody> serializer(response);
  std::string out;
  boost::beast::error_code ec;
  while (!serializer.is_done()) {
    serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      out += boost::beast::buffers_to_string(buffers);
      serializer.consume(boost::asio::buffer_size(buffers));
    });
    if (ec) std::abort();
  }
  const std::size_t end = out.find("\r\n\r\n");
  if (end == std::string::npos) std::abort();
  const std::size_t body = out.size() - end - 4;
  const auto status = response.result();
  if ((status == http::status::not_modified || head) && body != 0) std::abort();
  if (status != http::status::not_modified && !head && response.has_content_length() &&
      std::to_string(body) != response[http::field::content_length]) {
    std::abort();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WebRoutes routes = MakeRoutes();
  boost::asio::const_buffer input(data, size);
  for (int request = 0; request < 8 && input.size() > 0; ++request) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(8192);
    parser.body_limit(0);
    parser.eager(true);
    boost::beast::error_code ec;
    while (!parser.is_done() && input.size() > 0) {
      const std::size_t n = parser.put(input, ec);
      if (ec == http::error::need_more) {
        // The server would wait for more; with no more bytes the request ends here.
        ec = {};
        if (n == 0) break;
      }
      if (ec) break;
      input += n;
      if (n == 0) break;
    }
    if (!parser.is_done()) {
      // What the server answers a request it cannot parse.
      if (ec) {
        auto refusal = WebRoutes::Refusal(http::status::bad_request, "bad request");
        Serialise(refusal, false);
      }
      break;
    }
    const auto& parsed = parser.get();
    WebRoutes::Result result = routes.Handle(parsed);
    if (result.upgrade) {
      if (parsed.target().substr(0, 9) != "/api/live") std::abort();
      continue;
    }
    Serialise(result.response, parsed.method() == http::verb::head);
    if (!result.response.keep_alive()) break;
  }
  return 0;
}

// The web server on a real socket (127.0.0.1, port 0), driven by Beast clients
// from the test thread while the server runs on an io_context thread of its own.
#include "WebServer.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EmbeddedPage.h"
#include "SnapshotFixture.h"

namespace circuitcast {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous: the machine may be loaded; nothing here waits this long when all is well.
constexpr auto kDeadline = 20s;

// ---------------------------------------------------------------------------
// The server on its own I/O thread
// ---------------------------------------------------------------------------

class Harness {
 public:
  // The work guard keeps io_.run() from returning while the server has no work, so the thread
  // lives until the destructor lets go. Start runs on the test thread before the I/O thread
  // exists. Port is read through OnIo because the server's state belongs to the I/O thread.
  explicit Harness(WebServer::Options options = Defaults()) : work_(asio::make_work_guard(io_)) {
    server_ = std::make_unique<WebServer>(io_, options, [this](const std::string& line) {
      // Log lines come from the I/O thread while tests read them on the test thread, so both sides
      // take logMutex_.
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    });
    startError_.clear();
    started_ = server_->Start(startError_);
    thread_ = std::thread([this] { io_.run(); });
    port = started_ ? OnIo([this] { return server_->Port(); }) : 0;
  }

  // Stop runs on the I/O thread. Releasing the guard then lets run() return once the closed
  // connections' handlers have finished. The server is destroyed only after the join, so no
  // handler can touch it afterwards. This works even when Start failed, because the thread still
  // runs.
  ~Harness() {
    OnIo([this] {
      server_->Stop();
      return 0;
    });
    work_.reset();
    // Connections end as their handlers see the closed sockets.
    thread_.join();
    server_.reset();
  }

  static WebServer::Options Defaults() {
    WebServer::Options options;
    options.bind = "127.0.0.1";
    options.port = 0;
    options.requestTimeout = 500ms;
    return options;
  }

  // Runs f on the I/O thread and blocks until it is done. The posted lambda holds the task by
  // reference, which is fine because result.get() waits for it. Callers that have nothing to
  // return return 0.
  template <class F>
  auto OnIo(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  void Publish(const SnapshotFixture& snap, UpstreamState state = UpstreamState::kLive) {
    OnIo([&] {
      server_->PublishSample(snap.View(), state);
      return 0;
    });
  }

  WebServer::Stats Stats() {
    return OnIo([this] { return server_->GetStats(); });
  }

  WebServer& Server() { return *server_; }

  /// Waits until `done` holds (read on the I/O thread); false at the deadline.
  bool WaitFor(const std::function<bool(const WebServer::Stats&)>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
      if (done(Stats())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }

  int LogLinesWith(const std::string& text) {
    int n = 0;
    for (const std::string& line : Log()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  bool started() const { return started_; }
  const std::string& startError() const { return startError_; }

  // Stays 0 when Start failed.
  std::uint16_t port = 0;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::unique_ptr<WebServer> server_;
  std::thread thread_;
  bool started_ = false;
  std::string startError_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// ---------------------------------------------------------------------------
// Clients (test thread)
// ---------------------------------------------------------------------------

/// A blocking socket whose reads give up after the deadline instead of hanging.
tcp::socket Connect(asio::io_context& io, std::uint16_t port) {
  // SO_RCVTIMEO sets a kernel receive timeout of 20 s on this blocking socket, so a read that gets
  // nothing fails instead of blocking the test forever.
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  timeval tv{};
  tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kDeadline).count();
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return socket;
}

/// Everything the server sends until it closes; `closed` tells a close from a timeout.
std::string ReadToEnd(tcp::socket& socket, bool* closed = nullptr) {
  // Bytes from the last call are kept even when it also reports an error. Only eof or a reset
  // counts as a close; the receive timeout reports a different error, so closed stays false.
  std::string text;
  char chunk[4096];
  for (;;) {
    beast::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
    text.append(chunk, n);
    if (ec) {
      if (closed != nullptr) *closed = ec == asio::error::eof || ec == asio::error::connection_reset;
      return text;
    }
  }
}

http::response<http::string_body> Request(tcp::socket& socket, http::verb method, const std::string& target,
                                          const std::vector<std::pair<http::field, std::string>>& headers = {}) {
  http::request<http::empty_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1");
  for (const auto& [field, value] : headers) request.set(field, value);
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A HEAD answer has a Content-Length but no body; without skip the parser would wait for body
  // bytes that never come.
  parser.skip(method == http::verb::head);
  // Raised so that large session texts are read whole.
  parser.body_limit(16 * 1024 * 1024);
  http::read(socket, buffer, parser);
  return parser.release();
}

// A one-off connection with its own io_context, closed when the socket goes out of scope.
http::response<http::string_body> Get(std::uint16_t port, const std::string& target,
                                      const std::vector<std::pair<http::field, std::string>>& headers = {}) {
  asio::io_context io;
  tcp::socket socket = Connect(io, port);
  return Request(socket, http::verb::get, target, headers);
}

class PushClient {
 public:
  // Connects and completes the handshake synchronously. io_ has no other work and runs only inside
  // Read.
  explicit PushClient(std::uint16_t port) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1", "/api/live");
  }

  /// The next message, or nothing when the connection closed or the deadline passed.
  std::optional<json> Read(std::chrono::steady_clock::duration timeout = kDeadline) {
    // Reads through async_read plus run_for so that a wait has a time limit. Once a read has
    // failed, the client stays closed and later calls return nothing at once.
    if (closed_) return std::nullopt;
    std::optional<json> result;
    bool done = false;
    ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
      done = true;
      if (ec) {
        closed_ = true;
        return;
      }
      result = json::parse(beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
    });
    // run() and run_for() leave the context stopped when they return, so each new run needs
    // restart first.
    io_.restart();
    io_.run_for(timeout);
    // The handler refers to result and done on this stack frame. Running io_ until it empties lets
    // the aborted read's handler finish before they go out of scope.
    if (!done) {
      // A read given up on leaves the stream unusable; treat the client as gone.
      beast::get_lowest_layer(ws_).close();
      io_.restart();
      io_.run();
      closed_ = true;
      timedOut_ = true;
    }
    return result;
  }

  /// Reads until a sample message ("full" or "delta") with `seq` arrives; keeps all it read.
  bool ReadUntilSeq(std::uint64_t seq) {
    while (auto message = Read()) {
      received.push_back(*message);
      if (message->contains("seq") && (*message)["seq"] == seq) return true;
    }
    return false;
  }

  bool closed() const { return closed_; }
  bool timedOut() const { return timedOut_; }

  std::vector<json> received;

 private:
  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  bool closed_ = false;
  bool timedOut_ = false;
};

/// The sample messages hold together: a delta always follows the message with
/// the seq before it. Returns how often a "full" skipped ahead.
int CheckSequence(const std::vector<json>& messages) {
  // last starts at -1, so the first full may carry any seq. Status and other messages are passed
  // over. Example: full 3 right after delta 1 counts one skip.
  int skips = 0;
  std::int64_t last = -1;
  for (const json& m : messages) {
    if (m["type"] == "delta") {
      EXPECT_EQ(m["seq"].get<std::int64_t>(), last + 1) << "a delta must continue from the seq before it";
    } else if (m["type"] == "full") {
      EXPECT_GE(m["seq"].get<std::int64_t>(), last);
      if (last >= 0 && m["seq"].get<std::int64_t>() > last + 1) ++skips;
    } else {
      continue;
    }
    last = m["seq"].get<std::int64_t>();
  }
  return skips;
}

// One segment of four points whose bounds compute to [0, 0, 100, 10], marked ready so it can be
// published.
std::unique_ptr<TrackStrip> SquareTrack(const char* name) {
  auto strip = std::make_unique<TrackStrip>();
  strip->SetName(name);
  strip->SetSegmentCount(1);
  strip->segments[0].Resize(4);
  strip->segments[0].points = {{0, 0}, {0, 10}, {100, 0}, {100, 10}};
  strip->ComputeBounds();
  strip->SetReady(true);
  return strip;
}

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------

TEST(WebServerStartTest, RefusesABadAddressAndABusyPort) {
  WebServer::Options bad = Harness::Defaults();
  // 256 is out of range for an IPv4 part, so the address cannot be parsed.
  bad.bind = "256.1.2.3";
  Harness badAddress(bad);
  EXPECT_FALSE(badAddress.started());
  EXPECT_NE(badAddress.startError().find("not an IP address"), std::string::npos) << badAddress.startError();

  Harness first;
  ASSERT_TRUE(first.started()) << first.startError();
  WebServer::Options same = Harness::Defaults();
  same.port = first.port;
  // Binding the port the first harness already holds must fail, and the error must name the
  // address and port.
  Harness second(same);
  EXPECT_FALSE(second.started());
  EXPECT_NE(second.startError().find("cannot listen on 127.0.0.1:" + std::to_string(first.port)), std::string::npos)
      << second.startError();
}

// ---------------------------------------------------------------------------
// HTTP
// ---------------------------------------------------------------------------

class WebServerTest : public ::testing::Test {
 protected:
  // Every test in this fixture needs a running server; a failed start ends the test with the
  // reason.
  void SetUp() override { ASSERT_TRUE(harness.started()) << harness.startError(); }

  Harness harness;
  SnapshotFixture snap;
};

// The page files come from EmbeddedPage, so the test adapts to what is embedded: without an
// index.html, "/" is 404. Paths outside the table, including ones naming source files, are 404
// too.
TEST_F(WebServerTest, ServesTheEmbeddedPageByNameOnly) {
  const PageFile* index = nullptr;
  for (const PageFile& file : EmbeddedPage::Files()) {
    if (file.name == "index.html") index = &file;
  }
  const auto root = Get(harness.port, "/");
  if (index == nullptr) {
    EXPECT_EQ(root.result(), http::status::not_found);
  } else {
    EXPECT_EQ(root.result(), http::status::ok);
    EXPECT_EQ(root.body(), index->body);
    EXPECT_EQ(root[http::field::content_type], "text/html; charset=utf-8");
  }
  for (const PageFile& file : EmbeddedPage::Files()) {
    const auto reply = Get(harness.port, "/" + std::string(file.name));
    // The producer's page is served only to a holder of its token (none here).
    if (file.name == "overlay/producer.html") {
      EXPECT_EQ(reply.result(), http::status::not_found);
      continue;
    }
    EXPECT_EQ(reply.result(), http::status::ok) << file.name;
    EXPECT_EQ(reply.body(), file.body) << file.name;
  }
  EXPECT_EQ(Get(harness.port, "/../CMakeLists.txt").result(), http::status::not_found);
  EXPECT_EQ(Get(harness.port, "/relay/web/WebServer.h").result(), http::status::not_found);
}

// Every request goes over one socket, which also shows the connection is kept alive between
// answers.
TEST_F(WebServerTest, SessionFollowsSamplesWithEtagAnd304OnOneConnection) {
  asio::io_context io;
  tcp::socket socket = Connect(io, harness.port);
  auto waiting = Request(socket, http::verb::get, "/api/session");
  EXPECT_EQ(waiting.result(), http::status::ok);
  EXPECT_EQ(json::parse(waiting.body())["upstream"], "waiting");

  harness.Publish(snap);
  auto live = Request(socket, http::verb::get, "/api/session");  // same connection: kept alive
  const json body = json::parse(live.body());
  EXPECT_EQ(body["seq"], 1);
  EXPECT_EQ(body["cars"].size(), 3u);
  const std::string etag(live[http::field::etag]);
  EXPECT_EQ(live[http::field::cache_control], "no-cache");

  // A matching ETag gets 304 with no body. After the next sample the same old ETag no longer
  // matches, so 200 comes back with seq 2.
  auto again = Request(socket, http::verb::get, "/api/session", {{http::field::if_none_match, etag}});
  EXPECT_EQ(again.result(), http::status::not_modified);
  EXPECT_TRUE(again.body().empty());

  snap.Advance();
  harness.Publish(snap);
  auto newer = Request(socket, http::verb::get, "/api/session", {{http::field::if_none_match, etag}});
  EXPECT_EQ(newer.result(), http::status::ok);
  EXPECT_EQ(json::parse(newer.body())["seq"], 2);

  auto head = Request(socket, http::verb::head, "/api/session");
  EXPECT_EQ(head.result(), http::status::ok);
  // No sample arrived since the last GET, so HEAD's Content-Length must equal that body's size.
  EXPECT_EQ(head[http::field::content_length], std::to_string(newer.body().size()));
}

// The track is 404 until published. It is published after a sample whose track name matches.
TEST_F(WebServerTest, TrackServedOnceReadyAndWithdrawnOnANewTrack) {
  EXPECT_EQ(Get(harness.port, "/api/track").result(), http::status::not_found);
  harness.Publish(snap);
  auto strip = SquareTrack("Road Course");
  harness.OnIo([&] {
    harness.Server().PublishTrack(*strip);
    return 0;
  });
  const auto track = Get(harness.port, "/api/track");
  ASSERT_EQ(track.result(), http::status::ok);
  const json outline = json::parse(track.body());
  EXPECT_EQ(outline["name"], "Road Course");
  EXPECT_EQ(outline["bounds"], json::parse("[0, 0, 100, 10]"));
  EXPECT_EQ(outline["segments"][0]["kind"], 0);
  EXPECT_EQ(outline["segments"][0]["points"], json::parse("[0, 0, 0, 10, 100, 0, 100, 10]"));
  EXPECT_EQ(track[http::field::cache_control], "public, max-age=5");
  const json session = json::parse(Get(harness.port, "/api/session").body());
  // The session names the track's current ETag, so a client can tell when to fetch /api/track
  // again.
  EXPECT_EQ(session["trackEtag"], std::string(track[http::field::etag]));

  // A sample with another track name withdraws the track and clears trackEtag.
  std::snprintf(snap.info.trackName, sizeof snap.info.trackName, "Other Place");
  harness.Publish(snap);
  EXPECT_EQ(Get(harness.port, "/api/track").result(), http::status::not_found);
  EXPECT_TRUE(json::parse(Get(harness.port, "/api/session").body())["trackEtag"].is_null());
}

// ---------------------------------------------------------------------------
// Push channel
// ---------------------------------------------------------------------------

TEST_F(WebServerTest, PushSendsFullThenDeltasStatusAndTrack) {
  // Waiting until the server counts the client first means the opening full message is already on
  // its way.
  PushClient client(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 1; }));
  auto first = client.Read();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["type"], "full");
  EXPECT_EQ((*first)["upstream"], "waiting");

  // Four samples give five messages: a status for the waiting-to-live change, a full with seq 1,
  // then deltas 2 to 4.
  harness.Publish(snap);
  for (int i = 0; i < 3; ++i) {
    snap.Advance();
    harness.Publish(snap);
  }
  ASSERT_TRUE(client.ReadUntilSeq(4));
  ASSERT_EQ(client.received.size(), 5u);
  EXPECT_EQ(client.received[0], json::parse(R"({"type": "status", "upstream": "live"})"));
  client.received.erase(client.received.begin());
  EXPECT_EQ(client.received[0]["type"], "full");
  EXPECT_EQ(client.received[0]["seq"], 1);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(client.received[i]["type"], "delta");
    EXPECT_EQ(client.received[i]["cars"].size(), 3u) << "every car listed";
    // Advance changes only x and lapDistance per car, and the time is a top-level key, so each car
    // object holds just slot and those two.
    EXPECT_EQ(client.received[i]["cars"][0].size(), 3u) << "slot, x and lapDistance only: " << client.received[i];
  }

  // A state change alone sends only a status message; no sample goes out.
  harness.OnIo([&] {
    harness.Server().SetUpstreamState(UpstreamState::kStale);
    return 0;
  });
  auto status = client.Read();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, json::parse(R"({"type": "status", "upstream": "stale"})"));

  // The push track message and the HTTP track header must carry the same ETag.
  auto strip = SquareTrack("Road Course");
  harness.OnIo([&] {
    harness.Server().PublishTrack(*strip);
    return 0;
  });
  auto track = client.Read();
  ASSERT_TRUE(track);
  EXPECT_EQ((*track)["type"], "track");
  EXPECT_EQ((*track)["trackEtag"], std::string(Get(harness.port, "/api/track")[http::field::etag]));

  // Back to live with a new session: a status, then the sample whole.
  harness.OnIo([&] {
    // SessionChanged followed by a live sample gives a status message and then a full. The full's
    // seq 5 continues the count.
    harness.Server().SessionChanged();
    return 0;
  });
  harness.Publish(snap, UpstreamState::kLive);
  auto live = client.Read();
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, json::parse(R"({"type": "status", "upstream": "live"})"));
  auto full = client.Read();
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)["type"], "full");
  EXPECT_EQ((*full)["seq"], 5);
}

TEST(WebServerPushTest, SlowClientIsSkippedToTheNewestThenDroppedWhileOthersKeepUp) {
  WebServer::Options options = Harness::Defaults();
  // The limit of unsent samples, past which a client that does not read is dropped.
  options.dropAfterSamples = 25;
  Harness harness(options);
  ASSERT_TRUE(harness.started());
  // Many cars moving every sample: deltas of tens of kilobytes fill the
  // socket buffers of a client that does not read within a few hundred samples.
  SnapshotFixture snap(200);

  // good reads every sample, paused stops reading for a while, and stalled never reads.
  PushClient good(harness.port);
  PushClient paused(harness.port);
  PushClient stalled(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 3; }));

  std::uint64_t seq = 0;
  // timeBehindLeader is also moved so every car changes in more fields and the deltas grow. good
  // must receive each sample before the next one is published.
  auto publishOne = [&] {
    snap.Advance();
    for (VehicleUpdateRecord& u : snap.updates) u.timeBehindLeader += 0.25f;
    harness.Publish(snap);
    ++seq;
    ASSERT_TRUE(good.ReadUntilSeq(seq)) << "the reading client missed sample " << seq;
  };

  // Until both idle clients have skipped a few samples (their one write stuck).
  while (harness.Stats().skipped < 6 && seq < 5000) publishOne();
  ASSERT_LT(seq, 5000u) << "clients that do not read never fell behind";

  // The paused client reads again: it gets what was on its way, then the newest
  // sample whole, then deltas.
  ASSERT_TRUE(paused.ReadUntilSeq(seq));
  for (int i = 0; i < 3; ++i) publishOne();
  ASSERT_TRUE(paused.ReadUntilSeq(seq));
  EXPECT_GE(CheckSequence(paused.received), 1) << "a skip is followed by a full";
  EXPECT_EQ(paused.received.back()["type"], "delta");

  // The stalled client never reads: it is closed once a write spans the limit.
  while (harness.Stats().dropped < 1 && seq < 5000) {
    publishOne();
    if (seq % 10 == 0) {
      ASSERT_TRUE(paused.ReadUntilSeq(seq));
    }
  }
  EXPECT_EQ(harness.Stats().dropped, 1u);
  // The drop is logged exactly once.
  EXPECT_EQ(harness.LogLinesWith("closed: one message unread"), 1);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 2; }));

  // What reached the stalled client holds together, and then it is closed.
  while (stalled.Read()) {
  }
  // The stream ends by the server's close, not by the read timeout.
  EXPECT_FALSE(stalled.timedOut());

  EXPECT_EQ(CheckSequence(good.received), 0) << "the reading client never skipped";
  CheckSequence(paused.received);
}

// ---------------------------------------------------------------------------
// Hostile HTTP and limits
// ---------------------------------------------------------------------------

struct HostileCase {
  // bytes are written raw. logText is a part of the log line the server must write for this case.
  const char* label;
  std::string bytes;
  const char* statusLine;  // nullptr: only a close is expected
  const char* logText;
};

class HostileTest : public ::testing::TestWithParam<HostileCase> {};

// Each of the 20 connections must be closed by the server, with the expected status line where
// there is one. After each one, a sample must still reach the push client, showing one bad
// connection does not hold up the others. At the end only the push client remains connected.
TEST_P(HostileTest, CostsOneConnectionWhileAPushClientKeepsGettingSamples) {
  Harness harness;
  ASSERT_TRUE(harness.started());
  SnapshotFixture snap;
  PushClient good(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 1; }));

  // Many of the same at once, to see the log stay short too.
  asio::io_context io;
  std::vector<tcp::socket> sockets;
  for (int i = 0; i < 20; ++i) {
    sockets.push_back(Connect(io, harness.port));
    asio::write(sockets.back(), asio::buffer(GetParam().bytes));
  }
  std::uint64_t seq = 0;
  for (tcp::socket& socket : sockets) {
    bool closed = false;
    const std::string reply = ReadToEnd(socket, &closed);
    EXPECT_TRUE(closed) << "the server must end the connection";
    if (GetParam().statusLine != nullptr) {
      EXPECT_EQ(reply.substr(0, reply.find("\r\n")), GetParam().statusLine);
    }
    harness.Publish(snap);
    ASSERT_TRUE(good.ReadUntilSeq(++seq));
    snap.Advance();
  }
  sockets.clear();
  EXPECT_TRUE(harness.WaitFor([](const auto& s) { return s.connections == 1; }));
  const int lines = harness.LogLinesWith(GetParam().logText);
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 2) << "twenty alike in a row are one line, not twenty";
}

// The "Garbage" bytes are given with an explicit length because they contain zero bytes, which a
// plain C string would stop at. SlowHeader never finishes its header and expects only a close
// after the 500 ms request timeout. A body, sized or chunked, gets 413 even on GET.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostileTest,
    ::testing::Values(
        HostileCase{"HugeHeader", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
                    "HTTP/1.1 431 Request Header Fields Too Large", "too large"},
        HostileCase{"ManyHeaders", "GET / HTTP/1.1\r\n" + [] {
                      // Two thousand short header lines, each small, but too many together.
                      std::string lines;
                      for (int i = 0; i < 2000; ++i) lines += "X-" + std::to_string(i) + ": y\r\n";
                      return lines;
                    }() + "\r\n",
                    "HTTP/1.1 431 Request Header Fields Too Large", "too large"},
        HostileCase{"Garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n", 22),
                    "HTTP/1.1 400 Bad Request", "bad request"},
        HostileCase{"BadVersion", "GET / HTTP/9.9\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", "bad request"},
        HostileCase{"Body", "POST /api/session HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
                    "HTTP/1.1 413 Payload Too Large", "with a body"},
        HostileCase{"ChunkedBody", "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                    "HTTP/1.1 413 Payload Too Large", "with a body"},
        HostileCase{"SlowHeader", "GET / HTTP/1.1\r\nHost: x\r\nX-Part", nullptr, "not complete in time"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WebServerTest, PushCarriesNewEventsOnceAndALateClientGetsThoseKept) {
  // Builds phase events with consecutive sequence numbers from first and publishes them on the I/O
  // thread.
  const auto publishEvents = [&](std::uint32_t first, std::uint32_t count) {
    std::vector<RaceEvent> events;
    for (std::uint32_t i = 0; i < count; ++i) {
      RaceEvent event;
      event.sequence = first + i;
      event.kind = RaceEventKind::kPhase;
      event.text = "event " + std::to_string(first + i);
      events.push_back(event);
    }
    harness.OnIo([&] {
      harness.Server().PublishEvents(events);
      return 0;
    });
  };
  // Reads messages until an "events" one; the sample messages are skipped.
  const auto nextEvents = [](PushClient& client) -> json {
    // Returns null json when the connection ends first; its size is then 0, so the following
    // assertion fails cleanly.
    while (auto message = client.Read())
      if ((*message)["type"] == "events") return *message;
    return json();
  };

  // The early client gets the first two events (next 2), then only the one new event. A client
  // connecting later gets all three kept events at once.
  PushClient early(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 1; }));
  harness.Publish(snap);
  publishEvents(0, 2);
  json batch = nextEvents(early);
  ASSERT_EQ(batch["events"].size(), 2u) << batch;
  EXPECT_EQ(batch["next"], 2);
  EXPECT_EQ(batch["events"][1]["text"], "event 1");
  publishEvents(2, 1);
  batch = nextEvents(early);
  ASSERT_EQ(batch["events"].size(), 1u) << "only the new one: " << batch;
  EXPECT_EQ(batch["events"][0]["seq"], 2);

  PushClient late(harness.port);
  batch = nextEvents(late);
  ASSERT_EQ(batch["events"].size(), 3u) << batch;
  EXPECT_EQ(batch["events"][0]["seq"], 0);

  // Polling from=1 returns events with sequence 1 and 2.
  const json polled = json::parse(Get(harness.port, "/api/events?from=1").body());
  EXPECT_EQ(polled["events"].size(), 2u);
}

// Ten batches of 100 connections: a third send nothing, a third half a request, and a third a
// whole request. Each batch is closed from the client side. A sample must get through after each
// batch, and the count must fall back to the push client alone.
TEST_F(WebServerTest, AThousandConnectionsOpenedAndDroppedLeaveNothingBehind) {
  PushClient good(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 1; }));
  std::uint64_t seq = 0;
  asio::io_context io;
  for (int batch = 0; batch < 10; ++batch) {
    std::vector<tcp::socket> sockets;
    for (int i = 0; i < 100; ++i) {
      sockets.push_back(Connect(io, harness.port));
      // Some say half a request, some a whole one, some nothing.
      if (i % 3 == 1) asio::write(sockets.back(), asio::buffer(std::string("GET /api/sess")));
      if (i % 3 == 2) asio::write(sockets.back(), asio::buffer(std::string("GET /api/session HTTP/1.1\r\n\r\n")));
    }
    sockets.clear();
    harness.Publish(snap);
    ASSERT_TRUE(good.ReadUntilSeq(++seq));
    snap.Advance();
  }
  EXPECT_TRUE(harness.WaitFor([](const auto& s) { return s.connections == 1; }));
  EXPECT_EQ(Get(harness.port, "/api/session").result(), http::status::ok);
}

TEST(WebServerLimitTest, OverTheLimitAnswers503AndAClosedSlotIsFreeAgain) {
  WebServer::Options options = Harness::Defaults();
  // With room for three, a fourth connection is answered 503 and closed before it sends anything,
  // as ReadToEnd shows.
  options.maxClients = 3;
  Harness harness(options);
  ASSERT_TRUE(harness.started());
  // Held in a unique_ptr so this one client can be closed in the middle of the test.
  auto a = std::make_unique<PushClient>(harness.port);
  PushClient b(harness.port);
  PushClient c(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 3; }));

  asio::io_context io;
  tcp::socket extra = Connect(io, harness.port);
  const std::string reply = ReadToEnd(extra);
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(harness.Stats().refused, 1u);
  EXPECT_EQ(harness.LogLinesWith("connection refused"), 1);

  // Closing one client frees its slot once the server counts two connections, and a new client
  // then gets its first message.
  a.reset();
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.connections == 2; }));
  PushClient d(harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.liveClients == 3; }));
  EXPECT_TRUE(d.Read());
}

// Stop must end an idle HTTP connection as well as the push one. The push client sees a close, not
// a timeout, and the count falls to zero.
TEST_F(WebServerTest, StopClosesEveryConnection) {
  PushClient push(harness.port);
  asio::io_context io;
  tcp::socket idle = Connect(io, harness.port);
  ASSERT_TRUE(harness.WaitFor([](const auto& s) { return s.connections == 2 && s.liveClients == 1; }));
  ASSERT_TRUE(push.Read());  // the first full
  harness.OnIo([&] {
    harness.Server().Stop();
    return 0;
  });
  EXPECT_FALSE(push.Read());
  EXPECT_FALSE(push.timedOut());
  bool closed = false;
  ReadToEnd(idle, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(harness.WaitFor([](const auto& s) { return s.connections == 0; }));
}

}  // namespace
}  // namespace circuitcast

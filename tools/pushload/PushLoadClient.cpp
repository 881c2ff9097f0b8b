/*
 * Resolves the host once and keeps up to connectAtOnce WebSocket handshakes running at a time,
 * starting another as each one ends, until every client has tried. Only then does the measured
 * period begin, and one steady timer sets its length. All connections share a RunState: while
 * measuring is set, each message adds to the shared PushLoadResult, and each sample after a
 * connection's first adds a delay taken from its receivedAt stamp. A one-second tick polls the
 * stop flag and the server's peak memory. After io.run returns, the CPU shares are worked out,
 * every socket is closed, and the loop runs for up to five more seconds so pending handlers can
 * finish.
 */
#include "PushLoadClient.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "ProcessUsage.h"

namespace circuitcast {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

// Picks the rank nearest to p·(n−1) on a copy, so delaysMs keeps arrival order. For example, with
// 101 delays and p 0.99, 99.5 is cut to index 99; p 1.0 gives the largest delay.
double PushLoadResult::Percentile(double p) const {
  if (delaysMs.empty()) return 0;
  std::vector<double> sorted = delaysMs;
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
  return sorted[index];
}

// Returns 0 when nothing connected or the measured period never began.
double PushLoadResult::BytesPerClientPerSecond() const {
  return connected > 0 && seconds > 0 ? static_cast<double>(bytes) / connected / seconds : 0;
}

namespace {

// Counts both user and system CPU time of this process.
double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Keeps the microsecond fraction, so the delay is not cut to whole milliseconds on the client
// side.
double NowUnixMs() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1000.0;
}

/// Where `key` first stands in a message. The keys the client reads ("type",
/// "seq", "receivedAt") stand at its start, or at its end when the keys are in
/// alphabetical order (after the car list): those edges are looked at first,
/// so thousands of messages a second do not cost a scan of every byte each.
std::size_t FindKey(std::string_view text, std::string_view key) {
  // The edge checks apply only to texts longer than 512 bytes. The head window is 256 bytes plus
  // the key length, so a key starting in the first 256 bytes is found whole. A key in the last 256
  // bytes is returned before any match in the middle.
  constexpr std::size_t kEdge = 256;
  if (text.size() > 2 * kEdge) {
    const std::size_t head = text.substr(0, kEdge + key.size()).find(key);
    if (head != std::string_view::npos) return head;
    const std::size_t tailStart = text.size() - kEdge;
    const std::size_t tail = text.substr(tailStart).find(key);
    if (tail != std::string_view::npos) return tailStart + tail;
  }
  return text.find(key);
}

/// The integer after `"key":` in a message, if the key is there.
bool FindInteger(std::string_view text, std::string_view key, std::int64_t& value) {
  // from_chars reads right after the key; if no digits stand there, it fails and leaves value as
  // it was.
  const std::size_t at = FindKey(text, key);
  if (at == std::string_view::npos) return false;
  const char* begin = text.data() + at + key.size();
  const char* end = text.data() + text.size();
  return std::from_chars(begin, end, value).ec == std::errc();
}

// Every Connection holds this by reference. measuring gates all counting; finished keeps the
// closes Run makes at the end out of closedByServer.
struct RunState {
  PushLoadResult& result;
  bool measuring = false;
  bool finished = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, RunState& run) : ws_(io), run_(run) {}

  void Start(const tcp::endpoint& endpoint, const std::string& host, const std::string& path,
             std::function<void(bool)> ready) {
    ready_ = std::move(ready);
    // The 30 s deadline covers both the TCP connect and the handshake. It is lifted afterwards, so
    // reads can wait without limit.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(ws_).async_connect(
        endpoint, [self = shared_from_this(), host, path](beast::error_code ec) {
          if (ec) return self->Ready(false);
          self->ws_.async_handshake(host, path, [self](beast::error_code handshakeError) {
            beast::get_lowest_layer(self->ws_).expires_never();
            if (handshakeError) return self->Ready(false);
            // Stamps that predate this moment are ignored as delays later on.
            self->openedMs_ = NowUnixMs();
            self->Ready(true);
            self->Read();
          });
        });
  }

  void Close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  // Moves the callback out and clears it before calling it, so it fires at most once per
  // connection.
  void Ready(bool ok) {
    if (ready_) {
      auto ready = std::move(ready_);
      ready_ = nullptr;
      ready(ok);
    }
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      // On error no read is re-armed, so the connection ends here.
      if (run_.measuring && !run_.finished) ++run_.result.closedByServer;
      return;
    }
    const auto data = buffer_.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    const double now = NowUnixMs();
    // Takes the 6 bytes after the type key: "delta\"" needs all 6, and "full\"" needs 5. Other
    // types still count in messages and bytes, but not in deltas, fulls, gaps or delays.
    const std::size_t type = FindKey(text, "\"type\":\"");
    const std::string_view kind = type == std::string_view::npos ? std::string_view() : text.substr(type + 8, 6);
    const bool delta = kind.substr(0, 6) == "delta\"";
    const bool full = kind.substr(0, 5) == "full\"";
    std::int64_t seq = -1, stamp = 0;
    // seq stays −1 when the key is missing or its value is not an integer.
    if (delta || full) FindInteger(text, "\"seq\":", seq);
    if (run_.measuring) {
      PushLoadResult& r = run_.result;
      ++r.messages;
      r.bytes += text.size();
      if (delta) ++r.deltas;
      if (full) ++r.fulls;
      // Flags a delta that is not exactly one past the previous sample, so 41 followed by 43
      // counts one gap. The first delta of a connection, and fulls, are not checked.
      if (delta && lastSeq_ >= 0 && seq != lastSeq_ + 1) ++r.gaps;
      // The first message of a connection is the sample it found, not a new
      // one; so are those a fan-out tier kept from before it connected.
      if ((delta || full) && seenSample_ && FindInteger(text, "\"receivedAt\":", stamp) &&
          static_cast<double>(stamp) >= openedMs_) {
        // For example, received at …500.7 and stamped …498 gives a delay of 2.7 ms.
        r.delaysMs.push_back(now - static_cast<double>(stamp));
      }
    }
    // These update outside the measured period too, so the sample found on connecting stays
    // excluded and the sequence carries on into measuring.
    if (delta || full) {
      seenSample_ = true;
      lastSeq_ = seq;
    }
    buffer_.consume(buffer_.size());
    Read();
  }

  websocket::stream<beast::tcp_stream> ws_;
  RunState& run_;
  beast::flat_buffer buffer_;
  std::function<void(bool)> ready_;
  std::int64_t lastSeq_ = -1;
  double openedMs_ = 0.0;  // Unix time the WebSocket opened
  bool seenSample_ = false;
};

}  // namespace

// If the name cannot be resolved, every client counts as a connect failure and nothing is
// measured.
PushLoadResult PushLoadClient::Run(const volatile bool* stop) {
  PushLoadResult result;
  asio::io_context io;
  RunState run{result};

  tcp::resolver resolver(io);
  beast::error_code ec;
  const auto endpoints = resolver.resolve(settings_.host, std::to_string(settings_.port), ec);
  if (ec || endpoints.empty()) {
    result.connectFailures = settings_.clients;
    return result;
  }
  // Only the first resolved endpoint is used for every client.
  const tcp::endpoint endpoint = *endpoints.begin();
  const std::string hostHeader = settings_.host + ":" + std::to_string(settings_.port);

  std::vector<std::shared_ptr<Connection>> connections;
  connections.reserve(static_cast<std::size_t>(settings_.clients));
  int started = 0, done = 0;
  const auto connectStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point measureStart;
  double cpuStart = 0, selfCpuStart = 0;
  asio::steady_timer endTimer(io), tick(io);

  // connectSeconds covers every attempt, failed ones included. The CPU baselines are taken here so
  // that only the measured period counts.
  std::function<void()> startMeasuring = [&] {
    result.connectSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - connectStart).count();
    run.measuring = true;
    measureStart = std::chrono::steady_clock::now();
    selfCpuStart = SelfCpuSeconds();
    if (settings_.serverPid > 0) {
      if (auto usage = ProcessUsage::Read(settings_.serverPid)) {
        cpuStart = usage->cpuSeconds;
        result.serverRssMb = static_cast<double>(usage->rssBytes) / 1048576.0;
      }
    }
    endTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(settings_.duration)));
    endTimer.async_wait([&](beast::error_code waitError) {
      // When the duration ends, io.stop makes io.run return, even though reads and the tick are
      // still pending.
      if (!waitError) io.stop();
    });
  };

  std::function<void()> startNext;
  // Keeps started − done, the handshakes in flight, below connectAtOnce. With 500 clients and 200
  // at once, 200 start, and each one that ends starts another until 500 have started.
  startNext = [&] {
    while (started < settings_.clients && started - done < settings_.connectAtOnce) {
      auto connection = std::make_shared<Connection>(io, run);
      connections.push_back(connection);
      ++started;
      connection->Start(endpoint, hostHeader, settings_.path, [&](bool ok) {
        ++done;
        if (ok) {
          ++result.connected;
        } else {
          ++result.connectFailures;
        }
        // done counts both successes and failures, so measuring starts once every attempt has
        // ended, even if some or all failed.
        if (done == settings_.clients) {
          startMeasuring();
        } else {
          startNext();
        }
      });
    }
  };
  startNext();

  // Once a second: the server's memory at its peak, and an interrupt.
  std::function<void()> onTick = [&] {
    // The tick also keeps io.run busy until measuring begins, and it sees an interrupt within
    // about a second.
    tick.expires_after(std::chrono::seconds(1));
    tick.async_wait([&](beast::error_code waitError) {
      if (waitError) return;
      if (*stop) {
        io.stop();
        return;
      }
      if (run.measuring && settings_.serverPid > 0) {
        if (auto usage = ProcessUsage::Read(settings_.serverPid)) {
          result.serverRssMb = std::max(result.serverRssMb, static_cast<double>(usage->rssBytes) / 1048576.0);
        }
      }
      onTick();
    });
  };
  onTick();
  io.run();

  // Without a measured period, seconds stays 0 and the CPU fields stay −1.
  if (run.measuring) {
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
    // This is a share of one core: for example, 3 CPU seconds over 30 s gives 10.
    result.clientCpuPercent = 100.0 * (SelfCpuSeconds() - selfCpuStart) / result.seconds;
    if (settings_.serverPid > 0) {
      if (auto usage = ProcessUsage::Read(settings_.serverPid)) {
        result.serverCpuPercent = 100.0 * (usage->cpuSeconds - cpuStart) / result.seconds;
      }
    }
  }
  // Set before the sockets close, so the read errors that follow are not counted as closes by the
  // server.
  run.finished = true;
  run.measuring = false;
  for (auto& connection : connections) connection->Close();
  endTimer.cancel();
  tick.cancel();
  // restart is required after stop. run_for then lets the handlers that the closes woke complete,
  // for at most 5 s.
  io.restart();
  io.run_for(std::chrono::seconds(5));
  return result;
}

}  // namespace circuitcast

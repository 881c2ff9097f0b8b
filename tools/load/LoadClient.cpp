#include "LoadClient.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "MessageBuilder.h"
#include "MessageDecoder.h"
#include "MessageReader.h"

namespace circuitcast {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Viewer {
  explicit Viewer(asio::io_context& io) : socket(io), timer(io) {}

  tcp::socket socket;
  asio::steady_timer timer;
  std::array<std::uint8_t, 65536> buffer;
  MessageReader reader;
  bool handshakeDone = false;
  bool alive = false;
  bool writing = false;
  Clock::time_point nextSend;
  std::deque<Clock::time_point> sent;  // send times of unanswered requests
  std::vector<std::uint8_t> extra;     // follow-up requests, sent with the next UpdateData
  std::vector<std::uint8_t> writeBuffer;
};

// One run of the load on one thread. The event loop (epoll on Linux) wakes for
// the sockets and timers that are due, so the tool's own cost per reply stays
// flat however many viewers it plays, and it does not starve the server it
// measures on the same machine.
class LoadRun {
 public:
  LoadRun(const LoadSettings& settings, const volatile bool* stop)
      : settings_(settings), stop_(stop), watch_(io_),
        period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.rate))),
        request_(MessageBuilder::Request(kUpdateData)) {}

  LoadResult Run() {
    tcp::endpoint target;
    ErrorCode ec;
    const auto address = asio::ip::make_address_v4(settings_.host, ec);
    if (!ec) {
      target = tcp::endpoint(address, static_cast<std::uint16_t>(settings_.port));
    } else {
      tcp::resolver resolver(io_);
      const auto endpoints = resolver.resolve(tcp::v4(), settings_.host, std::to_string(settings_.port), ec);
      if (ec || endpoints.empty()) {
        result_.connectFailures = settings_.viewers;
        return std::move(result_);
      }
      target = endpoints.begin()->endpoint();
    }

    // Connected one after another, as many real viewers would arrive over a
    // short time; the handshake replies wait in the sockets until polling starts.
    const auto handshake = MessageBuilder::HandshakeRequest();
    for (int i = 0; i < settings_.viewers; ++i) {
      auto v = std::make_unique<Viewer>(io_);
      ErrorCode error;
      v->socket.connect(target, error);
      if (!error) asio::write(v->socket, asio::buffer(handshake), error);
      if (!error) v->socket.set_option(tcp::no_delay(true), error);
      if (error) {
        ++result_.connectFailures;
        continue;
      }
      v->alive = true;
      ++result_.connected;
      viewers_.push_back(std::move(v));
    }

    start_ = Clock::now();
    end_ = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.duration));
    // Spread the viewers over one period so requests arrive evenly, like independent viewers.
    const auto count = static_cast<long>(std::max<std::size_t>(1, viewers_.size()));
    for (std::size_t i = 0; i < viewers_.size(); ++i) {
      viewers_[i]->nextSend = start_ + period_ * static_cast<long>(i) / count;
      Read(*viewers_[i]);
    }
    Watch();
    io_.run();

    result_.seconds = std::chrono::duration<double>(std::min(Clock::now(), end_) - start_).count();
    for (const auto& v : viewers_) {
      if (v->alive) result_.unanswered += static_cast<long long>(v->sent.size());
      if (v->alive && !v->handshakeDone) ++result_.handshakesRefused;
    }
    return std::move(result_);
  }

 private:
  void Lose(Viewer& v, int& counter) {
    if (!v.alive) return;
    v.alive = false;
    ++counter;
    ErrorCode ignored;
    v.socket.close(ignored);
    v.timer.cancel();
  }

  // The end of polling, the signal flag and the end of draining, every 10 ms.
  void Watch() {
    const Clock::time_point now = Clock::now();
    if (!draining_ && (now >= end_ || (stop_ && *stop_))) {
      draining_ = true;
      drainEnd_ = now + std::chrono::seconds(2);
      for (const auto& v : viewers_) v->timer.cancel();
    }
    bool outstanding = false, anyAlive = false;
    for (const auto& v : viewers_) {
      anyAlive |= v->alive;
      outstanding |= v->alive && !v->sent.empty();
    }
    if (!anyAlive || (draining_ && (!outstanding || now >= drainEnd_))) {
      io_.stop();
      return;
    }
    watch_.expires_after(std::chrono::milliseconds(10));
    watch_.async_wait([this](const ErrorCode& error) {
      if (!error) Watch();
    });
  }

  void Arm(Viewer& v) {
    v.timer.expires_at(v.nextSend);
    v.timer.async_wait([this, &v](const ErrorCode& error) {
      if (!error) Send(v);
    });
  }

  void Send(Viewer& v) {
    if (!v.alive || draining_) return;
    const Clock::time_point now = Clock::now();
    // A server that stopped reading leaves the last request unsent: the due
    // one is skipped rather than queued, as a viewer's own client would wait.
    if (!v.writing) {
      v.writing = true;
      v.sent.push_back(now);
      ++result_.requests;
      v.writeBuffer.assign(request_.begin(), request_.end());
      v.writeBuffer.insert(v.writeBuffer.end(), v.extra.begin(), v.extra.end());
      v.extra.clear();
      asio::async_write(v.socket, asio::buffer(v.writeBuffer), [this, &v](const ErrorCode& error, std::size_t) {
        v.writing = false;
        if (error) Lose(v, result_.closedByServer);
      });
    }
    v.nextSend += period_;
    if (v.nextSend < now) v.nextSend = now + period_;  // fell behind: do not burst
    Arm(v);
  }

  void Read(Viewer& v) {
    v.socket.async_read_some(asio::buffer(v.buffer), [this, &v](const ErrorCode& error, std::size_t got) {
      if (!v.alive) return;
      if (error || got == 0) {
        Lose(v, result_.closedByServer);
        return;
      }
      if (Take(v, got, Clock::now())) Read(v);
    });
  }

  // The messages of one receive; false when the viewer is done.
  bool Take(Viewer& v, std::size_t got, Clock::time_point arrived) {
    v.reader.Append(v.buffer.data(), got);
    MessageHeader header;
    const std::uint8_t* body;
    std::size_t length;
    MessageReader::Result r;
    while ((r = v.reader.Next(header, body, length)) != MessageReader::Result::kNeedMore) {
      if (r != MessageReader::Result::kMessage) {
        Lose(v, result_.malformedReplies);
        return false;
      }
      result_.bytesReceived += header.length;
      if (settings_.followMarks || settings_.context) Follow(v, header.changeMask);
      if (header.type == kHandshakeInfo) {
        if (MessageDecoder::Handshake(header, body, length).outcome != HandshakeOutcome::kAccepted) {
          Lose(v, result_.handshakesRefused);
          return false;
        }
        if (!v.handshakeDone) {
          v.handshakeDone = true;
          if (settings_.context)
            for (MessageType type : {kVehicleContext, kSessionContext, kRaceControl}) Ask(v, type);
          if (v.nextSend < arrived) v.nextSend = arrived;
          if (!draining_) Arm(v);
        }
      } else if (header.type == kUpdateData) {
        UpdateDataFields fields;
        if (!MessageDecoder::UpdateData(body, length, fields) || v.sent.empty()) {
          ++result_.malformedReplies;
          continue;
        }
        result_.latencies.push_back(Ms(arrived - v.sent.front()));
        v.sent.pop_front();
        ++result_.replies;
        result_.replyBytes = header.length;
      }
    }
    return true;
  }

  void Ask(Viewer& v, MessageType type) {
    const auto request = MessageBuilder::Request(type);
    v.extra.insert(v.extra.end(), request.begin(), request.end());
  }

  // What a viewer asks when a mask comes: the header and cars of a new session,
  // the cars of a changed field, the race context whose bit is set.
  void Follow(Viewer& v, std::uint8_t mask) {
    if (mask & ChangeBits::kSession) Ask(v, kSessionInfo);
    if (mask & (ChangeBits::kSession | ChangeBits::kVehicles)) Ask(v, kVehicleInfo);
    if (mask & ChangeBits::kVehicleContext) Ask(v, kVehicleContext);
    if (mask & ChangeBits::kSessionContext) Ask(v, kSessionContext);
    if (mask & ChangeBits::kRaceControl) Ask(v, kRaceControl);
  }

  LoadSettings settings_;
  const volatile bool* stop_;
  asio::io_context io_{1};
  asio::steady_timer watch_;
  Clock::duration period_;
  std::array<std::uint8_t, 4> request_;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  LoadResult result_;
  Clock::time_point start_, end_, drainEnd_;
  bool draining_ = false;
};

}  // namespace

double LoadResult::Percentile(double fraction) const {
  if (latencies.empty()) return 0.0;
  std::vector<double> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

LoadResult LoadClient::Run(const volatile bool* stop) { return LoadRun(settings_, stop).Run(); }

}  // namespace circuitcast

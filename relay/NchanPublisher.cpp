/*
 * Posts the relay's push messages to an Nchan publisher location over one keep-alive HTTP
 * connection, one POST at a time. The Publish calls park the newest sample in waiting_ or queue an
 * event, then Next starts a POST if none is under way, resolving and connecting first when no
 * connection is open. TakeNext chooses between delta and full and keeps the counters that put a
 * full in every run of kBufferLength messages. Each asynchronous step carries the attempt number
 * it began under; Stop, Fail and a closed keep-alive bump attempt_, so late callbacks return
 * untouched.
 */
#include "NchanPublisher.h"

#include <algorithm>

#include "RelayLog.h"

namespace circuitcast {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

bool NchanPublisher::ParseUrl(const std::string& url, std::string& host, std::uint16_t& port, std::string& path,
                              std::string& error) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) {
    error = "--nchan " + url + ": must start with http:// (Nchan's publisher location, on this machine or the LAN)";
    return false;
  }
  const std::string rest = url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  path = slash == std::string::npos ? "/" : rest.substr(slash);
  const std::string authority = rest.substr(0, slash);
  const std::size_t colon = authority.rfind(':');
  host = authority.substr(0, colon);
  port = 80;
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    // The length and digit checks run before stoi, so it never throws on this input; "0" and
    // "65536" fail the range.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit) ||
        std::stoi(digits) < 1 || std::stoi(digits) > 65535) {
      error = "--nchan " + url + ": the port must be 1 to 65535";
      return false;
    }
    port = static_cast<std::uint16_t>(std::stoi(digits));
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) {
    error = "--nchan " + url + ": no host";
    return false;
  }
  return true;
}

NchanPublisher::NchanPublisher(asio::io_context& io, std::string url, RelayLog& log)
    : io_(io),
      url_(std::move(url)),
      log_(log),
      limiter_([&log](const std::string& line) { log.Line(line); }, std::chrono::seconds(30)),
      resolver_(io) {}

NchanPublisher::~NchanPublisher() { Stop(); }

bool NchanPublisher::Start(std::string& error) {
  if (!ParseUrl(url_, host_, port_, path_, error)) return false;
  stopped_ = false;
  log_.Line("Publishing push messages to Nchan at " + url_ + ".\n");
  return true;
}

void NchanPublisher::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // Bumping attempt_ makes every resolve, connect, write or read still pending return at its
  // attempt check.
  ++attempt_;
  resolver_.cancel();
  if (stream_) stream_->socket().close();
}

void NchanPublisher::PublishSample(std::uint64_t seq, Text full, Text delta) {
  if (stopped_ || !full) return;
  // A sample still waiting is replaced; the next one then does not follow sentSeq_, so TakeNext
  // sends it as a full.
  waiting_ = Waiting{seq, std::move(full), std::move(delta), false};
  Next();
}

void NchanPublisher::PublishState(std::uint64_t seq, Text full) {
  if (stopped_ || !full) return;
  waiting_ = Waiting{seq, std::move(full), nullptr, true};
  Next();
}

void NchanPublisher::PublishEvents(Text message) {
  if (stopped_ || !message) return;
  // A page that misses some asks the relay for them (it sees the gap).
  if (events_.size() >= kMaxEventsWaiting) events_.pop_front();
  events_.push_back(std::move(message));
  Next();
}

NchanPublisher::Text NchanPublisher::TakeNext() {
  if (waiting_.full) {
    Waiting sample = std::move(waiting_);
    waiting_ = {};
    // Example: sentSeq_ 41, sample 42, samplesSinceFull_ 3, sinceFull_ 5 sends the delta and
    // leaves the counters at 4 and 6. The starting counters, and sentSeq_ 0, make the first sample
    // a full.
    const bool follows = sentSeq_ != 0 && sample.seq == sentSeq_ + 1;
    sentSeq_ = sample.seq;
    lastFull_ = sample.full;
    if (!sample.forceFull && sample.delta && follows && samplesSinceFull_ + 1 < kFullEvery &&
        sinceFull_ + 1 < kBufferLength) {
      ++sinceFull_;
      ++samplesSinceFull_;
      return sample.delta;
    }
    sinceFull_ = 0;
    samplesSinceFull_ = 0;
    return sample.full;
  }
  if (!events_.empty()) {
    // The channel's window must still hold a full state after this one.
    if (sinceFull_ + 1 >= kBufferLength && lastFull_) {
      sinceFull_ = 0;
      samplesSinceFull_ = 0;
      return lastFull_;
    }
    Text message = std::move(events_.front());
    events_.pop_front();
    ++sinceFull_;
    return message;
  }
  return nullptr;
}

void NchanPublisher::Next() {
  // busy_ keeps a second POST from starting while one is under way; Post or Fail clears it.
  if (busy_ || stopped_ || (!waiting_.full && events_.empty())) return;
  busy_ = true;
  if (connected_) return Post(TakeNext());
  const std::uint64_t attempt = ++attempt_;
  stream_ = std::make_unique<beast::tcp_stream>(io_);
  // The expiry bounds the connect; a timeout reaches Fail through the connect handler.
  stream_->expires_after(std::chrono::seconds(5));
  resolver_.async_resolve(host_, std::to_string(port_),
                          [this, attempt](const error_code& ec, asio::ip::tcp::resolver::results_type found) {
                            if (attempt != attempt_) return;
                            if (ec) return Fail("cannot resolve " + host_ + ": " + ec.message());
                            stream_->async_connect(found, [this, attempt](const error_code& ec2,
                                                                          const asio::ip::tcp::endpoint&) {
                              if (attempt != attempt_) return;
                              if (ec2) return Fail("cannot connect: " + ec2.message());
                              connected_ = true;
                              Post(TakeNext());
                            });
                          });
}

void NchanPublisher::Post(Text body) {
  if (!body) {
    busy_ = false;
    return;
  }
  const std::uint64_t attempt = attempt_;
  // request_ is a member because async_write reads it after Post returns.
  request_ = {http::verb::post, path_, 11};
  request_.set(http::field::host, host_);
  request_.set(http::field::content_type, "application/json");
  request_.keep_alive(true);
  request_.body() = *body;
  request_.prepare_payload();
  stream_->expires_after(std::chrono::seconds(5));
  http::async_write(*stream_, request_, [this, attempt](const error_code& ec, std::size_t) {
    if (attempt != attempt_) return;
    if (ec) return Fail("cannot send: " + ec.message());
    response_ = {};
    buffer_.clear();
    http::async_read(*stream_, buffer_, response_, [this, attempt](const error_code& ec2, std::size_t) {
      if (attempt != attempt_) return;
      if (ec2) return Fail("no answer: " + ec2.message());
      const unsigned status = response_.result_int();
      if (status < 200 || status >= 300) return Fail("answered " + std::to_string(status));
      ++posted_;
      if (failing_) log_.Line("Nchan: publishing again.\n");
      failing_ = false;
      busy_ = false;
      // When Nchan will not keep the connection, it is closed and attempt_ bumped so the next Next
      // resolves and connects afresh.
      if (!response_.keep_alive()) {
        connected_ = false;
        ++attempt_;
        error_code ignored;
        stream_->socket().close(ignored);
      }
      // Sends whatever arrived while this POST was under way.
      Next();
    });
  });
}

void NchanPublisher::Fail(const std::string& why) {
  // The message is dropped: subscribers may miss it, so the next sample goes
  // as a full state.
  failing_ = true;
  // Clearing sentSeq_ makes the next sample fail TakeNext's follows test, so it goes as a full.
  sentSeq_ = 0;
  limiter_.Note(LogLimiter::Kind::kPushError, "Nchan: " + url_ + ": " + why + ".\n");
  ++attempt_;
  connected_ = false;
  busy_ = false;
  if (stream_) {
    error_code ignored;
    stream_->socket().close(ignored);
  }
}

}  // namespace circuitcast

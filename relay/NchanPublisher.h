#pragma once
// Hands the relay's push state to a fan-out tier (nginx with the Nchan module,
// its nodes kept in step through Redis): each new sample goes once, in an HTTP
// POST to Nchan's publisher location, as the same "delta" a page connected to
// the relay gets, and every kFullEvery-th sample (or whenever a delta would not
// follow the message before: a new session, a dropped POST, a new state) as
// the "full" one. New race-control events go as the page's "events" message.
// Nchan's channel keeps the last kBufferLength messages, and no run of that
// many goes without a full (the newest full goes again before an "events"
// message would make one), so a subscriber joining late (first message: the
// oldest kept) always finds a full state among them before the deltas that
// follow it; the page ignores a delta it cannot apply. The browsers subscribe
// through nginx at the page's own api/live address, so the page is the same.
// One keep-alive connection; while a POST is under way only the newest sample
// waits (the chain of deltas then restarts with a full) and the events queue
// up to a bound.
//
// Owned by the Relay; I/O thread only.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "LogLimiter.h"

namespace circuitcast {

class RelayLog;

class NchanPublisher {
 public:
  using Text = std::shared_ptr<const std::string>;

  /// Splits an http://host[:port]/path URL; false with the reason in `error`.
  static bool ParseUrl(const std::string& url, std::string& host, std::uint16_t& port, std::string& path,
                       std::string& error);

  NchanPublisher(boost::asio::io_context& io, std::string url, RelayLog& log);
  ~NchanPublisher();
  NchanPublisher(const NchanPublisher&) = delete;
  NchanPublisher& operator=(const NchanPublisher&) = delete;

  bool Start(std::string& error);
  void Stop();
  /// Samples from one full to the next at most.
  static constexpr std::uint32_t kFullEvery = 10;
  /// The channel's buffer length (nchan_message_buffer_length) the nginx
  /// configuration must give at least: no run of this many goes without a full.
  static constexpr std::uint32_t kBufferLength = 20;

  /// The newest sample: `seq`, its "full" message and its "delta" from the
  /// sample before (null when there is none to give).
  void PublishSample(std::uint64_t seq, Text full, Text delta);
  /// A new state of the same sample (stale, a new outline): a full goes.
  void PublishState(std::uint64_t seq, Text full);
  /// An "events" push message with the events new since the last one.
  void PublishEvents(Text message);

  std::uint64_t Posted() const { return posted_; }

 private:
  void Next();
  void Post(Text body);
  void Fail(const std::string& why);
  /// What goes next: the waiting sample as a delta or a full, else an event.
  Text TakeNext();

  boost::asio::io_context& io_;
  std::string url_;
  std::string host_;
  std::uint16_t port_ = 80;
  std::string path_;
  RelayLog& log_;
  LogLimiter limiter_;
  boost::asio::ip::tcp::resolver resolver_;
  std::unique_ptr<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
  // The newest sample not yet posted (no full: none waits).
  struct Waiting {
    std::uint64_t seq = 0;
    Text full;
    Text delta;
    bool forceFull = false;
  } waiting_;
  std::deque<Text> events_;
  static constexpr std::size_t kMaxEventsWaiting = 64;
  std::uint64_t sentSeq_ = 0;     // of the last sample message posted; 0: none
  Text lastFull_;                 // the full state of that sample
  std::uint32_t sinceFull_ = kBufferLength;  // messages posted since the last full
  std::uint32_t samplesSinceFull_ = kFullEvery;  // of them samples
  bool busy_ = false;
  bool connected_ = false;
  bool stopped_ = true;
  bool failing_ = false;
  std::uint64_t attempt_ = 0;
  std::uint64_t posted_ = 0;
};

}  // namespace circuitcast

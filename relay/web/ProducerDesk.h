#pragma once
// The broadcast side of the web server: the overlay pages (/overlay/<name>,
// public), the producer page (/producer) and the state the producer sets for
// every overlay. The state is pushed over /api/overlay (a WebSocket anyone may
// read; a plain GET answers it as JSON with an ETag) and changed over
// /api/producer (a WebSocket for holders of the producer token only). The
// token is taken from an "Authorization: Bearer" header, the page's cookie or
// a "token" query; failed attempts are limited per address.
//
// I/O thread only; owned by the WebHub.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "AttemptLimiter.h"
#include "LogLimiter.h"
#include "PageFile.h"
#include "ProducerState.h"
#include "ProducerToken.h"
#include "WebRoutes.h"

namespace circuitcast {

class ControlSession;

class ProducerDesk {
 public:
  ProducerDesk(std::span<const PageFile> page, LogLimiter& log);

  /// The producer's token; an empty one turns the producer off (404).
  void SetToken(ProducerToken token) { token_ = std::move(token); }

  /// True for the paths answered here rather than by the WebRoutes.
  static bool Handles(std::string_view path);

  enum class Upgrade { kNone, kReader, kProducer };
  struct Answer {
    WebRoutes::Response response;
    Upgrade upgrade = Upgrade::kNone;  // accept the WebSocket as this; ignore `response`
  };
  /// Answers `request` (a path Handles accepts) from `peer` (its address).
  Answer Handle(const WebRoutes::Request& request, const std::string& peer);

  /// Takes a producer's message; on success every overlay is told.
  bool Apply(std::string_view message, std::string& error);
  const std::shared_ptr<const std::string>& StateMessage() const { return message_; }
  const ProducerState& State() const { return state_; }

  void Add(ControlSession* session) { sessions_.insert(session); }
  void Remove(ControlSession* session) { sessions_.erase(session); }

  static constexpr int kMaxFailures = 10;  // per address and window
  static constexpr std::chrono::seconds kFailureWindow{60};
  static constexpr std::string_view kCookie = "circuitcast_producer";

 private:
  /// The token the request carries ("" for none).
  static std::string_view TokenOf(const WebRoutes::Request& request);
  WebRoutes::Response File(const WebRoutes::Request& request, std::string_view name, std::string_view cacheControl) const;
  Answer Producer(const WebRoutes::Request& request, const std::string& peer, bool api);

  std::span<const PageFile> page_;
  LogLimiter& log_;
  ProducerToken token_;
  AttemptLimiter attempts_{kMaxFailures, kFailureWindow, 4096};
  ProducerState state_;
  std::shared_ptr<const std::string> message_;
  std::string epoch_;  // this desk's start, so a restarted relay never repeats an ETag
  std::unordered_set<ControlSession*> sessions_;
};

}  // namespace circuitcast

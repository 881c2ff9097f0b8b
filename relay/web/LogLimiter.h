#pragma once
// Keeps a log readable under attack: one line per kind of refused or failed
// connection, then at most one line per kind every few seconds, carrying the
// count of those not logged in between.
//
// Used on the web server's I/O thread only; owned by the WebHub.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace circuitcast {

class LogLimiter {
 public:
  enum class Kind {
    kOverLimit,       // refused: too many open connections
    kBadRequest,      // malformed HTTP
    kHeaderTooLarge,  // request header beyond the limit
    kBodyRefused,     // a request with a body
    kTimeout,         // headers or a handshake not completed in time
    kSlowPushClient,  // a push client dropped for staying behind
    kPushError,       // a push connection ended with an error
    kAcceptError,     // accept() failed (file descriptors exhausted, ...)
    kProducerRefused, // a wrong producer token or a producer message refused
    kCount
  };
  using Clock = std::chrono::steady_clock;

  LogLimiter(std::function<void(const std::string&)> log, Clock::duration interval);

  /// Logs `text` unless a line of this kind went out within the interval; the
  /// next line that does go out says how many were held back.
  void Note(Kind kind, const std::string& text);
  /// Logs unconditionally.
  void Always(const std::string& text);

 private:
  struct Slot {
    Clock::time_point last{};
    bool used = false;
    std::uint64_t heldBack = 0;
  };
  std::function<void(const std::string&)> log_;
  Clock::duration interval_;
  std::array<Slot, static_cast<std::size_t>(Kind::kCount)> slots_{};
};

}  // namespace circuitcast

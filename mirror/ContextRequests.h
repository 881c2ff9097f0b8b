#pragma once
// When a client asks its server for the race-context types beyond the change
// marks that say so: once after the handshake, then, while none has been
// answered, again after 2, 4, 8 ... at most 60 s. A plug-in answers at once,
// so the repeats are for a relay whose own upstream has not answered yet; an
// older server, which never answers, hears from it rarely. One rule for the
// headless relay's upstream client and the viewer's client. Owned by the
// client; its thread only.
#include <chrono>

namespace circuitcast {

class ContextRequests {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kFirstRepeat{2};
  static constexpr std::chrono::seconds kMaxRepeat{60};

  /// The handshake was accepted at `now` and the types were asked.
  void Start(Clock::time_point now);
  /// The server answered one of the types: no more repeats on this connection.
  void Answered() { answered_ = true; }
  bool IsAnswered() const { return answered_; }
  /// True when the types should be asked again now; the next repeat then waits twice as long.
  bool Due(Clock::time_point now);

 private:
  bool started_ = false;
  bool answered_ = false;
  std::chrono::seconds wait_{kFirstRepeat};
  Clock::time_point next_{};
};

}  // namespace circuitcast

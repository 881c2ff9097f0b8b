#pragma once
// Failed producer logins counted per address: an address with too many
// failures within a window is refused, right token or not, until the window
// ends, so a token cannot be guessed at the speed of the network. The table is
// bounded; when full, the entry seen longest ago makes room.
//
// I/O thread only (owned by the ProducerDesk).
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace circuitcast {

class AttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  AttemptLimiter(int maxFailures, Clock::duration window, std::size_t maxAddresses)
      : maxFailures_(maxFailures), window_(window), maxAddresses_(maxAddresses) {}

  /// True while `address` has used up its failures in the current window.
  bool Blocked(const std::string& address, Clock::time_point now);
  /// One more failure for `address`.
  void Failed(const std::string& address, Clock::time_point now);
  /// A success forgets the address's failures.
  void Succeeded(const std::string& address) { entries_.erase(address); }

  std::size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    Clock::time_point start;
    int failures = 0;
  };
  void MakeRoom(Clock::time_point now);

  int maxFailures_;
  Clock::duration window_;
  std::size_t maxAddresses_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace circuitcast

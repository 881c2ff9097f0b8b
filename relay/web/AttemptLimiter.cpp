/*
 * Counts failures per address in windows that start at an address's first failure. Blocked and
 * Failed both drop an expired entry when they meet it, so old counts never block. Failed frees a
 * slot through MakeRoom when the table is full.
 */
#include "AttemptLimiter.h"

namespace circuitcast {

bool AttemptLimiter::Blocked(const std::string& address, Clock::time_point now) {
  const auto found = entries_.find(address);
  if (found == entries_.end()) return false;
  // The window runs from the first failure, not the latest. With a ten-minute window, failures at
  // minute 0 and minute 9 are forgotten at minute 10.
  if (now - found->second.start >= window_) {
    entries_.erase(found);
    return false;
  }
  // With maxFailures 5, the fifth failure blocks the next attempt.
  return found->second.failures >= maxFailures_;
}

void AttemptLimiter::Failed(const std::string& address, Clock::time_point now) {
  auto found = entries_.find(address);
  if (found != entries_.end() && now - found->second.start >= window_) {
    entries_.erase(found);
    found = entries_.end();
  }
  if (found == entries_.end()) {
    if (entries_.size() >= maxAddresses_) MakeRoom(now);
    found = entries_.emplace(address, Entry{now, 0}).first;
  }
  ++found->second.failures;
}

void AttemptLimiter::MakeRoom(Clock::time_point now) {
  // Windows that ended go first; if none did, the oldest window goes.
  auto oldest = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.start >= window_) {
      it = entries_.erase(it);
      continue;
    }
    if (oldest == entries_.end() || it->second.start < oldest->second.start) oldest = it;
    ++it;
  }
  // If every entry had expired, the loop alone made room and oldest is end; otherwise the earliest
  // window still running is dropped.
  if (entries_.size() >= maxAddresses_ && oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace circuitcast

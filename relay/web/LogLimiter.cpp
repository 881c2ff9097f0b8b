/*
 * Thins log lines per kind: each Kind has a slot holding its last logged time and a count of lines
 * dropped since then, and the next line let through reports that count.
 */
#include "LogLimiter.h"

#include <utility>

namespace circuitcast {

LogLimiter::LogLimiter(std::function<void(const std::string&)> log, Clock::duration interval)
    : log_(std::move(log)), interval_(interval) {}

void LogLimiter::Note(Kind kind, const std::string& text) {
  Slot& slot = slots_[static_cast<std::size_t>(kind)];
  const Clock::time_point now = Clock::now();
  // A kind's first line always passes, because its slot is still unused.
  if (slot.used && now - slot.last < interval_) {
    ++slot.heldBack;
    return;
  }
  std::string line = text;
  if (slot.heldBack > 0) line += " (" + std::to_string(slot.heldBack) + " more like it not logged)";
  slot.used = true;
  slot.last = now;
  slot.heldBack = 0;
  Always(line);
}

void LogLimiter::Always(const std::string& text) {
  if (log_) log_(text);
}

}  // namespace circuitcast

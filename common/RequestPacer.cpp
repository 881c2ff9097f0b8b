#include "RequestPacer.h"

#include <cstdio>

namespace circuitcast {

bool RequestPacer::Admit(std::uint8_t type) {
  if (type >= kAllMessageTypeCount) return true;
  const TickCount now = TickCounter::Now();
  // Elapsed time rather than now >= last + interval, so the gate keeps working
  // when the counter wraps; a fresh pacer (last 0) admits its first request.
  if (TickElapsed(now, lastAnswered[type]) >= kInterval[type]) {
    lastAnswered[type] = now;
    pending[type] = 0;
    return true;
  }
  pending[type] = 1;
  return false;
}

void RequestPacer::ClearPending() {
  for (auto& flag : pending) flag = 0;
}

void RequestPacer::UpdateChangeMask(const ChangeMarks& marks) {
  const TickCount now = TickCounter::Now();
  std::uint8_t mask = 0;
  for (int bit = 0; bit < ChangeMarks::kCount; ++bit)
    if (TickIsAfter(marks.Get(bit), lastRequestTime)) mask |= static_cast<std::uint8_t>(1u << bit);
  if (!contextAsked) mask &= static_cast<std::uint8_t>(~ChangeBits::kContext);
  changeMask = mask;
  lastRequestTime = now;
}

std::string DottedAddress(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 255u, (address >> 16) & 255u,
                (address >> 8) & 255u, address & 255u);
  return text;
}

}  // namespace circuitcast

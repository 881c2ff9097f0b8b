/*
 * Answers the counter's frequency and readings from an installed test source when one is set, and
 * otherwise from the standard steady clock. The steady clock counts only when its tick period is
 * one second divided by 10000 or more. The source and its frequency share one function-local
 * static, which SetSource replaces whole.
 */
#include "DisplayCounter.h"

#include <chrono>
#include <ratio>

namespace circuitcast {

namespace {

using Clock = std::chrono::steady_clock;

// Ticks per second of the steady clock when it is fine enough to animate with.
constexpr std::int64_t SystemFrequency() {
  if (!Clock::is_steady) return 0;
  using Period = Clock::period;
  // A nanosecond period (1/1000000000) gives 1000000000 ticks per second, while a 1/1000 period
  // gives 0.
  if (Period::num != 1 || Period::den < 10000) return 0;  // coarser than 0.1 ms
  return static_cast<std::int64_t>(Period::den);
}

bool ReadSystem(std::int64_t& reading) {
  reading = static_cast<std::int64_t>(Clock::now().time_since_epoch().count());
  return true;
}

struct Installed {
  DisplayCounter::Source source = nullptr;
  std::int64_t frequency = 0;
};

Installed& Current() {
  static Installed installed;
  return installed;
}

}  // namespace

std::int64_t DisplayCounter::Frequency() {
  const Installed& installed = Current();
  return installed.source ? installed.frequency : SystemFrequency();
}

bool DisplayCounter::Read(std::int64_t& reading) {
  const Installed& installed = Current();
  if (installed.source) return installed.source(reading);
  // Reading is refused whenever Frequency would report 0, so ticks are never taken without a rate
  // to convert them.
  if (SystemFrequency() == 0) return false;
  return ReadSystem(reading);
}

void DisplayCounter::SetSource(Source source, std::int64_t frequency) {
  // A null source stores frequency 0, so Frequency falls back to the system value.
  Current() = Installed{source, source ? frequency : 0};
}

}  // namespace circuitcast

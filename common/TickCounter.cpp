#include "TickCounter.h"

#include <atomic>

namespace circuitcast {

// Platform reading, one definition per platform file.
TickCount SystemTickNow();

namespace {
std::atomic<TickSource> g_source{nullptr};
}

TickCount TickCounter::Now() {
  TickSource source = g_source.load(std::memory_order_acquire);
  return source ? source() : SystemTickNow();
}

void TickCounter::SetSource(TickSource source) { g_source.store(source, std::memory_order_release); }

}  // namespace circuitcast

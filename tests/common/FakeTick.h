#pragma once
// Drives the millisecond tick counter by hand so pacing is tested without sleeping.
#include <atomic>

#include "TickCounter.h"

namespace circuitcast::testing {

class FakeTick {
 public:
  explicit FakeTick(TickCount start = 100000) {
    Value().store(start);
    TickCounter::SetSource([] { return Value().load(); });
  }
  ~FakeTick() { TickCounter::SetSource(nullptr); }
  void Set(TickCount t) { Value().store(t); }
  void Advance(std::uint32_t ms) { Value().fetch_add(ms); }
  TickCount Now() const { return Value().load(); }

 private:
  static std::atomic<TickCount>& Value() {
    static std::atomic<TickCount> value{0};
    return value;
  }
};

}  // namespace circuitcast::testing

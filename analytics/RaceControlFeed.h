#pragma once
// The race-control feed: what happened in the session, told as RaceEvents
// (see RaceEvent.h), worked out by comparing each new sample with the one
// before it. Phase changes, local yellows, pit entries and exits, penalties,
// fastest laps and lead changes (overall and per class), overtakes for a
// place in class, retirements and disqualifications, weather, and the
// simulator's own results-stream lines.
//
// Fed after each new sample, once the RaceAnalytics has taken that sample.
// Keeps at most kMaxEvents events (the oldest are forgotten, their sequence
// numbers never reused) and one small record per car the analytics know, so
// a 24-hour session costs no more than a short one.
//
// Not thread-safe: called on the thread that feeds the analytics. Owned beside
// the analytics it follows (one per connection).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "ClassBests.h"
#include "ClassStandings.h"
#include "RaceAnalytics.h"
#include "RaceContext.h"
#include "RaceEvent.h"
#include "TimingData.h"

namespace circuitcast {

class TimingHistory;

class RaceControlFeed {
 public:
  /// Events kept; older ones are dropped first.
  static constexpr std::size_t kMaxEvents = 2000;
  /// Rain (0 to 1) at or above which it is raining, and at or below which it
  /// has stopped; between the two the last state holds, so drizzle hovering at
  /// one value does not flood the feed.
  static constexpr float kRainStarts = 0.15f;
  static constexpr float kRainStops = 0.05f;
  /// Track temperature change from the last one told that is worth telling, degrees C.
  static constexpr float kTrackTemperatureStep = 2.0f;

  RaceControlFeed() = default;

  /// Takes one sample: `analytics` has already taken it; `context` is the race
  /// context as it stood with it (its session record, cars and messages).
  /// A sample not later than the last one is ignored; an earlier time, another
  /// session or track starts the session's comparisons afresh (the events and
  /// their numbering go on).
  void Observe(const RaceAnalytics& analytics, const SessionInfoRecord& info, const SessionStatusRecord& status,
               std::span<const VehicleUpdateRecord> updates, std::span<const VehicleInfoRecord> identities,
               const RaceContext& context);
  /// The same with the history's newest sample.
  void Observe(const RaceAnalytics& analytics, const TimingHistory& history, const RaceContext& context);
  /// Forgets everything but the next sequence number.
  void Reset();

  /// Events with a sequence number of at least `from`, oldest first.
  std::vector<RaceEvent> EventsSince(std::uint32_t from) const;
  const std::deque<RaceEvent>& Events() const { return events_; }
  /// The number the next event will get.
  std::uint32_t NextSequence() const { return nextSequence_; }
  /// The bests per class as of the last sample (purple per class).
  const ClassBests& Bests() const { return classBests_; }

 private:
  struct CarState {
    bool known = false;          // seen in a sample since the session began
    std::string carClass;
    std::size_t stopsTold = 0;   // pit stops whose entry was told
    std::size_t exitsTold = 0;   // pit stops whose exit was told
    std::int16_t penalties = -1; // -1: not known yet
    std::uint8_t finish = 0;
  };
  struct Running {
    int car;  // analytics index
    std::string carClass;
    bool inPits;
    std::uint8_t finish;
    std::uint8_t place;
    std::int16_t laps;
    float lapDistance;
  };

  void StartSession(const SessionInfoRecord& info);
  void Add(float time, RaceEventKind kind, std::vector<std::string> cars, std::string carClass, std::string text);
  void TellPhase(float time, const SessionContextRecord& session);
  void TellWeather(float time, const SessionContextRecord& session);
  void TellMessages(const RaceContext& context);
  void TellBests(float time, const RaceAnalytics& analytics, bool classes);
  void TellOrder(float time, const RaceAnalytics& analytics, std::vector<Running> order, bool classes);

  std::deque<RaceEvent> events_;
  std::uint32_t nextSequence_ = 0;

  // The session being followed.
  bool started_ = false;
  SessionInfoRecord session_{};
  float lastTime_ = -1.0f;
  bool contextSeen_ = false;
  std::int8_t phase_ = 0;
  std::int8_t sectorYellow_[3] = {0, 0, 0};
  bool raining_ = false;
  float toldTrackTemperature_ = 0.0f;
  bool trackTemperatureKnown_ = false;
  bool messagesSeen_ = false;
  std::uint32_t nextMessage_ = 0;  // sequence of the next message to tell
  std::vector<CarState> cars_;      // by analytics index
  std::vector<Running> order_;      // the last sample's running order
  BestTime fastest_{};
  std::map<std::string, BestTime> classFastest_;
  ClassBests classBests_;
};

}  // namespace circuitcast

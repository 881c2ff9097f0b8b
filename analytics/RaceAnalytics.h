#pragma once
// Race analytics derived from the live samples: per car one record per
// completed lap (time, sectors, in/out lap, place and gap at the line), pit
// stops with the time each cost, the current stint, and the personal and
// session bests per sector and lap with the colour state of every timing cell.
// Also the session's pit-loss estimate and where a car would rejoin the field
// if it pitted now.
//
// Fed one sample at a time (the status block, the update records as received,
// the identities and the session header); it keeps per-lap records, never the
// samples, so a 24-hour session costs what its laps do. Cars are known by
// driver name, because a slot can describe another car after the vehicle list
// changes.
//
// Not thread-safe: called on the thread that owns the timing history (the
// viewer's user-interface thread, or the relay's loop). Owned by whoever owns
// the history it follows (one per connection).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "TimingData.h"

namespace circuitcast {

class TimingHistory;

/// Colour of one timing cell, as broadcasts show them: session best purple,
/// personal best green.
enum class BestState : std::uint8_t { kNone, kPersonalBest, kSessionBest };

/// The times of a lap a cell can show.
enum class LapCell : std::uint8_t { kSector1, kSector2, kSector3, kLap };
inline constexpr std::size_t kLapCellCount = 4;

/// One completed lap of one car. Times in seconds; absent when the data did not
/// carry them (a lap without sector times, or a lap time that did not fit the
/// time the car was seen to take).
struct LapRecord {
  std::int32_t lap = 0;  // its number: laps completed at its end
  std::optional<float> lapTime;
  std::optional<float> sector1;
  std::optional<float> sector2;  // sector 2 alone, not the cumulative time
  std::optional<float> sector3;  // lap time minus the cumulative sector 2
  bool beganInPits = false;      // an out-lap: began in the pit lane or left it during the lap
  bool endedInPits = false;      // an in-lap: entered the pit lane during the lap
  std::uint8_t place = 0;        // place at the line (as seen in the first sample after it)
  float gapToLeader = 0.0f;      // time behind the leader at the line, s
  std::int32_t lapsBehindLeader = 0;
  float sessionTime = 0.0f;      // session time of the sample that saw the lap end
};

/// One visit to the pit lane.
struct PitStop {
  std::int32_t lap = 0;      // the lap on which the car entered the pit lane (its in-lap)
  float entryTime = 0.0f;    // session time it was first seen in the pit lane
  std::optional<float> exitTime;
  std::int32_t exitLap = 0;  // the lap on which it left (its out-lap); 0 while still in
  /// In-lap to out-lap time minus as many of the car's typical laps; absent
  /// until the out-lap is complete, or when a lap time or a typical lap is missing.
  std::optional<float> timeLost;
};

/// A best time and where it was set. `lap` 0: set before the analytics saw it
/// (the simulator reported it, the lap was never observed).
struct BestTime {
  float time = 0.0f;
  std::int32_t car = -1;  // index into RaceAnalytics::Cars()
  std::int32_t lap = 0;
  bool Known() const { return car >= 0; }
};

/// Everything known about one car in the session.
struct CarAnalytics {
  std::string name;  // driver name, the car's identity
  std::uint8_t slot = 0;  // slot in the newest sample it was in
  bool present = false;   // in the newest sample
  std::vector<LapRecord> laps;  // in rising lap order, with gaps where laps were not seen
  std::vector<PitStop> pitStops;
  std::int32_t lapsCompleted = 0;
  bool inPits = false;
  std::uint8_t finishStatus = 0;  // VehicleFlags finish status
  /// Laps completed when the current stint began: the pit exit, or the session's
  /// start when no exit was seen.
  std::int32_t stintStartLaps = 0;
  std::array<BestTime, kLapCellCount> personalBest{};

  /// The lap being driven (number lapsCompleted + 1), as far as it is known.
  struct LapInProgress {
    std::optional<float> sector1;
    std::optional<float> sector2Cumulative;
    bool beganInPits = false;
    bool endedInPits = false;
    bool whole = false;  // its start was seen at the line, so its time can be checked
    float startSeenAt = 0.0f;      // session time of the sample that saw it begin
    float startNotSeenAt = 0.0f;   // the car's sample before that one
  } current;

  // Bookkeeping of the samples.
  bool seen = false;
  std::uint64_t lastSampleIndex = 0;  // of the analytics' samples
  float lastSeenAt = 0.0f;
  std::int32_t pendingLossStop = -1;  // stop whose time lost waits for its out-lap

  /// Laps in the current stint; 0 while in the pit lane.
  std::int32_t StintLaps() const { return inPits ? 0 : std::max(0, lapsCompleted - stintStartLaps); }
  /// The record of lap `lap`, or null when it was not seen.
  const LapRecord* FindLap(std::int32_t lap) const;
};

/// Where a car would come out if it entered the pits now.
struct RejoinEstimate {
  float pitLoss = 0.0f;        // s, the estimate used
  bool pitLossMeasured = false;
  float metresBehind = 0.0f;   // behind the car's present spot on the lap
  float lapDistance = 0.0f;    // on the lap, from the records given
  std::uint8_t place = 0;      // place it would hold
  int slotAhead = -1;          // race order around it; -1 none
  int slotBehind = -1;
  int roadAheadSlot = -1;      // nearest cars on the road around the spot (not in the pit lane)
  int roadBehindSlot = -1;
};

class RaceAnalytics {
 public:
  /// Pit loss assumed until a stop of this session has been measured, s.
  static constexpr float kDefaultPitLoss = 25.0f;
  /// Clean laps (neither in- nor out-lap, with a time) whose median is a car's typical lap.
  static constexpr std::size_t kTypicalLapWindow = 10;
  /// Cars one session keeps (four full lists of 255); names beyond are not followed.
  static constexpr std::size_t kMaxCars = 1020;

  RaceAnalytics() = default;

  /// Takes one sample. `identities` are the vehicle identity records (matched
  /// to the updates by slot). A sample whose time is not later than the last
  /// one taken is ignored; an earlier time, another track or another session
  /// number starts a new session.
  void AddSample(const SessionInfoRecord& info, const SessionStatusRecord& status,
                 std::span<const VehicleUpdateRecord> updates, std::span<const VehicleInfoRecord> identities);
  /// Takes the history's newest sample with its session header and identities;
  /// nothing when it was taken already.
  void Observe(const TimingHistory& history);
  /// Forgets the session.
  void Reset();

  const std::vector<CarAnalytics>& Cars() const { return cars_; }
  /// Index of the car now in `slot`, or -1.
  int FindCarBySlot(std::uint8_t slot) const;
  int FindCarByName(const std::string& name) const;

  const SessionInfoRecord& Session() const { return session_; }
  /// Session time of the newest sample taken; negative before the first.
  float Time() const { return lastTime_; }

  const BestTime& SessionBest(LapCell cell) const { return sessionBest_[static_cast<std::size_t>(cell)]; }
  /// Colour of cell `cell` of lap `lap` of car `car` (a completed lap, or the
  /// lap in progress for its sectors done so far). The standings' sector cells
  /// show lap lapsCompleted while the car is in sector 1, lapsCompleted + 1 after.
  BestState CellState(int car, std::int32_t lap, LapCell cell) const;

  /// Median of the car's last kTypicalLapWindow clean laps before lap `beforeLap`
  /// (all its clean laps when 0); absent without a clean lap.
  std::optional<float> TypicalLap(int car, std::int32_t beforeLap = 0) const;

  /// Median of the time lost by this session's measured stops, or the default.
  float PitLoss() const;
  bool PitLossMeasured() const { return !losses_.empty(); }
  std::size_t MeasuredStops() const { return losses_.size(); }
  void SetDefaultPitLoss(float seconds);

  /// Where the car in `slot` would rejoin if it pitted now, from `records` (the
  /// newest sample's for a consistent order, or the interpolated live records;
  /// `metresBehind` lets a display place the marker against the car it draws).
  /// Absent when the car is not in the records, has finished, or neither the
  /// lap length nor a pace for it is known.
  std::optional<RejoinEstimate> PredictRejoin(std::uint8_t slot, std::span<const VehicleUpdateRecord> records,
                                              float lapLength) const;

  /// Laps `car` is behind `leader` in one sample: the difference of their lap
  /// counts, one less when the car is ahead on the lap (the leader has not yet
  /// lapped it again); never negative. The rule the standings show.
  static std::int32_t LapsBehind(const VehicleUpdateRecord& leader, const VehicleUpdateRecord& car);

  /// Heap bytes held by the analytics (the capacity of every container).
  std::size_t BytesHeld() const;

 private:
  struct Context;  // one sample's shared facts, in the .cpp
  void StartSession(const SessionInfoRecord& info);
  void TakeCar(int index, const VehicleUpdateRecord& record, const Context& context);
  void CompleteLap(int index, const VehicleUpdateRecord& record, const Context& context, bool enteredPits);
  void TakeLiveSectors(int index, const VehicleUpdateRecord& record);
  void SettleLoss(int index);
  void Offer(int index, LapCell cell, float time, std::int32_t lap);
  /// Index of the car with this name, added when new; -1 once kMaxCars are known.
  int CarFor(const std::string& name);

  SessionInfoRecord session_{};
  bool started_ = false;
  float lastTime_ = -1.0f;
  std::uint64_t sampleIndex_ = 0;
  std::size_t lastVehicleCount_ = 0;
  std::vector<std::string> lastNames_;  // by slot, of the last sample taken
  std::vector<CarAnalytics> cars_;
  std::unordered_map<std::string, int> carByName_;
  std::vector<int> carBySlot_;  // slot -> car index, of the newest sample
  std::array<BestTime, kLapCellCount> sessionBest_{};
  std::vector<float> losses_;   // measured stops' time lost
  float defaultPitLoss_ = kDefaultPitLoss;
};

}  // namespace circuitcast

#pragma once
// The classification of a session, from the race analytics and the newest
// sample they took: one row per car the analytics know, in the order the
// simulator places them, with laps, the leader's total time or each car's gap
// (a time, or laps down by the standings' rule), best lap and its number, pit
// stops, a finish status and the car's lap history. The relay's
// /api/results and the console client's `results` both use it, so a live
// download and one made later from the recording agree.
//
// Stateless; the analytics must have taken the sample given (their car of a
// slot is that sample's). Called on the thread that owns the analytics.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "RaceAnalytics.h"
#include "TimingData.h"

namespace circuitcast {

/// Where a car stands at the newest sample.
enum class ResultStatus : std::uint8_t {
  kRunning,       // on the track, no flag yet
  kInPit,         // in the pit lane, no flag yet
  kFinished,      // took the flag (a race), or the session's time ran out (other sessions)
  kRetired,       // the simulator says it did not finish
  kDisqualified,
  kLeft,          // no longer in the list of cars
};

/// One lap of a car's history.
struct ResultLap {
  std::int32_t lap = 0;
  std::optional<float> time;
  std::optional<float> sector1;
  std::optional<float> sector2;
  std::optional<float> sector3;
  bool pitIn = false;   // entered the pit lane on this lap
  bool pitOut = false;  // began in, or left, the pit lane on this lap
};

struct ResultRow {
  int place = 0;    // 1-based, in classification order
  int number = -1;  // the car's slot in the newest sample (what the page shows); -1 when it left
  std::string driver;  // UTF-8
  std::int32_t laps = 0;
  /// The race leader's: the sum of its lap times when every lap's time is known.
  std::optional<double> totalTime;
  /// Race: time behind the leader; other sessions: best lap minus the leader's.
  /// Absent for the leader, a lapped, retired or disqualified car, or without times.
  std::optional<float> gap;
  std::int32_t lapsDown = 0;  // race only: laps behind the leader (then no gap)
  std::optional<float> bestLap;
  std::int32_t bestLapNumber = 0;  // 0: set before the analytics saw it, or none
  int pitStops = 0;
  ResultStatus status = ResultStatus::kRunning;
  std::vector<ResultLap> history;
};

struct SessionResults {
  std::string track;
  std::int32_t sessionNumber = 0;
  std::string kind;  // "race", "practice", ...
  float time = -1.0f;  // session time of the newest sample; negative without one
  /// A race whose leader took the flag, or any session past its end time.
  bool over = false;
  std::vector<ResultRow> rows;
};

class RaceResults {
 public:
  /// The classification at the newest sample (`status`, `updates`) of the
  /// session `info`, which `analytics` have taken.
  static SessionResults Classify(const RaceAnalytics& analytics, const SessionInfoRecord& info,
                                 const SessionStatusRecord& status, std::span<const VehicleUpdateRecord> updates);

  /// "running", "in-pit", "finished", "retired", "disqualified", "left".
  static const char* StatusName(ResultStatus status);
  /// "+1 lap", "+N laps"; "" when not lapped.
  static std::string LapsDownText(std::int32_t lapsDown);
};

}  // namespace circuitcast

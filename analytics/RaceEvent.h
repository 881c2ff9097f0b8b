#pragma once
// One entry of the race-control feed: what happened, when, to whom. The
// relay serves them (JSON, push), the viewer lists them, the console prints
// them; all take them from RaceControlFeed so that every client tells the same
// story.
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

/// The kinds of event; their names (RaceEventKindName) are the JSON "kind".
enum class RaceEventKind : std::uint8_t {
  kPhase,            // formation, green, full-course yellow start/end, stopped, chequered flag
  kSectorYellow,     // a local yellow on or off in one sector
  kPitEntry,
  kPitExit,          // text carries the stop's time
  kPenalty,          // a car's penalty count went up
  kFastestLap,       // overall (carClass empty) or in a class
  kLeadChange,       // overall (carClass empty) or in a class
  kOvertake,         // for a position in class, not a pit-stop cycle
  kRetirement,
  kDisqualification,
  kWeather,          // rain starting or stopping, a track temperature step
  kMessage,          // the simulator's own results-stream line
};

/// "phase", "sector-yellow", "pit-entry", "pit-exit", "penalty", "fastest-lap",
/// "lead-change", "overtake", "retirement", "disqualification", "weather",
/// "message".
const char* RaceEventKindName(RaceEventKind kind);

struct RaceEvent {
  std::uint32_t sequence = 0;  // counts up from 0 within one feed, never reused
  float sessionTime = 0.0f;    // session time of the sample that showed it, s
  RaceEventKind kind = RaceEventKind::kMessage;
  std::vector<std::string> cars;  // driver names, the subject first (an overtake: passer, passed)
  std::string carClass;           // the class it concerns; empty when overall
  std::string text;               // one line for a person, e.g. "Full-course yellow"
};

}  // namespace circuitcast

/*
 * Gives each RaceEventKind the lowercase name used as an event's JSON "kind".
 */
#include "RaceEvent.h"

namespace circuitcast {

const char* RaceEventKindName(RaceEventKind kind) {
  switch (kind) {
    case RaceEventKind::kPhase: return "phase";
    case RaceEventKind::kSectorYellow: return "sector-yellow";
    case RaceEventKind::kPitEntry: return "pit-entry";
    case RaceEventKind::kPitExit: return "pit-exit";
    case RaceEventKind::kPenalty: return "penalty";
    case RaceEventKind::kFastestLap: return "fastest-lap";
    case RaceEventKind::kLeadChange: return "lead-change";
    case RaceEventKind::kOvertake: return "overtake";
    case RaceEventKind::kRetirement: return "retirement";
    case RaceEventKind::kDisqualification: return "disqualification";
    case RaceEventKind::kWeather: return "weather";
    case RaceEventKind::kMessage: return "message";
  }
  // Reached only for a value outside the listed enumerators; it is named as a message, the same
  // kind a default RaceEvent carries.
  return "message";
}

}  // namespace circuitcast

#pragma once
// Standings within each class of a multi-class field: from one sample's
// running order and each car's class, the car's place in its class, its gap
// to the class leader and its interval to the car ahead in its class. The
// page has the same rule (web/classes.js); tests/rules/class-standings.json
// holds the cases both must pass. Also a stable colour per class name, the
// same on the page (tests/rules/class-colours.json).
//
// Stateless; any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RaceContext.h"
#include "TimingData.h"

namespace circuitcast {

/// One car's row in its class, listed in overall running order.
struct ClassStanding {
  std::uint8_t slot = 0;
  std::string carClass;          // "" when the server did not say
  std::uint8_t place = 0;        // overall place as the sample gives it
  int classPlace = 0;            // 1-based place within the class
  /// Race: time behind the class leader, s; other sessions: best lap minus the
  /// class leader's. Absent for the class leader, a car laps down, a car out
  /// (retired, disqualified) and, outside a race, a car without a time.
  std::optional<float> gap;
  /// The same against the car just ahead in the class; never negative in a race.
  std::optional<float> interval;
  std::int32_t lapsDown = 0;     // race: laps behind the class leader (then no gap, no interval)
};

class ClassStandings {
 public:
  /// Colours a class can get (CSS hex), never purple or green, which mean bests.
  static constexpr std::array<const char*, 8> kPalette = {"#e6194b", "#4363d8", "#f58231", "#42d4f4",
                                                          "#f032e6", "#ffe119", "#469990", "#9a6324"};
  /// The colour of a car whose class is not known.
  static constexpr const char* kNoClassColour = "#808080";

  /// Rows for the cars of `updates` in overall running order (place, cars
  /// without a place last, by slot). `classOf(slot)` names each car's class.
  /// `race`: gaps from the sample's time behind the leader, laps down by the
  /// standings' rule; otherwise gaps between best laps.
  static std::vector<ClassStanding> Compute(std::span<const VehicleUpdateRecord> updates,
                                            const std::function<std::string(std::uint8_t slot)>& classOf, bool race);
  /// The same with each car's class from its race-context record (matched by slot).
  static std::vector<ClassStanding> Compute(std::span<const VehicleUpdateRecord> updates,
                                            std::span<const VehicleContextRecord> context, bool race);

  /// The class name of a race-context record, as people read it (the wire's one name rule).
  static std::string ClassName(const VehicleContextRecord& record);
  /// The class of the car in `slot`, or "" when `context` has no record for it.
  static std::string ClassOf(std::span<const VehicleContextRecord> context, std::uint8_t slot);

  /// Index into kPalette for a class name: the name's UTF-8 bytes hashed
  /// (32-bit FNV-1a), so every screen gives a class the same colour without
  /// agreeing on an order. -1 for the empty name.
  static int ColourIndex(std::string_view carClass);
  /// kPalette[ColourIndex], or kNoClassColour.
  static const char* Colour(std::string_view carClass);
};

}  // namespace circuitcast

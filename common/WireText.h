#pragma once
// How the wire's texts and codes read for people: one rule for the viewer's
// standings, the relay's JSON, the analytics and the console client, so every
// screen agrees. Stateless; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace circuitcast {

class WireText {
 public:
  /// A fixed-size name field (up to its first NUL) as UTF-8: kept when it is
  /// valid UTF-8, else each byte read as ISO-8859-1, as the simulator writes names.
  static std::string Name(const char* field, std::size_t size);

  /// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
  static bool IsUtf8(const char* text, std::size_t length);

  /// "testing", "practice", "qualifying", "warmup", "race" or "unknown".
  static const char* SessionKind(std::int32_t sessionNumber);

  /// A session phase (RaceContext's GamePhase) by name: "before",
  /// "reconnaissance", "grid-walk", "formation", "countdown", "green",
  /// "full-course-yellow", "stopped", "over"; "unknown" for any other value.
  static const char* GamePhase(std::int8_t gamePhase);
  /// A full-course yellow's stage (YellowFlagState): "invalid", "none",
  /// "pending", "pits-closed", "pit-lead-lap", "pits-open", "last-lap",
  /// "resume", "race-halt"; "unknown" for any other value.
  static const char* YellowState(std::int8_t yellowFlagState);

  /// The name people read: "Testing", "Practice 1" to "Practice 4",
  /// "Qualifying", "Warmup", "Race", or the number in decimal.
  static std::string SessionName(std::int32_t sessionNumber);
};

}  // namespace circuitcast

#pragma once
// Time texts of the standings: [h:]m:ss[.mmm], and the texts shown when there
// is no time. Plain functions of their arguments; any thread.
#include <string>

namespace circuitcast {

class TimeText {
 public:
  /// Shown for a lap or sector time that is not known.
  static constexpr const char* kNoLapTime = "--:--.---";
  /// Shown for a session clock that is not known.
  static constexpr const char* kNoClock = "-:--:--";

  /// Time text of `seconds`: hours when `alwaysHours` or when there are any,
  /// thousandths unless `withoutThousandths`. A negative time gets a leading
  /// minus; one that is not finite or beyond a million hours gets the "no time"
  /// text of its format.
  static std::string Format(float seconds, bool withoutThousandths, bool alwaysHours);

  /// A lap or sector time, or kNoLapTime when it is not above 0.0005 s.
  static std::string Lap(float seconds);
};

}  // namespace circuitcast

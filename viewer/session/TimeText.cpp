#include "TimeText.h"

#include <cmath>
#include <cstdio>

namespace circuitcast {

std::string TimeText::Format(float seconds, bool withoutThousandths, bool alwaysHours) {
  // Beyond this the hour count no longer fits the arithmetic below; such a
  // value can only come from a garbled record.
  constexpr float kLimit = 3.6e9f;
  if (!std::isfinite(seconds) || std::fabs(seconds) >= kLimit) return withoutThousandths ? kNoClock : kNoLapTime;
  // A practice gap can be negative when places and best laps are out of step.
  if (seconds < 0.0f) return "-" + Format(-seconds, withoutThousandths, alwaysHours);

  // Each quotient is a 32-bit float before its floor, as the times always were.
  long hours = static_cast<long>(std::floor(seconds / 3600.0f));
  long minutes = static_cast<long>(std::floor(seconds / 60.0f)) - hours * 60;
  const float whole = std::floor(seconds);
  long secs = static_cast<long>(whole - static_cast<float>(minutes * 60) - static_cast<float>(hours * 3600));
  long thousandths = 0;
  if (!withoutThousandths) {
    thousandths = static_cast<long>(std::floor(static_cast<double>(seconds - whole) * 1000.0 + 0.5));
    if (thousandths >= 1000) {
      // 59.9996 reads 1:00.000, not 0:59.1000: carry into the seconds.
      thousandths -= 1000;
      const long total = hours * 3600 + minutes * 60 + secs + 1;
      hours = total / 3600;
      minutes = total / 60 % 60;
      secs = total % 60;
    }
  }

  const bool showHours = alwaysHours || hours > 0;
  std::string text;
  if (showHours) text += std::to_string(hours) + ":";
  if (minutes < 10 && showHours) text += "0";
  text += std::to_string(minutes);
  text += secs < 10 ? ":0" : ":";
  text += std::to_string(secs);
  if (!withoutThousandths) {
    char fraction[24];
    std::snprintf(fraction, sizeof fraction, ".%03ld", thousandths);
    text += fraction;
  }
  return text;
}

std::string TimeText::Lap(float seconds) {
  return seconds > 0.0005f ? Format(seconds, false, false) : std::string(kNoLapTime);
}

}  // namespace circuitcast

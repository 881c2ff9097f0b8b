// Time texts of the standings.
#include "TimeText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace circuitcast {
namespace {

struct FormatCase {
  float seconds;
  bool withoutThousandths;
  bool alwaysHours;
  const char* text;
};

TEST(FormatTimeTest, Table) {
  const FormatCase cases[] = {
      {83.456f, false, false, "1:23.456"},
      {5.2f, false, false, "0:05.200"},
      {3725.5f, false, false, "1:02:05.500"},
      {3725.0f, true, true, "1:02:05"},
      {59.0f, true, true, "0:00:59"},
      {0.0f, false, false, "0:00.000"},
      {600.0f, false, false, "10:00.000"},
      {36000.0f, true, false, "10:00:00"},
      // Thousandths that round to 1000 carry into the seconds, minutes and hours.
      {59.9996f, false, false, "1:00.000"},
      {3599.9996f, false, false, "1:00:00.000"},
      {59.9994f, false, false, "0:59.999"},
      // A negative time (a practice gap) keeps its sign.
      {-1.5f, false, false, "-0:01.500"},
      {-61.25f, false, false, "-1:01.250"},
      // Garbled values get the "no time" text of their format.
      {NAN, false, false, "--:--.---"},
      {INFINITY, true, true, "-:--:--"},
      {1e30f, false, false, "--:--.---"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(TimeText::Format(c.seconds, c.withoutThousandths, c.alwaysHours), c.text)
        << c.seconds << " " << c.withoutThousandths << c.alwaysHours;
  }
}

TEST(TimeTextTest, LapTimeIsKnownOnlyAboveHalfAMillisecond) {
  EXPECT_EQ(TimeText::Lap(0.0005f), TimeText::kNoLapTime);
  EXPECT_EQ(TimeText::Lap(-3.0f), TimeText::kNoLapTime);
  EXPECT_EQ(TimeText::Lap(0.001f), "0:00.001");
}

}  // namespace
}  // namespace circuitcast

/*
 * Checks ParseSimHostOptions. One test passes every option once and reads each field back. The
 * other passes single bad arguments and needs a false return with an error that names the
 * offending option or word.
 */
#include "SimHostOptions.h"

#include <gtest/gtest.h>

namespace circuitcast {
namespace {

TEST(SimHostOptionsTest, ReadsEveryOption) {
  SimHostOptions o;
  std::string error;
  // ASSERT stops the test on a false return, so the field checks never read a half-filled struct;
  // the failure prints the parser's error text.
  ASSERT_TRUE(ParseSimHostOptions({"--plugin", "p.so", "--dir", "work", "--cars", "25", "--track", "Mills", "--session",
                                   "5", "--laps", "30", "--pit-stint", "12", "--rate", "10", "--speed", "2.5", "--duration", "60", "--seed",
                                   "7", "--session-time", "300", "--record", "r.rec", "--classes", "3", "--quiet"},
                                  o, error))
      << error;
  EXPECT_EQ(o.pluginPath, "p.so");
  EXPECT_EQ(o.directory, "work");
  EXPECT_EQ(o.cars, 25);
  EXPECT_EQ(o.trackName, "Mills");
  EXPECT_EQ(o.session, 5);
  EXPECT_EQ(o.laps, 30);
  EXPECT_EQ(o.pitStint, 12);
  EXPECT_DOUBLE_EQ(o.rate, 10.0);
  EXPECT_DOUBLE_EQ(o.speed, 2.5);
  EXPECT_DOUBLE_EQ(o.duration, 60.0);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_DOUBLE_EQ(o.sessionTime, 300.0);
  EXPECT_EQ(o.recordPath, "r.rec");
  EXPECT_EQ(o.classes, 3);
  EXPECT_TRUE(o.quiet);
}

TEST(SimHostOptionsTest, RefusesBadValuesWithTheOptionsName) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // Each case holds the arguments and a text the error must contain: values out of range, trailing
  // junk, nan and inf, a 64-character track name, --seed with no value, an unknown option, a bare
  // word, and --replay after --record.
  const Case cases[] = {
      {{"--cars", "-1"}, "--cars"},
      {{"--cars", "1001"}, "--cars"},
      {{"--cars", "12x"}, "--cars"},
      {{"--rate", "0"}, "--rate"},
      {{"--rate", "nan"}, "--rate"},
      {{"--speed", "inf"}, "--speed"},
      {{"--duration", "-5"}, "--duration"},
      {{"--laps", "0"}, "--laps"},
      {{"--pit-stint", "-1"}, "--pit-stint"},
      {{"--pit-stint", "10001"}, "--pit-stint"},
      {{"--classes", "5"}, "--classes"},
      {{"--classes", "-1"}, "--classes"},
      {{"--track", std::string(64, 't')}, "--track"},
      {{"--seed"}, "--seed"},
      {{"--frobnicate", "1"}, "--frobnicate"},
      {{"stray"}, "stray"},
      {{"--record", "a", "--replay", "b"}, "--replay"},
  };
  for (const Case& c : cases) {
    SimHostOptions o;
    std::string error;
    // A fresh SimHostOptions per case keeps one case's values out of the next; the first argument
    // labels any failure.
    EXPECT_FALSE(ParseSimHostOptions(c.args, o, error)) << c.args[0];
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace circuitcast

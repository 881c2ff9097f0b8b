#pragma once
// Command line of circuitcast-simhost.
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

struct SimHostOptions {
  std::string pluginPath;  // empty: look beside the program
  std::string directory;   // empty: the current directory
  int cars = 20;
  std::string trackName = "Circuitcast Park";
  int session = -1;  // -1: practice, qualifying and race, repeated
  int laps = 10;
  int pitStint = 0;            // laps between a car's race stops; 0: one stop at half distance
  double sessionTime = 900.0;  // seconds of a timed session
  double rate = 2.0;           // reports per second of real time
  double speed = 1.0;          // session seconds per real second
  double duration = 0.0;       // real seconds; 0 runs until a signal
  std::uint64_t seed = 1;
  int classes = 0;  // 0: one class and a plain race
  std::string recordPath;
  std::string replayPath;
  bool quiet = false;
  bool help = false;
};

/// Parses argv; false with `error` naming the bad option or value.
bool ParseSimHostOptions(const std::vector<std::string>& args, SimHostOptions& options, std::string& error);

/// The --help text.
std::string SimHostUsage();

}  // namespace circuitcast

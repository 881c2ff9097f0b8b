#pragma once
// The results of a recorded session: every sample of the file fed to a fresh
// race analytics, then the classification at the last one. What the relay's
// /api/results?recording= and the console client's `results` both read, so
// the two agree with the live download. Reads the whole file: its cost grows
// with the session's length (every sample is decoded once).
//
// Stateless; any thread (each call opens its own reader).
#include <string>

#include "RaceResults.h"

namespace circuitcast {

class RecordingResults {
 public:
  /// False with "<path>: <what is wrong>" in `error` when the file cannot be
  /// read as a recording (a damaged stretch found later fails it too).
  static bool Read(const std::string& path, SessionResults& results, std::string& error);
};

}  // namespace circuitcast

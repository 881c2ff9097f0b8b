#pragma once
// Turns what a ResultsProbe fetched into text: a table for people, or one JSON
// object (on one line) for scripts and tests. Used on one thread.
#include <iosfwd>
#include <string>

#include "ResultsProbe.h"

namespace circuitcast {

class ProbePrinter {
 public:
  /// `server` is printed as given ("127.0.0.1:34647").
  static void PrintTable(std::ostream& out, const std::string& server, const ResultsProbe& probe);
  /// `withPoints` adds every point of the track strip.
  static void PrintJson(std::ostream& out, const std::string& server, const ResultsProbe& probe, bool withPoints);

  /// The viewer's name of a session number.
  static std::string SessionName(int number);
  /// The text as UTF-8: bytes that are not UTF-8 already are read as Latin-1
  /// (the simulator's names may be either).
  static std::string Utf8(const std::string& text);
};

}  // namespace circuitcast

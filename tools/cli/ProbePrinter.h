#pragma once
// Turns what a ResultsProbe fetched into text: a table for people, or one JSON
// object (on one line) for scripts and tests. Names and session names read as
// the viewer and the relays read them (WireText). Used on one thread.
#include <iosfwd>
#include <string>
#include <vector>

#include "RaceEvent.h"
#include "ResultsProbe.h"

namespace circuitcast {

class ProbePrinter {
 public:
  /// `server` is printed as given ("127.0.0.1:34647"). `events` are the
  /// race-control events new since the last print, oldest first.
  static void PrintTable(std::ostream& out, const std::string& server, const ResultsProbe& probe,
                         const std::vector<RaceEvent>& events = {});
  /// `withPoints` adds every point of the track strip.
  static void PrintJson(std::ostream& out, const std::string& server, const ResultsProbe& probe, bool withPoints,
                        const std::vector<RaceEvent>& events = {});
};

}  // namespace circuitcast

#pragma once
// A session's results as a file people download: JSON (nlohmann) or CSV. The
// CSV holds the classification under a header row, then a blank line, then
// every car's lap history under a header row of its own; fields are quoted
// when they hold a comma, a quote or a line break (quotes doubled), and a
// driver name a spreadsheet would run as a formula gets a leading apostrophe.
// Times are seconds with three decimals; an unknown time is an empty field
// (CSV) or null (JSON). Stateless; any thread.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "RaceResults.h"

namespace circuitcast {

class ResultsFormat {
 public:
  static nlohmann::json Json(const SessionResults& results);
  static std::string Csv(const SessionResults& results);

  /// One CSV field, quoted when it needs to be.
  static std::string CsvField(std::string_view text);
};

}  // namespace circuitcast

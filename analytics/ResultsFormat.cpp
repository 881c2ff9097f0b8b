/*
 * Turns SessionResults into a downloadable CSV or JSON document. Seconds writes a time as text
 * with three decimals or leaves it empty, Time gives a rounded number or JSON null, SafeName
 * guards driver names against spreadsheet formulas, and Gap chooses between laps-down text and a
 * time. Csv writes the classification table, a blank line, then one row per lap of every car, all
 * with CRLF line ends. Json nests the session, its time and over flag, and a classification array
 * whose rows each carry their lap history.
 */
#include "ResultsFormat.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace circuitcast {

namespace {

std::string Seconds(double value) {
  char text[48];
  // "%.3f" rounds to milliseconds: 83.4567 becomes "83.457".
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

template <typename T>
std::string Seconds(const std::optional<T>& value) {
  // An absent, infinite or NaN time becomes an empty field.
  return value && std::isfinite(*value) ? Seconds(static_cast<double>(*value)) : std::string();
}

template <typename T>
nlohmann::json Time(const std::optional<T>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  // Milliseconds, as the timing shows them; a float's other digits are noise.
  return std::round(static_cast<double>(*value) * 1000.0) / 1000.0;
}

// A spreadsheet runs a field starting with one of these as a formula; a name
// is text, so it is made to read as text.
std::string SafeName(const std::string& name) {
  // Applied before CsvField, so the apostrophe ends up inside the quotes when the name needs
  // quoting.
  if (!name.empty() && (name[0] == '=' || name[0] == '+' || name[0] == '-' || name[0] == '@' || name[0] == '\t' ||
                        name[0] == '\r'))
    return "'" + name;
  return name;
}

std::string Gap(const ResultRow& row) {
  // A lapped car shows "+2 laps" in the gap column; otherwise the gap in seconds, or empty for the
  // leader.
  if (row.lapsDown > 0) return RaceResults::LapsDownText(row.lapsDown);
  return Seconds(row.gap);
}

}  // namespace

std::string ResultsFormat::CsvField(std::string_view text) {
  // Other fields pass unchanged; Smith, J becomes "Smith, J" and a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string ResultsFormat::Csv(const SessionResults& results) {
  std::string out = "place,number,driver,laps,total_time,gap,best_lap,best_lap_number,pit_stops,status\r\n";
  for (const ResultRow& row : results.rows) {
    // A car that left has an empty number; a best lap number of 0 is written as empty.
    out += std::to_string(row.place) + ',' + (row.number >= 0 ? std::to_string(row.number) : std::string()) + ',' +
           CsvField(SafeName(row.driver)) + ',' + std::to_string(row.laps) + ',' + Seconds(row.totalTime) + ',' +
           CsvField(Gap(row)) + ',' + Seconds(row.bestLap) + ',' +
           (row.bestLapNumber > 0 ? std::to_string(row.bestLapNumber) : std::string()) + ',' +
           std::to_string(row.pitStops) + ',' + RaceResults::StatusName(row.status) + "\r\n";
  }
  // Each lap row repeats place, number and driver so it stands alone when the rows are filtered or
  // sorted.
  out += "\r\nplace,number,driver,lap,time,sector1,sector2,sector3,pit_in,pit_out\r\n";
  for (const ResultRow& row : results.rows) {
    const std::string head = std::to_string(row.place) + ',' +
                             (row.number >= 0 ? std::to_string(row.number) : std::string()) + ',' +
                             CsvField(SafeName(row.driver)) + ',';
    // A car with no laps adds no rows here.
    for (const ResultLap& lap : row.history) {
      out += head + std::to_string(lap.lap) + ',' + Seconds(lap.time) + ',' + Seconds(lap.sector1) + ',' +
             Seconds(lap.sector2) + ',' + Seconds(lap.sector3) + ',' + (lap.pitIn ? '1' : '0') + ',' +
             (lap.pitOut ? '1' : '0') + "\r\n";
    }
  }
  return out;
}

nlohmann::json ResultsFormat::Json(const SessionResults& results) {
  using nlohmann::json;
  json out;
  out["session"] = {{"track", results.track}, {"number", results.sessionNumber}, {"kind", results.kind}};
  // A negative time, meaning no sample, is written as null.
  out["time"] = results.time >= 0.0f ? Time(std::optional<float>(results.time)) : json(nullptr);
  out["over"] = results.over;
  json rows = json::array();
  for (const ResultRow& row : results.rows) {
    json laps = json::array();
    for (const ResultLap& lap : row.history)
      laps.push_back({{"lap", lap.lap},
                      {"time", Time(lap.time)},
                      {"sector1", Time(lap.sector1)},
                      {"sector2", Time(lap.sector2)},
                      {"sector3", Time(lap.sector3)},
                      {"pitIn", lap.pitIn},
                      {"pitOut", lap.pitOut}});
    rows.push_back({{"place", row.place},
                    {"number", row.number >= 0 ? json(row.number) : json(nullptr)},
                    {"driver", row.driver},
                    {"laps", row.laps},
                    {"totalTime", Time(row.totalTime)},
                    {"gap", Time(row.gap)},
                    {"lapsDown", row.lapsDown},
                    {"bestLap", Time(row.bestLap)},
                    {"bestLapNumber", row.bestLapNumber > 0 ? json(row.bestLapNumber) : json(nullptr)},
                    {"pitStops", row.pitStops},
                    {"status", RaceResults::StatusName(row.status)},
                    {"lapHistory", std::move(laps)}});
  }
  out["classification"] = std::move(rows);
  return out;
}

}  // namespace circuitcast

/*
 * Turns one RaceAnalytics snapshot into a single JSON object with the session time, the session
 * header, the pit-loss figures and the session bests per cell, plus an array of cars. Each car
 * entry holds its personal bests, its pit stops and its laps, and each lap carries a "best" object
 * built from CellState. Optional times go through Time, so a missing value stays as a null key
 * rather than dropping out. Lap numbers of 0 or less also become null.
 */
#include "AnalyticsJson.h"

#include <cstring>
#include <optional>
#include <string>

#include "WireText.h"

namespace circuitcast {

namespace {

// Indexed by the LapCell value cast to size_t, so this order must follow the enum. The same
// strings name both the keys of the bests objects and the keys of each lap's "best" object.
const char* const kCellNames[kLapCellCount] = {"sector1", "sector2", "sector3", "lap"};

// An empty optional becomes JSON null, so the key is still written and a reader can tell "not
// known" from "missing field".
nlohmann::json Time(const std::optional<float>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Names by the same rule as the relay's live data, so the two match.
std::string Text(const std::string& bytes) { return WireText::Name(bytes.data(), bytes.size()); }

}  // namespace

nlohmann::json AnalyticsToJson(const RaceAnalytics& analytics, std::int32_t fromLap) {
  using nlohmann::json;
  const std::vector<CarAnalytics>& cars = analytics.Cars();
  json out;
  // A negative analytics time is written as null instead of as a number.
  out["time"] = analytics.Time() >= 0.0f ? json(analytics.Time()) : json(nullptr);
  const SessionInfoRecord& session = analytics.Session();
  // The track name is a fixed-size field, so its full size is passed and Name never reads past it.
  out["session"] = {{"track", WireText::Name(session.trackName, sizeof session.trackName)},
                    {"number", session.sessionNumber},
                    {"kind", WireText::SessionKind(session.sessionNumber)},
                    {"lapDistance", session.lapDistance}};
  out["pitLoss"] = {{"seconds", analytics.PitLoss()},
                    {"measured", analytics.PitLossMeasured()},
                    {"stops", analytics.MeasuredStops()}};

  json bests = json::object();
  for (std::size_t c = 0; c < kLapCellCount; ++c) {
    // best.car indexes Cars() only when Known() holds. A lap of 0 marks a best reported without a
    // lap, so "lap" is null then: for example {time 92.1, lap 0} becomes {"time":92.1,"lap":null}.
    const BestTime& best = analytics.SessionBest(static_cast<LapCell>(c));
    bests[kCellNames[c]] =
        best.Known() ? json{{"time", best.time}, {"car", Text(cars[static_cast<std::size_t>(best.car)].name)},
                            {"lap", best.lap > 0 ? json(best.lap) : json(nullptr)}}
                     : json(nullptr);
  }
  out["bests"] = std::move(bests);

  json list = json::array();
  for (std::size_t i = 0; i < cars.size(); ++i) {
    const CarAnalytics& car = cars[i];
    const int index = static_cast<int>(i);
    json personal = json::object();
    for (std::size_t c = 0; c < kLapCellCount; ++c) {
      const BestTime& best = car.personalBest[c];
      // Same shape as the session bests without the "car" key, since the car is the one being
      // written.
      personal[kCellNames[c]] =
          best.Known() ? json{{"time", best.time}, {"lap", best.lap > 0 ? json(best.lap) : json(nullptr)}}
                       : json(nullptr);
    }
    json stops = json::array();
    for (const PitStop& stop : car.pitStops)
      stops.push_back({{"lap", stop.lap},
                       {"entryTime", stop.entryTime},
                       {"exitTime", Time(stop.exitTime)},
                       {"exitLap", stop.exitLap > 0 ? json(stop.exitLap) : json(nullptr)},
                       {"timeLost", Time(stop.timeLost)}});
    json laps = json::array();
    for (const LapRecord& lap : car.laps) {
      // A page that holds laps 1 to 4 asks with fromLap 5 and gets only laps 5 and later.
      if (lap.lap < fromLap) continue;
      json colours = json::object();
      for (std::size_t c = 0; c < kLapCellCount; ++c) {
        // Only cells that are a session or personal best get a key. An absent key means the cell
        // has no colour.
        const BestState state = analytics.CellState(index, lap.lap, static_cast<LapCell>(c));
        if (state == BestState::kSessionBest) colours[kCellNames[c]] = "session";
        if (state == BestState::kPersonalBest) colours[kCellNames[c]] = "personal";
      }
      laps.push_back({{"lap", lap.lap},
                      {"time", Time(lap.lapTime)},
                      {"sector1", Time(lap.sector1)},
                      {"sector2", Time(lap.sector2)},
                      {"sector3", Time(lap.sector3)},
                      {"outLap", lap.beganInPits},
                      {"inLap", lap.endedInPits},
                      {"place", lap.place},
                      {"gap", lap.gapToLeader},
                      {"lapsDown", lap.lapsBehindLeader},
                      {"at", lap.sessionTime},
                      {"best", std::move(colours)}});
    }
    list.push_back({{"name", Text(car.name)},
                    {"slot", car.present ? json(car.slot) : json(nullptr)},
                    {"lapsCompleted", car.lapsCompleted},
                    {"inPits", car.inPits},
                    {"stintLaps", car.StintLaps()},
                    {"typicalLap", Time(analytics.TypicalLap(index))},
                    {"personalBests", std::move(personal)},
                    {"pitStops", std::move(stops)},
                    {"laps", std::move(laps)}});
  }
  out["cars"] = std::move(list);
  return out;
}

}  // namespace circuitcast

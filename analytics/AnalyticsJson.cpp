#include "AnalyticsJson.h"

#include <cstring>
#include <optional>
#include <string>

namespace circuitcast {

namespace {

const char* const kCellNames[kLapCellCount] = {"sector1", "sector2", "sector3", "lap"};

nlohmann::json Time(const std::optional<float>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

const char* KindOf(std::int32_t session) {
  if (session == 0) return "testing";
  if (session >= 1 && session <= 4) return "practice";
  if (session == 5) return "qualifying";
  if (session == 6) return "warmup";
  if (session == 7) return "race";
  return "other";
}

std::string TrackName(const SessionInfoRecord& info) {
  return std::string(info.trackName, strnlen(info.trackName, sizeof info.trackName));
}

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The text of a name as the page shows it, by the same rule as the relay's
// live data so the two match: UTF-8 as it is, anything else read as Latin-1
// (as the simulator's names are); the JSON writer refuses what is not UTF-8.
std::string Text(const std::string& bytes) {
  if (IsUtf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // Latin-1, as the simulator's names are
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

nlohmann::json AnalyticsToJson(const RaceAnalytics& analytics, std::int32_t fromLap) {
  using nlohmann::json;
  const std::vector<CarAnalytics>& cars = analytics.Cars();
  json out;
  out["time"] = analytics.Time() >= 0.0f ? json(analytics.Time()) : json(nullptr);
  const SessionInfoRecord& session = analytics.Session();
  out["session"] = {{"track", Text(TrackName(session))},
                    {"number", session.sessionNumber},
                    {"kind", KindOf(session.sessionNumber)},
                    {"lapDistance", session.lapDistance}};
  out["pitLoss"] = {{"seconds", analytics.PitLoss()},
                    {"measured", analytics.PitLossMeasured()},
                    {"stops", analytics.MeasuredStops()}};

  json bests = json::object();
  for (std::size_t c = 0; c < kLapCellCount; ++c) {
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
      if (lap.lap < fromLap) continue;
      json colours = json::object();
      for (std::size_t c = 0; c < kLapCellCount; ++c) {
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

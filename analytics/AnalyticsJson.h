#pragma once
// The race analytics as JSON, for the relay's web side (GET /api/analytics):
// the session's bests and pit-loss estimate, and per car its laps with the
// colour of each cell, its pit stops and its stint. Times are seconds; a time
// the data does not have is null. Called on the thread that owns the analytics.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "RaceAnalytics.h"

namespace circuitcast {

/// Laps numbered below `fromLap` are left out of every car's "laps", so a page
/// that already holds them can ask for the rest only.
nlohmann::json AnalyticsToJson(const RaceAnalytics& analytics, std::int32_t fromLap = 1);

}  // namespace circuitcast

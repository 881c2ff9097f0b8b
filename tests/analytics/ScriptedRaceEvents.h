#pragma once
// What the race-control feed must tell of the stand-in's scripted race: the
// script's events as feed events, and the check that each appears once, in
// order, within one sample of its planned time, with nothing unplanned of the
// kinds the script drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RaceEvent.h"
#include "RaceScript.h"
#include "host/ScoringReportV2.h"

namespace circuitcast::test {

struct ExpectedEvent {
  double time;
  RaceEventKind kind;
  std::vector<std::string> cars;
  std::string text;
};

inline std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

/// Class places, laps down and gaps worked out from the simulator's report
/// alone: per class, the cars by place; laps down from laps and distance; the
/// gap from the report's times behind the overall leader.
struct Reference {
  int classPlace;
  int lapsDown;
  float gap;  // meaningful when lapsDown is 0
};
inline std::map<std::uint8_t, Reference> ReferenceStandings(const ScoringReportV2& report) {
  std::map<std::string, std::vector<const VehicleScoringV2*>> byClass;
  for (int i = 0; i < report.vehicleCount; ++i)
    byClass[Text(report.vehicles[i].vehicleClass, 32)].push_back(&report.vehicles[i]);
  std::map<std::uint8_t, Reference> out;  // by overall place
  for (auto& [name, cars] : byClass) {
    std::sort(cars.begin(), cars.end(), [](auto* a, auto* b) { return a->place < b->place; });
    const double length = report.lapDistance;
    auto key = [&](const VehicleScoringV2* v) { return v->lapsCompleted * length + v->lapDistance; };
    for (std::size_t k = 0; k < cars.size(); ++k) {
      const int down = static_cast<int>(std::floor((key(cars[0]) - key(cars[k])) / length));
      out[cars[k]->place] = {static_cast<int>(k + 1), std::max(0, down),
                             cars[k]->timeBehindLeader - cars[0]->timeBehindLeader};
    }
  }
  return out;
}

inline std::string TemperatureText(float to, float from) {
  char text[64];
  std::snprintf(text, sizeof text, "Track temperature %.1f \xC2\xB0" "C (%s %.1f)", static_cast<double>(to),
                to > from ? "up" : "down", static_cast<double>(std::fabs(to - from)));
  return text;
}

/// The feed's events for the script; `drivers` by car index.
inline std::vector<ExpectedEvent> ExpectedFromScript(const RaceScript& script, const std::vector<std::string>& drivers) {
  using K = ScriptedEvent::Kind;
  std::vector<ExpectedEvent> want;
  float temperature = script.At(0.0).trackTemperature;
  for (const ScriptedEvent& e : script.Events()) {
    const std::vector<std::string> car =
        e.car >= 0 ? std::vector<std::string>{drivers[static_cast<std::size_t>(e.car)]} : std::vector<std::string>{};
    switch (e.kind) {
      case K::kFormationLap: want.push_back({e.time, RaceEventKind::kPhase, {}, "Formation lap"}); break;
      case K::kGreen: want.push_back({e.time, RaceEventKind::kPhase, {}, "Green flag"}); break;
      case K::kFullCourseYellow: want.push_back({e.time, RaceEventKind::kPhase, {}, "Full-course yellow"}); break;
      case K::kFullCourseYellowEnd:
        want.push_back({e.time, RaceEventKind::kPhase, {}, "Full-course yellow ends"});
        break;
      case K::kSectorYellow: {
        const std::string sector = std::to_string(e.sector);
        want.push_back({e.time, RaceEventKind::kSectorYellow, {},
                        e.on ? "Yellow in sector " + sector : "Sector " + sector + " clear"});
        break;
      }
      case K::kPenalty: want.push_back({e.time, RaceEventKind::kPenalty, car, "Penalty (1 outstanding)"}); break;
      case K::kRainStarts: want.push_back({e.time, RaceEventKind::kWeather, {}, "Rain starting"}); break;
      case K::kRainStops: want.push_back({e.time, RaceEventKind::kWeather, {}, "Rain stopping"}); break;
      case K::kTrackTemperature:
        want.push_back({e.time, RaceEventKind::kWeather, {}, TemperatureText(e.value, temperature)});
        temperature = e.value;
        break;
      case K::kRetirement: want.push_back({e.time, RaceEventKind::kRetirement, car, "Retired"}); break;
      case K::kMessage: want.push_back({e.time, RaceEventKind::kMessage, {}, e.text}); break;
    }
  }
  return want;
}

inline bool ScriptedKind(RaceEventKind kind) {
  switch (kind) {
    case RaceEventKind::kPhase:
    case RaceEventKind::kSectorYellow:
    case RaceEventKind::kPenalty:
    case RaceEventKind::kWeather:
    case RaceEventKind::kRetirement:
    case RaceEventKind::kDisqualification:
    case RaceEventKind::kMessage:
      return true;
    default:
      return false;
  }
}

/// Every event of `want` told once, at its time or within `sample` seconds
/// after it, in order (events planned within a sample of each other may come in
/// either order); no other event of the scripted kinds.
inline void CheckPlannedEvents(const std::vector<ExpectedEvent>& want, const std::vector<RaceEvent>& told,
                               double sample) {
  std::vector<const RaceEvent*> scripted;
  for (const RaceEvent& e : told)
    if (ScriptedKind(e.kind)) scripted.push_back(&e);
  std::vector<bool> used(scripted.size(), false);
  std::string all;
  for (const RaceEvent* e : scripted)
    all += "\n  " + std::to_string(e->sessionTime) + " " + RaceEventKindName(e->kind) + " " + e->text;
  const RaceEvent* previous = nullptr;
  double previousTime = -1e9;
  for (const ExpectedEvent& w : want) {
    SCOPED_TRACE(std::string(RaceEventKindName(w.kind)) + " \"" + w.text + "\" planned at " +
                 std::to_string(w.time));
    const RaceEvent* match = nullptr;
    int matches = 0;
    for (std::size_t i = 0; i < scripted.size(); ++i) {
      const RaceEvent& e = *scripted[i];
      if (used[i] || e.kind != w.kind || e.text != w.text || e.cars != w.cars) continue;
      if (++matches == 1) {
        match = &e;
        used[i] = true;
      }
    }
    ASSERT_NE(match, nullptr) << "never told; told:" << all;
    EXPECT_EQ(matches, 1) << "told more than once; told:" << all;
    EXPECT_GE(match->sessionTime, w.time - 1e-3);
    EXPECT_LE(match->sessionTime, w.time + sample + 1e-3);
    if (previous && w.time - previousTime > sample) {
      EXPECT_GT(match->sequence, previous->sequence) << "out of order";
    }
    previous = match;
    previousTime = w.time;
  }
  for (std::size_t i = 0; i < scripted.size(); ++i)
    EXPECT_TRUE(used[i]) << "unplanned: " << RaceEventKindName(scripted[i]->kind) << " \"" << scripted[i]->text
                         << "\" at " << scripted[i]->sessionTime;
}

}  // namespace circuitcast::test

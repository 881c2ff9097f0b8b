#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "RaceContext.h"
#include "TimingHistory.h"

namespace circuitcast::testing {

// The race context every server answers from, for the three cars below: two
// classes, a penalty, a local yellow in sector 2, light rain and one
// race-control line. The plug-in gets it through a scoring report
// (ServerSuiteTest), the relays as if their upstream had answered it.
struct SuiteCar {
  const char* vehicleClass;
  const char* vehicleName;
  std::int16_t pitStops;
  std::int16_t penalties;
};
inline constexpr SuiteCar kSuiteCars[3] = {
    {"GT3", "Falcon 911", 0, 0}, {"GT3", "Falcon 911", 1, 0}, {"LMP2", "Oreca 07", 2, 1}};
inline constexpr float kSuiteMessageTime = 120.5f;
inline constexpr const char* kSuiteMessage = "Car 3 drive-through penalty";

/// Fills a fixed name field as the simulator does: NUL-padded, unterminated when full.
template <std::size_t N>
void SetNameField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

inline SessionContextRecord SuiteSessionContext() {
  SessionContextRecord s{};
  s.valid = 1;
  s.gamePhase = GamePhase::kGreen;
  s.yellowFlagState = YellowFlagState::kNone;
  s.sectorYellow[1] = 1;
  s.redLights = 5;
  s.rain = 0.25f;
  s.cloudDarkness = 0.5f;
  s.ambientTemperature = 21.5f;
  s.trackTemperature = 30.25f;
  s.onPathWetness = 0.125f;
  s.offPathWetness = 0.375f;
  return s;
}

inline void FillSuiteContext(RaceContext& context) {
  for (std::uint8_t i = 0; i < 3; ++i) {
    VehicleContextRecord& c = context.vehicles[i];
    c.slot = i;
    SetNameField(c.vehicleClass, kSuiteCars[i].vehicleClass);
    SetNameField(c.vehicleName, kSuiteCars[i].vehicleName);
    c.pitStops = kSuiteCars[i].pitStops;
    c.penalties = kSuiteCars[i].penalties;
  }
  context.session = SuiteSessionContext();
  context.AddResultsText(kSuiteMessage, std::strlen(kSuiteMessage), kSuiteMessageTime);
}

// The session every server answers from: one sample of three cars, with the
// race context above (as a viewer's history holds it once its server answered).
inline void FillSuiteHistory(TimingHistory& history) {
  std::strcpy(history.sessionInfo.trackName, "Suite Ring");
  history.sessionInfo.lapDistance = 2500.0f;
  history.sessionStatus.valid = 1;
  history.sessionStatus.currentTime = 100.0f;
  history.sessionStatus.vehicleCount = 3;
  history.Grow(3);
  for (std::uint8_t i = 0; i < 3; ++i) {
    history.vehicleInfo[i].slot = i;
    std::strcpy(history.vehicleInfo[i].driverName, "Driver");
    history.vehicleUpdates[i].slot = i;
    history.vehicleUpdates[i].place = static_cast<std::uint8_t>(i + 1);
  }
  history.AppendSample();
  history.raceContext = std::make_unique<RaceContext>();
  FillSuiteContext(*history.raceContext);
}

}  // namespace circuitcast::testing

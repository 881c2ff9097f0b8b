#pragma once
#include <cstdint>
#include <cstring>

#include "TimingHistory.h"

namespace circuitcast::testing {

// The session every server answers from: one sample of three cars.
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
}

}  // namespace circuitcast::testing

#pragma once
// A timing history built by hand for tests of what is drawn from it: a valid
// session, cars appended one by one, and the place table filled as the
// interpolation step would fill it.
#include <algorithm>
#include <cstring>

#include "TimingHistory.h"

namespace circuitcast::testing {

/// A valid session of at most `capacity` cars on a 1000 m lap.
inline void StartSession(TimingHistory& history, int capacity, std::int32_t sessionNumber = 7) {
  history.Grow(static_cast<std::uint8_t>(capacity));
  std::strcpy(history.sessionInfo.trackName, "Sebring");
  history.sessionInfo.sessionNumber = sessionNumber;
  history.sessionInfo.lapDistance = 1000.0f;
  history.sessionStatus.valid = 1;
  history.sessionStatus.currentTime = 100.0f;
  history.sessionStatus.vehicleCount = 0;
  history.sessionStatus.bestLapTime = -1.0f;
}

/// Appends one car; the reference stays valid while the capacity is not exceeded.
inline VehicleUpdateRecord& AddCar(TimingHistory& history, std::uint8_t slot, const char* name,
                                   std::uint8_t place, std::uint8_t flags = 0) {
  const std::uint8_t j = history.sessionStatus.vehicleCount++;
  VehicleInfoRecord& info = history.vehicleInfo.at(j);
  info.slot = slot;
  std::memset(info.driverName, 0, sizeof info.driverName);
  std::memcpy(info.driverName, name, std::min(std::strlen(name), sizeof info.driverName));
  VehicleUpdateRecord& record = history.vehicleUpdates.at(j);
  record = VehicleUpdateRecord{};
  record.slot = slot;
  record.place = place;
  record.flags = flags;
  return record;
}

/// Fills the place table from the records' places, as interpolation does.
inline void IndexPlaces(TimingHistory& history) { history.IndexPlaces(); }

}  // namespace circuitcast::testing

#pragma once
// A small session to publish: three cars by default (a leader with times, a
// car in the pits without a lap, a retired car), on "Road Course", a race.
#include <cstdio>
#include <cstring>
#include <vector>

#include "RequestContext.h"
#include "TimingData.h"

namespace circuitcast {

struct SnapshotFixture {
  SessionInfoRecord info{};
  SessionStatusRecord status{};
  std::vector<VehicleUpdateRecord> updates;
  std::vector<VehicleInfoRecord> infos;

  explicit SnapshotFixture(int cars = 3) {
    std::snprintf(info.trackName, sizeof info.trackName, "Road Course");
    info.sessionNumber = 7;
    info.endTime = 3600.0f;
    info.maxLaps = 30;
    info.lapDistance = 4123.5f;
    status.valid = 1;
    status.currentTime = 512.25f;
    status.bestLapTime = 92.431f;
    status.bestLapSlot = 4;
    for (int i = 0; i < cars; ++i) {
      VehicleUpdateRecord u{};
      VehicleInfoRecord n{};
      u.slot = static_cast<std::uint8_t>(i == 0 ? 4 : i == 1 ? 0 : i + 5);
      n.slot = u.slot;
      std::snprintf(n.driverName, sizeof n.driverName, "Driver %d", i);
      u.place = static_cast<std::uint8_t>(i + 1);
      u.laps = static_cast<std::int16_t>(5 - (i > 1 ? 1 : 0));
      u.lapDistance = 1204.25f + static_cast<float>(i) * 10.0f;
      u.timeBehindLeader = static_cast<float>(i) * 1.5f;
      u.posX = 120.5f + static_cast<float>(i);
      u.posZ = -33.25f;
      u.heading = 1.57f;
      u.flags = VehicleFlags::Make(2, VehicleFlags::kFinishNone, false, true);
      if (i == 0) {
        u.bestLapTime = 92.431f;
        u.lastLapTime = 93.002f;
        u.sector1 = 30.125f;
        u.sector2 = 61.75f;
      } else if (i == 1) {
        // In the pits, no time of any kind yet: zero and negative both mean none.
        u.flags = VehicleFlags::Make(1, VehicleFlags::kFinishNone, true, false);
        u.bestLapTime = 0.0f;
        u.lastLapTime = -1.0f;
        u.sector1 = 0.0f;
        u.sector2 = -1.0f;
      } else {
        u.flags = VehicleFlags::Make(0, VehicleFlags::kDidNotFinish, false, true);
        u.bestLapTime = 95.5f;
        u.lastLapTime = 96.0f;
        u.sector1 = 31.0f;
        u.sector2 = 63.0f;
      }
      updates.push_back(u);
      infos.push_back(n);
    }
    status.vehicleCount = static_cast<std::uint8_t>(cars);
  }

  SnapshotView View() const { return SnapshotView{&info, &status, updates.data(), infos.data()}; }

  /// One second later: every car 50 m further on, the time moved on.
  void Advance() {
    status.currentTime += 1.0f;
    for (VehicleUpdateRecord& u : updates) {
      u.lapDistance += 50.0f;
      u.posX += 50.0f;
    }
  }
};

}  // namespace circuitcast

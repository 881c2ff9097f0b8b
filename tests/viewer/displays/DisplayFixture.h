#pragma once
// The displays read the main frame through `mainFrame`, as in the application:
// one real MyFrame serves the whole test process, and each test gives it a
// fresh timing history built from a few cars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "MyFrame.h"
#include "TimingHistory.h"

namespace circuitcast::testing {

inline MyFrame* TestFrame() {
  if (mainFrame == nullptr) {
    static wxChar arg0[] = wxT("viewer_displays_tests");
    static wxChar* argv[] = {arg0, nullptr};
    mainFrame = new MyFrame(1, argv);
  }
  return mainFrame;
}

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
inline void IndexPlaces(TimingHistory& history) {
  std::fill(history.placeTable.begin(), history.placeTable.end(), nullptr);
  for (int j = 0; j < history.sessionStatus.vehicleCount; ++j) {
    VehicleUpdateRecord& record = history.vehicleUpdates[j];
    if (record.place >= 1 && record.place <= history.placeTable.size()) history.placeTable[record.place - 1] = &record;
  }
}

/// Gives the test frame a fresh history and a running display clock.
class FrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = TestFrame();
    delete frame->history;
    frame->history = new TimingHistory();
    history = frame->history;
    frame->displayClock = 97.0;
  }
  void TearDown() override {
    delete frame->history;
    frame->history = nullptr;
    frame->displayClock = 0.0;
  }

  MyFrame* frame = nullptr;
  TimingHistory* history = nullptr;
};

}  // namespace circuitcast::testing

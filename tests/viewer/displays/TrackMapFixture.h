#pragma once
// A track map of 800 x 400 pixels on the test host, drawing a session of at
// most four cars (none yet) under a running clock, with the strips and cars its
// tests build.
#include <gtest/gtest.h>

#include <vector>

#include "DisplayFixture.h"
#include "TestHost.h"
#include "TrackMapCanvas.h"

namespace circuitcast::testing {

/// Makes `strip` ready (or not): segment 0 a square of 1000 x 400 m round the
/// origin, which sets the bounds and is never drawn, and segment 1 the road
/// `road` as edge pairs.
inline void MakeStrip(TrackStrip& strip, const std::vector<StripPoint>& road, bool ready = true) {
  strip.SetSegmentCount(2);
  strip.segments[0].Resize(4);
  strip.segments[0].points = {{-500, -200}, {-500, 200}, {500, -200}, {500, 200}};
  strip.segments[1].Resize(static_cast<std::int32_t>(road.size()));
  strip.segments[1].points = road;
  strip.ComputeBounds();
  strip.SetReady(ready);
}

class TrackMapFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    canvas = new TrackMapCanvas(TestHost(), session, clock);
    canvas->SetClientSize(800, 400);
    StartSession(*history, 4);
  }
  void TearDown() override {
    delete canvas;
    SessionFixture::TearDown();
  }

  /// Appends a car at world position (x, z).
  VehicleUpdateRecord& Car(std::uint8_t slot, std::uint8_t place, float x, float z, std::uint8_t flags = 0) {
    VehicleUpdateRecord& record = AddCar(*history, slot, "Driver", place, flags);
    record.posX = x;
    record.posZ = z;
    return record;
  }

  TrackMapCanvas* canvas = nullptr;
};

}  // namespace circuitcast::testing

// The track map when no outline ever arrives: cars fitted to where they have
// been, and a car's lap traced into an approximate road.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "PixelProbe.h"
#include "TrackMapFixture.h"

namespace circuitcast {
namespace {

using testing::PixelProbe;
using testing::StartSession;

class TrackMapCanvasWithoutOutlineTest : public testing::TrackMapFixture {
 protected:
  void SetUp() override {
    TrackMapFixture::SetUp();
    ASSERT_FALSE(session.Strip().IsReady()) << "the session has no outline";
  }

  /// The colour just above the centre of a car's disc, as drawn last.
  testing::Rgb DiscColour(const PixelProbe& probe, const VehicleUpdateRecord& car) const {
    std::int32_t px = 0, py = 0;
    canvas->WorldToPixel(car.posX, car.posZ, px, py);
    if (px < 0 || px >= 800 || py - 8 < 0 || py >= 400) return testing::kMagenta;
    return probe.At(px, py - 8);
  }
};

TEST_F(TrackMapCanvasWithoutOutlineTest, CarsAreDrawnFittedToThePositionsSeen) {
  struct Case {
    const char* name;
    float x1, z1, x2, z2;
  } cases[] = {
      {"spread out", -1200, -300, 1500, 900},
      {"far from the origin", 50000, 20000, 50400, 20100},
      {"on one spot", 10, 10, 10, 10},
  };
  for (const Case& c : cases) {
    // Another track: what was seen of the last one is forgotten.
    history = &session.StartHistory();
    StartSession(*history, 4);
    std::snprintf(history->sessionInfo.trackName, sizeof history->sessionInfo.trackName, "%s", c.name);
    const VehicleUpdateRecord& first = Car(1, 2, c.x1, c.z1, VehicleFlags::kComputerDriven);
    const VehicleUpdateRecord& second = Car(2, 1, c.x2, c.z2);
    Car(3, 3, NAN, 5.0f);  // a garbled position neither shows nor stretches the fit
    PixelProbe probe(800, 400);
    probe.Paint(*canvas);
    EXPECT_EQ(DiscColour(probe, second), testing::kGreen) << c.name;
    if (c.x1 != c.x2) {
      EXPECT_EQ(DiscColour(probe, first), testing::kComputerGrey) << c.name;
    }
    EXPECT_EQ(probe.At(2, 2), testing::kLightGrey) << c.name << ": ground, no road yet";
    EXPECT_TRUE(canvas->TracedRoad().empty()) << c.name;
  }
}

TEST_F(TrackMapCanvasWithoutOutlineTest, ALapSeenFromLineToLineBecomesTheRoad) {
  // One car round a circle of radius `radius` in `steps` frames per lap: part of
  // lap 1, all of lap 2, and the line to lap 3.
  struct Case {
    const char* name;
    float radius;
    int steps;
    std::uint8_t lap2Flags;
    bool road;
  } cases[] = {
      {"a clean lap", 300.0f, 200, 0, true},
      {"a lap through the pit lane", 300.0f, 200, VehicleFlags::kInPits, false},
      {"a lap longer than a trace holds", 20000.0f, 3000, 0, true},
  };
  for (const Case& c : cases) {
    history = &session.StartHistory();
    StartSession(*history, 4);
    std::snprintf(history->sessionInfo.trackName, sizeof history->sessionInfo.trackName, "%s", c.name);
    VehicleUpdateRecord& car = Car(1, 1, c.radius, 0.0f);
    PixelProbe probe(800, 400);
    auto driveTo = [&](int lap, double turn) {
      car.laps = static_cast<std::int16_t>(lap);
      car.posX = static_cast<float>(c.radius * std::cos(2.0 * M_PI * turn));
      car.posZ = static_cast<float>(c.radius * std::sin(2.0 * M_PI * turn));
      probe.Paint(*canvas);
    };
    for (int k = c.steps / 2; k < c.steps; ++k) driveTo(1, static_cast<double>(k) / c.steps);
    car.flags = c.lap2Flags;
    for (int k = 0; k < c.steps; ++k) driveTo(2, static_cast<double>(k) / c.steps);
    car.flags = 0;
    EXPECT_TRUE(canvas->TracedRoad().empty()) << c.name << ": not before the lap is done";
    driveTo(3, 0.0);
    EXPECT_EQ(!canvas->TracedRoad().empty(), c.road) << c.name;
    EXPECT_LE(canvas->TracedRoad().size(), TrackMapCanvas::kMaxTracePoints) << c.name;
    if (!c.road) continue;
    // The opposite side of the circle is road; its middle stays ground.
    std::int32_t px = 0, py = 0;
    canvas->WorldToPixel(-c.radius, 0.0f, px, py);
    EXPECT_EQ(probe.At(px, py), testing::kRoad) << c.name;
    canvas->WorldToPixel(0.0f, 0.0f, px, py);
    EXPECT_EQ(probe.At(px, py), testing::kLightGrey) << c.name;
  }
}

TEST_F(TrackMapCanvasWithoutOutlineTest, AnOutlineThatArrivesReplacesTheTracedFit) {
  Car(1, 1, 5000.0f, 5000.0f);
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  TrackStrip& strip = session.Strip();
  strip.SetSegmentCount(2);
  strip.segments[0].Resize(2);
  strip.segments[0].points = {{-500, -200}, {500, 200}};
  strip.ComputeBounds();
  strip.SetReady(true);
  probe.Paint(*canvas);
  EXPECT_FLOAT_EQ(canvas->View().scale, 0.8f) << "fitted to the outline's bounds";
  EXPECT_EQ(canvas->View().centreX, 0.0f);
}

}  // namespace
}  // namespace circuitcast

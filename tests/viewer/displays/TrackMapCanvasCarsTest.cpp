// The track map's cars, which it reads from the session's history.
#include <gtest/gtest.h>

#include "PixelProbe.h"
#include "TrackMapFixture.h"

namespace circuitcast {
namespace {

using testing::PixelProbe;

class TrackMapCanvasCarsTest : public testing::TrackMapFixture {
 protected:
  void SetUp() override {
    TrackMapFixture::SetUp();
    ASSERT_EQ(canvas->Strip(), &session.Strip()) << "the map draws the session's strip";
    canvas->SetStrip(&strip);
    testing::MakeStrip(strip, {});
  }

  TrackStrip strip;
};

TEST_F(TrackMapCanvasCarsTest, DrawsEveryPlacedCarWithTheLeaderOnTop) {
  // The leader comes first in the array and shares its spot with a computer
  // car: drawn by place, the leader still ends on top.
  Car(1, 1, 0, 0);
  Car(2, 3, 0, 0, VehicleFlags::kComputerDriven);
  Car(3, 2, 250, 0);     // pixel (600, 200)
  Car(4, 9, -250, 0);    // no such place among four cars: not drawn
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(400, 192), testing::kGreen);
  EXPECT_EQ(probe.At(600, 192), testing::kWhite);
  EXPECT_EQ(probe.At(200, 192), testing::kLightGrey);
}

TEST_F(TrackMapCanvasCarsTest, TheFollowedCarIsDrawnAboveTheLeader) {
  // Two cars on one spot: the followed one (third) covers the leader.
  Car(1, 1, 0, 0);
  Car(2, 3, 0, 0, VehicleFlags::kComputerDriven);
  Car(3, 2, 250, 0);
  canvas->SetHighlightedCar(2);
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(400, 192), testing::kComputerGrey);
}

TEST_F(TrackMapCanvasCarsTest, NoCarsWithoutClockOrValidData) {
  Car(1, 1, 0, 0);
  struct Case {
    const char* name;
    double clock;
    std::uint8_t valid;
  } cases[] = {{"clock at zero", 0.0, 1}, {"not valid", 97.0, 0}};
  for (const Case& c : cases) {
    clock.Set(c.clock);
    history->sessionStatus.valid = c.valid;
    PixelProbe probe(800, 400);
    probe.Paint(*canvas);
    EXPECT_EQ(probe.At(400, 192), testing::kLightGrey) << c.name;
  }
}

TEST_F(TrackMapCanvasCarsTest, FollowsTheHighlightedCarFiveTimesCloser) {
  Car(1, 1, 0, 0);
  Car(7, 2, 250, 100);
  canvas->SetHighlightedCar(7);
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  EXPECT_FLOAT_EQ(canvas->View().scale, 4.0f);
  EXPECT_EQ(canvas->View().centreX, 250.0f);
  EXPECT_EQ(canvas->View().centreZ, 100.0f);
  EXPECT_EQ(probe.At(400, 192), testing::kWhite) << "the followed car sits at the centre";

  // The car leaves the data: the whole track again, the highlight kept.
  history->sessionStatus.vehicleCount = 1;
  probe.Paint(*canvas);
  EXPECT_FLOAT_EQ(canvas->View().scale, 0.8f);
  EXPECT_EQ(canvas->GetHighlightedCar(), 7);
}

TEST_F(TrackMapCanvasCarsTest, OutlineDrawsTheCarToScaleAlongItsHeading) {
  Car(1, 1, 0, 0).heading = 0.0f;
  canvas->SetShowVehicleNumber(false);
  canvas->SetHighlightedCar(1);  // scale 4: the car is 16 px long, 8.8 px wide
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(400, 194), testing::kGreen);
  EXPECT_EQ(probe.At(400, 206), testing::kGreen);
  EXPECT_EQ(probe.At(394, 200), testing::kLightGrey) << "the long side runs vertically";
  EXPECT_EQ(probe.At(406, 200), testing::kLightGrey);
}

TEST_F(TrackMapCanvasCarsTest, GarbledPositionsFromTheWireDrawNothingWild) {
  Car(1, 1, 0, 0);
  Car(2, 2, 1e30f, -1e30f).heading = NAN;
  Car(3, 3, NAN, INFINITY).heading = 1e30f;
  for (bool numbers : {true, false}) {
    canvas->SetShowVehicleNumber(numbers);
    PixelProbe probe(800, 400);
    probe.Paint(*canvas);
    if (numbers) {
      EXPECT_EQ(probe.At(400, 192), testing::kGreen);
    }
    EXPECT_EQ(probe.At(100, 100), testing::kLightGrey) << numbers;
  }
}

}  // namespace
}  // namespace circuitcast

/*
 * Paints a ScannerCanvas into a magenta-filled PixelProbe and checks its pixels: the lap line and
 * its marks, each car's disc by lap fraction, colour and pit lane, the road-coloured empty state,
 * and a ghost mark where a followed car would rejoin after a stop. The fixture starts a session
 * whose lap is 1000 m, and each test edits the history's records directly before painting. A
 * distance maps to column 100 + 800 × distance / 1000, so 250 m falls at 300. Because every probe
 * starts magenta, any pixel the canvas leaves unpainted fails the colour checks.
 */
#include "ScannerCanvas.h"

#include <gtest/gtest.h>

#include "DisplayFixture.h"
#include "PixelProbe.h"
#include "RaceAnalytics.h"
#include "TestHost.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::PixelProbe;
using testing::StartSession;

class ScannerCanvasTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    canvas = new ScannerCanvas(testing::TestHost(), session, clock);
    // The size must match each probe's 1000 x 100 bitmap, since the column numbers assume 800
    // pixels of lap between the marks at 100 and 900.
    canvas->SetClientSize(1000, 100);
    StartSession(*history, 4);  // 1000 m lap
  }
  void TearDown() override {
    delete canvas;
    SessionFixture::TearDown();
  }

  // Slot and place are both `place`, so the slot numbers used later with FollowCar and
  // PredictRejoin equal the places given here.
  VehicleUpdateRecord& Car(std::uint8_t place, float lapDistance, std::uint8_t flags = 0) {
    VehicleUpdateRecord& record = AddCar(*history, place, "Driver", place, flags);
    record.lapDistance = lapDistance;
    return record;
  }

  /// True when some pixel of column x between rows y0 and y1 is the grey of the marks.
  static bool GreyInColumn(const PixelProbe& probe, int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
      const testing::Rgb c = probe.At(x, y);
      // The bound of 170 keeps out the light-grey background (192) and the computer grey (215),
      // and requiring equal channels keeps out green and magenta, so only the darker marks count.
      if (c.r < 170 && c.r == c.g && c.g == c.b) return true;
    }
    return false;
  }

  ScannerCanvas* canvas = nullptr;
};

TEST_F(ScannerCanvasTest, LapLineAndMarks) {
  ASSERT_EQ(canvas->GetClientSize(), wxSize(1000, 100));
  PixelProbe probe(1000, 100);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(50, 10), testing::kLightGrey);
  // Column 500 is the half lap and 300 a quarter; columns 50 and 950 lie outside the marks at 100
  // and 900.
  EXPECT_TRUE(GreyInColumn(probe, 200, 49, 51)) << "the lap line at half height";
  EXPECT_FALSE(GreyInColumn(probe, 50, 40, 60)) << "nothing before the start";
  EXPECT_FALSE(GreyInColumn(probe, 950, 40, 60)) << "nothing after the end";
  // Marks: start and end reach 45..55, half lap 47..53, quarters 49..51.
  EXPECT_TRUE(GreyInColumn(probe, 100, 45, 46));
  EXPECT_TRUE(GreyInColumn(probe, 900, 54, 55));
  EXPECT_TRUE(GreyInColumn(probe, 500, 47, 48));
  EXPECT_FALSE(GreyInColumn(probe, 500, 44, 45));
  EXPECT_FALSE(GreyInColumn(probe, 300, 46, 47));
  // This is checked after the paint returns, so a paint that leaves the history's busy flag set
  // fails here.
  EXPECT_FALSE(history->IsBusy()) << "the busy flag is given back";
}

TEST_F(ScannerCanvasTest, DiscsSitAtTheLapFractionAndInThePitLane) {
  Car(1, 250.0f);                          // (300, 50)
  Car(2, 500.0f, VehicleFlags::kInPits);   // (500, 65)
  Car(3, 0.0f);                            // on the start mark
  Car(4, 1000.0f);                         // on the end mark
  PixelProbe probe(1000, 100);
  probe.Paint(*canvas);
  // Rows 42 and 58 lie 8 pixels above and below the line at 50, both inside the leader's disc;
  // (288, 44) lies just outside it, where the background shows.
  EXPECT_EQ(probe.At(300, 42), testing::kGreen);
  EXPECT_EQ(probe.At(300, 58), testing::kGreen);
  EXPECT_EQ(probe.At(288, 44), testing::kLightGrey);
  // Cars other than the leader are white; the pit-lane disc is centred on row 65 and covers rows
  // 57 and 73.
  EXPECT_EQ(probe.At(500, 57), testing::kWhite);
  EXPECT_EQ(probe.At(500, 73), testing::kWhite);
  EXPECT_EQ(probe.At(500, 42), testing::kLightGrey) << "a car in the pits leaves the line";
  EXPECT_EQ(probe.At(100, 42), testing::kWhite);
  EXPECT_EQ(probe.At(900, 42), testing::kWhite);
}

TEST_F(ScannerCanvasTest, TheBetterPlaceIsDrawnOnTop) {
  Car(1, 250.0f);
  // Both discs sit at column 300, so green shows only if the place-1 car is painted after the
  // computer-driven one.
  Car(2, 250.0f, VehicleFlags::kComputerDriven);
  PixelProbe probe(1000, 100);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(300, 42), testing::kGreen);
  // Alone, the computer car is light grey.
  history->vehicleUpdates[0].place = 0;
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(300, 42), testing::kComputerGrey);
}

TEST_F(ScannerCanvasTest, GarbledLapDistancesDrawNothingWild) {
  Car(1, 250.0f);
  // A huge, a NaN and a huge negative distance must not stop the valid car's disc or the lap line
  // from being drawn.
  Car(2, 1e30f);
  Car(3, NAN, VehicleFlags::kInPits);
  Car(4, -1e30f);
  PixelProbe probe(1000, 100);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(300, 42), testing::kGreen);
  EXPECT_TRUE(GreyInColumn(probe, 200, 49, 51));
}

TEST_F(ScannerCanvasTest, NoLapLengthNoDiscs) {
  Car(1, 250.0f);
  for (float lapLength : {0.0f, -10.0f}) {
    // A zero or negative lap length gives no fraction to place a car by; the line is still
    // expected.
    history->sessionInfo.lapDistance = lapLength;
    PixelProbe probe(1000, 100);
    probe.Paint(*canvas);
    EXPECT_EQ(probe.At(300, 42), testing::kLightGrey) << lapLength;
    EXPECT_TRUE(GreyInColumn(probe, 200, 49, 51)) << "the line is still drawn";
  }
}

TEST_F(ScannerCanvasTest, ShowsOnlyItsBackgroundWithoutClockHistoryOrValidData) {
  Car(1, 250.0f);
  struct Case {
    const char* name;
    double clock;
    bool withHistory;
    std::uint8_t valid;
  } cases[] = {{"clock at zero", 0.0, true, 1}, {"no history", 97.0, false, 1}, {"not valid", 97.0, true, 0}};
  for (const Case& c : cases) {
    // Each case on its own must leave only the road colour: a clock at zero, a session without
    // history, or a status not marked valid.
    clock.Set(c.clock);
    history->sessionStatus.valid = c.valid;
    // The same scanner on a session that holds no history.
    ViewerSession withoutHistory;
    ScannerCanvas* bare = new ScannerCanvas(testing::TestHost(), withoutHistory, clock);
    bare->SetClientSize(1000, 100);
    PixelProbe probe(1000, 100);  // magenta, as another window may have left the shared buffer
    probe.Paint(c.withHistory ? *canvas : *bare);
    delete bare;
    // Finding the road colour at the corner, at the car's spot and on the line shows the paint
    // covered the whole magenta bitmap.
    EXPECT_EQ(probe.At(50, 10), (testing::Rgb{64, 64, 64})) << c.name;
    EXPECT_EQ(probe.At(300, 42), (testing::Rgb{64, 64, 64})) << c.name;
    EXPECT_EQ(probe.At(200, 50), (testing::Rgb{64, 64, 64})) << c.name << ": no lap line";
    // The flag must be free again even when the paint draws nothing but the background.
    EXPECT_FALSE(history->IsBusy()) << c.name;
  }
}

TEST_F(ScannerCanvasTest, GhostMarksWhereTheFollowedCarWouldRejoin) {
  // The leader at 600 m of lap 5 laps 100 s: the default 25 s stop costs a
  // quarter lap, so it would come out at 350 m (column 380), behind the car at
  // 500 m of the same lap, in second place.
  VehicleUpdateRecord& leader = Car(1, 600.0f);
  leader.laps = 5;
  leader.bestLapTime = 100.0f;
  // Slot 2 at 500 m on the same lap is the car the rejoin lands behind; the ghost colour (150,
  // 190, 255) is looked for only at column 380.
  Car(2, 500.0f).laps = 5;
  RaceAnalytics analytics;
  const testing::Rgb ghost{150, 190, 255};
  struct Case {
    const char* name;
    const RaceAnalytics* analytics;
    std::int32_t followed;
    bool shown;
  } cases[] = {
      {"followed", &analytics, 1, true},
      {"no car followed", &analytics, -1, false},
      {"no analytics", nullptr, 1, false},
      {"a followed car that is not there", &analytics, 9, false},
  };
  for (const Case& c : cases) {
    canvas->SetAnalytics(c.analytics);
    // Slot 9 matches no record, so no rejoin can be drawn.
    session.FollowCar(c.followed);
    PixelProbe probe(1000, 100);
    probe.Paint(*canvas);
    EXPECT_EQ(probe.At(380, 42) == ghost, c.shown) << c.name;
    EXPECT_EQ(probe.At(580, 42), testing::kGreen) << c.name << ": the car itself stays where it is";
  }
  // A measured stop changes the estimate: no longer a guess of 25 s.
  canvas->SetAnalytics(&analytics);
  session.FollowCar(1);
  analytics.SetDefaultPitLoss(50.0f);
  // A 50 s loss on a 100 s lap is half a lap: 600 − 500 = 100 m, which is column 100 + 0.1 × 800 =
  // 180.
  const auto rejoin = analytics.PredictRejoin(1, {history->vehicleUpdates.data(), 2}, 1000.0f);
  ASSERT_TRUE(rejoin.has_value());
  EXPECT_NEAR(rejoin->lapDistance, 100.0f, 0.01f);
  PixelProbe probe(1000, 100);
  probe.Paint(*canvas);
  EXPECT_NE(probe.At(380, 42), ghost);
  EXPECT_EQ(probe.At(180, 42), ghost) << "half a lap back: 100 m, column 180";
}

}  // namespace
}  // namespace circuitcast

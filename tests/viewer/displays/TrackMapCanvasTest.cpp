// Projection and road of the track map; nothing here needs the main frame.
#include "TrackMapCanvas.h"

#include <gtest/gtest.h>

#include <cmath>

#include "PixelProbe.h"
#include "TrackMapFixture.h"

namespace circuitcast {
namespace {

using testing::MakeStrip;
using testing::PixelProbe;

class TrackMapCanvasTest : public testing::TrackMapFixture {
 protected:
  void SetUp() override {
    TrackMapFixture::SetUp();
    canvas->SetStrip(&strip);
  }

  TrackStrip strip;
};

TEST_F(TrackMapCanvasTest, FitsTheBoundsToTheTighterDirection) {
  ASSERT_EQ(canvas->GetClientSize(), wxSize(800, 400));
  MakeStrip(strip, {});
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  EXPECT_FLOAT_EQ(canvas->View().scale, 0.8f);
  EXPECT_EQ(canvas->View().centreX, 0.0f);
  EXPECT_EQ(canvas->View().centreZ, 0.0f);
  EXPECT_EQ(canvas->View().screenX, 400);
  EXPECT_EQ(canvas->View().screenY, 200);
  std::int32_t px = 0, py = 0;
  canvas->WorldToPixel(500, 200, px, py);
  EXPECT_EQ(px, 800);
  EXPECT_EQ(py, 40);
  canvas->WorldToPixel(-500, -200, px, py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 360);
  // Without a road segment drawn, the whole window is the light grey ground.
  EXPECT_EQ(probe.At(400, 200), testing::kLightGrey);
}

TEST_F(TrackMapCanvasTest, ProjectionRoundsHalvesAwayFromZeroOnFloats) {
  const TrackMapCanvas::Projection view{100.0f, -50.0f, 1.0f, 400, 200};
  struct Case {
    float x, z;
    std::int32_t px, py;
  } cases[] = {
      {99.5f, -50.5f, 399, 201},         // half a pixel left and below: away from the centre
      {100.0f - 1.0f / 3, -50.0f, 400, 200},  // a third of a pixel stays
      {100.5f, -49.5f, 401, 199},
      {101.5f, -48.5f, 402, 198},
      {97.5f, -52.5f, 397, 203},
      {102.4999f, -50.0f, 402, 200},
  };
  for (const Case& c : cases) {
    std::int32_t px = 0, py = 0;
    view.Apply(c.x, c.z, px, py);
    EXPECT_EQ(px, c.px) << c.x;
    EXPECT_EQ(py, c.py) << c.z;
  }
  // The product is taken in float: 0.1 m at 5 px/m is 0.5 px in float (0.50000000745
  // in double would round the same), 0.3 m at 5 is 1.5 in float and rounds to 2.
  std::int32_t px = 0, py = 0;
  TrackMapCanvas::Projection{100.0f, -50.0f, 5.0f, 400, 200}.Apply(100.3f, -50.0f, px, py);
  EXPECT_EQ(px, 402);
}

TEST_F(TrackMapCanvasTest, DrawsSegmentOneAsTrianglesOfTheRoadColour) {
  // A straight road along the bottom half: x -400..400 at z -150..-50.
  MakeStrip(strip, {{-400, -50}, {-400, -150}, {0, -50}, {0, -150}, {400, -50}, {400, -150}});
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  // z -100 is pixel row 200 + 80 = 280; x 0 is column 400.
  EXPECT_EQ(probe.At(400, 280), testing::kRoad);
  EXPECT_EQ(probe.At(100, 280), testing::kRoad);
  EXPECT_EQ(probe.At(700, 280), testing::kRoad);
  // Beyond the road ends, and inside segment 0 (never drawn), stays ground.
  EXPECT_EQ(probe.At(30, 280), testing::kLightGrey);
  EXPECT_EQ(probe.At(400, 200), testing::kLightGrey);
  EXPECT_EQ(probe.At(400, 20), testing::kLightGrey);
  // Along the edge two triangles share, from (80, 320) to (400, 240), the road
  // is one even colour: no seam where the triangles meet.
  for (int x = 100; x < 380; x += 7) {
    const int y = static_cast<int>(std::floor(320 - (x + 0.5 - 80) / 4.0));  // the pixel the edge crosses
    EXPECT_EQ(probe.At(x, y), testing::kRoad) << x << "," << y;
  }
}

TEST_F(TrackMapCanvasTest, DrawsNoRoadWhenTheStripCannotGiveOne) {
  struct Case {
    const char* name;
    std::vector<StripPoint> road;
    bool ready;
    int segments;
  } cases[] = {
      {"not ready", {{-400, -50}, {-400, -150}, {400, -50}, {400, -150}}, false, 2},
      {"two points", {{-400, -50}, {400, -150}}, true, 2},
      {"one segment", {{-400, -50}, {-400, -150}, {400, -50}, {400, -150}}, true, 1},
  };
  for (const Case& c : cases) {
    MakeStrip(strip, c.road, c.ready);
    if (c.segments == 1) strip.SetSegmentCount(1);
    PixelProbe probe(800, 400);
    probe.Paint(*canvas);
    EXPECT_EQ(probe.At(400, 280), testing::kLightGrey) << c.name;
    EXPECT_EQ(probe.At(0, 0), testing::kLightGrey) << c.name;
  }
}

TEST_F(TrackMapCanvasTest, BoundsWithoutWidthOrDepthDrawOnlyTheGround) {
  const float bounds[][4] = {{0, 0, 0, 0}, {-500, 10, 500, 10}, {7, -200, 7, 200}, {NAN, 0, 5, 5}};
  for (const auto& b : bounds) {
    MakeStrip(strip, {{-400, -50}, {-400, -150}, {400, -50}, {400, -150}});
    std::copy(b, b + 4, strip.bounds);
    PixelProbe probe(800, 400);
    probe.Paint(*canvas);
    EXPECT_TRUE(std::isfinite(canvas->View().scale)) << b[0] << " " << b[2];
    EXPECT_EQ(probe.At(400, 280), testing::kLightGrey);
    EXPECT_EQ(probe.At(799, 399), testing::kLightGrey);
  }
}

TEST_F(TrackMapCanvasTest, LeftClickStopsFollowingACar) {
  canvas->SetHighlightedCar(4);
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetEventObject(canvas);
  canvas->GetEventHandler()->ProcessEvent(up);
  EXPECT_EQ(canvas->GetHighlightedCar(), -1);
}

}  // namespace
}  // namespace circuitcast

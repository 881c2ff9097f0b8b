// The track map's cached road: redrawn when what it shows changes, and moved
// correctly under a followed car.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "PixelProbe.h"
#include "TrackMapFixture.h"

namespace circuitcast {
namespace {

using testing::AddCar;
using testing::PixelProbe;

/// A ready strip whose road is a straight band x -400..400 at z z0..z1.
void StraightRoad(TrackStrip& strip, float z0, float z1) {
  testing::MakeStrip(strip, {{-400, z1}, {-400, z0}, {0, z1}, {0, z0}, {400, z1}, {400, z0}});
}

class TrackMapCanvasLayerTest : public testing::TrackMapFixture {
 protected:
  void SetUp() override {
    TrackMapFixture::SetUp();
    StraightRoad(session.Strip(), -110.0f, -90.0f);
  }
};

TEST_F(TrackMapCanvasLayerTest, AFollowedCarSeesTheRoadUnderIt) {
  VehicleUpdateRecord& car = AddCar(*history, 1, "Driver", 1);
  canvas->SetHighlightedCar(1);
  // Zoomed to 4 px/m: the window spans 200 m by 100 m around the car. Small
  // steps reuse the layer, long ones leave it; either way the road's end must be
  // where the geometry says.
  const float route[] = {-380.0f, -375.0f, -340.0f, -300.0f, 0.0f, 330.0f, 380.0f, 385.0f, 120.0f, -385.0f};
  for (const float x : route) {
    car.posX = x;
    car.posZ = -100.0f;
    PixelProbe probe(800, 400);
    probe.Paint(*canvas);
    ASSERT_FLOAT_EQ(canvas->View().scale, 4.0f);
    for (int column = 0; column < 800; column += 8) {
      const float worldX = x + (column - 400) / 4.0f;
      if (std::abs(std::abs(worldX) - 400.0f) < 1.0f) continue;  // the antialiased end itself
      const testing::Rgb expected = std::abs(worldX) < 400.0f ? testing::kRoad : testing::kLightGrey;
      EXPECT_EQ(probe.At(column, 170), expected) << "car at " << x << ", column " << column;
      EXPECT_EQ(probe.At(column, 110), testing::kLightGrey) << "car at " << x << ", column " << column;
    }
  }
  // Following stops: the fitted view again.
  canvas->SetHighlightedCar(-1);
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  EXPECT_EQ(probe.At(400, 280), testing::kRoad);
  EXPECT_EQ(probe.At(400, 200), testing::kLightGrey);
}

TEST_F(TrackMapCanvasLayerTest, TheRoadIsRedrawnWhenWhatItShowsChanges) {
  PixelProbe probe(800, 400);
  probe.Paint(*canvas);
  // z -100 is row 200 + 80 = 280 at 0.8 px/m.
  ASSERT_EQ(probe.At(400, 280), testing::kRoad);

  struct Case {
    const char* name;
    std::function<void()> change;
    int x, y;  // now road
    int oldX, oldY;  // no longer road
  } cases[] = {
      {"the road moves", [&] { StraightRoad(session.Strip(), 90.0f, 110.0f); }, 400, 120, 400, 280},
      {"the window shrinks", [&] { canvas->SetClientSize(400, 200); }, 200, 60, 200, 140},
      {"the outline is withdrawn", [&] { session.Strip().SetReady(false); }, -1, -1, 200, 60},
  };
  for (const Case& c : cases) {
    c.change();
    const wxSize size = canvas->GetClientSize();
    PixelProbe after(size.x, size.y);
    after.Paint(*canvas);
    if (c.x >= 0) {
      EXPECT_EQ(after.At(c.x, c.y), testing::kRoad) << c.name;
    }
    EXPECT_EQ(after.At(c.oldX, c.oldY), testing::kLightGrey) << c.name;
  }
}

}  // namespace
}  // namespace circuitcast

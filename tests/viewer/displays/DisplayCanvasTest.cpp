/*
 * Each DisplayCanvas drawing primitive is painted into a PixelProbe, and its pixels are then read
 * back. The tests cover the background clear, vehicle colours chosen by place and flags, the
 * turned vehicle rectangle and its outline, the position disc with its centred number, and the
 * pixel truncation and rounding helpers. Every fixture test gets a fresh canvas on the test host
 * and deletes it afterwards. The parameterised suites share that fixture and name each case
 * through PrintTo.
 */
#include "DisplayCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "PixelProbe.h"
#include "TestHost.h"

namespace circuitcast {
namespace {

using testing::PixelProbe;
using testing::Rgb;

class DisplayCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { canvas = new DisplayCanvas(testing::TestHost()); }
  void TearDown() override { delete canvas; }

  DisplayCanvas* canvas = nullptr;
};

// A zeroed record with only place and flags set, the fields the vehicle style is chosen from.
VehicleUpdateRecord Car(std::uint8_t place, std::uint8_t flags) {
  VehicleUpdateRecord record{};
  record.place = place;
  record.flags = flags;
  return record;
}

TEST_F(DisplayCanvasTest, BaseDrawClearsToTheDarkBackground) {
  PixelProbe probe(40, 30);
  probe.Paint(*canvas);
  // Opposite corners show the whole 40 x 30 area was cleared, not just the origin.
  EXPECT_EQ(probe.At(0, 0), (Rgb{64, 64, 64}));
  EXPECT_EQ(probe.At(39, 29), (Rgb{64, 64, 64}));
}

struct ColourCase {
  const char* name;
  std::uint8_t place;
  std::uint8_t flags;
  Rgb fill;
};
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class DisplayCanvasColourTest : public DisplayCanvasTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(DisplayCanvasColourTest, FillsTheShapeAndSetsTheNumberColours) {
  const ColourCase& c = GetParam();
  const VehicleUpdateRecord record = Car(c.place, c.flags);
  PixelProbe probe(200, 200);
  wxColour textBackground;
  wxColour textForeground;
  // Red is set first so the style call without a number can be shown to leave the text colour
  // alone.
  probe.PaintWith([&](wxDC& dc) {
    dc.SetTextForeground(*wxRED);
    canvas->SetVehicleStyle(dc, record, false);
    EXPECT_EQ(dc.GetTextForeground(), *wxRED) << "text colours are only set with a number";
    canvas->SetVehicleStyle(dc, record, true);
    textBackground = dc.GetTextBackground();
    textForeground = dc.GetTextForeground();
    EXPECT_EQ(dc.GetBackgroundMode(), wxBRUSHSTYLE_TRANSPARENT);
    canvas->DrawVehicleShape(dc, 100, 100, 0.0, 10.0);
  });
  EXPECT_EQ(probe.At(100, 100), c.fill);
  EXPECT_EQ(textBackground, wxColour(c.fill.r, c.fill.g, c.fill.b));
  EXPECT_EQ(textForeground, *wxBLACK);
}

INSTANTIATE_TEST_SUITE_P(
    Cars, DisplayCanvasColourTest,
    ::testing::Values(ColourCase{"Leader", 1, 0, testing::kGreen},
                      ColourCase{"ComputerDrivenLeader", 1, VehicleFlags::kComputerDriven, testing::kGreen},
                      ColourCase{"ComputerDriven", 2, VehicleFlags::kComputerDriven, testing::kComputerGrey},
                      ColourCase{"Human", 2, 0, testing::kWhite},
                      ColourCase{"HumanInPits", 5, VehicleFlags::kInPits, testing::kWhite}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

struct ShapeCase {
  const char* name;
  double heading;
  // Pixels well inside and just outside the rectangle.
  std::vector<wxPoint> inside;
  std::vector<wxPoint> outside;
};
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class DisplayCanvasShapeTest : public DisplayCanvasTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(DisplayCanvasShapeTest, IsFourMetresByTwoPointTwoTurnedToTheHeading) {
  const ShapeCase& c = GetParam();
  PixelProbe probe(200, 200);
  probe.PaintWith([&](wxDC& dc) {
    canvas->SetVehicleStyle(dc, Car(2, 0), false);
    // At 10 px per metre, 4 m gives 40 px from y 80 to 120, and 2.2 m gives 22 px from x 89 to
    // 111. At a quarter turn the two spans swap axes, so {91, 82}, inside at heading 0, falls
    // outside.
    canvas->DrawVehicleShape(dc, 100, 100, c.heading, 10.0);
  });
  for (const wxPoint& p : c.inside) EXPECT_EQ(probe.At(p.x, p.y), testing::kWhite) << p.x << "," << p.y;
  for (const wxPoint& p : c.outside) EXPECT_EQ(probe.At(p.x, p.y), testing::kMagenta) << p.x << "," << p.y;
}

// Heading 0: corners (89, 80), (89, 120), (111, 120), (111, 80), long side vertical.
INSTANTIATE_TEST_SUITE_P(
    Headings, DisplayCanvasShapeTest,
    ::testing::Values(
        ShapeCase{"AlongTheVerticalAtHeadingZero", 0.0,
                  {{91, 82}, {109, 82}, {91, 118}, {109, 118}, {100, 100}},
                  {{87, 100}, {113, 100}, {100, 78}, {100, 122}, {93, 125}, {85, 85}}},
        ShapeCase{"TurnedTowardsXAtAQuarterTurn", M_PI / 2,
                  {{82, 91}, {118, 91}, {82, 109}, {118, 109}},
                  {{100, 87}, {100, 113}, {78, 100}, {122, 100}, {91, 82}}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST_F(DisplayCanvasTest, ShapeIsOutlinedWithTheBlackPen) {
  PixelProbe probe(200, 200);
  probe.PaintWith([&](wxDC& dc) {
    canvas->SetVehicleStyle(dc, Car(2, 0), false);
    canvas->DrawVehicleShape(dc, 100, 100, 0.0, 10.0);
  });
  // Along the left edge (x = 89) at least one pixel column is dark.
  const Rgb left = probe.At(89, 100);
  const Rgb leftOuter = probe.At(88, 100);
  // Either pixel may carry the pen, since the edge can land on x 89 or just outside it.
  EXPECT_TRUE(left.r < 128 || leftOuter.r < 128) << left << " " << leftOuter;
}

TEST_F(DisplayCanvasTest, MarkerIsADiscOfTwentyWithTheNumberCentred) {
  for (int number : {7, 123}) {
    PixelProbe probe(200, 200);
    probe.PaintWith([&](wxDC& dc) {
      canvas->SetVehicleStyle(dc, Car(2, 0), true);
      // The centre 100.7 truncates to 100, so the 20-pixel disc spans 90 to 110. Rows 87 and 113
      // lie outside it, and 92 and 108 inside.
      canvas->DrawPositionMarker(dc, 100.7, 100.7, number);
    });
    // The disc spans 90..110 around the truncated centre (100, 100).
    EXPECT_EQ(probe.At(100, 87), testing::kMagenta);
    EXPECT_EQ(probe.At(100, 113), testing::kMagenta);
    EXPECT_EQ(probe.At(87, 100), testing::kMagenta);
    EXPECT_EQ(probe.At(100, 92), testing::kWhite) << number;
    EXPECT_EQ(probe.At(100, 108), testing::kWhite) << number;
    // The dark text pixels sit around the centre, even when wider than the disc.
    int minX = 200, maxX = -1, minY = 200, maxY = -1;
    for (int y = 70; y < 130; ++y) {
      for (int x = 60; x < 140; ++x) {
        // White disc and magenta background both have high red and blue, so only the dark text
        // passes this test.
        if (probe.At(x, y).r < 100 && probe.At(x, y).b < 100) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
      }
    }
    ASSERT_GE(maxX, minX) << "no text drawn for " << number;
    EXPECT_NEAR((minX + maxX) / 2.0, 100.0, 3.0) << number;
    EXPECT_NEAR((minY + maxY) / 2.0, 100.0, 3.0) << number;
    if (number == 123) {
      EXPECT_GT(maxX - minX, 12) << "three digits are wider than one";
    }
  }
}

TEST(DisplayCanvasPixels, TruncatesTowardsZeroAndPinsWhatDoesNotFit) {
  struct Case {
    double in;
    std::int32_t out;
  } cases[] = {{10.9, 10}, {-10.9, -10}, {0.0, 0}, {1e12, 1000000}, {-1e12, -1000000},
               {INFINITY, 1000000}, {NAN, -1000000}};
  for (const Case& c : cases) EXPECT_EQ(DisplayCanvas::TruncatePixel(c.in), c.out) << c.in;
  struct RoundCase {
    float in;
    std::int32_t out;
  } rounds[] = {{0.5f, 1}, {-0.5f, -1}, {1.5f, 2}, {-2.5f, -3}, {0.49f, 0}, {-0.3333f, 0}, {3e20f, 1000000}};
  for (const RoundCase& c : rounds) EXPECT_EQ(DisplayCanvas::RoundPixel(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace circuitcast

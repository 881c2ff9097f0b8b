/*
 * Checks TrackStrip's name handling, its segment table and its bounds. Strips are also sent
 * through MessageBuilder's Trackstrip chunks and rebuilt with ApplyChunk, and spoiled first chunks
 * must be refused while the target stays not ready.
 */
#include "TrackStrip.h"

#include <gtest/gtest.h>

#include <vector>

#include "ByteOrder.h"
#include "MessageBuilder.h"

namespace circuitcast {
namespace {

// An empty string and a null pointer both leave the strip with no name.
TEST(TrackStripTest, EmptyNameLeavesNoName) {
  TrackStrip strip;
  strip.SetName("Mills");
  EXPECT_EQ(strip.name, "Mills");
  strip.SetName("");
  EXPECT_FALSE(strip.HasName());
  strip.SetName("Mills");
  strip.SetName(nullptr);
  EXPECT_FALSE(strip.HasName());
}

// Setting the same count keeps the segments and their points. Any other count, here 3, gives fresh
// segments with no points, and 0 leaves no segments and a count of 0.
TEST(TrackStripTest, SetSegmentCountKeepsSegmentsOnlyForTheSameCount) {
  TrackStrip strip;
  strip.SetSegmentCount(2);
  strip.segments[1].Resize(4);
  strip.segments[1].points[3] = {7, 8};
  strip.SetSegmentCount(2);
  ASSERT_EQ(strip.segments[1].pointCount, 4);
  EXPECT_EQ(strip.segments[1].points[3].x, 7);
  strip.SetSegmentCount(3);
  ASSERT_EQ(strip.segments.size(), 3u);
  for (const auto& segment : strip.segments) EXPECT_EQ(segment.pointCount, 0);
  strip.SetSegmentCount(0);
  EXPECT_TRUE(strip.segments.empty());
  EXPECT_EQ(strip.segmentCount, 0);
}

// Bounds hold min x, min z, max x and max z. Over {1,5}, {-3,2} and {4,-1} that gives -3, -1, 4
// and 5.
TEST(TrackStripTest, ComputeBoundsOverAllPoints) {
  TrackStrip strip;
  strip.SetSegmentCount(2);
  strip.segments[0].Resize(2);
  strip.segments[0].points = {{1, 5}, {-3, 2}};
  strip.segments[1].Resize(1);
  strip.segments[1].points = {{4, -1}};
  strip.ComputeBounds();
  EXPECT_EQ(strip.bounds[0], -3);
  EXPECT_EQ(strip.bounds[1], -1);
  EXPECT_EQ(strip.bounds[2], 4);
  EXPECT_EQ(strip.bounds[3], 5);
}

// A single segment with no points gives nothing to measure, so the earlier -9 and 9 stay.
TEST(TrackStripTest, ComputeBoundsWithoutPointsKeepsPreviousBounds) {
  TrackStrip strip;
  strip.bounds[0] = -9;
  strip.bounds[3] = 9;
  strip.SetSegmentCount(1);
  strip.ComputeBounds();
  EXPECT_EQ(strip.bounds[0], -9);
  EXPECT_EQ(strip.bounds[3], 9);
}

// Sends a strip through the chunk builder and applies every chunk to another strip.
std::vector<std::vector<std::uint8_t>> Chunks(const TrackStrip& strip) {
  // Each chunk handed to the callback is copied into its own byte vector, in the order it is
  // emitted.
  std::vector<std::vector<std::uint8_t>> out;
  MessageBuilder::Buffer buffer;
  MessageBuilder::TrackstripChunks(strip, buffer, [&](const std::uint8_t* p, std::size_t n) {
    out.emplace_back(p, p + n);
    return true;
  });
  return out;
}

// Seventy points over two segments give three chunks, and the first four bytes of each are skipped
// before ApplyChunk. The copy's bounds come from the chunks alone: x runs 0 to 9 and 100 to 159,
// and z runs -9 to 0 and 0 to 118, so the expected bounds are 0, -9, 159 and 118.
TEST(TrackStripTest, ChunksRebuildTheStripAndItsBounds) {
  TrackStrip source;
  source.SetSegmentCount(2);
  source.segments[0].kind = 1;
  source.segments[0].Resize(10);
  source.segments[1].Resize(60);
  for (int i = 0; i < 10; ++i) source.segments[0].points[i] = {float(i), float(-i)};
  for (int i = 0; i < 60; ++i) source.segments[1].points[i] = {float(100 + i), float(2 * i)};

  TrackStrip copy;
  const auto chunks = Chunks(source);
  ASSERT_EQ(chunks.size(), 3u);
  ASSERT_TRUE(copy.ApplyChunk(chunks[0].data() + 4, chunks[0].size() - 4));
  EXPECT_TRUE(copy.IsReady());  // ready from the first chunk on
  for (std::size_t i = 1; i < chunks.size(); ++i)
    ASSERT_TRUE(copy.ApplyChunk(chunks[i].data() + 4, chunks[i].size() - 4));
  ASSERT_EQ(copy.segments.size(), 2u);
  EXPECT_EQ(copy.segments[0].kind, 1);
  EXPECT_EQ(copy.segments[1].kind, 0);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(copy.segments[1].points[i].z, float(2 * i));
  EXPECT_EQ(copy.bounds[0], 0);
  EXPECT_EQ(copy.bounds[1], -9);
  EXPECT_EQ(copy.bounds[2], 159);
  EXPECT_EQ(copy.bounds[3], 118);
}

// A named way of changing a chunk body in place, used as one parameter of the suite below.
struct BadChunkCase {
  const char* name;
  void (*spoil)(std::vector<std::uint8_t>& body);
};

class TrackStripBadChunkTest : public ::testing::TestWithParam<BadChunkCase> {};

// Only the first chunk of a 20-point, one-segment strip is spoiled and applied. A fresh target has
// to return false and must not become ready.
TEST_P(TrackStripBadChunkTest, IsRefusedWithoutWritingOutsideTheStrip) {
  TrackStrip source;
  source.SetSegmentCount(1);
  source.segments[0].Resize(20);
  auto chunks = Chunks(source);
  std::vector<std::uint8_t> body(chunks[0].begin() + 4, chunks[0].end());
  GetParam().spoil(body);
  TrackStrip target;
  EXPECT_FALSE(target.ApplyChunk(body.data(), body.size()));
  EXPECT_FALSE(target.IsReady());
}

// Each case overwrites one byte or 32-bit field of the body, or cuts it to 8 bytes, and its label
// names the test.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrackStripBadChunkTest,
    ::testing::Values(
        BadChunkCase{"NoSegments", [](auto& b) { b[0] = 0; }},
        BadChunkCase{"IndexPastTable", [](auto& b) { b[6] = 1; }},
        BadChunkCase{"FirstPointPastSegment", [](auto& b) { WriteU32(&b[7], 15); }},
        BadChunkCase{"CountLongerThanBody", [](auto& b) { WriteU32(&b[11], 21); }},
        BadChunkCase{"TableLongerThanBody", [](auto& b) { b[0] = 200; }},
        BadChunkCase{"HugeSegment", [](auto& b) { WriteU32(&b[2], 0xFFFFFFF0u); }},
        BadChunkCase{"Truncated", [](auto& b) { b.resize(8); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace circuitcast

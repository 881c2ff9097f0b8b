/*
 * Checks the byte images MessageBuilder writes for each reply kind. Every message starts with a
 * 4-byte header: the total length as a little-endian 16-bit value, then the type, then the byte
 * passed as the reply builder's first argument. Records follow as raw copies of their structs.
 * Request builders return fixed arrays; the other builders fill a Buffer and return the length
 * written. The trackstrip tests feed a whole strip through TrackstripChunks and parse each chunk
 * the callback is handed.
 */
#include "MessageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ByteOrder.h"

namespace circuitcast {
namespace {

TEST(MessageBuilderTest, RequestsAreLoneHeaders) {
  const auto request = MessageBuilder::Request(kTrackstrip);
  // Length 4 with the low byte first, then the type; a request has no body.
  EXPECT_EQ(request, (std::array<std::uint8_t, 4>{4, 0, 4, 0}));
  const auto handshake = MessageBuilder::HandshakeRequest();
  // Unlike the other requests, the handshake request has a 4-byte body: 1, 0, 0, 0.
  EXPECT_EQ(handshake, (std::array<std::uint8_t, 8>{8, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(MessageBuilderTest, HandshakeReplyCarriesResultAndVersion) {
  MessageBuilder::Buffer out;
  // The body holds the version as a 16-bit value (1), then the result in its third byte, here 4
  // for a full server.
  ASSERT_EQ(MessageBuilder::HandshakeReply(kHandshakeServerFull, out), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 8),
            (std::vector<std::uint8_t>{8, 0, 0, 0, 1, 0, 4, 0}));
}

TEST(MessageBuilderTest, UpdateDataLengths) {
  MessageBuilder::Buffer out;
  SessionStatusRecord status{};
  std::vector<VehicleUpdateRecord> records(255);
  struct Case {
    std::uint8_t vehicles;
    std::size_t length;
  };
  // Each length is 4 header bytes + 20 status bytes + 48 per vehicle. So 3 cars give 24 + 144 =
  // 168, and 255 give 24 + 12240 = 12264, which still fits the 16-bit length field.
  for (const Case c : {Case{0, 24}, Case{3, 168}, Case{255, 12264}}) {
    // The record count comes from status.vehicleCount, not from a separate argument, so records
    // must hold at least that many; 255 covers every count a byte can hold.
    status.vehicleCount = c.vehicles;
    EXPECT_EQ(MessageBuilder::UpdateDataReply(5, status, records.data(), out), c.length);
    EXPECT_EQ(ReadU16(out.data()), c.length);
    EXPECT_EQ(out[2], kUpdateData);
    EXPECT_EQ(out[3], 5);
  }
}

TEST(MessageBuilderTest, UpdateDataIsARawImageOfTheRecords) {
  MessageBuilder::Buffer out;
  SessionStatusRecord status{};
  status.valid = 1;
  status.currentTime = 12.5f;
  status.vehicleCount = 2;
  VehicleUpdateRecord records[2]{};
  records[1].slot = 1;
  records[1].place = 2;
  records[1].posX = -3.25f;
  records[1].laps = 7;
  MessageBuilder::UpdateDataReply(0, status, records, out);
  // Skip the header (4), the status record (20) and the first vehicle record (48) to reach the
  // second record.
  const std::uint8_t* second = out.data() + 4 + 20 + 48;
  EXPECT_EQ(second[0], 1);
  // Offsets inside a vehicle record as this image lays them out: place at 8, laps as a 16-bit
  // value at 16, posX at 20.
  EXPECT_EQ(second[8], 2);
  EXPECT_EQ(ReadU16(second + 16), 7);
  float x;
  std::memcpy(&x, second + 20, 4);
  EXPECT_EQ(x, -3.25f);
  float t;
  // currentTime sits 4 bytes into the status record, right after the header.
  std::memcpy(&t, out.data() + 8, 4);
  EXPECT_EQ(t, 12.5f);
}

TEST(MessageBuilderTest, SessionAndVehicleInfoLengths) {
  MessageBuilder::Buffer out;
  SessionInfoRecord info{};
  std::strcpy(info.trackName, "Mills Short");
  // 84 = 4 header bytes + an 80-byte session record, with trackName at the start of the body.
  EXPECT_EQ(MessageBuilder::SessionInfoReply(1, info, out), 84u);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + 4), "Mills Short");
  std::vector<VehicleInfoRecord> infos(255);
  // Vehicle info records are 33 bytes: 4 + 255 × 33 = 8419. A count of zero gives a bare header.
  EXPECT_EQ(MessageBuilder::VehicleInfoReply(0, infos.data(), 255, out), 8419u);
  EXPECT_EQ(MessageBuilder::VehicleInfoReply(0, infos.data(), 0, out), 4u);
}

TEST(MessageBuilderTest, VehicleContextIsARawImageOf101ByteRecords) {
  MessageBuilder::Buffer out;
  std::vector<VehicleContextRecord> cars(255);
  cars[1].slot = 1;
  std::memset(cars[1].vehicleClass, 'C', sizeof cars[1].vehicleClass);  // all 32 bytes, no NUL
  std::strcpy(cars[1].vehicleName, "Oreca 07");
  cars[1].pitStops = 3;
  cars[1].penalties = -2;  // passed through as the simulator gave it
  // 4 + 255 × 101 = 25759, the largest vehicle-context message, still below the 16-bit limit.
  EXPECT_EQ(MessageBuilder::VehicleContextReply(0, cars.data(), 255, out), 25759u);
  EXPECT_EQ(ReadU16(out.data()), 25759u);
  EXPECT_EQ(MessageBuilder::VehicleContextReply(0, cars.data(), 2, out), 4u + 2 * 101);
  EXPECT_EQ(ReadU16(out.data()), 206u);
  EXPECT_EQ(out[2], kVehicleContext);
  EXPECT_EQ(out[3], 0);
  // Record layout traced from the offsets below: slot at 0, vehicleClass from 1 to 32, vehicleName
  // from 33, pitStops at 97, penalties at 99.
  const std::uint8_t* second = out.data() + 4 + 101;
  EXPECT_EQ(second[0], 1);
  // A class that fills all 32 bytes is copied with no terminator, so it is read back by length.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 1), 32), std::string(32, 'C'));
  EXPECT_STREQ(reinterpret_cast<const char*>(second + 33), "Oreca 07");
  EXPECT_EQ(ReadU16(second + 97), 3u);
  // -2 stored as a 16-bit two's-complement value reads as 0xFFFE.
  EXPECT_EQ(ReadU16(second + 99), 0xFFFEu);
  EXPECT_EQ(MessageBuilder::VehicleContextReply(0, cars.data(), 0, out), 4u);
}

TEST(MessageBuilderTest, SessionContextLayout) {
  MessageBuilder::Buffer out;
  SessionContextRecord s{};
  s.valid = 1;
  s.gamePhase = 6;
  s.yellowFlagState = -1;
  s.sectorYellow[0] = 0;
  s.sectorYellow[1] = 1;
  s.sectorYellow[2] = 0;
  s.startLight = 4;
  s.redLights = 5;
  s.rain = 0.25f;
  s.cloudDarkness = 0.5f;
  s.ambientTemperature = 18.5f;
  s.trackTemperature = 27.0f;
  s.onPathWetness = 0.125f;
  s.offPathWetness = 0.75f;
  ASSERT_EQ(MessageBuilder::SessionContextReply(0, s, out), 36u);
  // The body opens with 8 single bytes: valid, gamePhase, yellowFlagState (-1 shows as 0xFF),
  // three sector flags, startLight, redLights. Six floats then take the message to 12 + 24 = 36
  // bytes.
  const std::uint8_t expectedHead[] = {36, 0, kSessionContext, 0, 1, 6, 0xFF, 0, 1, 0, 4, 5};
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 12),
            std::vector<std::uint8_t>(std::begin(expectedHead), std::end(expectedHead)));
  const float floats[] = {0.25f, 0.5f, 18.5f, 27.0f, 0.125f, 0.75f};
  for (int k = 0; k < 6; ++k) {
    float f;
    std::memcpy(&f, out.data() + 12 + 4 * k, 4);
    EXPECT_EQ(f, floats[k]) << k;
  }
}

TEST(MessageBuilderTest, RaceControlSendsEachMessageOnceInOrder) {
  MessageBuilder::Buffer out;
  RaceContext race;
  // One text with a newline yields two messages, both stamped with time 12.5.
  race.AddResultsText("Green flag\nCar 7 penalty", 64, 12.5f);
  std::uint32_t from = 0;
  const std::size_t n = MessageBuilder::RaceControlReply(0, race.messages, from, out);
  // The message has 4 header bytes plus a count byte and 3 more bytes. Each message then adds a
  // 32-bit id, a float time, a length byte and the text with no terminator, so the two cost 9 + 10
  // and 9 + 13.
  ASSERT_EQ(n, 8u + 9 + 10 + 9 + 13);
  EXPECT_EQ(ReadU16(out.data()), n);
  EXPECT_EQ(out[2], kRaceControl);
  EXPECT_EQ(out[4], 2);  // count
  // The first message's id is at 8, its time at 12, its length at 16 and its text at 17; the
  // second message starts at 27.
  EXPECT_EQ(ReadU32(out.data() + 8), 0u);
  float t;
  std::memcpy(&t, out.data() + 12, 4);
  EXPECT_EQ(t, 12.5f);
  EXPECT_EQ(out[16], 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 17), 10), "Green flag");
  EXPECT_EQ(ReadU32(out.data() + 27), 1u);
  EXPECT_EQ(out[35], 13);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 36), 13), "Car 7 penalty");
  // from ends one past the last id sent, so the next call starts after it.
  EXPECT_EQ(from, 2u);

  // Nothing new: an empty list, not silence.
  EXPECT_EQ(MessageBuilder::RaceControlReply(0, race.messages, from, out), 8u);
  EXPECT_EQ(out[4], 0);
  race.AddResultsText("Chequered flag", 64, 99.0f);
  // Only the new message is sent: 8 + 9 + 14 bytes, with id 2.
  EXPECT_EQ(MessageBuilder::RaceControlReply(0, race.messages, from, out), 8u + 9 + 14);
  EXPECT_EQ(ReadU32(out.data() + 8), 2u);
  EXPECT_EQ(from, 3u);
}

TEST(MessageBuilderTest, RaceControlAtItsLongestFitsTheBuffer) {
  MessageBuilder::Buffer out;
  RaceContext race;
  const std::string line(300, 'x');
  // Forty 300-character lines: more lines than are kept, and each one longer than the text bound.
  for (int k = 0; k < 40; ++k) race.AddResultsText(line.c_str(), line.size() + 1, float(k));
  ASSERT_EQ(race.messages.size(), RaceContext::kMaxMessagesKept);
  std::uint32_t from = 0;
  // The 32 kept messages at full size reach exactly kMaxRaceControlLength, so Buffer holds the
  // largest race-control reply.
  EXPECT_EQ(MessageBuilder::RaceControlReply(0, race.messages, from, out), MessageBuilder::kMaxRaceControlLength);
  EXPECT_EQ(out[4], 32);
  EXPECT_EQ(ReadU32(out.data() + 8), 8u);  // the oldest eight were forgotten
  // from still moves past all 40 ids, the forgotten ones included.
  EXPECT_EQ(from, 40u);
}

// Fields read back from one trackstrip chunk.
struct Chunk {
  std::size_t length;
  std::uint8_t segmentCount;
  std::uint8_t index;
  std::uint32_t first;
  std::uint32_t count;
};

// Builds a strip with the given point counts and returns what each chunk says about itself. Each
// point's x encodes its segment and index as k × 1000 + i.
std::vector<Chunk> ChunksOf(const std::vector<std::int32_t>& pointCounts) {
  TrackStrip strip;
  strip.SetSegmentCount(static_cast<std::int32_t>(pointCounts.size()));
  for (std::size_t k = 0; k < pointCounts.size(); ++k) {
    strip.segments[k].Resize(pointCounts[k]);
    for (std::int32_t i = 0; i < pointCounts[k]; ++i)
      strip.segments[k].points[i] = {float(k * 1000 + i), float(i)};
  }
  std::vector<Chunk> chunks;
  MessageBuilder::Buffer buffer;
  MessageBuilder::TrackstripChunks(strip, buffer, [&](const std::uint8_t* p, std::size_t n) {
    // Chunk layout: the header, the segment count at byte 4, then a 5-byte table entry per segment
    // (one byte, then the 32-bit point count). After the table come the segment index, the first
    // point and the point count, then 8-byte points.
    const std::size_t s = p[4];
    const std::uint8_t* fields = p + 5 + 5 * s;
    Chunk c{n, p[4], fields[0], ReadU32(fields + 1), ReadU32(fields + 5)};
    EXPECT_EQ(ReadU16(p), n);
    EXPECT_EQ(p[2], kTrackstrip);
    EXPECT_EQ(p[3], 0);
    // The segment table is repeated whole in every chunk.
    for (std::size_t k = 0; k < s; ++k) EXPECT_EQ(ReadU32(p + 6 + 5 * k), std::uint32_t(pointCounts[k]));
    // The chunk's first point is the right one of its segment.
    if (c.count) {
      float x;
      std::memcpy(&x, fields + 9, 4);
      // Checking x = index × 1000 + first shows the chunk starts at the right point of the right
      // segment.
      EXPECT_EQ(x, float(c.index * 1000 + c.first));
    }
    chunks.push_back(c);
    return true;
  });
  return chunks;
}

TEST(MessageBuilderTest, TrackstripChunksOf120Points) {
  const auto chunks = ChunksOf({120});
  // A chunk carries at most 50 points, so 120 points split into 50, 50 and 20.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].first, 0u);
  EXPECT_EQ(chunks[1].first, 50u);
  EXPECT_EQ(chunks[2].first, 100u);
  EXPECT_EQ(chunks[0].count, 50u);
  EXPECT_EQ(chunks[1].count, 50u);
  EXPECT_EQ(chunks[2].count, 20u);
  // 4 header + 1 count + 5 table + 9 fields = 19 fixed bytes, plus 8 bytes per point.
  EXPECT_EQ(chunks[2].length, 14u + 5 + 8 * 20);
}

TEST(MessageBuilderTest, TrackstripChunksOfTwoSegments) {
  const auto chunks = ChunksOf({10, 60});
  ASSERT_EQ(chunks.size(), 3u);
  // With two table entries the fixed part is 24 bytes; 10 points take 80 bytes and 50 points take
  // 400.
  const Chunk expected[] = {{24 + 80, 2, 0, 0, 10}, {24 + 400, 2, 1, 0, 50}, {24 + 80, 2, 1, 50, 10}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].length, expected[i].length) << i;
    EXPECT_EQ(chunks[i].index, expected[i].index) << i;
    EXPECT_EQ(chunks[i].first, expected[i].first) << i;
    EXPECT_EQ(chunks[i].count, expected[i].count) << i;
  }
}

TEST(MessageBuilderTest, TrackstripEdgeSegments) {
  EXPECT_EQ(ChunksOf({50}).size(), 1u);
  // A segment with no points yields no chunk at all.
  EXPECT_EQ(ChunksOf({0}).size(), 0u);
  const auto chunks = ChunksOf({0, 3});  // the empty segment is still in the table
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].segmentCount, 2);
  EXPECT_EQ(chunks[0].index, 1);
}

TEST(MessageBuilderTest, MoreThan255SegmentsAreCutTo255) {
  std::vector<std::int32_t> counts(300, 50);
  const auto chunks = ChunksOf(counts);
  // The segment count is one byte, so only the first 255 segments are sent, one 50-point chunk
  // each.
  ASSERT_EQ(chunks.size(), 255u);
  EXPECT_EQ(chunks.back().segmentCount, 255);
  EXPECT_EQ(chunks.back().index, 254);
  // 4 + 1 + 255 × 5 + 9 + 50 × 8 = 1689 bytes, the largest chunk.
  EXPECT_EQ(chunks.back().length, MessageBuilder::kMaxChunkLength);
}

}  // namespace
}  // namespace circuitcast

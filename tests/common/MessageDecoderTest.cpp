// The one reading of replies every receiver shares: the handshake's outcomes,
// the size rule of each reply kind at and around its edges, and records read
// back field for field from a body at an odd address.
#include "MessageDecoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "RaceContext.h"
#include "TrackStrip.h"

namespace circuitcast {
namespace {

// ---------------------------------------------------------------------------
// handshake
// ---------------------------------------------------------------------------

struct HandshakeCase {
  // Case label; the name generator strips it to letters and digits.
  const char* name;
  std::uint16_t length;  // the header's length; the body holds length - 4 bytes
  // Written little-endian into body bytes 0 and 1.
  std::uint16_t version;
  // Written into body byte 2.
  std::uint8_t result;
  HandshakeOutcome outcome;
  const char* text;
};

class HandshakeDecodeTest : public ::testing::TestWithParam<HandshakeCase> {};

// Builds a body of length − 4 zero bytes and writes version and result only when there is room for
// them, so bodies shorter than 3 bytes stay all zero.
TEST_P(HandshakeDecodeTest, JudgesTheReplyAsTheViewerDoes) {
  const HandshakeCase& c = GetParam();
  std::vector<std::uint8_t> body(c.length - kHeaderSize, 0);
  if (body.size() >= 3) {
    body[0] = static_cast<std::uint8_t>(c.version);
    body[1] = static_cast<std::uint8_t>(c.version >> 8);
    body[2] = c.result;
  }
  // The header carries the length being judged; the body size passed with it matches that length.
  const MessageHeader header{c.length, kHandshakeInfo, 0};
  const HandshakeReplyFields fields = MessageDecoder::Handshake(header, body.data(), body.size());
  EXPECT_EQ(fields.outcome, c.outcome);
  EXPECT_STREQ(MessageDecoder::HandshakeText(fields.outcome), c.text);
  // A data error gives no meaning to the fields, so they are checked only for the other outcomes.
  if (c.outcome != HandshakeOutcome::kDataError) {
    EXPECT_EQ(fields.version, c.version);
    EXPECT_EQ(fields.result, c.result);
  }
}

// Texts shared by several cases; each ends in a newline.
constexpr const char* kIncompatible = "ERROR: Server is an incompatible version !\n";
constexpr const char* kUnknown = "ERROR: Received unknown connection error !\n";
constexpr const char* kDataError = "ERROR: Data error during handshake !\n";

// Only version 1 with result 0 is accepted. Any other version is incompatible even with result 0.
// Results 1, 2 and 4 have their own outcomes, and results 3, 5 and 255 read as unknown. Lengths
// 12, 7 and 4 are data errors.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, HandshakeDecodeTest,
    ::testing::Values(
        HandshakeCase{"Accepted", 8, 1, 0, HandshakeOutcome::kAccepted, "Handshake complete.\n"},
        HandshakeCase{"AcceptedWithVersion2", 8, 2, 0, HandshakeOutcome::kIncompatibleVersion, kIncompatible},
        HandshakeCase{"AcceptedWithVersion257", 8, 257, 0, HandshakeOutcome::kIncompatibleVersion, kIncompatible},
        HandshakeCase{"Incompatible", 8, 1, 1, HandshakeOutcome::kIncompatibleVersion, kIncompatible},
        HandshakeCase{"PermissionDenied", 8, 1, 2, HandshakeOutcome::kPermissionDenied,
                      "ERROR: Permission denied !\n"},
        HandshakeCase{"Result3", 8, 1, 3, HandshakeOutcome::kUnknownError, kUnknown},
        HandshakeCase{"ServerFull", 8, 1, 4, HandshakeOutcome::kServerFull,
                      "ERROR: The maximum number of connections has been reached by the server !\n"},
        HandshakeCase{"Result5", 8, 1, 5, HandshakeOutcome::kUnknownError, kUnknown},
        HandshakeCase{"Result255", 8, 1, 255, HandshakeOutcome::kUnknownError, kUnknown},
        // A right result in a reply of the wrong size is still a data error.
        HandshakeCase{"Twelve bytes", 12, 1, 0, HandshakeOutcome::kDataError, kDataError},
        HandshakeCase{"Seven bytes", 7, 1, 0, HandshakeOutcome::kDataError, kDataError},
        HandshakeCase{"HeaderOnly", 4, 1, 0, HandshakeOutcome::kDataError, kDataError}),
    [](const ::testing::TestParamInfo<HandshakeCase>& info) {
      // Test names may hold only letters, digits and underscores, so the space in a case name such
      // as "Twelve bytes" is dropped.
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// ---------------------------------------------------------------------------
// size rules of the data replies
// ---------------------------------------------------------------------------

enum class Kind { kSessionInfo, kUpdateData, kVehicleInfo, kVehicleContext, kSessionContext, kRaceControl };

// One edge of a data reply's size rule.
struct SizeCase {
  const char* name;
  // Picks both the builder used to make the body and the decoder that judges it.
  Kind kind;
  std::size_t vehicles;    // records the builder writes (and the status counts); race-control lines
  std::ptrdiff_t adjust;   // bytes cut off (negative) or added to the built body
  bool accepted;
  std::size_t count;       // records read when accepted
};

// The body of a reply as a server builds it, `adjust` bytes shorter or longer.
std::vector<std::uint8_t> Body(Kind kind, std::size_t vehicles, std::ptrdiff_t adjust) {
  // Large enough for any reply kind built below.
  MessageBuilder::Buffer out;
  std::size_t length = 0;
  // Zeroed records for the largest count, since the builder copies as many as the status
  // announces.
  std::vector<VehicleUpdateRecord> updates(255);
  std::vector<VehicleInfoRecord> infos(255);
  std::vector<std::uint8_t> body;
  switch (kind) {
    case Kind::kSessionInfo:
      length = MessageBuilder::SessionInfoReply(0, SessionInfoRecord{}, out);
      break;
    case Kind::kUpdateData: {
      SessionStatusRecord status{};
      status.vehicleCount = static_cast<std::uint8_t>(vehicles);
      length = MessageBuilder::UpdateDataReply(0, status, updates.data(), out);
      break;
    }
    case Kind::kVehicleInfo:
      // VehicleInfoReply takes its count as one byte, so a 256-record body is put together by
      // hand.
      if (vehicles > 255) {
        // No builder writes this; a server that did would send it so.
        body.assign(vehicles * sizeof(VehicleInfoRecord), 0);
        // Cut or zero-padded by adjust, like the built bodies.
        body.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(body.size()) + adjust), 0);
        return body;
      }
      length = MessageBuilder::VehicleInfoReply(0, infos.data(), static_cast<std::uint8_t>(vehicles), out);
      break;
    case Kind::kVehicleContext: {
      // Built by hand as for vehicle info; adjust is not applied here, and the only such case uses
      // 0.
      if (vehicles > 255) {
        body.assign(vehicles * sizeof(VehicleContextRecord), 0);
        return body;
      }
      // Zeroed records: only their number matters for the size.
      std::vector<VehicleContextRecord> cars(255);
      length = MessageBuilder::VehicleContextReply(0, cars.data(), static_cast<std::uint8_t>(vehicles), out);
      break;
    }
    case Kind::kSessionContext:
      length = MessageBuilder::SessionContextReply(0, SessionContextRecord{}, out);
      break;
    case Kind::kRaceControl: {
      RaceContext context;
      for (std::size_t i = 0; i < vehicles; ++i) {
        // The line at index 1 gets 300 extra characters, so its kept text runs into the text
        // bound.
        const std::string line = "Line " + std::to_string(i) + (i == 1 ? std::string(300, 'x') : std::string());
        context.AddResultsText(line.c_str(), line.size() + 1, 10.0f);
      }
      std::uint32_t from = 0;
      // from starts at 0, so every kept message goes into the reply.
      length = MessageBuilder::RaceControlReply(0, context.messages, from, out);
      break;
    }
  }
  // Drop the header: each decoder is given the body alone.
  body.assign(out.begin() + kHeaderSize, out.begin() + static_cast<std::ptrdiff_t>(length));
  // A negative adjust cuts the end; a positive one appends 0xEE bytes.
  body.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(body.size()) + adjust), 0xEE);
  return body;
}

class ReplySizeTest : public ::testing::TestWithParam<SizeCase> {};

// Runs the kind's decoder on the built body, then compares acceptance, and the record count only
// when accepted.
TEST_P(ReplySizeTest, AcceptsExactlyWhatTheSizeRuleAllows) {
  const SizeCase& c = GetParam();
  const std::vector<std::uint8_t> body = Body(c.kind, c.vehicles, c.adjust);
  bool accepted = false;
  std::size_t count = 0;
  switch (c.kind) {
    case Kind::kSessionInfo: {
      SessionInfoRecord info;
      accepted = MessageDecoder::SessionInfo(body.data(), body.size(), info);
      break;
    }
    case Kind::kUpdateData: {
      UpdateDataFields fields;
      accepted = MessageDecoder::UpdateData(body.data(), body.size(), fields);
      count = fields.count;
      if (accepted) {
        // The status the decoder returns must announce the same count of records it read.
        EXPECT_EQ(fields.status.vehicleCount, c.count);
      }
      break;
    }
    case Kind::kVehicleInfo: {
      VehicleInfoFields fields;
      accepted = MessageDecoder::VehicleInfo(body.data(), body.size(), fields);
      count = fields.count;
      break;
    }
    case Kind::kVehicleContext: {
      std::vector<VehicleContextRecord> cars(255);
      // The decoder fills a caller array of the given capacity and reports how many records it
      // read through count.
      accepted = MessageDecoder::VehicleContext(body.data(), body.size(), cars.data(), cars.size(), count);
      break;
    }
    case Kind::kSessionContext: {
      SessionContextRecord session;
      accepted = MessageDecoder::SessionContext(body.data(), body.size(), session);
      break;
    }
    case Kind::kRaceControl: {
      std::vector<RaceControlMessage> messages;
      accepted = MessageDecoder::RaceControl(body.data(), body.size(), messages);
      count = messages.size();
      // When every line comes back, the long line at index 1 must be exactly the bound in length.
      if (accepted && count > 1 && count == c.vehicles) {  // line 1 still kept: cut at the bound
        EXPECT_EQ(messages[1].text.size(), RaceContext::kMaxRaceControlText);
      }
      // A refused race-control body leaves the output list empty rather than partly filled.
      if (!accepted) {
        EXPECT_TRUE(messages.empty());
      }
      break;
    }
  }
  // The body size is printed on failure to show which edge was hit.
  EXPECT_EQ(accepted, c.accepted) << body.size() << "-byte body";
  if (accepted) {
    EXPECT_EQ(count, c.count);
  }
}

// Update data ignores bytes after the counted records. Vehicle info counts whole records only, so
// 3 records cut by one byte read as 2. Vehicle context refuses any partial record. Race control
// refuses a single trailing byte, and 40 lines read back as the 32 kept.
INSTANTIATE_TEST_SUITE_P(
    Edges, ReplySizeTest,
    ::testing::Values(
        SizeCase{"SessionInfoExact", Kind::kSessionInfo, 0, 0, true, 0},
        SizeCase{"SessionInfoOneShort", Kind::kSessionInfo, 0, -1, false, 0},
        SizeCase{"SessionInfoOneLong", Kind::kSessionInfo, 0, 1, false, 0},
        SizeCase{"UpdateDataNoCars", Kind::kUpdateData, 0, 0, true, 0},
        SizeCase{"UpdateDataStatusCut", Kind::kUpdateData, 0, -1, false, 0},
        SizeCase{"UpdateDataThreeCars", Kind::kUpdateData, 3, 0, true, 3},
        SizeCase{"UpdateDataLastRecordCut", Kind::kUpdateData, 3, -1, false, 0},
        SizeCase{"UpdateDataOneRecordMissing", Kind::kUpdateData, 3, -48, false, 0},
        // The status counts the records; bytes after them are not read.
        SizeCase{"UpdateDataTrailingBytes", Kind::kUpdateData, 3, 5, true, 3},
        SizeCase{"UpdateDataFullGrid", Kind::kUpdateData, 255, 0, true, 255},
        SizeCase{"VehicleInfoNone", Kind::kVehicleInfo, 0, 0, true, 0},
        SizeCase{"VehicleInfoThree", Kind::kVehicleInfo, 3, 0, true, 3},
        SizeCase{"VehicleInfoPartialRecordNotCounted", Kind::kVehicleInfo, 3, 32, true, 3},
        SizeCase{"VehicleInfoLastRecordCut", Kind::kVehicleInfo, 3, -1, true, 2},
        SizeCase{"VehicleInfoFullGrid", Kind::kVehicleInfo, 255, 0, true, 255},
        // 256 records must not read as 0 through a byte count.
        SizeCase{"VehicleInfo256Records", Kind::kVehicleInfo, 256, 0, false, 0},
        // The race context: whole records only, an exact session record, and
        // race-control messages that fill the body exactly as counted.
        SizeCase{"VehicleContextNone", Kind::kVehicleContext, 0, 0, true, 0},
        SizeCase{"VehicleContextThree", Kind::kVehicleContext, 3, 0, true, 3},
        SizeCase{"VehicleContextPartialRecord", Kind::kVehicleContext, 3, -1, false, 0},
        SizeCase{"VehicleContextFullGrid", Kind::kVehicleContext, 255, 0, true, 255},
        SizeCase{"VehicleContext256Records", Kind::kVehicleContext, 256, 0, false, 0},
        SizeCase{"SessionContextExact", Kind::kSessionContext, 0, 0, true, 0},
        SizeCase{"SessionContextOneShort", Kind::kSessionContext, 0, -1, false, 0},
        SizeCase{"SessionContextOneLong", Kind::kSessionContext, 0, 1, false, 0},
        SizeCase{"RaceControlNone", Kind::kRaceControl, 0, 0, true, 0},
        SizeCase{"RaceControlCountCut", Kind::kRaceControl, 0, -1, false, 0},
        SizeCase{"RaceControlThreeOneCutAtTheBound", Kind::kRaceControl, 3, 0, true, 3},
        SizeCase{"RaceControlLastTextCut", Kind::kRaceControl, 3, -1, false, 0},
        SizeCase{"RaceControlTrailingByte", Kind::kRaceControl, 3, 1, false, 0},
        SizeCase{"RaceControlKeptMost", Kind::kRaceControl, 40, 0, true, 32}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// records read back
// ---------------------------------------------------------------------------

// Bodies come out of a byte stream at any address: read them from an odd one.
TEST(MessageDecoderTest, RecordsReadBackFromAnUnalignedBody) {
  // Fields are set to distinct values so a shifted offset would show.
  SessionStatusRecord status{};
  status.valid = 1;
  status.currentTime = 61.25f;
  status.vehicleCount = 2;
  status.bestLapTime = 83.5f;
  status.bestLapSlot = 9;
  VehicleUpdateRecord cars[2]{};
  cars[1].slot = 9;
  cars[1].place = 1;
  cars[1].laps = -1;
  cars[1].posX = -1234.5f;
  cars[1].sector2 = 55.0f;
  MessageBuilder::Buffer out;
  const std::size_t length = MessageBuilder::UpdateDataReply(0, status, cars, out);
  // One extra leading byte puts the body at an odd address.
  std::vector<std::uint8_t> stream(length + 1);
  std::memcpy(stream.data() + 1, out.data(), length);

  UpdateDataFields fields;
  ASSERT_TRUE(MessageDecoder::UpdateData(stream.data() + 1 + kHeaderSize, length - kHeaderSize, fields));
  EXPECT_EQ(fields.status.currentTime, 61.25f);
  EXPECT_EQ(fields.status.bestLapSlot, 9);
  // Record(1) is read into a local struct whose fields are compared one by one.
  const VehicleUpdateRecord second = fields.Record(1);
  EXPECT_EQ(second.slot, 9);
  EXPECT_EQ(second.laps, -1);
  EXPECT_EQ(second.posX, -1234.5f);
  EXPECT_EQ(second.sector2, 55.0f);
  VehicleUpdateRecord copied[2];
  // CopyRecords fills the array with every counted record, which must equal the sent array byte
  // for byte.
  fields.CopyRecords(copied);
  EXPECT_EQ(std::memcmp(copied, cars, sizeof cars), 0);

  VehicleInfoRecord infos[3]{};
  infos[2].slot = 7;
  std::strcpy(infos[2].driverName, "Third Driver");
  const std::size_t infoLength = MessageBuilder::VehicleInfoReply(0, infos, 3, out);
  // The 103-byte info message (4 + 3 × 33) fits into the 121-byte stream left from the update
  // message, at the same odd offset.
  std::memcpy(stream.data() + 1, out.data(), infoLength);
  VehicleInfoFields identities;
  ASSERT_TRUE(MessageDecoder::VehicleInfo(stream.data() + 1 + kHeaderSize, infoLength - kHeaderSize, identities));
  ASSERT_EQ(identities.count, 3u);
  EXPECT_EQ(identities.Record(2).slot, 7);
  EXPECT_STREQ(identities.Record(2).driverName, "Third Driver");
}

// The chunks a server cuts rebuild the strip, and their number is what the
// first chunk's table announces.
TEST(MessageDecoderTest, TrackstripChunksRebuildTheStripAndAnnounceTheirNumber) {
  // Three segments of 120, 0 and 50 points, with kinds 0, 1 and 0.
  TrackStrip sent;
  sent.SetSegmentCount(3);
  const std::size_t sizes[3] = {120, 0, 50};
  for (std::size_t k = 0; k < 3; ++k) {
    sent.segments[k].kind = static_cast<std::int32_t>(k % 2);
    sent.segments[k].Resize(static_cast<std::int32_t>(sizes[k]));
    for (std::size_t i = 0; i < sizes[k]; ++i) sent.segments[k].points[i] = {float(k * 1000 + i), -float(i)};
  }
  TrackStrip received;
  std::size_t chunks = 0, expected = 0;
  MessageBuilder::Buffer out;
  // 3 chunks for 120 points, none for the empty segment and 1 for 50 points: 4 messages.
  const std::size_t messages =
      MessageBuilder::TrackstripChunks(sent, out, [&](const std::uint8_t* message, std::size_t length) {
        EXPECT_TRUE(MessageDecoder::TrackstripChunk(message + kHeaderSize, length - kHeaderSize, received));
        // The expected count is taken after the first chunk, once received holds the segment
        // table.
        if (chunks++ == 0) expected = MessageDecoder::ChunksForStrip(received);
        return true;
      });
  EXPECT_EQ(messages, 4u);
  EXPECT_EQ(expected, messages);
  ASSERT_EQ(received.segments.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(received.segments[k].kind, sent.segments[k].kind);
    // The empty segment is rebuilt from the table alone.
    ASSERT_EQ(received.segments[k].points.size(), sizes[k]);
    for (std::size_t i = 0; i < sizes[k]; ++i) {
      EXPECT_EQ(received.segments[k].points[i].x, sent.segments[k].points[i].x) << k << "/" << i;
      EXPECT_EQ(received.segments[k].points[i].z, sent.segments[k].points[i].z) << k << "/" << i;
    }
  }

  // A chunk for a segment beyond its own table is refused and changes nothing.
  std::vector<std::uint8_t> bad(1 + 5 + 9, 0);
  bad[0] = 1;                  // one segment
  bad[1 + 5] = 1;              // ... but the chunk names segment 1
  // Refused because index 1 lies past the one-entry table.
  EXPECT_FALSE(MessageDecoder::TrackstripChunk(bad.data(), bad.size(), received));
  EXPECT_EQ(received.segments.size(), 3u);
}

}  // namespace
}  // namespace circuitcast

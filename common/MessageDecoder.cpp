/*
 * Checks each reply body against its type's size rule and copies out the fields, failing with
 * false (or a data-error handshake outcome) instead of reading past the body. UpdateData and
 * VehicleInfo leave their records in the body and copy them out byte-wise on demand, so the body
 * may be unaligned. VehicleContext and RaceControl copy everything at decode time into caller
 * storage. ChunksForStrip counts chunks the way MessageBuilder cuts them, 50 points per chunk
 * within each segment.
 */
#include "MessageDecoder.h"

#include <cstring>

#include "ByteOrder.h"
#include "MessageBuilder.h"
#include "TrackStrip.h"

namespace circuitcast {

namespace {

// Records stay in the body, which may sit at any address: copied out byte-wise.
template <typename Record>
Record CopyRecord(const std::uint8_t* records, std::size_t i) {
  Record record;
  std::memcpy(&record, records + i * sizeof record, sizeof record);
  return record;
}

// A zero count skips memcpy, so null pointers with no records are never handed to it.
template <typename Record>
void CopyAll(const std::uint8_t* records, std::size_t count, Record* out) {
  if (count) std::memcpy(out, records, count * sizeof(Record));
}

}  // namespace

// `i` must be below `count`; nothing here checks it.
VehicleUpdateRecord UpdateDataFields::Record(std::size_t i) const {
  return CopyRecord<VehicleUpdateRecord>(records, i);
}
void UpdateDataFields::CopyRecords(VehicleUpdateRecord* out) const { CopyAll(records, count, out); }

VehicleInfoRecord VehicleInfoFields::Record(std::size_t i) const { return CopyRecord<VehicleInfoRecord>(records, i); }
void VehicleInfoFields::CopyRecords(VehicleInfoRecord* out) const { CopyAll(records, count, out); }

HandshakeReplyFields MessageDecoder::Handshake(const MessageHeader& header, const std::uint8_t* body,
                                               std::size_t bodyLength) {
  // Starts as kDataError with version 0, which is what a reply of the wrong length returns.
  HandshakeReplyFields fields;
  // The header's length decides, as in the viewer; the body must then hold it.
  if (header.length != MessageBuilder::kHandshakeLength || bodyLength < sizeof(HandshakeRecord)) return fields;
  fields.version = ReadU16(body + offsetof(HandshakeRecord, version));
  fields.result = body[offsetof(HandshakeRecord, result)];
  // Result 0 counts as accepted only with a matching version: result 0 with version 2 gives
  // kIncompatibleVersion.
  switch (fields.result) {
    case kHandshakeAccepted:
      fields.outcome = fields.version == kProtocolVersion ? HandshakeOutcome::kAccepted
                                                          : HandshakeOutcome::kIncompatibleVersion;
      break;
    case kHandshakeIncompatibleVersion:
      fields.outcome = HandshakeOutcome::kIncompatibleVersion;
      break;
    case kHandshakePermissionDenied:
      fields.outcome = HandshakeOutcome::kPermissionDenied;
      break;
    case kHandshakeServerFull:
      fields.outcome = HandshakeOutcome::kServerFull;
      break;
    default:
      fields.outcome = HandshakeOutcome::kUnknownError;
      break;
  }
  return fields;
}

// kUnknownError falls through to the shared text at the end, as does any value outside the enum.
const char* MessageDecoder::HandshakeText(HandshakeOutcome outcome) {
  switch (outcome) {
    case HandshakeOutcome::kAccepted:
      return "Handshake complete.\n";
    case HandshakeOutcome::kDataError:
      return "ERROR: Data error during handshake !\n";
    case HandshakeOutcome::kIncompatibleVersion:
      return "ERROR: Server is an incompatible version !\n";
    case HandshakeOutcome::kPermissionDenied:
      return "ERROR: Permission denied !\n";
    case HandshakeOutcome::kServerFull:
      return "ERROR: The maximum number of connections has been reached by the server !\n";
    case HandshakeOutcome::kUnknownError:
      break;
  }
  return "ERROR: Received unknown connection error !\n";
}

bool MessageDecoder::SessionInfo(const std::uint8_t* body, std::size_t bodyLength, SessionInfoRecord& out) {
  // The size must match exactly; a longer body is refused, not truncated.
  if (bodyLength != sizeof out) return false;
  std::memcpy(&out, body, sizeof out);
  return true;
}

bool MessageDecoder::UpdateData(const std::uint8_t* body, std::size_t bodyLength, UpdateDataFields& out) {
  SessionStatusRecord status;
  if (bodyLength < sizeof status) return false;
  std::memcpy(&status, body, sizeof status);
  // The status block counts the records; a body too short for them is refused
  // rather than read past its end.
  const std::size_t n = status.vehicleCount;
  // Example: vehicleCount 3 needs 20 + 3 * 48 = 164 bytes; a 163-byte body fails and leaves `out`
  // unchanged.
  if (bodyLength < sizeof status + n * sizeof(VehicleUpdateRecord)) return false;
  out.status = status;
  // Points into the body, so the records stay readable only as long as the reader's body does.
  out.records = body + sizeof status;
  out.count = n;
  return true;
}

bool MessageDecoder::VehicleInfo(const std::uint8_t* body, std::size_t bodyLength, VehicleInfoFields& out) {
  // Counted in full: a count above 255 must not wrap into a small one.
  const std::size_t n = bodyLength / sizeof(VehicleInfoRecord);
  if (n > static_cast<std::size_t>(TimingData::kMaxVehicles)) return false;
  out.records = body;
  out.count = n;
  return true;
}

bool MessageDecoder::TrackstripChunk(const std::uint8_t* body, std::size_t bodyLength, TrackStrip& strip) {
  return strip.ApplyChunk(body, bodyLength);
}

std::size_t MessageDecoder::ChunksForStrip(const TrackStrip& strip) {
  std::size_t chunks = 0;
  for (const StripSegment& segment : strip.segments)
    chunks += (segment.points.size() + MessageBuilder::kMaxChunkPoints - 1) / MessageBuilder::kMaxChunkPoints;
  return chunks;
}

bool MessageDecoder::VehicleContext(const std::uint8_t* body, std::size_t bodyLength, VehicleContextRecord* out,
                                    std::size_t capacity, std::size_t& count) {
  // Zeroed first so that every failure reports no records.
  count = 0;
  constexpr std::size_t kRecord = sizeof(VehicleContextRecord);
  // Unlike VehicleInfo, a trailing partial record fails the whole reply.
  if (bodyLength % kRecord != 0) return false;
  const std::size_t n = bodyLength / kRecord;
  // The capacity check keeps the copy inside the caller's array.
  if (n > static_cast<std::size_t>(TimingData::kMaxVehicles) || n > capacity) return false;
  if (n) std::memcpy(out, body, n * kRecord);
  count = n;
  return true;
}

bool MessageDecoder::SessionContext(const std::uint8_t* body, std::size_t bodyLength, SessionContextRecord& out) {
  if (bodyLength != sizeof(SessionContextRecord)) return false;
  std::memcpy(&out, body, sizeof out);
  return true;
}

bool MessageDecoder::RaceControl(const std::uint8_t* body, std::size_t bodyLength,
                                 std::vector<RaceControlMessage>& out) {
  out.clear();
  // 4 bytes: the count byte and 3 reserved ones.
  constexpr std::size_t kFixed = MessageBuilder::kRaceControlFixed - kHeaderSize;
  constexpr std::size_t kPer = MessageBuilder::kRaceControlPerMessage;
  if (bodyLength < kFixed) return false;
  const std::size_t m = body[0];
  // A count above the kept maximum is refused before any message is parsed.
  if (m > RaceContext::kMaxMessagesKept) return false;
  std::size_t at = kFixed;
  for (std::size_t i = 0; i < m; ++i) {
    // The loop keeps `at` at or below `bodyLength`, so this subtraction cannot wrap.
    if (bodyLength - at < kPer) break;
    // The text length byte follows the 4-byte sequence and 4-byte session time.
    const std::size_t t = body[at + 8];
    // The text must fit in what remains after its 9-byte prefix; a message with a 5-byte text
    // takes 14 bytes.
    if (t > RaceContext::kMaxRaceControlText || bodyLength - at - kPer < t) break;
    RaceControlMessage message;
    message.sequence = ReadU32(body + at);
    // The float's bytes are copied as they stand, while the sequence goes through ReadU32.
    std::memcpy(&message.sessionTime, body + at + 4, 4);
    message.text.assign(reinterpret_cast<const char*>(body + at + kPer), t);
    out.push_back(std::move(message));
    at += kPer + t;
  }
  // Every counted message whole and nothing after the last.
  if (out.size() != m || at != bodyLength) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace circuitcast

/*
 * Writes wire messages into a caller's buffer. Each one starts with a 4-byte header from PutHeader
 * (a 16-bit length, the type byte and the change-mask byte), followed by raw byte copies of the
 * records. Each reply function returns the length it wrote, and the caller sends that many bytes.
 * RaceControlReply also moves the caller's `fromSequence` past what it wrote, so the next call
 * resumes there. TrackstripChunks instead reuses one buffer for several messages, rewriting only
 * the length and the chunk fields each time.
 */
#include "MessageBuilder.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"

namespace circuitcast {

namespace {
void PutHeader(std::uint8_t* p, std::size_t length, MessageType type, std::uint8_t mask) {
  WriteU16(p, static_cast<std::uint16_t>(length));
  p[2] = type;
  p[3] = mask;
}
}  // namespace

const char* MessageTypeName(std::uint8_t type) {
  static const char* const kNames[kAllMessageTypeCount] = {
      "HandshakeInfo", "UpdateData", "SessionInfo", "VehicleInfo", "Trackstrip",
      "VehicleContext", "SessionContext", "RaceControl"};
  // Types index the table in enum order; any type past it gets an empty name.
  return type < kAllMessageTypeCount ? kNames[type] : "";
}

std::array<std::uint8_t, 4> MessageBuilder::Request(MessageType type) {
  std::array<std::uint8_t, 4> m{};
  PutHeader(m.data(), 4, type, 0);
  return m;
}

std::array<std::uint8_t, 8> MessageBuilder::HandshakeRequest() {
  std::array<std::uint8_t, 8> m{};
  PutHeader(m.data(), 8, kHandshakeInfo, 0);
  // The version goes at bytes 4 and 5; bytes 6 and 7 stay zero from the value initialisation.
  WriteU16(m.data() + 4, kProtocolVersion);
  return m;
}

std::size_t MessageBuilder::HandshakeReply(std::uint8_t result, Buffer& out) {
  PutHeader(out.data(), kHandshakeLength, kHandshakeInfo, 0);
  WriteU16(out.data() + 4, kProtocolVersion);
  out[6] = result;
  out[7] = 0;
  return kHandshakeLength;
}

std::size_t MessageBuilder::UpdateDataReply(std::uint8_t changeMask, const SessionStatusRecord& status,
                                            const VehicleUpdateRecord* records, Buffer& out) {
  const std::size_t n = status.vehicleCount;
  // With 60 cars the length is the header, plus one status record, plus 60 update records. With no
  // cars the copy is skipped, so `records` is never read.
  const std::size_t length = kHeaderSize + sizeof status + n * sizeof(VehicleUpdateRecord);
  PutHeader(out.data(), length, kUpdateData, changeMask);
  std::memcpy(out.data() + kHeaderSize, &status, sizeof status);
  if (n) std::memcpy(out.data() + kHeaderSize + sizeof status, records, n * sizeof(VehicleUpdateRecord));
  return length;
}

std::size_t MessageBuilder::SessionInfoReply(std::uint8_t changeMask, const SessionInfoRecord& info,
                                             Buffer& out) {
  PutHeader(out.data(), kSessionInfoLength, kSessionInfo, changeMask);
  std::memcpy(out.data() + kHeaderSize, &info, sizeof info);
  return kSessionInfoLength;
}

std::size_t MessageBuilder::VehicleInfoReply(std::uint8_t changeMask, const VehicleInfoRecord* records,
                                             std::uint8_t count, Buffer& out) {
  // The count comes from the caller; no records means a header-only message.
  const std::size_t length = kHeaderSize + count * sizeof(VehicleInfoRecord);
  PutHeader(out.data(), length, kVehicleInfo, changeMask);
  if (count) std::memcpy(out.data() + kHeaderSize, records, count * sizeof(VehicleInfoRecord));
  return length;
}

std::size_t MessageBuilder::VehicleContextReply(std::uint8_t changeMask, const VehicleContextRecord* records,
                                                std::uint8_t count, Buffer& out) {
  const std::size_t length = kHeaderSize + count * sizeof(VehicleContextRecord);
  PutHeader(out.data(), length, kVehicleContext, changeMask);
  if (count) std::memcpy(out.data() + kHeaderSize, records, count * sizeof(VehicleContextRecord));
  return length;
}

std::size_t MessageBuilder::SessionContextReply(std::uint8_t changeMask, const SessionContextRecord& session,
                                                Buffer& out) {
  PutHeader(out.data(), kSessionContextLength, kSessionContext, changeMask);
  std::memcpy(out.data() + kHeaderSize, &session, sizeof session);
  return kSessionContextLength;
}

std::size_t MessageBuilder::RaceControlReply(std::uint8_t changeMask, const std::deque<RaceControlMessage>& messages,
                                             std::uint32_t& fromSequence, Buffer& out) {
  std::uint8_t* p = out.data();
  // The fixed part holds the header, a count byte at 4 and zeros at 5 to 7. Each message then
  // takes kRaceControlPerMessage bytes (sequence at 0, time at 4, text length at 8) plus its text.
  std::size_t at = kRaceControlFixed;
  std::size_t count = 0;
  for (const RaceControlMessage& m : messages) {
    // Sequences count up, so "not yet sent" is a wrap-safe difference.
    if (static_cast<std::int32_t>(m.sequence - fromSequence) < 0) continue;
    // With `fromSequence` 10 and messages 8 to 12 kept, 8 and 9 are skipped and 10 to 12 are
    // written, leaving `fromSequence` at 13. Messages cut off by this cap are still after
    // `fromSequence`, so a later call sends them.
    if (count == RaceContext::kMaxMessagesKept) break;
    // The length byte holds the clipped length, not the length of the full text.
    const std::size_t n = std::min(m.text.size(), RaceContext::kMaxRaceControlText);
    WriteU32(p + at, m.sequence);
    std::memcpy(p + at + 4, &m.sessionTime, 4);
    p[at + 8] = static_cast<std::uint8_t>(n);
    std::memcpy(p + at + kRaceControlPerMessage, m.text.data(), n);
    at += kRaceControlPerMessage + n;
    fromSequence = m.sequence + 1;
    ++count;
  }
  // The header is written last because the length is known only after the loop.
  PutHeader(p, at, kRaceControl, changeMask);
  p[4] = static_cast<std::uint8_t>(count);
  p[5] = p[6] = p[7] = 0;
  return at;
}

std::size_t MessageBuilder::TrackstripChunks(const TrackStrip& strip, Buffer& out,
                                             const std::function<bool(const std::uint8_t*, std::size_t)>& send,
                                             std::size_t* failures) {
  // Segments past kMaxSegmentsSent are neither listed nor sent.
  const std::size_t s = std::min<std::size_t>(strip.segments.size(), kMaxSegmentsSent);
  // The prefix (header, segment count, segment table) is built once and kept.
  std::uint8_t* p = out.data();
  // Length 0 here is a placeholder, rewritten for each chunk. The segment table follows: the count
  // at byte 4, then 5 bytes per segment (a kind byte and a 32-bit point count).
  PutHeader(p, 0, kTrackstrip, 0);
  p[4] = static_cast<std::uint8_t>(s);
  for (std::size_t k = 0; k < s; ++k) {
    const StripSegment& segment = strip.segments[k];
    p[5 + 5 * k] = static_cast<std::uint8_t>(segment.kind);
    WriteU32(p + 6 + 5 * k, static_cast<std::uint32_t>(segment.points.size()));
  }
  // The chunk fields follow the table: segment index, first point, point count, then 8 bytes per
  // point. Hence the length is 14 + 5s + 8c; with 2 segments and 100 points that gives 14 + 10 +
  // 800 = 824.
  const std::size_t chunkFields = 5 + 5 * s;
  std::size_t messages = 0;
  for (std::size_t k = 0; k < s; ++k) {
    const StripSegment& segment = strip.segments[k];
    const std::size_t points = segment.points.size();
    // A segment with no points is listed in the table but produces no chunk.
    for (std::size_t first = 0; first < points; first += kMaxChunkPoints) {
      const std::size_t c = std::min(kMaxChunkPoints, points - first);
      const std::size_t length = 14 + 5 * s + 8 * c;
      WriteU16(p, static_cast<std::uint16_t>(length));
      p[chunkFields] = static_cast<std::uint8_t>(k);
      WriteU32(p + chunkFields + 1, static_cast<std::uint32_t>(first));
      WriteU32(p + chunkFields + 5, static_cast<std::uint32_t>(c));
      std::memcpy(p + chunkFields + 9, &segment.points[first], 8 * c);
      // A failed send does not stop the loop, and the returned count includes it; failures are
      // counted only when `failures` is given.
      if (!send(p, length) && failures) ++*failures;
      ++messages;
    }
  }
  return messages;
}

}  // namespace circuitcast

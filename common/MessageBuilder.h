#pragma once
// Builds requests and replies as wire bytes. Replies are written into a buffer
// the caller owns (one per connection thread in the plug-in, one per relay), so
// no reply buffer is ever shared between two threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "MessageHeader.h"
#include "RaceContext.h"
#include "TimingData.h"
#include "TrackStrip.h"

namespace circuitcast {

class MessageBuilder {
 public:
  static constexpr std::size_t kHandshakeLength = 8;
  static constexpr std::size_t kSessionInfoLength = kHeaderSize + sizeof(SessionInfoRecord);  // 84
  static constexpr std::size_t kMaxUpdateDataLength =
      kHeaderSize + sizeof(SessionStatusRecord) + 255 * sizeof(VehicleUpdateRecord);  // 12264
  static constexpr std::size_t kMaxVehicleInfoLength = kHeaderSize + 255 * sizeof(VehicleInfoRecord);  // 8419
  static constexpr std::size_t kMaxVehicleContextLength =
      kHeaderSize + 255 * sizeof(VehicleContextRecord);  // 25759
  static constexpr std::size_t kSessionContextLength = kHeaderSize + sizeof(SessionContextRecord);  // 36
  /// Race control: header, count byte, 3 reserved, then per message its
  /// sequence (u32), session time (f32), text length (u8) and text.
  static constexpr std::size_t kRaceControlFixed = kHeaderSize + 4;
  static constexpr std::size_t kRaceControlPerMessage = 9;
  static constexpr std::size_t kMaxRaceControlLength =
      kRaceControlFixed +
      RaceContext::kMaxMessagesKept * (kRaceControlPerMessage + RaceContext::kMaxRaceControlText);  // 6696
  /// Large enough for any single reply message.
  static constexpr std::size_t kMaxReplyLength = kMaxVehicleContextLength;
  static_assert(kMaxReplyLength >= kMaxUpdateDataLength && kMaxReplyLength >= kMaxRaceControlLength &&
                kMaxReplyLength <= kMaxMessageLength);
  static constexpr std::size_t kMaxChunkPoints = 50;
  static constexpr std::size_t kMaxSegmentsSent = 255;
  static constexpr std::size_t kMaxChunkLength = 14 + 5 * kMaxSegmentsSent + 8 * kMaxChunkPoints;  // 1689

  using Buffer = std::array<std::uint8_t, kMaxReplyLength>;

  /// A lone-header request of type 1 to 7.
  static std::array<std::uint8_t, 4> Request(MessageType type);
  /// The 8-byte handshake request (version 1, result 0).
  static std::array<std::uint8_t, 8> HandshakeRequest();

  /// Replies; each returns the message length written to `out`.
  static std::size_t HandshakeReply(std::uint8_t result, Buffer& out);
  static std::size_t UpdateDataReply(std::uint8_t changeMask, const SessionStatusRecord& status,
                                     const VehicleUpdateRecord* records, Buffer& out);
  static std::size_t SessionInfoReply(std::uint8_t changeMask, const SessionInfoRecord& info, Buffer& out);
  static std::size_t VehicleInfoReply(std::uint8_t changeMask, const VehicleInfoRecord* records,
                                      std::uint8_t count, Buffer& out);

  /// Race-context replies.
  static std::size_t VehicleContextReply(std::uint8_t changeMask, const VehicleContextRecord* records,
                                         std::uint8_t count, Buffer& out);
  static std::size_t SessionContextReply(std::uint8_t changeMask, const SessionContextRecord& session, Buffer& out);
  /// The kept messages whose sequence is at least `fromSequence`, oldest first
  /// (none is an empty list). `fromSequence` is set past the last one sent.
  static std::size_t RaceControlReply(std::uint8_t changeMask, const std::deque<RaceControlMessage>& messages,
                                      std::uint32_t& fromSequence, Buffer& out);

  /// Cuts the strip into chunk messages of at most 50 points of one segment each,
  /// segment by segment, and hands each whole message to `send` in order. A strip
  /// of more than 255 segments is sent as its first 255, so the byte count in the
  /// table always matches the table. Returns the number of messages; `send`
  /// returning false is counted by `failures` (when given) and the rest still go out.
  static std::size_t TrackstripChunks(const TrackStrip& strip, Buffer& out,
                                      const std::function<bool(const std::uint8_t*, std::size_t)>& send,
                                      std::size_t* failures = nullptr);
};

}  // namespace circuitcast

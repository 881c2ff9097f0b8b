#pragma once
// Framing of every message between results servers and viewers.
#include <cstddef>
#include <cstdint>

namespace circuitcast {

/// The message types; replies carry the type of their request. Types 0-4 are
/// the original protocol; 5-7 carry the race context and are answered only by
/// servers that keep one (a server without it logs them as unknown types).
enum MessageType : std::uint8_t {
  kHandshakeInfo = 0,
  kUpdateData = 1,
  kSessionInfo = 2,
  kVehicleInfo = 3,
  kTrackstrip = 4,
  kVehicleContext = 5,
  kSessionContext = 6,
  kRaceControl = 7,
};
/// The original types, 0 to 4: what every server answers and old viewers know.
constexpr int kMessageTypeCount = 5;
/// Every type a server may answer, the race context's included.
constexpr int kAllMessageTypeCount = 8;
inline bool IsContextType(std::uint8_t type) { return type >= kMessageTypeCount && type < kAllMessageTypeCount; }

/// Handshake result codes sent in HandshakeRecord::result.
enum HandshakeResult : std::uint8_t {
  kHandshakeAccepted = 0,
  kHandshakeIncompatibleVersion = 1,
  kHandshakePermissionDenied = 2,
  kHandshakeServerFull = 4,
};

/// Change mask bits of a reply header.
namespace ChangeBits {
constexpr std::uint8_t kSession = 0x01;   // a session started: fetch SessionInfo, then VehicleInfo
constexpr std::uint8_t kVehicles = 0x02;  // the number of vehicles changed: fetch VehicleInfo
constexpr std::uint8_t kAll = 0x1F;       // what a starting server marks
// Race-context bits: set only in replies to a connection that has asked a
// race-context type, so a viewer that never asks one sees the old masks.
constexpr std::uint8_t kVehicleContext = 0x20;  // a car's class, vehicle, stops or penalties changed
constexpr std::uint8_t kSessionContext = 0x40;  // phase, yellows, lights or weather changed
constexpr std::uint8_t kRaceControl = 0x80;     // new race-control messages
constexpr std::uint8_t kContext = 0xE0;
}  // namespace ChangeBits

constexpr std::uint16_t kProtocolVersion = 1;
constexpr std::size_t kHeaderSize = 4;
/// Largest `length` a receiver accepts; the body buffer holds its body.
constexpr std::size_t kMaxMessageLength = 40962;
constexpr std::size_t kMaxBodyLength = kMaxMessageLength - kHeaderSize;  // 40958

struct MessageHeader {
  std::uint16_t length;  // whole message, header included
  std::uint8_t type;
  std::uint8_t changeMask;  // replies only; requests carry no meaning here
};
static_assert(sizeof(MessageHeader) == 4);
static_assert(offsetof(MessageHeader, type) == 2);
static_assert(offsetof(MessageHeader, changeMask) == 3);

/// Bytes 4 to 7 of both handshake messages.
struct HandshakeRecord {
  std::uint16_t version;
  std::uint8_t result;
  std::uint8_t reserved;
};
static_assert(sizeof(HandshakeRecord) == 4);
static_assert(offsetof(HandshakeRecord, result) == 2);

/// Decodes a header from 4 wire bytes.
inline MessageHeader ReadHeader(const std::uint8_t* p) {
  return MessageHeader{static_cast<std::uint16_t>(p[0] | (p[1] << 8)), p[2], p[3]};
}

/// Name of a message type for log lines ("HandshakeInfo", ...); "" above 7.
const char* MessageTypeName(std::uint8_t type);

}  // namespace circuitcast

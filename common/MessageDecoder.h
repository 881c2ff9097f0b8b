#pragma once
// Reads the replies of a results server: for each of the eight message types
// the size rule a whole reply must meet and the fields it carries. Every
// receiver of replies uses it (the viewer's reply handling, the console
// client, the load tool, the hostile client), so they agree on what is
// malformed. Works on the header and body that MessageReader cut out; copies
// what it reads (bodies need not be aligned). Stateless; any thread.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "MessageHeader.h"
#include "RaceContext.h"
#include "TimingData.h"

namespace circuitcast {

class TrackStrip;

/// How a HandshakeInfo reply came out, as the viewer judges it.
enum class HandshakeOutcome {
  kAccepted,             // result 0 with version 1
  kDataError,            // a reply that is not 8 bytes
  kIncompatibleVersion,  // result 1, or result 0 with another version
  kPermissionDenied,     // result 2
  kServerFull,           // result 4
  kUnknownError,         // result 3 or 5 to 255
};

struct HandshakeReplyFields {
  HandshakeOutcome outcome = HandshakeOutcome::kDataError;
  std::uint16_t version = 0;  // 0 on a data error
  std::uint8_t result = 0;
};

/// An UpdateData reply: the status block and its records, still in the body.
struct UpdateDataFields {
  SessionStatusRecord status{};
  const std::uint8_t* records = nullptr;  // status.vehicleCount records of 48 bytes
  std::size_t count = 0;

  /// Copies record `i` (below `count`).
  VehicleUpdateRecord Record(std::size_t i) const;
  /// Copies all `count` records to `out`.
  void CopyRecords(VehicleUpdateRecord* out) const;
};

/// A VehicleInfo reply: its records, still in the body.
struct VehicleInfoFields {
  const std::uint8_t* records = nullptr;  // `count` records of 33 bytes
  std::size_t count = 0;

  VehicleInfoRecord Record(std::size_t i) const;
  void CopyRecords(VehicleInfoRecord* out) const;
};

class MessageDecoder {
 public:
  /// A handshake reply is 8 bytes; any other length is a data error.
  static HandshakeReplyFields Handshake(const MessageHeader& header, const std::uint8_t* body,
                                        std::size_t bodyLength);
  /// The viewer's log text for an outcome, line end included.
  static const char* HandshakeText(HandshakeOutcome outcome);

  /// Exactly the 80-byte session record; false for any other size.
  static bool SessionInfo(const std::uint8_t* body, std::size_t bodyLength, SessionInfoRecord& out);

  /// The 20-byte status block and the records it counts; false when the body
  /// is too short for them. Bytes after the last record are not looked at.
  static bool UpdateData(const std::uint8_t* body, std::size_t bodyLength, UpdateDataFields& out);

  /// Whole 33-byte records (a partial record at the end is not counted); false
  /// when the body holds more than 255, which no server can have.
  static bool VehicleInfo(const std::uint8_t* body, std::size_t bodyLength, VehicleInfoFields& out);

  /// Stores one chunk into `strip` (TrackStrip::ApplyChunk checks its table
  /// and point range); false when the chunk does not fit, and the strip's
  /// points are then untouched.
  static bool TrackstripChunk(const std::uint8_t* body, std::size_t bodyLength, TrackStrip& strip);

  /// Whole 101-byte records, at most 255; false for a body that is not a
  /// whole number of them or holds more than 255. `out` gets `count` records.
  static bool VehicleContext(const std::uint8_t* body, std::size_t bodyLength, VehicleContextRecord* out,
                             std::size_t capacity, std::size_t& count);

  /// Exactly the 32-byte session context; false for any other size.
  static bool SessionContext(const std::uint8_t* body, std::size_t bodyLength, SessionContextRecord& out);

  /// The count, then exactly that many messages filling the body to its end,
  /// each text at most RaceContext::kMaxRaceControlText bytes; false (and
  /// `out` empty) for anything else.
  static bool RaceControl(const std::uint8_t* body, std::size_t bodyLength, std::vector<RaceControlMessage>& out);

  /// Chunk messages that carry every point of `strip`'s segments: what a whole
  /// Trackstrip reply for a strip with that segment table amounts to.
  static std::size_t ChunksForStrip(const TrackStrip& strip);
};

}  // namespace circuitcast

#pragma once
// Race context: what the simulator says about the race beyond positions and
// times. Per car its class, vehicle name, pit stop and penalty counts; per
// session its phase, yellows, start lights and weather; and the simulator's
// own results-stream lines as race-control messages.
//
// The two record structs travel over the wire as raw little-endian images (the
// VehicleContext and SessionContext replies), so their layouts are fixed and
// checked at compile time. Values are the simulator's, passed through as they
// come: a reader shows a value outside the ranges below as unknown.
//
// Not thread-safe by itself: the plug-in fills and reads it under its capture
// mutex.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace circuitcast {

/// SessionContextRecord::gamePhase.
namespace GamePhase {
constexpr std::int8_t kBeforeSession = 0;
constexpr std::int8_t kReconnaissance = 1;
constexpr std::int8_t kGridWalk = 2;
constexpr std::int8_t kFormationLap = 3;
constexpr std::int8_t kCountdown = 4;  // start lights counting down
constexpr std::int8_t kGreen = 5;
constexpr std::int8_t kFullCourseYellow = 6;  // or safety car
constexpr std::int8_t kStopped = 7;
constexpr std::int8_t kOver = 8;
}  // namespace GamePhase

/// SessionContextRecord::yellowFlagState (the full-course yellow's stage).
namespace YellowFlagState {
constexpr std::int8_t kInvalid = -1;
constexpr std::int8_t kNone = 0;
constexpr std::int8_t kPending = 1;
constexpr std::int8_t kPitsClosed = 2;
constexpr std::int8_t kPitLeadLap = 3;
constexpr std::int8_t kPitsOpen = 4;
constexpr std::int8_t kLastLap = 5;
constexpr std::int8_t kResume = 6;
constexpr std::int8_t kRaceHalt = 7;
}  // namespace YellowFlagState

/// The host's report names three sector flags without saying where its index
/// 0 lies. Circuitcast reads index 0 as the LAST sector (sector 3), the same
/// order as the vehicle record's sector field (0 = sector 3, 1 = sector 1,
/// 2 = sector 2). This is the only place that decides it: the wire record
/// carries the flags in track order, sector 1 first.
constexpr bool kHostSectorFlagZeroIsLastSector = true;

/// Index in the host's sector flags of track sector `sector` (1, 2 or 3).
constexpr int HostSectorFlagIndex(int sector) {
  return kHostSectorFlagZeroIsLastSector ? sector % 3 : sector - 1;
}

#pragma pack(push, 1)
/// One car's context; arrays of it are contiguous 101-byte records in the
/// simulator's vehicle order, like VehicleInfoRecord.
struct VehicleContextRecord {
  std::uint8_t slot;        // index in the simulator's vehicle list at capture time
  char vehicleClass[32];    // NUL-terminated only when shorter than 32 bytes; any bytes
  char vehicleName[64];     // NUL-terminated only when shorter than 64 bytes; any bytes
  std::int16_t pitStops;    // as the simulator counts them
  std::int16_t penalties;   // outstanding penalties, as the simulator counts them
};
#pragma pack(pop)

/// The session's context; the payload of a SessionContext reply.
struct SessionContextRecord {
  std::uint8_t valid;          // 1 once a scoring report was captured since the last reset
  std::int8_t gamePhase;       // see GamePhase; other values passed through
  std::int8_t yellowFlagState; // see YellowFlagState; other values passed through
  std::int8_t sectorYellow[3]; // track order: [0] sector 1 .. [2] sector 3; non-zero = local yellow
  std::uint8_t startLight;     // start light shown (the simulator's count)
  std::uint8_t redLights;      // number of red lights in the start sequence
  float rain;                  // 0 dry to 1 heavy
  float cloudDarkness;         // 0 clear to 1 dark
  float ambientTemperature;    // air, degrees Celsius
  float trackTemperature;      // degrees Celsius
  float onPathWetness;         // 0 dry to 1 wet, on the racing line
  float offPathWetness;        // 0 dry to 1 wet, off it
};

static_assert(sizeof(VehicleContextRecord) == 101);
static_assert(offsetof(VehicleContextRecord, vehicleClass) == 1);
static_assert(offsetof(VehicleContextRecord, vehicleName) == 33);
static_assert(offsetof(VehicleContextRecord, pitStops) == 97);
static_assert(offsetof(VehicleContextRecord, penalties) == 99);

static_assert(sizeof(SessionContextRecord) == 32);
static_assert(offsetof(SessionContextRecord, gamePhase) == 1);
static_assert(offsetof(SessionContextRecord, yellowFlagState) == 2);
static_assert(offsetof(SessionContextRecord, sectorYellow) == 3);
static_assert(offsetof(SessionContextRecord, startLight) == 6);
static_assert(offsetof(SessionContextRecord, redLights) == 7);
static_assert(offsetof(SessionContextRecord, rain) == 8);
static_assert(offsetof(SessionContextRecord, cloudDarkness) == 12);
static_assert(offsetof(SessionContextRecord, ambientTemperature) == 16);
static_assert(offsetof(SessionContextRecord, trackTemperature) == 20);
static_assert(offsetof(SessionContextRecord, onPathWetness) == 24);
static_assert(offsetof(SessionContextRecord, offPathWetness) == 28);

/// One race-control message: a line of the simulator's results stream.
struct RaceControlMessage {
  std::uint32_t sequence;  // counts up from 0 over the server's life
  float sessionTime;       // session time of the report that carried it, s
  std::string text;        // at most kMaxRaceControlText bytes, no line break
};

/// The context the plug-in keeps beside its timing snapshot.
class RaceContext {
 public:
  /// Longest message text kept, bytes; a longer line is cut there.
  static constexpr std::size_t kMaxRaceControlText = 200;
  /// Most lines taken from one report; the rest of that report's text is dropped.
  static constexpr std::size_t kMaxLinesPerReport = 16;
  /// Most bytes of the results-stream text ever read from one report: the
  /// host's text need not be terminated, and nothing past this is read.
  static constexpr std::size_t kMaxResultsTextScan = 4096;
  /// Messages kept for viewers that ask; older ones are forgotten.
  static constexpr std::size_t kMaxMessagesKept = 32;

  RaceContext();

  /// Splits `text` (read up to its NUL, at most `size` bytes) into lines and
  /// keeps each non-empty one as a message stamped `sessionTime`. Returns the
  /// number of messages added.
  std::size_t AddResultsText(const char* text, std::size_t size, float sessionTime);

  /// Forgets the session's context (not the messages, whose sequence goes on).
  void ResetSession();

  SessionContextRecord session{};
  /// `vehicleCount` of the timing snapshot records are valid; capacity 255.
  std::vector<VehicleContextRecord> vehicles;
  std::deque<RaceControlMessage> messages;
  std::uint32_t nextSequence = 0;
};

}  // namespace circuitcast

#pragma once
// The timing snapshot: one picture of a running session, passed around by the
// plug-in (filled by the capture, read by request handlers) and by the viewer
// (filled by the results client, extended by the timing history).
//
// The four record structs below travel over the wire as raw little-endian byte
// images, so their layouts are fixed and checked at compile time.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace circuitcast {

static_assert(std::endian::native == std::endian::little,
              "wire records are raw little-endian images of these structs");

/// Session header; the payload of a SessionInfo reply.
struct SessionInfoRecord {
  char trackName[64];          // NUL-terminated within the 64 bytes
  std::int32_t sessionNumber;  // 0 testing, 1-4 practice, 5 qualifying, 6 warm-up, 7 race
  float endTime;               // session time at which the session ends, s
  std::int32_t maxLaps;        // lap limit
  float lapDistance;           // length of one lap, m
};

/// Live status block; the first 20 bytes of an UpdateData payload.
struct SessionStatusRecord {
  std::uint8_t valid;  // 1 once a scoring report was captured since the last reset
  std::uint8_t reserved1[3];
  float currentTime;  // session time, s
  std::uint8_t vehicleCount;
  std::uint8_t reserved2[3];
  float bestLapTime;  // session best lap, s; -1 when none yet
  std::uint8_t bestLapSlot;
  std::uint8_t reserved3[3];
};

#pragma pack(push, 1)
/// Identity of one vehicle; arrays of it are contiguous 33-byte records.
struct VehicleInfoRecord {
  std::uint8_t slot;     // index in the simulator's vehicle list at capture time
  char driverName[32];   // NUL-terminated only when shorter than 32 bytes
};
#pragma pack(pop)

/// Live state of one vehicle.
struct VehicleUpdateRecord {
  std::uint8_t slot;
  std::uint8_t flags;  // see VehicleFlags
  std::uint8_t reserved1[2];
  float lapDistance;  // distance covered on the current lap, m
  std::uint8_t place;  // 1-based
  std::uint8_t reserved2[3];
  float timeBehindLeader;  // s
  std::int16_t laps;       // laps completed
  std::uint8_t reserved3[2];
  float posX;         // world X, m
  float posZ;         // world Z, m
  float heading;      // radians in the ground plane
  float bestLapTime;  // s; <= 0 when none
  float lastLapTime;  // s; <= 0 when none
  float sector1;      // s
  float sector2;      // sector 1 plus sector 2, s
};

static_assert(sizeof(SessionInfoRecord) == 80);
static_assert(offsetof(SessionInfoRecord, sessionNumber) == 64);
static_assert(offsetof(SessionInfoRecord, endTime) == 68);
static_assert(offsetof(SessionInfoRecord, maxLaps) == 72);
static_assert(offsetof(SessionInfoRecord, lapDistance) == 76);

static_assert(sizeof(SessionStatusRecord) == 20);
static_assert(offsetof(SessionStatusRecord, currentTime) == 4);
static_assert(offsetof(SessionStatusRecord, vehicleCount) == 8);
static_assert(offsetof(SessionStatusRecord, bestLapTime) == 12);
static_assert(offsetof(SessionStatusRecord, bestLapSlot) == 16);

static_assert(sizeof(VehicleInfoRecord) == 33);
static_assert(offsetof(VehicleInfoRecord, driverName) == 1);

static_assert(sizeof(VehicleUpdateRecord) == 48);
static_assert(offsetof(VehicleUpdateRecord, flags) == 1);
static_assert(offsetof(VehicleUpdateRecord, lapDistance) == 4);
static_assert(offsetof(VehicleUpdateRecord, place) == 8);
static_assert(offsetof(VehicleUpdateRecord, timeBehindLeader) == 12);
static_assert(offsetof(VehicleUpdateRecord, laps) == 16);
static_assert(offsetof(VehicleUpdateRecord, posX) == 20);
static_assert(offsetof(VehicleUpdateRecord, posZ) == 24);
static_assert(offsetof(VehicleUpdateRecord, heading) == 28);
static_assert(offsetof(VehicleUpdateRecord, bestLapTime) == 32);
static_assert(offsetof(VehicleUpdateRecord, lastLapTime) == 36);
static_assert(offsetof(VehicleUpdateRecord, sector1) == 40);
static_assert(offsetof(VehicleUpdateRecord, sector2) == 44);

/// Bits of VehicleUpdateRecord::flags.
namespace VehicleFlags {
constexpr std::uint8_t kSectorMask = 0x03;  // 0 = sector 3, 1 = sector 1, 2 = sector 2
constexpr std::uint8_t kFinishShift = 2;
constexpr std::uint8_t kFinishMask = 0x0C;  // 0 none, 1 finished, 2 DNF, 3 DQ
constexpr std::uint8_t kInPits = 0x10;
constexpr std::uint8_t kComputerDriven = 0x20;

constexpr std::uint8_t kFinishNone = 0;
constexpr std::uint8_t kFinished = 1;
constexpr std::uint8_t kDidNotFinish = 2;
constexpr std::uint8_t kDisqualified = 3;

inline std::uint8_t Sector(std::uint8_t flags) { return flags & kSectorMask; }
inline std::uint8_t FinishStatus(std::uint8_t flags) { return (flags & kFinishMask) >> kFinishShift; }
inline bool InPits(std::uint8_t flags) { return (flags & kInPits) != 0; }
inline bool ComputerDriven(std::uint8_t flags) { return (flags & kComputerDriven) != 0; }
inline std::uint8_t Make(std::uint8_t sector, std::uint8_t finish, bool inPits, bool computer) {
  return static_cast<std::uint8_t>((sector & 3u) | ((finish & 3u) << kFinishShift) |
                                   (inPits ? kInPits : 0u) | (computer ? kComputerDriven : 0u));
}
}  // namespace VehicleFlags

/// The snapshot. Owned by one object (the plug-in's server, or the viewer's frame
/// through its timing history). Not thread-safe by itself: the plug-in serialises
/// the capture against request handlers with a mutex of its own; the viewer uses
/// it from the user-interface thread only, bracketing readers with Lock/Unlock.
class TimingData {
 public:
  static constexpr int kMaxVehicles = 255;

  TimingData();
  virtual ~TimingData();
  TimingData(const TimingData&) = delete;
  TimingData& operator=(const TimingData&) = delete;

  /// Enlarges both record arrays to `count` records when that is above the
  /// capacity; existing records keep their contents, new ones are zero. Never shrinks.
  virtual void Grow(std::uint8_t count);

  /// First of the first vehicleCount records whose slot matches, or nullptr.
  VehicleInfoRecord* FindVehicleInfo(std::uint8_t slot);
  const VehicleInfoRecord* FindVehicleInfo(std::uint8_t slot) const;
  VehicleUpdateRecord* FindVehicleUpdate(std::uint8_t slot);
  const VehicleUpdateRecord* FindVehicleUpdate(std::uint8_t slot) const;

  /// Busy flag. Lock waits until the flag is free, then takes it; a thread that
  /// already holds it takes it again at once (the holder's nested Unlock only
  /// releases it when the outermost hold ends), so re-entry never waits for ever.
  void Lock();
  void Unlock();
  bool IsBusy() const { return busy.load(std::memory_order_acquire) != 0; }

  SessionInfoRecord sessionInfo;
  SessionStatusRecord sessionStatus;
  /// Parallel arrays of `capacity` records; empty (no array) until the first Grow.
  std::vector<VehicleInfoRecord> vehicleInfo;
  std::vector<VehicleUpdateRecord> vehicleUpdates;
  std::uint8_t capacity = 0;

 private:
  std::atomic<std::uint8_t> busy{0};
  std::atomic<std::thread::id> busyOwner{};
  int busyDepth = 0;
};

}  // namespace circuitcast

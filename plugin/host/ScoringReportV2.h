#pragma once
// The host's scoring report, second record version: the session header and one
// record per vehicle. The host owns the report and its vehicle array; both are
// valid only during the call that delivers them.
//
// Field order and types follow the host's published record. On the host's own
// 32-bit platform the records have no padding (offsets asserted below); on other
// platforms the pointers are wider and the compiler's natural layout is used.
// Times in seconds, distances and positions in metres (X and Z span the ground
// plane, Y is up), texts NUL-terminated within their fixed sizes.
#include <cstddef>
#include <cstdint>

namespace circuitcast {

struct HostVector3 {
  float x;
  float y;
  float z;
};

struct VehicleScoringV2 {
  char driverName[32];
  char vehicleName[64];
  std::int16_t lapsCompleted;
  std::int8_t sector;        // 0 = sector 3, 1 = sector 1, 2 = sector 2
  std::int8_t finishStatus;  // 0 none, 1 finished, 2 did not finish, 3 disqualified
  float lapDistance;
  float pathLateral;  // sideways offset from the racing line
  float trackEdge;    // distance from the line to the track edge on that side
  float bestSector1;
  float bestSector2;  // cumulative: sector 1 plus sector 2
  float bestLapTime;  // <= 0 when none
  float lastSector1;
  float lastSector2;  // cumulative
  float lastLapTime;  // <= 0 when none
  float currentSector1;
  float currentSector2;  // cumulative
  std::int16_t pitStops;
  std::int16_t penalties;
  bool isPlayer;
  std::int8_t controller;  // 0 local player, 1 computer on this machine, 2 remote, 3 replay
  bool inPits;
  std::uint8_t place;  // 1-based
  char vehicleClass[32];
  float timeBehindNext;
  std::int32_t lapsBehindNext;
  float timeBehindLeader;
  std::int32_t lapsBehindLeader;
  float lapStartTime;  // session time at which the current lap began
  HostVector3 position;
  HostVector3 localVelocity;
  HostVector3 localAcceleration;
  HostVector3 orientation[3];  // rows of the local-to-world rotation
  HostVector3 localRotation;
  HostVector3 localRotationAcceleration;
  std::uint8_t expansion[128];
};

/// Session fields between the vehicle count and the vehicle array.
struct ScoringSessionState {
  std::int8_t gamePhase;
  std::int8_t yellowFlagState;
  std::int8_t sectorFlags[3];
  std::uint8_t startLight;
  std::uint8_t redLights;
  bool inRealtime;
  char playerName[32];
  char playerFileName[64];
  float cloudDarkness;  // 0 clear to 1 dark
  float rain;           // 0 dry to 1 heavy
  float ambientTemperature;  // degrees Celsius
  float trackTemperature;    // degrees Celsius
  HostVector3 wind;          // m/s
  float onPathWetness;
  float offPathWetness;
  std::uint8_t expansion[256];
};

struct ScoringReportV2 {
  char trackName[64];
  std::int32_t sessionNumber;
  float currentTime;  // session time now
  float endTime;      // session time at which the session ends
  std::int32_t maxLaps;
  float lapDistance;  // length of one lap
  char* resultsText;  // host-owned result stream text, may be null
  std::int32_t vehicleCount;
  ScoringSessionState state;
  VehicleScoringV2* vehicles;  // vehicleCount records
};

// The vehicle record holds no pointer, so its layout is the same everywhere.
static_assert(sizeof(bool) == 1 && sizeof(float) == 4);
static_assert(sizeof(HostVector3) == 12);
static_assert(sizeof(VehicleScoringV2) == 428);
static_assert(offsetof(VehicleScoringV2, driverName) == 0);
static_assert(offsetof(VehicleScoringV2, vehicleName) == 32);
static_assert(offsetof(VehicleScoringV2, lapsCompleted) == 96);
static_assert(offsetof(VehicleScoringV2, sector) == 98);
static_assert(offsetof(VehicleScoringV2, finishStatus) == 99);
static_assert(offsetof(VehicleScoringV2, lapDistance) == 100);
static_assert(offsetof(VehicleScoringV2, pathLateral) == 104);
static_assert(offsetof(VehicleScoringV2, trackEdge) == 108);
static_assert(offsetof(VehicleScoringV2, bestSector1) == 112);
static_assert(offsetof(VehicleScoringV2, bestSector2) == 116);
static_assert(offsetof(VehicleScoringV2, bestLapTime) == 120);
static_assert(offsetof(VehicleScoringV2, lastSector1) == 124);
static_assert(offsetof(VehicleScoringV2, lastSector2) == 128);
static_assert(offsetof(VehicleScoringV2, lastLapTime) == 132);
static_assert(offsetof(VehicleScoringV2, currentSector1) == 136);
static_assert(offsetof(VehicleScoringV2, currentSector2) == 140);
static_assert(offsetof(VehicleScoringV2, pitStops) == 144);
static_assert(offsetof(VehicleScoringV2, penalties) == 146);
static_assert(offsetof(VehicleScoringV2, isPlayer) == 148);
static_assert(offsetof(VehicleScoringV2, controller) == 149);
static_assert(offsetof(VehicleScoringV2, inPits) == 150);
static_assert(offsetof(VehicleScoringV2, place) == 151);
static_assert(offsetof(VehicleScoringV2, vehicleClass) == 152);
static_assert(offsetof(VehicleScoringV2, timeBehindNext) == 184);
static_assert(offsetof(VehicleScoringV2, lapsBehindNext) == 188);
static_assert(offsetof(VehicleScoringV2, timeBehindLeader) == 192);
static_assert(offsetof(VehicleScoringV2, lapsBehindLeader) == 196);
static_assert(offsetof(VehicleScoringV2, lapStartTime) == 200);
static_assert(offsetof(VehicleScoringV2, position) == 204);
static_assert(offsetof(VehicleScoringV2, localVelocity) == 216);
static_assert(offsetof(VehicleScoringV2, localAcceleration) == 228);
static_assert(offsetof(VehicleScoringV2, orientation) == 240);
static_assert(offsetof(VehicleScoringV2, localRotation) == 276);
static_assert(offsetof(VehicleScoringV2, localRotationAcceleration) == 288);
static_assert(offsetof(VehicleScoringV2, expansion) == 300);
static_assert(sizeof(ScoringSessionState) == 396);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ScoringReportV2) == 492);
static_assert(offsetof(ScoringReportV2, trackName) == 0);
static_assert(offsetof(ScoringReportV2, sessionNumber) == 64);
static_assert(offsetof(ScoringReportV2, currentTime) == 68);
static_assert(offsetof(ScoringReportV2, endTime) == 72);
static_assert(offsetof(ScoringReportV2, maxLaps) == 76);
static_assert(offsetof(ScoringReportV2, lapDistance) == 80);
static_assert(offsetof(ScoringReportV2, resultsText) == 84);
static_assert(offsetof(ScoringReportV2, vehicleCount) == 88);
static_assert(offsetof(ScoringReportV2, state) == 92);
static_assert(offsetof(ScoringReportV2, vehicles) == 488);
#endif

}  // namespace circuitcast

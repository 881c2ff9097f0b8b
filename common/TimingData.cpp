/*
 * Holds the timing snapshot's record storage, its vehicle lookups and a re-entrant busy flag. Grow
 * sizes the two parallel record arrays together, the Find methods search them up to the session's
 * vehicle count, and Lock/Unlock bracket readers, letting the holding thread nest holds by
 * counting depth.
 */
#include "TimingData.h"

#include <algorithm>
#include <cstring>

namespace circuitcast {

TimingData::TimingData() {
  std::memset(&sessionInfo, 0, sizeof sessionInfo);
  std::memset(&sessionStatus, 0, sizeof sessionStatus);
  // -1 marks that there is no session best lap yet, unlike the zero the memset leaves.
  sessionStatus.bestLapTime = -1.0f;
}

TimingData::~TimingData() = default;

void TimingData::Grow(std::uint8_t count) {
  // Capacity only grows, and being 8-bit it tops out at 255 records.
  if (count <= capacity) return;
  // resize value-initialises the new records, which zeroes them.
  vehicleInfo.resize(count);
  vehicleUpdates.resize(count);
  capacity = count;
}

VehicleInfoRecord* TimingData::FindVehicleInfo(std::uint8_t slot) {
  // Forwards to the const search so both overloads share one loop.
  return const_cast<VehicleInfoRecord*>(static_cast<const TimingData*>(this)->FindVehicleInfo(slot));
}

const VehicleInfoRecord* TimingData::FindVehicleInfo(std::uint8_t slot) const {
  // Bounded by both vehicleCount and the array size, so a vehicle count above capacity still reads
  // only stored records.
  const std::size_t n = std::min<std::size_t>(sessionStatus.vehicleCount, vehicleInfo.size());
  for (std::size_t i = 0; i < n; ++i)
    if (vehicleInfo[i].slot == slot) return &vehicleInfo[i];
  return nullptr;
}

VehicleUpdateRecord* TimingData::FindVehicleUpdate(std::uint8_t slot) {
  return const_cast<VehicleUpdateRecord*>(static_cast<const TimingData*>(this)->FindVehicleUpdate(slot));
}

const VehicleUpdateRecord* TimingData::FindVehicleUpdate(std::uint8_t slot) const {
  const std::size_t n = std::min<std::size_t>(sessionStatus.vehicleCount, vehicleUpdates.size());
  for (std::size_t i = 0; i < n; ++i)
    if (vehicleUpdates[i].slot == slot) return &vehicleUpdates[i];
  return nullptr;
}

void TimingData::Lock() {
  const std::thread::id self = std::this_thread::get_id();
  for (;;) {
    std::uint8_t expected = 0;
    // The weak exchange can fail spuriously, and the loop simply retries it.
    if (busy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      busyOwner.store(self, std::memory_order_relaxed);
      busyDepth = 1;
      return;
    }
    // Re-entry from the holder (a refresh run from inside a relay answer, say).
    if (busyOwner.load(std::memory_order_relaxed) == self) {
      ++busyDepth;
      return;
    }
    std::this_thread::yield();
  }
}

void TimingData::Unlock() {
  if (busyDepth > 1) {
    --busyDepth;
    return;
  }
  // The outermost release clears depth and owner before the release store, so the next Lock's
  // acquire sees everything written under this hold.
  busyDepth = 0;
  busyOwner.store(std::thread::id{}, std::memory_order_relaxed);
  busy.store(0, std::memory_order_release);
}

}  // namespace circuitcast

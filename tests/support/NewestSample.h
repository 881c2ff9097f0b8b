#pragma once
// The bytes of a timing history's newest sample, its status block then its
// records, for tests that compare what two programs hold. For tests that link
// the mirror library.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TimingHistory.h"

namespace circuitcast::testing {

inline std::vector<std::uint8_t> NewestSample(const TimingHistory& history) {
  const SessionStatusRecord* status = nullptr;
  const VehicleUpdateRecord* records = nullptr;
  history.GetNewestSample(status, records);
  std::vector<std::uint8_t> bytes(sizeof *status + status->vehicleCount * sizeof(VehicleUpdateRecord));
  std::memcpy(bytes.data(), status, sizeof *status);
  if (status->vehicleCount) std::memcpy(bytes.data() + sizeof *status, records, bytes.size() - sizeof *status);
  return bytes;
}

}  // namespace circuitcast::testing

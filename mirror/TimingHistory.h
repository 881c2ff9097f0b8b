#pragma once
// The viewer's copy of a server's snapshot: every UpdateData of the session kept
// as a sample, and an interpolation step that blends the two samples around a
// display time into the live records and a table of records by place.
// User-interface thread only. Owned by the main frame (one per connection);
// times are seconds of session time, as the server sends them.
#include <cstdint>
#include <vector>

#include "TimingData.h"

namespace circuitcast {

class TimingHistory : public TimingData {
 public:
  TimingHistory();
  ~TimingHistory() override;

  /// Grows the record arrays; when they grow, the place table is resized to the
  /// new count and emptied (its entries would point into the old arrays).
  void Grow(std::uint8_t count) override;

  /// Frees every sample.
  void ClearSamples();
  /// Stores the live status and update records as a new sample when their
  /// session time is later than the newest sample's.
  void AppendSample();
  /// Blends the two samples around `time` (seconds of session time) into the
  /// live update records and the place table. Before the oldest sample the first
  /// pair is extrapolated backwards; after the newest sample the newest values are
  /// held. The live currentTime is left as received.
  void Interpolate(float time);

  /// Newest sample's status and records; the live ones when there is no sample.
  void GetNewestSample(const SessionStatusRecord*& status, const VehicleUpdateRecord*& records) const;

  /// Index i of the pair (i, i+1) used for `time`: the pair a walk from the
  /// oldest sample would stop at, found by bisection. -1 with fewer than two
  /// samples or when `time` is later than the newest sample.
  int FindPair(float time) const;

  /// One stored UpdateData.
  struct Sample {
    SessionStatusRecord status;
    std::vector<VehicleUpdateRecord> records;  // status.vehicleCount records
  };

  std::int32_t sampleCapacity = 0;  // grows in steps of 10
  std::int32_t sampleCount = 0;
  std::vector<Sample> samples;
  /// Entry k: live record of the car in place k + 1, or nullptr; `capacity` entries.
  std::vector<VehicleUpdateRecord*> placeTable;

 private:
  /// Points the place-table entry of the record's place at it (places 1..size).
  void EnterPlace(VehicleUpdateRecord& record);
};

}  // namespace circuitcast

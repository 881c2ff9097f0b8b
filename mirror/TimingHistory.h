#pragma once
// The viewer's copy of a server's snapshot: the UpdateData of the last minutes of
// the session kept as samples, and an interpolation step that blends the two
// samples around a display time into the live records and a table of records by
// place. Older samples are dropped, so a 24-hour session holds what a few
// minutes do; whatever outlives them (laps, stops) is the analytics' business.
// Not thread-safe: one thread writes and reads it. In the desktop viewer that
// is the user-interface thread and the viewer's session owns it (one per
// connection); in the headless relay it is the I/O thread and the relay's data
// owns it. Times are seconds of session time, as the server sends them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RaceContext.h"
#include "TimingData.h"

namespace circuitcast {

class TimingHistory : public TimingData {
 public:
  /// Session seconds of samples kept behind the newest one by default.
  static constexpr double kDefaultWindow = 300.0;
  /// Samples kept however fast they come (four times the default window at one
  /// a second); a server sending faster narrows a finite window instead of growing it.
  static constexpr std::size_t kMaxWindowSamples = 1200;

  /// Keeps the samples of the last `windowSeconds` of session time (infinity
  /// keeps every sample of the session).
  explicit TimingHistory(double windowSeconds = kDefaultWindow);
  ~TimingHistory() override;

  double Window() const { return window_; }

  /// Grows the record arrays; when they grow, the place table is resized to the
  /// new count and emptied (its entries would point into the old arrays).
  void Grow(std::uint8_t count) override;

  /// Frees every sample.
  void ClearSamples();
  /// Stores the live status and update records as a new sample when their
  /// session time is later than the newest sample's. Drops, in batches, the
  /// samples no time within the window (newest - Window() onwards) blends, so
  /// Interpolate gives the same results for those times as with every sample kept.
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

  /// The samples kept, oldest first, each later than the one before.
  const std::vector<Sample>& Samples() const { return samples_; }

  /// The race context (classes, phase, weather, race-control lines) the
  /// server answered on this history's connection, made by the first such
  /// reply; null while the server has answered none (one built before these
  /// types never does), which readers show as "unavailable". Record i of its
  /// vehicles is the car of record i here; those past the count are zero.
  std::unique_ptr<RaceContext> raceContext;
  std::int32_t SampleCount() const { return sampleCount_; }
  /// Grows in steps of 10, at most to twice the window's samples.
  std::int32_t SampleCapacity() const { return sampleCapacity_; }

  /// Entry k: live record of the car in place k + 1, or nullptr; `capacity` entries.
  const std::vector<VehicleUpdateRecord*>& PlaceTable() const { return placeTable_; }
  /// Points the place table at the first vehicleCount live records by their
  /// places, as Interpolate does; for records written by hand.
  void IndexPlaces();

 private:
  /// Points the place-table entry of the record's place at it (places 1..size).
  void EnterPlace(VehicleUpdateRecord& record);
  /// Drops the oldest samples once enough of them have left the window.
  void DropExpiredSamples();

  std::int32_t sampleCapacity_ = 0;
  std::int32_t sampleCount_ = 0;
  std::vector<Sample> samples_;
  std::vector<VehicleUpdateRecord*> placeTable_;
  double window_;
  /// Leading samples known to be outside the window, not yet dropped.
  std::size_t expired_ = 0;
};

}  // namespace circuitcast

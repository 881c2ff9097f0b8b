#pragma once
// A run of consecutive samples packed into one compressed blob: each sample's
// receive time, status block and update records, every sample after the first
// stored as its byte difference (XOR) from the one before when both have the
// same number of cars, so what barely moves compresses to almost nothing; the
// whole run through zstd. Decoding checks every length and refuses a blob that
// does not add up, so a corrupt file gives an error, never a read outside it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "TimingData.h"

namespace circuitcast {

/// One UpdateData as the relay received it.
struct RecordedSample {
  std::int64_t receivedMs = 0;  // Unix time in milliseconds
  SessionStatusRecord status{};
  std::vector<VehicleUpdateRecord> records;  // status.vehicleCount records
};

class SampleBlock {
 public:
  /// zstd level: the writer's own thread compresses a block a minute, so a
  /// level that packs a little tighter than the fast ones (2 % beside 3).
  static constexpr int kLevel = 9;
  /// Samples one block may hold when decoded (a bound for a corrupt block):
  /// a block spans 60 s of samples, which arrive about once a second; 2000
  /// would be 33 a second. It caps a block's decoded size at some 25 MB.
  static constexpr std::size_t kMaxSamples = 2000;

  /// The current layout ("CCB2", field-wise predictions); Decode reads it and
  /// the first one ("CCB1", whole samples XORed).
  static std::vector<std::uint8_t> Encode(std::span<const RecordedSample> samples);
  /// False with the reason in `error` when the blob is not a well-formed block.
  static bool Decode(std::span<const std::uint8_t> blob, std::vector<RecordedSample>& samples, std::string& error);

  /// The bytes of one sample (status and records), as a pending row stores them.
  static std::vector<std::uint8_t> Raw(const RecordedSample& sample);
  /// Reads the bytes Raw made; false when their length does not fit the status.
  static bool FromRaw(std::span<const std::uint8_t> raw, std::int64_t receivedMs, RecordedSample& sample);

 private:
  static bool DecodeFields(const std::vector<std::uint8_t>& plain, std::vector<RecordedSample>& samples,
                           std::string& error);
};

}  // namespace circuitcast

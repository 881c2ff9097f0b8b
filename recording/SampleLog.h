#pragma once
// The open stretch of a recording being written: an append-only file beside
// the database ("<file>-samples", and "<file>-samples2" to go on in while the
// first one's stretch is being stored) that takes each sample with one write(), so
// a sample costs about what writing its bytes costs, and a killed writer
// loses nothing the kernel accepted. The writer folds the stretch into a
// compressed block of the database and empties the file; readers merge what
// it holds with the blocks (a sample already in a block is skipped by its
// time). A record: magic "CCS1", the sample's byte length (uint32), the
// receive time (int64), a checksum (uint32) and the bytes of SampleBlock::Raw.
// Parsing stops at the first record that is cut short or does not add up, as
// a kill in the middle of a write leaves one.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "SampleBlock.h"

namespace circuitcast {

class SampleLog {
 public:
  /// The side files (0 and 1) of the recording at `path`.
  static std::string PathOf(const std::string& path, int index) {
    return path + (index == 0 ? "-samples" : "-samples2");
  }
  /// Adds one record for `sample` to `out`.
  static void Put(const RecordedSample& sample, std::vector<std::uint8_t>& out);
  /// The whole records at the start of `bytes`, in file order.
  static std::vector<RecordedSample> Parse(std::span<const std::uint8_t> bytes);
  /// Reads and parses both side files of the recording at `path`: their
  /// samples in time order, each time once; empty when there are none.
  static std::vector<RecordedSample> ReadAll(const std::string& path);
};

}  // namespace circuitcast

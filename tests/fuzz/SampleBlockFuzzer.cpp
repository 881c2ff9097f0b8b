// Fuzzes the decoder of the compressed sample blocks a recording keeps. The
// first input byte chooses what the rest is: 0, a block as stored (zstd data);
// anything else, the block's content before compression, which is compressed
// here so the fuzzer explores the layout rather than zstd's framing. A block
// that decodes must encode to one that decodes to the same samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zstd.h>

#include "SampleBlock.h"

namespace {

using namespace circuitcast;

bool Same(const RecordedSample& a, const RecordedSample& b) {
  return a.receivedMs == b.receivedMs && std::memcmp(&a.status, &b.status, sizeof a.status) == 0 &&
         a.records.size() == b.records.size() &&
         (a.records.empty() ||
          std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(VehicleUpdateRecord)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool plain = data[0] != 0;
  ++data;
  --size;
  std::vector<std::uint8_t> blob;
  if (plain) {
    blob.resize(ZSTD_compressBound(size));
    const std::size_t packed = ZSTD_compress(blob.data(), blob.size(), data, size, 1);
    if (ZSTD_isError(packed)) std::abort();
    blob.resize(packed);
  } else {
    blob.assign(data, data + size);
  }

  std::vector<RecordedSample> samples;
  std::string error;
  if (!SampleBlock::Decode(blob, samples, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const RecordedSample& sample : samples)
    if (sample.records.size() != sample.status.vehicleCount) std::abort();

  const std::vector<std::uint8_t> again = SampleBlock::Encode(samples);
  std::vector<RecordedSample> back;
  if (!SampleBlock::Decode(again, back, error) || back.size() != samples.size()) std::abort();
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (!Same(samples[i], back[i])) std::abort();
  return 0;
}

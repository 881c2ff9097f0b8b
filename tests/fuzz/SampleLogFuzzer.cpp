// Fuzzes the parser of a recording's side files (the open stretch a killed
// relay leaves, read by every reader and by the relay that continues the
// file). The first input byte chooses what the rest is: 0, a side file as
// written; anything else, samples before framing (each a 16-bit length, then
// its bytes), framed here as the writer frames them so the fuzzer explores
// what follows the checksum. Whatever parses must be whole samples that frame
// again to the same bytes; framed samples must all parse back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "SampleBlock.h"
#include "SampleLog.h"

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
  std::vector<std::uint8_t> file;
  std::vector<RecordedSample> framed;
  if (plain) {
    std::size_t at = 0;
    std::int64_t receivedMs = 1765955700000;
    while (size - at >= 2) {
      const std::size_t length = data[at] | (data[at + 1] << 8);
      at += 2;
      if (length > size - at) break;
      RecordedSample sample;
      if (SampleBlock::FromRaw(std::span(data + at, length), receivedMs, sample)) {
        SampleLog::Put(sample, file);
        framed.push_back(std::move(sample));
      }
      at += length;
      receivedMs += 1000;
    }
    // What is left goes after the records, as a write cut short would.
    file.insert(file.end(), data + at, data + size);
  } else {
    file.assign(data, data + size);
  }

  const std::vector<RecordedSample> samples = SampleLog::Parse(file);
  std::vector<std::uint8_t> again;
  for (const RecordedSample& sample : samples) {
    if (sample.records.size() != sample.status.vehicleCount) std::abort();
    SampleLog::Put(sample, again);
  }
  // The records parsed are the file's first bytes, exactly.
  if (again.size() > file.size() || (!again.empty() && std::memcmp(again.data(), file.data(), again.size()) != 0))
    std::abort();
  if (samples.size() < framed.size()) std::abort();
  for (std::size_t i = 0; i < framed.size(); ++i)
    if (!Same(framed[i], samples[i])) std::abort();
  return 0;
}

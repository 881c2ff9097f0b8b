/*
 * Writes and reads the side-file records. Put appends a header and the sample's bytes to a
 * caller's buffer. Parse walks a byte span record by record, checking magic, length bound and
 * checksum, and stops at the first that fails. ReadAll gathers both side files, orders the samples
 * by session time and keeps one sample per time.
 */
#include "SampleLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace circuitcast {

namespace {

constexpr std::uint32_t kMagic = 0x31534343;  // "CCS1"
// 4 bytes of magic, 4 of length, 8 of receive time and 4 of checksum make 20.
constexpr std::size_t kHead = 20;             // magic, length, time, checksum
// The most bytes one sample can have (a full field of cars).
constexpr std::size_t kMaxRaw = sizeof(SessionStatusRecord) + 255 * sizeof(VehicleUpdateRecord);

// The receive time's two 32-bit halves seed the hash, so identical bytes stored under another time
// fail the check.
std::uint32_t Checksum(std::span<const std::uint8_t> bytes, std::int64_t receivedMs) {
  // FNV-1a over 32-bit words: cheap beside the write, and enough to tell a
  // record from what a torn or reused file holds.
  std::uint32_t hash = 2166136261u ^ static_cast<std::uint32_t>(receivedMs) ^
                       static_cast<std::uint32_t>(static_cast<std::uint64_t>(receivedMs) >> 32);
  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + i, 4);
    hash = (hash ^ word) * 16777619u;
  }
  // Any bytes left past the last whole word are hashed one at a time.
  for (; i < bytes.size(); ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

}  // namespace

void SampleLog::Put(const RecordedSample& sample, std::vector<std::uint8_t>& out) {
  const std::size_t records = sample.records.size() * sizeof(VehicleUpdateRecord);
  const std::size_t length = sizeof(SessionStatusRecord) + records;
  const std::size_t at = out.size();
  // The buffer is grown once and the record is filled in place, so the checksum is taken over the
  // bytes exactly where they will be written.
  out.resize(at + kHead + length);
  std::uint8_t* p = out.data() + at;
  const auto length32 = static_cast<std::uint32_t>(length);
  std::memcpy(p + kHead, &sample.status, sizeof sample.status);
  if (records) std::memcpy(p + kHead + sizeof sample.status, sample.records.data(), records);
  const std::uint32_t sum = Checksum({p + kHead, length}, sample.receivedMs);
  std::memcpy(p, &kMagic, 4);
  std::memcpy(p + 4, &length32, 4);
  std::memcpy(p + 8, &sample.receivedMs, 8);
  std::memcpy(p + 16, &sum, 4);
}

std::vector<RecordedSample> SampleLog::Parse(std::span<const std::uint8_t> bytes) {
  std::vector<RecordedSample> samples;
  std::size_t at = 0;
  while (bytes.size() - at >= kHead) {
    const std::uint8_t* p = bytes.data() + at;
    std::uint32_t magic, length, sum;
    std::int64_t receivedMs;
    std::memcpy(&magic, p, 4);
    std::memcpy(&length, p + 4, 4);
    std::memcpy(&receivedMs, p + 8, 8);
    std::memcpy(&sum, p + 16, 4);
    // The loop condition guarantees at least kHead bytes remain, so the subtraction cannot wrap.
    // Parsing stops instead of skipping, because nothing after a broken record can be located
    // reliably.
    if (magic != kMagic || length > kMaxRaw || bytes.size() - at - kHead < length) break;
    const std::span<const std::uint8_t> raw(p + kHead, length);
    RecordedSample sample;
    // FromRaw also rejects a length that does not match the status's vehicle count.
    if (Checksum(raw, receivedMs) != sum || !SampleBlock::FromRaw(raw, receivedMs, sample)) break;
    samples.push_back(std::move(sample));
    at += kHead + length;
  }
  return samples;
}

std::vector<RecordedSample> SampleLog::ReadAll(const std::string& path) {
  std::vector<RecordedSample> samples;
  // File 0 is read before file 1. A file that cannot be opened is skipped.
  for (int index : {0, 1}) {
    std::ifstream in(PathOf(path, index), std::ios::binary);
    if (!in) continue;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (RecordedSample& sample : Parse(bytes)) samples.push_back(std::move(sample));
  }
  // Times that are not numbers cannot be ordered: they go.
  std::erase_if(samples, [](const RecordedSample& s) { return !std::isfinite(s.status.currentTime); });
  std::stable_sort(samples.begin(), samples.end(), [](const RecordedSample& a, const RecordedSample& b) {
    return a.status.currentTime < b.status.currentTime;
  });
  // After the stable sort, unique keeps the first sample of each equal time. That is the one read
  // earliest: file 0 before file 1, and earlier in a file before later.
  samples.erase(std::unique(samples.begin(), samples.end(),
                            [](const RecordedSample& a, const RecordedSample& b) {
                              return a.status.currentTime == b.status.currentTime;
                            }),
                samples.end());
  return samples;
}

}  // namespace circuitcast

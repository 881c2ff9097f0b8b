#include "SampleBlock.h"

#include <zstd.h>

#include <cstring>

namespace circuitcast {

namespace {

constexpr std::uint32_t kMagic = 0x31424343;  // "CCB1"
constexpr std::size_t kSampleHead = 9 + sizeof(SessionStatusRecord);  // time, delta flag, status

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<std::uint8_t> SampleBlock::Raw(const RecordedSample& sample) {
  std::vector<std::uint8_t> raw(sizeof(SessionStatusRecord) + sample.records.size() * sizeof(VehicleUpdateRecord));
  std::memcpy(raw.data(), &sample.status, sizeof sample.status);
  if (!sample.records.empty())
    std::memcpy(raw.data() + sizeof sample.status, sample.records.data(),
                sample.records.size() * sizeof(VehicleUpdateRecord));
  return raw;
}

bool SampleBlock::FromRaw(std::span<const std::uint8_t> raw, std::int64_t receivedMs, RecordedSample& sample) {
  if (raw.size() < sizeof(SessionStatusRecord)) return false;
  std::memcpy(&sample.status, raw.data(), sizeof sample.status);
  const std::size_t count = sample.status.vehicleCount;
  if (raw.size() != sizeof(SessionStatusRecord) + count * sizeof(VehicleUpdateRecord)) return false;
  sample.records.resize(count);
  if (count) std::memcpy(sample.records.data(), raw.data() + sizeof sample.status, count * sizeof(VehicleUpdateRecord));
  sample.receivedMs = receivedMs;
  return true;
}

std::vector<std::uint8_t> SampleBlock::Encode(std::span<const RecordedSample> samples) {
  // Plain layout: magic, count, then per sample the receive time, the status
  // and the records, each sample XORed with the previous one of the same size.
  std::vector<std::uint8_t> plain;
  Put32(plain, kMagic);
  Put32(plain, static_cast<std::uint32_t>(samples.size()));
  std::vector<std::uint8_t> previous;
  for (const RecordedSample& sample : samples) {
    const auto time = static_cast<std::uint64_t>(sample.receivedMs);
    Put32(plain, static_cast<std::uint32_t>(time));
    Put32(plain, static_cast<std::uint32_t>(time >> 32));
    std::vector<std::uint8_t> raw = Raw(sample);
    const bool delta = previous.size() == raw.size();
    plain.push_back(delta ? 1 : 0);
    for (std::size_t i = 0; i < raw.size(); ++i) plain.push_back(delta ? raw[i] ^ previous[i] : raw[i]);
    previous = std::move(raw);
  }
  std::vector<std::uint8_t> packed(ZSTD_compressBound(plain.size()));
  const std::size_t size = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), kLevel);
  packed.resize(ZSTD_isError(size) ? 0 : size);
  return packed;
}

bool SampleBlock::Decode(std::span<const std::uint8_t> blob, std::vector<RecordedSample>& samples,
                         std::string& error) {
  samples.clear();
  const unsigned long long size = ZSTD_getFrameContentSize(blob.data(), blob.size());
  const unsigned long long kMaxPlain = 8 + kMaxSamples * (kSampleHead + 255 * sizeof(VehicleUpdateRecord));
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size < 8 || size > kMaxPlain) {
    error = "a sample block is not compressed data";
    return false;
  }
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(size));
  const std::size_t got = ZSTD_decompress(plain.data(), plain.size(), blob.data(), blob.size());
  if (ZSTD_isError(got) || got != plain.size()) {
    error = "a sample block does not decompress";
    return false;
  }
  if (Get32(plain.data()) != kMagic) {
    error = "a sample block has an unknown format";
    return false;
  }
  const std::uint32_t count = Get32(plain.data() + 4);
  std::size_t at = 8;
  std::vector<std::uint8_t> previous;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (plain.size() - at < kSampleHead) {
      error = "a sample block ends inside a sample";
      return false;
    }
    const std::uint64_t time = Get32(plain.data() + at) | (static_cast<std::uint64_t>(Get32(plain.data() + at + 4)) << 32);
    const std::uint8_t flag = plain[at + 8];
    at += 9;
    if (flag > 1 || (flag == 1 && previous.empty())) {
      error = "a sample block holds a malformed sample";
      return false;
    }
    const bool delta = flag == 1;
    // A delta has its predecessor's size; a whole sample's status gives its own.
    std::size_t length = previous.size();
    if (!delta) {
      SessionStatusRecord status{};
      std::memcpy(&status, plain.data() + at, sizeof status);
      length = sizeof(SessionStatusRecord) + status.vehicleCount * sizeof(VehicleUpdateRecord);
    }
    if (plain.size() - at < length) {
      error = "a sample block ends inside a sample";
      return false;
    }
    std::vector<std::uint8_t> raw(plain.begin() + static_cast<std::ptrdiff_t>(at),
                                  plain.begin() + static_cast<std::ptrdiff_t>(at + length));
    if (delta)
      for (std::size_t i = 0; i < length; ++i) raw[i] ^= previous[i];
    at += length;
    RecordedSample sample;
    if (!FromRaw(raw, static_cast<std::int64_t>(time), sample)) {
      error = "a sample block holds a malformed sample";
      return false;
    }
    samples.push_back(std::move(sample));
    previous = std::move(raw);
  }
  if (at != plain.size()) {
    error = "a sample block has bytes after its last sample";
    return false;
  }
  return true;
}

}  // namespace circuitcast

#include "SampleBlock.h"

#include <zstd.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace circuitcast {

namespace {

constexpr std::uint32_t kMagicXor = 0x31424343;    // "CCB1": samples XORed whole (the first files)
constexpr std::uint32_t kMagicFields = 0x32424343; // "CCB2": field-wise predictions
constexpr std::size_t kSampleHead = 9 + sizeof(SessionStatusRecord);  // CCB1: time, delta flag, status
constexpr std::size_t kStatusWords = sizeof(SessionStatusRecord) / 4;
constexpr std::size_t kRecordWords = sizeof(VehicleUpdateRecord) / 4;
static_assert(sizeof(SessionStatusRecord) % 4 == 0 && sizeof(VehicleUpdateRecord) % 4 == 0);

// How a word of a sample is predicted from the same word of the samples
// before it in its run; what is stored is the difference from the prediction.
enum Predictor : std::uint8_t {
  kPrevious = 0,  // the word before: fields that hold still or jump
  kLinear = 1,    // continued at the pace of the two before: distances, times
  kCurve = 2,     // continued with the change of pace of the three before: positions and headings in a turn
};

std::uint32_t ZigZag(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
std::int32_t UnZigZag(std::uint32_t u) {
  return static_cast<std::int32_t>(u >> 1) ^ -static_cast<std::int32_t>(u & 1);
}
void PutVar(std::vector<std::uint8_t>& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}
std::size_t VarSize(std::uint32_t value) {
  return value < 0x80 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 6) / 7;
}
std::uint64_t ZigZag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t UnZigZag64(std::uint64_t u) {
  return static_cast<std::int64_t>(u >> 1) ^ -static_cast<std::int64_t>(u & 1);
}

/// The prediction of word `j` of sample `s` of a run from the words before
/// it (wrapping 32-bit arithmetic, so any bit pattern round-trips). A run's
/// first sample has no sample before it: a car's word is predicted by the
/// same word of the car before it (cars on one track have like lap times,
/// like positions), the status and the first car's by nothing.
std::uint32_t Prediction(const std::vector<std::uint32_t>& words, std::size_t width, std::size_t s, std::size_t j,
                         std::uint8_t predictor) {
  if (s == 0) return j >= kStatusWords + kRecordWords ? words[j - kRecordWords] : 0;
  const std::uint32_t b = words[(s - 1) * width + j];
  if (predictor == kPrevious || s == 1) return b;
  const std::uint32_t c = words[(s - 2) * width + j];
  if (predictor == kLinear || s == 2) return 2 * b - c;
  const std::uint32_t d = words[(s - 3) * width + j];
  return 3 * b - 3 * c + d;
}

/// Decompresses one zstd frame of exactly `size` bytes into `plain`; false
/// when the data is damaged, ends early, has bytes after the frame or comes
/// out of another size.
bool Decompress(std::span<const std::uint8_t> blob, std::size_t size, std::vector<std::uint8_t>& plain) {
  const std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(),
                                                                             ZSTD_freeDStream);
  if (!stream) return false;
  ZSTD_inBuffer in{blob.data(), blob.size(), 0};
  std::uint8_t chunk[16384];
  for (;;) {
    ZSTD_outBuffer out{chunk, sizeof chunk, 0};
    const std::size_t left = ZSTD_decompressStream(stream.get(), &out, &in);
    if (ZSTD_isError(left) || plain.size() + out.pos > size) return false;
    plain.insert(plain.end(), chunk, chunk + out.pos);
    if (left == 0) break;  // the frame is complete
    if (in.pos == in.size && out.pos < out.size) return false;  // the blob ends inside it
  }
  return in.pos == in.size && plain.size() == size;
}

/// Reads the plain layout of a block from `at`.
class Cursor {
 public:
  Cursor(const std::vector<std::uint8_t>& plain, std::size_t at) : plain_(plain), at_(at) {}
  std::size_t Left() const { return plain_.size() - at_; }
  bool Byte(std::uint8_t& value) {
    if (at_ >= plain_.size()) return false;
    value = plain_[at_++];
    return true;
  }
  bool Var(std::uint64_t& value, int maxBytes) {
    value = 0;
    for (int i = 0; i < maxBytes; ++i) {
      std::uint8_t byte = 0;
      if (!Byte(byte)) return false;
      value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
      if (!(byte & 0x80)) return true;
    }
    return false;
  }

 private:
  const std::vector<std::uint8_t>& plain_;
  std::size_t at_;
};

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
  // Plain layout: magic, count, every receive time as the difference from
  // the one before, then runs of samples with the same number of cars. A run
  // is its length, its car count, one predictor per 32-bit word of its
  // samples and, word by word across the run's samples, the difference of
  // each word from its prediction: what a car keeps (slot, lap times) costs a
  // zero; what moves steadily (position, distance, session time) the change
  // of its pace. Column order puts like with like for zstd.
  std::vector<std::uint8_t> plain;
  Put32(plain, kMagicFields);
  Put32(plain, static_cast<std::uint32_t>(samples.size()));
  std::int64_t previousMs = 0;
  for (const RecordedSample& sample : samples) {
    PutVar(plain, ZigZag64(static_cast<std::int64_t>(static_cast<std::uint64_t>(sample.receivedMs) -
                                                     static_cast<std::uint64_t>(previousMs))));
    previousMs = sample.receivedMs;
  }
  std::vector<std::uint32_t> words;
  for (std::size_t first = 0; first < samples.size();) {
    const std::size_t cars = samples[first].records.size();
    std::size_t end = first + 1;
    while (end < samples.size() && samples[end].records.size() == cars) ++end;
    const std::size_t count = end - first;
    const std::size_t width = kStatusWords + cars * kRecordWords;
    words.resize(count * width);
    for (std::size_t s = 0; s < count; ++s) {
      const RecordedSample& sample = samples[first + s];
      std::uint32_t* row = words.data() + s * width;
      std::memcpy(row, &sample.status, sizeof sample.status);
      if (cars) std::memcpy(row + kStatusWords, sample.records.data(), cars * sizeof(VehicleUpdateRecord));
    }
    PutVar(plain, count);
    plain.push_back(static_cast<std::uint8_t>(cars));
    // One pass a word: the three predictions side by side (the same rule as
    // Prediction, which the decoder uses), their costs, then the chosen
    // residuals. The column is gathered first so the passes run on it.
    const std::size_t predictorsAt = plain.size();
    plain.resize(predictorsAt + width);
    std::vector<std::uint32_t> column(count), residual[3] = {std::vector<std::uint32_t>(count),
                                                            std::vector<std::uint32_t>(count),
                                                            std::vector<std::uint32_t>(count)};
    for (std::size_t j = 0; j < width; ++j) {
      for (std::size_t s = 0; s < count; ++s) column[s] = words[s * width + j];
      std::size_t cost[3] = {0, 0, 0};
      for (std::size_t s = 0; s < count; ++s) {
        const std::uint32_t v = column[s];
        std::uint32_t p0, p1, p2;
        if (s == 0) {
          p0 = p1 = p2 = Prediction(words, width, 0, j, kPrevious);
        } else if (s == 1) {
          p0 = p1 = p2 = column[0];
        } else {
          const std::uint32_t b = column[s - 1], c = column[s - 2];
          p0 = b;
          p1 = 2 * b - c;
          p2 = s == 2 ? p1 : 3 * b - 3 * c + column[s - 3];
        }
        const std::uint32_t r0 = ZigZag(static_cast<std::int32_t>(v - p0));
        const std::uint32_t r1 = ZigZag(static_cast<std::int32_t>(v - p1));
        const std::uint32_t r2 = ZigZag(static_cast<std::int32_t>(v - p2));
        residual[0][s] = r0;
        residual[1][s] = r1;
        residual[2][s] = r2;
        cost[0] += VarSize(r0);
        cost[1] += VarSize(r1);
        cost[2] += VarSize(r2);
      }
      // Ties go to the simpler predictor, as the search over them did.
      std::uint8_t best = kPrevious;
      if (cost[kLinear] < cost[best]) best = kLinear;
      if (cost[kCurve] < cost[best]) best = kCurve;
      plain[predictorsAt + j] = best;
      for (std::size_t s = 0; s < count; ++s) PutVar(plain, residual[best][s]);
    }
    first = end;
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
  // The size in the frame's header is only a claim: the output grows as it
  // is produced, so a small damaged blob claiming megabytes costs nothing.
  std::vector<std::uint8_t> plain;
  if (!Decompress(blob, static_cast<std::size_t>(size), plain)) {
    error = "a sample block does not decompress";
    return false;
  }
  const std::uint32_t magic = Get32(plain.data());
  if (magic == kMagicFields) return DecodeFields(plain, samples, error);
  if (magic != kMagicXor) {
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

bool SampleBlock::DecodeFields(const std::vector<std::uint8_t>& plain, std::vector<RecordedSample>& samples,
                               std::string& error) {
  const std::uint32_t count = Get32(plain.data() + 4);
  Cursor in(plain, 8);
  // Every sample takes at least a byte of time and, in its run, one per word.
  if (count > kMaxSamples || count > in.Left()) {
    error = "a sample block holds more samples than it has bytes";
    return false;
  }
  std::vector<std::int64_t> times(count);
  std::uint64_t ms = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint64_t delta = 0;
    if (!in.Var(delta, 10)) {
      error = "a sample block ends inside its times";
      return false;
    }
    ms += static_cast<std::uint64_t>(UnZigZag64(delta));
    times[k] = static_cast<std::int64_t>(ms);
  }
  std::vector<std::uint32_t> words;
  std::vector<std::uint8_t> predictors;
  samples.reserve(count);
  while (samples.size() < count) {
    std::uint64_t length = 0;
    std::uint8_t cars = 0;
    if (!in.Var(length, 5) || !in.Byte(cars) || length == 0 || length > count - samples.size()) {
      error = "a sample block holds a malformed run of samples";
      return false;
    }
    const std::size_t runCount = static_cast<std::size_t>(length);
    const std::size_t width = kStatusWords + cars * kRecordWords;
    if (in.Left() < width + runCount * width) {
      error = "a sample block ends inside a run of samples";
      return false;
    }
    predictors.resize(width);
    for (std::size_t j = 0; j < width; ++j) {
      in.Byte(predictors[j]);
      if (predictors[j] > kCurve) {
        error = "a sample block holds a malformed run of samples";
        return false;
      }
    }
    words.assign(runCount * width, 0);
    for (std::size_t j = 0; j < width; ++j)
      for (std::size_t s = 0; s < runCount; ++s) {
        std::uint64_t value = 0;
        if (!in.Var(value, 5) || value > 0xffffffffu) {
          error = "a sample block ends inside a run of samples";
          return false;
        }
        words[s * width + j] = Prediction(words, width, s, j, predictors[j]) +
                               static_cast<std::uint32_t>(UnZigZag(static_cast<std::uint32_t>(value)));
      }
    for (std::size_t s = 0; s < runCount; ++s) {
      RecordedSample sample;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data() + s * width);
      // The status's own count must be the run's.
      if (!FromRaw({bytes, width * 4}, times[samples.size()], sample)) {
        error = "a sample block holds a malformed sample";
        return false;
      }
      samples.push_back(std::move(sample));
    }
  }
  if (in.Left() != 0) {
    error = "a sample block has bytes after its last sample";
    return false;
  }
  return true;
}

}  // namespace circuitcast

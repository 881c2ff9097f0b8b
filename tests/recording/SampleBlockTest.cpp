// The compressed sample blocks: any run of samples comes back bit for bit
// (car counts that change inside a block, values no prediction expects, the
// float patterns a simulator can send), blocks of the first layout written by
// earlier versions still read, and a blob that does not add up is refused with
// its reason.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "SampleBlock.h"

namespace circuitcast::testing {
namespace {

// Builds sample k with `cars` records whose fields drift smoothly with k; fmod keeps lapDistance
// in [0, 3100), remainder keeps heading within about ±π, and laps is k / 80, so it stays 0 for
// every block here (k never reaches 80).
RecordedSample Sample(int k, int cars, std::int64_t receivedMs) {
  RecordedSample sample;
  sample.receivedMs = receivedMs;
  sample.status.valid = 1;
  sample.status.currentTime = 50.0f + static_cast<float>(k);
  sample.status.vehicleCount = static_cast<std::uint8_t>(cars);
  sample.status.bestLapTime = -1.0f;
  for (int c = 0; c < cars; ++c) {
    VehicleUpdateRecord r{};
    r.slot = static_cast<std::uint8_t>(c);
    r.place = static_cast<std::uint8_t>(c + 1);
    r.lapDistance = std::fmod(37.5f * static_cast<float>(k) + 41.0f * static_cast<float>(c), 3100.0f);
    r.posX = 500.0f * std::cos(0.08f * static_cast<float>(k) + static_cast<float>(c));
    r.posZ = 500.0f * std::sin(0.08f * static_cast<float>(k) + static_cast<float>(c));
    r.heading = std::remainder(0.08f * static_cast<float>(k) + static_cast<float>(c), 6.2831853f);
    r.timeBehindLeader = 0.7f * static_cast<float>(c) + 0.01f * static_cast<float>(k % 5);
    r.laps = static_cast<std::int16_t>(k / 80);
    sample.records.push_back(r);
  }
  return sample;
}

// Compares status and records byte for byte with memcmp, so a NaN counts as equal to itself and
// reserved bytes must match too; the empty check avoids calling memcmp on two possibly null data()
// pointers.
bool Same(const RecordedSample& a, const RecordedSample& b) {
  return a.receivedMs == b.receivedMs && std::memcmp(&a.status, &b.status, sizeof a.status) == 0 &&
         a.records.size() == b.records.size() &&
         (a.records.empty() ||
          std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(VehicleUpdateRecord)) == 0);
}

std::vector<RecordedSample> Samples(std::initializer_list<int> cars) {
  std::vector<RecordedSample> samples;
  int k = 0;
  // Sample i gets k = i, and its receive time is one second after the previous one, counted from a
  // fixed base.
  for (const int count : cars) samples.push_back(Sample(k, count, 1765955700000 + 1000LL * k)), ++k;
  return samples;
}

// Each case must encode to a non-empty blob, then decode without error to the same number of
// samples, in order and identical bit for bit.
TEST(SampleBlock, EveryRunOfSamplesComesBackBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<RecordedSample> samples;
  };
  std::vector<Case> cases = {
      {"one sample", Samples({60})},
      {"a 60-car block", Samples({60, 60, 60, 60, 60})},
      {"no cars", Samples({0, 0, 0})},
      {"a full grid", Samples({255, 255, 255, 255})},
      {"the field changes inside the block", Samples({60, 60, 59, 59, 60, 0, 3})},
      {"a new count for every sample", Samples({1, 2, 3, 2, 1})},
  };
  {
    // Values no prediction sees coming: NaN and infinities, a sign flip, a
    // heading across the wrap, the receive time's extremes and a clock set back.
    std::vector<RecordedSample> odd = Samples({4, 4, 4, 4, 4, 4});
    odd[1].records[0].posX = nan;
    odd[2].records[0].posX = -inf;
    odd[3].records[1].posZ = -odd[3].records[1].posZ;
    odd[4].records[2].heading = 3.1415925f;
    odd[5].records[2].heading = -3.1415925f;
    odd[2].records[3].timeBehindLeader = std::numeric_limits<float>::denorm_min();
    // Filling reserved3 with 0xff checks that padding bytes survive as well, since Same compares
    // the whole record.
    std::memset(odd[4].records[3].reserved3, 0xff, sizeof odd[4].records[3].reserved3);
    // The four receive times cover both int64 extremes, zero and a negative value, so they cannot
    // be assumed to increase or fit 32 bits.
    odd[0].receivedMs = std::numeric_limits<std::int64_t>::max();
    odd[1].receivedMs = std::numeric_limits<std::int64_t>::min();
    odd[2].receivedMs = 0;
    odd[3].receivedMs = -5;
    cases.push_back({"odd values", std::move(odd)});
  }
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> blob = SampleBlock::Encode(c.samples);
    ASSERT_FALSE(blob.empty()) << c.what;
    std::vector<RecordedSample> back;
    std::string error;
    ASSERT_TRUE(SampleBlock::Decode(blob, back, error)) << c.what << ": " << error;
    ASSERT_EQ(back.size(), c.samples.size()) << c.what;
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(Same(back[i], c.samples[i])) << c.what << ", sample " << i;
  }
}

// Packs at zstd level 1 and shrinks the buffer to the size actually written.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& plain) {
  std::vector<std::uint8_t> packed(ZSTD_compressBound(plain.size()));
  packed.resize(ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 1));
  return packed;
}

// Appends the value little-endian, low byte first, so 5 becomes 05 00 00 00.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The first layout, as the first files hold it: each sample XORed whole with
// the one before of the same size.
std::vector<std::uint8_t> FirstLayout(const std::vector<RecordedSample>& samples) {
  // Plain bytes are the "CCB1" tag, the sample count, and for each sample the time as low then
  // high 32 bits, a delta flag and the raw bytes.
  std::vector<std::uint8_t> plain;
  plain.insert(plain.end(), {'C', 'C', 'B', '1'});
  Put32(plain, static_cast<std::uint32_t>(samples.size()));
  std::vector<std::uint8_t> previous;
  for (const RecordedSample& sample : samples) {
    Put32(plain, static_cast<std::uint32_t>(sample.receivedMs));
    Put32(plain, static_cast<std::uint32_t>(static_cast<std::uint64_t>(sample.receivedMs) >> 32));
    std::vector<std::uint8_t> raw = SampleBlock::Raw(sample);
    // previous starts empty, so the first sample is always stored plain; for {12,12,12,11,11} the
    // flags come out 0,1,1,0,1, because the size changes at the fourth sample.
    const bool delta = previous.size() == raw.size();
    plain.push_back(delta ? 1 : 0);
    for (std::size_t i = 0; i < raw.size(); ++i) plain.push_back(delta ? raw[i] ^ previous[i] : raw[i]);
    previous = std::move(raw);
  }
  return plain;
}

// The first layout is compressed here with the same Compress used for damaged blobs, so Decode
// tells the layouts apart only by the tag inside.
TEST(SampleBlock, BlocksOfTheFirstLayoutStillRead) {
  const std::vector<RecordedSample> samples = Samples({12, 12, 12, 11, 11});
  std::vector<RecordedSample> back;
  std::string error;
  ASSERT_TRUE(SampleBlock::Decode(Compress(FirstLayout(samples)), back, error)) << error;
  ASSERT_EQ(back.size(), samples.size());
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(Same(back[i], samples[i])) << i;
}

// Drops the last `by` bytes; `by` must not exceed the size.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t by) {
  bytes.resize(bytes.size() - by);
  return bytes;
}

TEST(SampleBlock, ABlobThatDoesNotAddUpIsRefusedWithItsReason) {
  const std::vector<RecordedSample> samples = Samples({3, 3, 3});
  // The current layout's plain bytes, to damage before compressing again.
  std::vector<std::uint8_t> good;
  {
    // Decompressing Encode's output gives the current layout's plain bytes; the buffer is sized
    // from the content size the frame header records.
    const std::vector<std::uint8_t> blob = SampleBlock::Encode(samples);
    good.resize(ZSTD_getFrameContentSize(blob.data(), blob.size()));
    ASSERT_EQ(ZSTD_decompress(good.data(), good.size(), blob.data(), blob.size()), good.size());
  }
  // Where the first run begins: after the three varint times.
  std::size_t at = 8;
  // Skips three varints, each of which goes on while its byte has the high bit set (0x85 0x01 is
  // one two-byte value), so `at` ends on the first run's length byte.
  for (int k = 0; k < 3; ++k)
    while (good[at++] & 0x80) {
    }
  // Each damage is applied to a copy of good and then compressed again, so the blob passes zstd
  // and the layout reader itself must catch the fault.
  const auto damaged = [&](auto change) {
    std::vector<std::uint8_t> plain = good;
    change(plain);
    return Compress(plain);
  };
  // `says` is a fragment that must appear somewhere in Decode's error text, not the whole message.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
    std::string says;
  } cases[] = {
      {"empty", {}, "not compressed data"},
      {"not zstd", {'h', 'e', 'l', 'l', 'o'}, "not compressed data"},
      // 14 bytes whose frame header claims hundreds of megabytes (found by
      // the fuzzer: the whole claim was once allocated and zeroed first).
      {"a frame claiming far more than it holds",
       {0x28, 0xb5, 0x2f, 0xfd, 0xb5, 0x2f, 0xfd, 0xc0, 0x94, 0x42, 0x25, 0x5d, 0x5d, 0x0c},
       "sample block"},
      {"cut short", Cut(SampleBlock::Encode(samples), 3), "compress"},
      {"an unknown layout", damaged([](auto& p) { p[3] = '9'; }), "unknown format"},
      {"more samples than bytes", damaged([](auto& p) { p[4] = 0xff, p[5] = 0xff; }), "more samples"},
      {"a sample missing", damaged([](auto& p) { p[4] = 4; }), "run"},
      {"a run of no samples", damaged([&](auto& p) { p[at] = 0; }), "run"},
      {"a run longer than the block", damaged([&](auto& p) { p[at] = 9; }), "run"},
      {"a run of another car count", damaged([&](auto& p) { p[at + 1] = 2; }), "malformed"},
      {"an unknown prediction", damaged([&](auto& p) { p[at + 2] = 7; }), "malformed"},
      {"bytes after the last sample", damaged([](auto& p) { p.push_back(0); }), "after its last sample"},
      {"ends inside the run", damaged([](auto& p) { p.resize(p.size() - 2); }), "ends inside"},
      {"a first-layout delta first", Compress([] {
         // A first-layout block of one sample with a zero time and its delta flag set, although
         // there is no earlier sample to XOR with; 20 zero bytes follow.
         std::vector<std::uint8_t> p = {'C', 'C', 'B', '1', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
         p.resize(p.size() + 20, 0);
         return p;
       }()),
       "malformed"},
  };
  // Every blob must fail to decode, and the error must contain the case's fragment, found with
  // find.
  for (const Case& c : cases) {
    std::vector<RecordedSample> back;
    std::string error;
    EXPECT_FALSE(SampleBlock::Decode(c.blob, back, error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace circuitcast::testing

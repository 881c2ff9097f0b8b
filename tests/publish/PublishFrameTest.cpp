// The publish link's frames: what the venue encodes the public relay decodes
// to the same wire messages across frames of one connection (the coding
// against the previous messages of a type included), and every damaged frame is
// refused with a reason instead of being applied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageHeader.h"
#include "TimingData.h"
#include "PublishFrame.h"

namespace circuitcast {
namespace {

std::string Message(std::uint8_t type, const std::string& body) {
  const std::size_t length = kHeaderSize + body.size();
  std::string m;
  m.push_back(static_cast<char>(length & 0xff));
  m.push_back(static_cast<char>(length >> 8));
  m.push_back(static_cast<char>(type));
  m.push_back(0);
  return m + body;
}

std::vector<const std::string*> Pointers(const std::vector<std::string>& messages) {
  std::vector<const std::string*> out;
  for (const auto& m : messages) out.push_back(&m);
  return out;
}

// Bytes that change every way between samples, so every word's difference
// (and its wrap-around) is exercised.
std::string Noise(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = static_cast<char>(seed >> 24);
  }
  return out;
}

TEST(PublishFrame, MessagesComeOutAsTheyWentInAcrossFrames) {
  PublishEncoder encoder;
  PublishDecoder decoder;
  const std::size_t sample = sizeof(SessionStatusRecord) + 3 * sizeof(VehicleUpdateRecord);  // three cars
  const std::vector<std::vector<std::string>> frames = {
      {Message(kSessionInfo, std::string(300, 'h')), Message(kUpdateData, Noise(sample, 1))},
      {Message(kUpdateData, Noise(sample, 2))},                          // coded against the first
      {Message(kUpdateData, Noise(sample, 3)), Message(kSessionInfo, std::string(300, 'i'))},  // the trend
      {Message(kUpdateData, Noise(sample, 4))},
      {Message(kUpdateData, Noise(sample + 3, 5)), Message(kVehicleInfo, "")},  // another length: as it is
      {Message(kUpdateData, Noise(sample + 3, 6))},                      // with bytes beyond the last word
  };
  std::uint64_t seq = 1;
  for (const auto& messages : frames) {
    const std::string frame = encoder.Frame(42, seq, Pointers(messages));
    ASSERT_FALSE(frame.empty());
    PublishDecoder::Frame decoded;
    std::string error;
    ASSERT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), decoded, error))
        << error;
    EXPECT_EQ(decoded.stream, 42u);
    EXPECT_EQ(decoded.firstSeq, seq);
    EXPECT_EQ(decoded.messages, messages);
    seq += messages.size();
  }
}

TEST(PublishFrame, RepeatedSamplesCompressFarBelowTheirSize) {
  PublishEncoder encoder;
  std::string body(6000, '\0');
  std::size_t raw = 0, sent = 0;
  for (int i = 0; i < 60; ++i) {
    for (std::size_t k = 0; k < body.size(); k += 100) body[k] = static_cast<char>(i);  // a little changes
    const std::vector<std::string> messages = {Message(kUpdateData, body)};
    raw += messages[0].size();
    sent += encoder.Frame(1, 1 + i, Pointers(messages)).size();
  }
  EXPECT_LT(sent * 10, raw);
}

TEST(PublishFrame, DamagedFramesAreRefused) {
  PublishEncoder encoder;
  const std::vector<std::string> messages = {Message(kUpdateData, std::string(200, 'x'))};
  const std::string good = encoder.Frame(7, 1, Pointers(messages));
  struct Case {
    const char* name;
    std::string frame;
    const char* reason;
  };
  std::string wrongCount = good;
  wrongCount[17] = 2;  // claims two messages, holds one
  std::string zeroCount = good;
  zeroCount[17] = 0;
  // A message with the mark an older coder used (1: XOR-ed), in a well-formed frame.
  std::string oldMark = good.substr(0, PublishFrame::kDataHeaderSize);
  {
    const std::string raw = "\x01" + messages[0];
    std::string packed(ZSTD_compressBound(raw.size()), '\0');
    packed.resize(ZSTD_compress(packed.data(), packed.size(), raw.data(), raw.size(), 3));
    oldMark += packed;
  }
  std::string corrupt = good;
  for (std::size_t i = PublishFrame::kDataHeaderSize; i < corrupt.size(); ++i) corrupt[i] = static_cast<char>(0xa5);
  const std::vector<Case> cases = {
      {"empty", "", "not a data frame"},
      {"a hello", PublishFrame::Hello({1, 2}), "not a data frame"},
      {"header only", good.substr(0, PublishFrame::kDataHeaderSize), "shorter than the messages"},
      {"more messages claimed", wrongCount, "shorter than the messages"},
      {"no messages claimed", zeroCount, "claiming 0 messages"},
      {"corrupt compression", corrupt, "undecodable"},
      {"an unknown mark", oldMark, "a malformed message"},
      {"oversized", std::string(PublishFrame::kMaxFrameBytes + 1, 'D'), "frame of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PublishDecoder decoder;  // each case on a fresh connection
    PublishDecoder::Frame decoded;
    std::string error;
    EXPECT_FALSE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(c.frame.data()), c.frame.size(), decoded, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(PublishFrame, AFrameThatExpandsWithoutEndStopsAtTheBound) {
  // 64 MiB of zeros compress to a small frame: refused, not decompressed whole.
  PublishEncoder encoder;
  std::vector<std::string> messages(2000, Message(kUpdateData, std::string(32000, '\0')));
  std::string frame = encoder.Frame(1, 1, Pointers(messages));
  ASSERT_LT(frame.size(), PublishFrame::kMaxFrameBytes);
  PublishDecoder decoder;
  PublishDecoder::Frame decoded;
  std::string error;
  EXPECT_FALSE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), decoded, error));
  EXPECT_NE(error.find("expands beyond"), std::string::npos) << error;
}

TEST(PublishFrame, HelloRoundTrip) {
  const std::string hello = PublishFrame::Hello({0x1122334455667788ull, 99});
  PublishHello parsed;
  ASSERT_TRUE(PublishFrame::ParseHello(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size(), parsed));
  EXPECT_EQ(parsed.stream, 0x1122334455667788ull);
  EXPECT_EQ(parsed.nextSeq, 99u);
  EXPECT_FALSE(PublishFrame::ParseHello(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size() - 1, parsed));
}

TEST(PublishFrame, StaleRoundTrip) {
  const std::string stale = PublishFrame::Stale(0x1122334455667788ull);
  std::uint64_t stream = 0;
  ASSERT_TRUE(PublishFrame::ParseStale(reinterpret_cast<const std::uint8_t*>(stale.data()), stale.size(), stream));
  EXPECT_EQ(stream, 0x1122334455667788ull);
  // Neither a short one nor a hello passes for it.
  EXPECT_FALSE(PublishFrame::ParseStale(reinterpret_cast<const std::uint8_t*>(stale.data()), stale.size() - 1, stream));
  const std::string hello = PublishFrame::Hello({1, 2});
  EXPECT_FALSE(PublishFrame::ParseStale(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size(), stream));
}

}  // namespace
}  // namespace circuitcast

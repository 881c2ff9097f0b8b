#include "PublishFrame.h"

#include <cstring>

#include "MessageHeader.h"

namespace circuitcast {

namespace {

void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::uint64_t GetU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Each message in the compressed stream: a mark, then the wire message with
// its body as the mark says: as it is, or each 32-bit word less its
// prediction from the previous messages of its type and length (the previous
// word, or its trend over the two previous ones: a car's distance and
// position move on by about as much each second; a float's bits grow with it
// within its binade). The difference is zigzagged, so a small one either way
// has zero high bytes. The bytes beyond the last whole word are XOR-ed with
// the previous message's. (Turning a sample's car records into columns gained
// nothing on top of this with a 60-car race.)
// Mark 1 was a body XOR-ed with the previous one: it is refused, so a relay
// of that time on the other end fails with a line instead of misreading.
constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kDelta = 2;
constexpr std::uint8_t kTrend = 3;
// Decompressed bytes a frame may hold: its messages plus one mark each.
constexpr std::size_t kMaxDecoded = PublishFrame::kMaxRawBytes + kMaxMessageLength + 2 * 4096;

std::uint32_t Word(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutWord(char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t Zigzag(std::uint32_t v) { return (v << 1) ^ (0u - (v >> 31)); }
std::uint32_t Unzigzag(std::uint32_t v) { return (v >> 1) ^ (0u - (v & 1)); }

// The body of `message` coded against `last` (and `before`, for a trend),
// appended to `out`; all three of one length.
void CodeBody(const std::string& message, const std::string& last, const std::string* before, std::string& out) {
  const std::size_t start = out.size();
  out.append(message, kHeaderSize);
  char* body = out.data() + start;
  const std::size_t size = message.size() - kHeaderSize;
  const std::size_t words = size / 4;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t at = kHeaderSize + 4 * w;
    std::uint32_t predicted = Word(last.data() + at);
    if (before) predicted = 2 * predicted - Word(before->data() + at);
    PutWord(body + 4 * w, Zigzag(Word(message.data() + at) - predicted));
  }
  for (std::size_t i = 4 * words; i < size; ++i) body[i] = static_cast<char>(body[i] ^ last[kHeaderSize + i]);
}

// The inverse of CodeBody, in place on `message` (its body as sent).
void DecodeBody(std::string& message, const std::string& last, const std::string* before) {
  char* body = message.data() + kHeaderSize;
  const std::size_t size = message.size() - kHeaderSize;
  const std::size_t words = size / 4;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t at = kHeaderSize + 4 * w;
    std::uint32_t predicted = Word(last.data() + at);
    if (before) predicted = 2 * predicted - Word(before->data() + at);
    PutWord(body + 4 * w, predicted + Unzigzag(Word(body + 4 * w)));
  }
  for (std::size_t i = 4 * words; i < size; ++i) body[i] = static_cast<char>(body[i] ^ last[kHeaderSize + i]);
}

}  // namespace

std::string PublishFrame::Hello(const PublishHello& hello) {
  std::string out(1, static_cast<char>(kHello));
  PutU64(out, hello.stream);
  PutU64(out, hello.nextSeq);
  return out;
}

bool PublishFrame::ParseHello(const std::uint8_t* data, std::size_t size, PublishHello& hello) {
  if (size != 17 || data[0] != kHello) return false;
  hello.stream = GetU64(data + 1);
  hello.nextSeq = GetU64(data + 9);
  return true;
}

std::string PublishFrame::Stale(std::uint64_t stream) {
  std::string out(1, static_cast<char>(kStale));
  PutU64(out, stream);
  return out;
}

bool PublishFrame::ParseStale(const std::uint8_t* data, std::size_t size, std::uint64_t& stream) {
  if (size != 9 || data[0] != kStale) return false;
  stream = GetU64(data + 1);
  return true;
}

PublishEncoder::PublishEncoder(int level) : cctx_(ZSTD_createCCtx()) {
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, level);
  // A long window: each sample finds its predecessors still in it.
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_windowLog, 22);
}

PublishEncoder::~PublishEncoder() { ZSTD_freeCCtx(cctx_); }

std::string PublishEncoder::Frame(std::uint64_t stream, std::uint64_t firstSeq,
                                  const std::vector<const std::string*>& messages) {
  std::string raw;
  for (const std::string* message : messages) {
    History& history = history_[static_cast<std::uint8_t>((*message)[2])];
    if (history.last.size() != message->size()) {
      raw.push_back(static_cast<char>(kPlain));
      raw.append(*message);
    } else {
      const bool trend = history.before.size() == message->size();
      raw.push_back(static_cast<char>(trend ? kTrend : kDelta));
      raw.append(*message, 0, kHeaderSize);
      CodeBody(*message, history.last, trend ? &history.before : nullptr, raw);
    }
    history.before.swap(history.last);
    history.last = *message;
  }
  std::string out(1, static_cast<char>(PublishFrame::kData));
  PutU64(out, stream);
  PutU64(out, firstSeq);
  PutU32(out, static_cast<std::uint32_t>(messages.size()));
  const std::size_t header = out.size();
  out.resize(header + ZSTD_compressBound(raw.size()) + 64);
  ZSTD_inBuffer in{raw.data(), raw.size(), 0};
  ZSTD_outBuffer dst{out.data() + header, out.size() - header, 0};
  for (;;) {
    const std::size_t left = ZSTD_compressStream2(cctx_, &dst, &in, ZSTD_e_flush);
    if (ZSTD_isError(left)) return {};
    if (left == 0) break;
    if (dst.pos == dst.size) out.resize(out.size() + 4096), dst.dst = out.data() + header, dst.size = out.size() - header;
  }
  out.resize(header + dst.pos);
  return out;
}

PublishDecoder::PublishDecoder() : dctx_(ZSTD_createDCtx()) {
  ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, 22);
}

PublishDecoder::~PublishDecoder() { ZSTD_freeDCtx(dctx_); }

bool PublishDecoder::Decode(const std::uint8_t* data, std::size_t size, Frame& frame, std::string& error) {
  frame.messages.clear();
  if (size > PublishFrame::kMaxFrameBytes) {
    error = "frame of " + std::to_string(size) + " bytes";
    return false;
  }
  if (size < PublishFrame::kDataHeaderSize || data[0] != PublishFrame::kData) {
    error = "not a data frame";
    return false;
  }
  frame.stream = GetU64(data + 1);
  frame.firstSeq = GetU64(data + 9);
  const std::uint32_t count = GetU32(data + 17);
  if (count == 0 || count > PublishFrame::kMaxMessages) {
    error = "a frame claiming " + std::to_string(count) + " messages";
    return false;
  }
  // Decompressed into a bounded buffer: a small frame that would expand
  // without end stops at the bound.
  raw_.resize(kMaxDecoded);
  ZSTD_inBuffer in{data + PublishFrame::kDataHeaderSize, size - PublishFrame::kDataHeaderSize, 0};
  ZSTD_outBuffer out{raw_.data(), raw_.size(), 0};
  while (in.pos < in.size) {
    const std::size_t result = ZSTD_decompressStream(dctx_, &out, &in);
    if (ZSTD_isError(result)) {
      error = std::string("undecodable frame (") + ZSTD_getErrorName(result) + ")";
      return false;
    }
    if (out.pos == out.size) {
      error = "a frame that expands beyond " + std::to_string(kMaxDecoded) + " bytes";
      return false;
    }
  }
  // Everything flushed into this frame must have come out of it too.
  for (;;) {
    const std::size_t before = out.pos;
    const std::size_t result = ZSTD_decompressStream(dctx_, &out, &in);
    if (ZSTD_isError(result)) {
      error = std::string("undecodable frame (") + ZSTD_getErrorName(result) + ")";
      return false;
    }
    if (out.pos == before || out.pos == out.size) break;
  }
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (out.pos - at < 1 + kHeaderSize) {
      error = "a frame shorter than the messages it claims";
      return false;
    }
    const std::uint8_t mark = raw_[at];
    const std::uint8_t* message = raw_.data() + at + 1;
    const std::size_t length = static_cast<std::size_t>(message[0]) | static_cast<std::size_t>(message[1]) << 8;
    const bool known = mark == kPlain || mark == kDelta || mark == kTrend;
    if (!known || length < kHeaderSize || length > kMaxMessageLength || out.pos - at - 1 < length) {
      error = "a malformed message in a frame";
      return false;
    }
    std::string text(reinterpret_cast<const char*>(message), length);
    History& history = history_[message[2]];
    if (mark != kPlain) {
      const bool trend = mark == kTrend;
      if (history.last.size() != length || (trend && history.before.size() != length)) {
        error = "a message coded against one never sent";
        return false;
      }
      DecodeBody(text, history.last, trend ? &history.before : nullptr);
    }
    history.before.swap(history.last);
    history.last = text;
    frame.messages.push_back(std::move(text));
    at += 1 + length;
  }
  if (at != out.pos) {
    error = "a frame longer than the messages it claims";
    return false;
  }
  return true;
}

}  // namespace circuitcast

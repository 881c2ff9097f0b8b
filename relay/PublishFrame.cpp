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
// its body XOR-ed with the previous one of its type when the mark says so.
constexpr std::uint8_t kPlain = 0;
constexpr std::uint8_t kXored = 1;
// Decompressed bytes a frame may hold: its messages plus one mark each.
constexpr std::size_t kMaxDecoded = PublishFrame::kMaxRawBytes + kMaxMessageLength + 2 * 4096;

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
    std::string& previous = previous_[static_cast<std::uint8_t>((*message)[2])];
    if (previous.size() == message->size()) {
      raw.push_back(static_cast<char>(kXored));
      raw.append(*message, 0, kHeaderSize);
      for (std::size_t i = kHeaderSize; i < message->size(); ++i)
        raw.push_back(static_cast<char>((*message)[i] ^ previous[i]));
    } else {
      raw.push_back(static_cast<char>(kPlain));
      raw.append(*message);
    }
    previous = *message;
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
    if (mark > kXored || length < kHeaderSize || length > kMaxMessageLength || out.pos - at - 1 < length) {
      error = "a malformed message in a frame";
      return false;
    }
    std::string text(reinterpret_cast<const char*>(message), length);
    std::string& previous = previous_[message[2]];
    if (mark == kXored) {
      if (previous.size() != length) {
        error = "a message coded against one never sent";
        return false;
      }
      for (std::size_t k = kHeaderSize; k < length; ++k) text[k] = static_cast<char>(text[k] ^ previous[k]);
    }
    previous = text;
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

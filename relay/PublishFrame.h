#pragma once
// The publish link's messages (one WebSocket binary message each) and their
// compression. The venue sends data frames: the stream's id, the sequence
// number of the first wire message in it, how many it holds, then those wire
// messages (the replies a viewer would get: header, cars, samples, outline,
// race context) through one zstd stream that lives as long as the connection,
// so each frame is compressed against everything sent before it. A message
// of the same type and length as the previous ones is first coded against
// them (each word less its prediction from them: see the source), so what
// did not change, or moved on as before, becomes zeros. The public relay
// answers
// a connection with a hello: the stream it holds and the next message it
// lacks, so the venue sends from there. When the venue loses its own
// upstream it says so once everything before is sent (a stale frame: the
// stream's id), so the public side marks its data stale as the venue does.
//
// One encoder per connection at the venue, one decoder per connection at the
// public relay; both reset with the connection. Any thread, one at a time.
#include <zstd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace circuitcast {

struct PublishHello {
  std::uint64_t stream = 0;   // 0: the public relay holds no stream yet
  std::uint64_t nextSeq = 0;  // the first message it lacks
};

class PublishFrame {
 public:
  static constexpr std::uint8_t kData = 'D';
  static constexpr std::uint8_t kHello = 'H';
  static constexpr std::uint8_t kStale = 'S';
  static constexpr std::size_t kDataHeaderSize = 1 + 8 + 8 + 4;
  /// Largest compressed frame the public relay reads; the venue keeps its
  /// frames far below (kMaxRawBytes of wire messages before compression).
  static constexpr std::size_t kMaxFrameBytes = 1 << 20;
  static constexpr std::size_t kMaxRawBytes = 256 * 1024;
  /// Most wire messages a frame may claim.
  static constexpr std::uint32_t kMaxMessages = 1 << 16;

  static std::string Hello(const PublishHello& hello);
  /// False for anything that is not a well-formed hello.
  static bool ParseHello(const std::uint8_t* data, std::size_t size, PublishHello& hello);
  static std::string Stale(std::uint64_t stream);
  /// False for anything that is not a well-formed stale frame.
  static bool ParseStale(const std::uint8_t* data, std::size_t size, std::uint64_t& stream);
};

/// The venue's side: wire messages in, compressed frames out.
/// The previous two messages of a type, which the next one is coded against.
struct PublishHistory {
  std::string last;
  std::string before;
};

class PublishEncoder {
 public:
  explicit PublishEncoder(int level = 15);
  ~PublishEncoder();
  PublishEncoder(const PublishEncoder&) = delete;
  PublishEncoder& operator=(const PublishEncoder&) = delete;

  /// One frame of `messages` (whole wire messages, in order), the first of
  /// which has sequence number `firstSeq`. Empty on a compression error.
  std::string Frame(std::uint64_t stream, std::uint64_t firstSeq, const std::vector<const std::string*>& messages);

 private:
  using History = PublishHistory;
  ZSTD_CCtx* cctx_;
  std::array<History, 256> history_;
};

/// The public relay's side: a frame in, its wire messages out (in order), or
/// the reason it is refused.
class PublishDecoder {
 public:
  PublishDecoder();
  ~PublishDecoder();
  PublishDecoder(const PublishDecoder&) = delete;
  PublishDecoder& operator=(const PublishDecoder&) = delete;

  struct Frame {
    std::uint64_t stream = 0;
    std::uint64_t firstSeq = 0;
    std::vector<std::string> messages;
  };
  /// Decodes one data frame. Everything is bounded: the frame's size, its
  /// message count, what it decompresses to (kMaxRawBytes plus a margin) and
  /// every message's length (the wire protocol's). False with `error` set on
  /// anything else; the connection must then be closed, as the stream's state
  /// is lost.
  bool Decode(const std::uint8_t* data, std::size_t size, Frame& frame, std::string& error);

 private:
  using History = PublishHistory;
  ZSTD_DCtx* dctx_;
  std::array<History, 256> history_;
  std::vector<std::uint8_t> raw_;
};

}  // namespace circuitcast

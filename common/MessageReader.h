#pragma once
// Cuts a byte stream into whole messages. Every receiving side uses it: the
// plug-in's connection threads, the relay, the viewer's client and the tools.
// Bytes are appended as they arrive; Next yields one complete message at a time
// and keeps a message split over several reads until it is whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MessageHeader.h"

namespace circuitcast {

class MessageReader {
 public:
  enum class Result {
    kMessage,   // header and body are whole
    kNeedMore,  // no whole message buffered yet
    kTooLong,   // `length` above 40962; only the 4 header bytes were taken
    kTooShort,  // `length` below 4; only the 4 header bytes were taken
  };

  void Append(const std::uint8_t* data, std::size_t size);

  /// On kMessage, `header` and `body` (length - 4 bytes) describe the message;
  /// `body` stays valid until the next Append, Next or Clear. On kTooLong and
  /// kTooShort the header is reported and the reader goes on after it, so a
  /// caller that keeps reading takes the following bytes as the next header.
  Result Next(MessageHeader& header, const std::uint8_t*& body, std::size_t& bodyLength);

  /// Bytes received but not yet handed out.
  std::size_t Buffered() const { return buffer_.size() - start_; }
  void Clear();

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
};

}  // namespace circuitcast

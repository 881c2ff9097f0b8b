#include "MessageReader.h"

namespace circuitcast {

void MessageReader::Append(const std::uint8_t* data, std::size_t size) {
  // Drop what was handed out before growing, so the buffer holds at most one
  // partial message plus the new bytes.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

MessageReader::Result MessageReader::Next(MessageHeader& header, const std::uint8_t*& body,
                                          std::size_t& bodyLength) {
  body = nullptr;
  bodyLength = 0;
  if (Buffered() < kHeaderSize) return Result::kNeedMore;
  const std::uint8_t* p = buffer_.data() + start_;
  header = ReadHeader(p);
  if (header.length > kMaxMessageLength) {
    start_ += kHeaderSize;
    return Result::kTooLong;
  }
  if (header.length < kHeaderSize) {
    start_ += kHeaderSize;
    return Result::kTooShort;
  }
  if (Buffered() < header.length) return Result::kNeedMore;
  body = p + kHeaderSize;
  bodyLength = header.length - kHeaderSize;
  start_ += header.length;
  return Result::kMessage;
}

void MessageReader::Clear() {
  buffer_.clear();
  start_ = 0;
}

}  // namespace circuitcast

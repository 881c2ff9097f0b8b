#include "TextLineReader.h"

#include <algorithm>

#include "DirectoryList.h"
#include "TextLine.h"

namespace circuitcast {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;

bool IsPrintable(int c) { return c >= 0x20 && c != 0x7F; }
}  // namespace

TextLineReader::TextLineReader() = default;
TextLineReader::~TextLineReader() = default;

bool TextLineReader::Open(const std::string& path) {
  Close();
  // fopen succeeds on a directory on some platforms; it is no file to read.
  if (path.empty() || DirectoryList::IsDirectory(path)) return false;
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) return false;
  buffer_.resize(kBufferSize);
  return true;
}

void TextLineReader::Close() {
  file_.reset();
  position_ = filled_ = 0;
}

void TextLineReader::Rewind() {
  if (!file_) return;
  std::rewind(file_.get());
  position_ = filled_ = 0;
}

bool TextLineReader::Refill() {
  if (!file_) return false;
  filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  position_ = 0;
  return filled_ > 0;
}

bool TextLineReader::ReadLine(std::string& line) {
  line.clear();
  bool consumed = false;  // anything at all, a line end included
  for (;;) {
    if (position_ == filled_ && !Refill()) return consumed;
    consumed = true;
    // Take the run of printable bytes in the buffer at once; only what fits is kept.
    const unsigned char* start = buffer_.data() + position_;
    const unsigned char* end = buffer_.data() + filled_;
    const unsigned char* p = start;
    while (p != end && IsPrintable(*p)) ++p;
    const std::size_t room = kMaxLineLength - line.size();
    line.append(reinterpret_cast<const char*>(start), std::min(room, static_cast<std::size_t>(p - start)));
    position_ = static_cast<std::size_t>(p - buffer_.data());
    if (p != end) {
      ++position_;  // the line end is consumed, not kept
      return true;
    }
  }
}

bool TextLineReader::FindSection(std::string_view header) {
  Rewind();
  std::string line;
  while (ReadLine(line)) {
    if (TextLine::IsContent(line) && TextLine::StartsWithIgnoringCase(TextLine::SkipSpace(line), header))
      return true;
  }
  return false;
}

}  // namespace circuitcast

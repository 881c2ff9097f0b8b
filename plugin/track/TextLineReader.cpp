#include "TextLineReader.h"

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

int TextLineReader::NextByte() {
  if (position_ == filled_) {
    if (!file_) return -1;
    filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    position_ = 0;
    if (filled_ == 0) return -1;
  }
  return buffer_[position_++];
}

bool TextLineReader::ReadLine(std::string& line) {
  line.clear();
  int c = NextByte();
  if (c < 0) return false;
  while (IsPrintable(c)) {
    if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
    c = NextByte();
  }
  return true;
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

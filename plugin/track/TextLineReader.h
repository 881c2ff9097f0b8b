#pragma once
// Reads the simulator's text files line by line, the way the simulator's own
// tools are read: a line ends at the first byte that is not printable (line
// feed, carriage return, tab, NUL, any other control byte or the end of the
// file); that byte is consumed and not kept. Bytes above 127 count as printable.
// A carriage return and line feed therefore give an extra empty line.
//
// A line holds at most kMaxLineLength bytes. The rest of a longer line, up to
// its end, is dropped: it is never handed out as a line of its own, so the tail
// of a long comment or value cannot turn into a key.
//
// Owned by one thread at a time; memory use is bounded by the read buffer and
// one line, whatever the file's size.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace circuitcast {

class TextLineReader {
 public:
  static constexpr std::size_t kMaxLineLength = 1023;

  TextLineReader();
  virtual ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  /// Opens `path` exactly as given (see DirectoryList::NativePath for names
  /// written for the simulator). A directory does not open. Closes any file
  /// open before.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  /// Back to the first line.
  void Rewind();

  /// The next line into `line`; false at the end of the file.
  bool ReadLine(std::string& line);

  /// Reads from the first line until a content line begins (after leading
  /// whitespace) with `header`, compared ignoring case over the header's length.
  /// True with the reader just behind that line; false at the end of the file.
  bool FindSection(std::string_view header);

 private:
  bool Refill();  // false at the end of the file

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<unsigned char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace circuitcast

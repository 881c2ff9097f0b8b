#pragma once
// Follows a log file another process appends to: each Take returns the whole
// lines written since the previous one. A file that does not exist yet reads
// as empty. One thread.
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

class LogTail {
 public:
  /// Starts at the file's current end: only lines written from now on are taken.
  explicit LogTail(std::string path);

  std::vector<std::string> Take();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::uint64_t offset_ = 0;
  std::string partial_;
};

}  // namespace circuitcast

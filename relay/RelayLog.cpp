#include "RelayLog.h"

#include <cstdio>

namespace circuitcast {

RelayLog::RelayLog(std::string path, bool toStderr) : path_(std::move(path)), toStderr_(toStderr) {}

void RelayLog::Line(const std::string& text) {
  if (toStderr_) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  if (path_.empty()) return;
  // A file that cannot be opened loses the line; standard error still has it.
  if (std::FILE* file = std::fopen(path_.c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

bool RelayLog::Writable() const {
  if (path_.empty()) return true;
  std::FILE* file = std::fopen(path_.c_str(), "a");
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace circuitcast

#pragma once
// The relay's log: every line is appended to a text file (opened, written and
// closed for each line, so a rotated file is picked up at once) and copied to
// standard error, where a service manager collects it. Lines carry their own
// line end and no time stamp. I/O thread only (and main before it runs).
#include <string>

namespace circuitcast {

class RelayLog {
 public:
  /// `path` empty: standard error only.
  explicit RelayLog(std::string path, bool toStderr = true);

  void Line(const std::string& text);

  /// False when the file cannot be opened for appending.
  bool Writable() const;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool toStderr_;
};

}  // namespace circuitcast

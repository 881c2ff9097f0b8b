#pragma once
// Platform seam: where the relay keeps its log and recordings when not told.
// On Linux the current directory (a service's working directory); on Windows
// the folder of the program itself, as a program started from Explorer or a
// scheduled task has no meaningful current directory.
#include <string>

namespace circuitcast {

class ProgramFolder {
 public:
  /// `name` placed in the default folder ("name" alone for the current directory).
  static std::string Beside(const std::string& name);
};

}  // namespace circuitcast

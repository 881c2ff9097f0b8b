#pragma once
// CPU time and resident memory of another process, read from /proc (Linux):
// what a load run quotes for the server it loads. Main thread only.
#include <cstdint>
#include <optional>

namespace circuitcast {

class ProcessUsage {
 public:
  struct Sample {
    double cpuSeconds = 0;       // user + system time so far
    std::uint64_t rssBytes = 0;  // resident set now
  };
  /// Nothing when the process does not exist (or /proc cannot be read).
  static std::optional<Sample> Read(int pid);
};

}  // namespace circuitcast

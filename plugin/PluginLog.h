#pragma once
// The plug-in's log file, "CircuitcastPlugin_<port>.log" in the current
// directory, named after the port the results server is bound to. Until a port
// is bound the texts are dropped. Texts carry their own line ends and are
// appended unchanged, one whole text at a time.
//
// Any thread may call Line; the server sets the bound port. Owned by the
// results server.
#include <atomic>
#include <mutex>
#include <string>

namespace circuitcast {

class PluginLog {
 public:
  static constexpr const char* kBaseName = "CircuitcastPlugin";

  /// Appends `text` to the log file, or drops it when no port was bound yet.
  void Line(const std::string& text);
  /// printf-style convenience for the fixed texts with one or two values.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void SetBoundPort(int port) { boundPort_.store(port); }
  int BoundPort() const { return boundPort_.load(); }
  /// "CircuitcastPlugin_<port>.log".
  static std::string FileName(int port);

 private:
  std::atomic<int> boundPort_{0};
  std::mutex mutex_;  // one text at a time, so lines of two threads never mix
};

}  // namespace circuitcast

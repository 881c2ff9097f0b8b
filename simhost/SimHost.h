#pragma once
// The stand-in's run: loads the plug-in, changes to the working directory and
// drives the plug-in like the simulator does, from a synthetic session or a
// recording, at a steady report rate, until the duration is over or `stop` is
// set (by a signal handler). Then it ends the session, shuts the game down and
// unloads the plug-in. Used on the main thread.
#include <atomic>
#include <iosfwd>
#include <string>

#include "SimHostOptions.h"

namespace circuitcast {

class SimHost {
 public:
  SimHost(const SimHostOptions& options, std::ostream& out, std::ostream& err);

  /// The process exit code: 0 after a clean run, 1 when the plug-in or a file failed.
  int Run(const std::atomic<bool>& stop);

  /// Where the program looks for the plug-in when --plugin is not given.
  static std::string DefaultPluginPath(const std::string& programPath);

 private:
  int RunSynthetic(class PluginHost& host, const std::atomic<bool>& stop);
  int RunReplay(class PluginHost& host, const std::atomic<bool>& stop);
  void ReportServingPort(double sinceEpoch);
  bool TimeIsUp(double elapsed) const;

  SimHostOptions options_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace circuitcast

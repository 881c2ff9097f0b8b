#pragma once
// Plays the simulator's side of the plug-in interface: loads a plug-in
// library, checks its four exports, creates its object through the info
// object and calls it in the simulator's order (start-up, sessions with
// scoring reports, shut-down, destroy request, delete, unload).
//
// Used on one thread, like the simulator's own. Owns the library and the
// plug-in object; Unload (or the destructor) releases both.
#include <string>

#include "SharedLibrary.h"
#include "host/InternalsPluginV3.h"
#include "host/PluginExports.h"

namespace circuitcast {

class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost() { Unload(); }
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  /// Loads the library, checks the exports and the info object and creates the
  /// plug-in object. On failure `error` says what was wrong and nothing stays loaded.
  bool Load(const std::string& path, std::string& error);

  void GameStartup();
  void SessionStarted();
  /// Delivered only when the plug-in asked for scoring reports.
  void Scoring(const ScoringReportV2& report);
  void SessionEnded();
  void GameShutdown();
  /// Game shut-down (unless done), destroy request, deletion of the object, unload.
  void Unload();

  bool IsLoaded() const { return plugin_ != nullptr; }
  bool WantsScoring() const { return wantsScoring_; }
  const std::string& PluginName() const { return pluginName_; }
  const std::string& ObjectName() const { return objectName_; }
  /// The plug-in object (for tests that call further slots).
  InternalsPluginV3* Object() { return plugin_; }

 private:
  SharedLibrary library_;
  InternalsPluginV3* plugin_ = nullptr;
  bool wantsScoring_ = false;
  bool shutdownDone_ = false;
  std::string pluginName_;
  std::string objectName_;
};

}  // namespace circuitcast

#pragma once
// The state of one loaded plug-in library: its results server and whether the
// shut-down is still to come. Created at its first use and freed when the
// library is unloaded (PluginModule.cpp tells when it is left to the process's
// end instead). Used on the simulator's thread.
#include "ResultsServer.h"

namespace circuitcast {

class PluginModule {
 public:
  /// The one instance of this library load.
  static PluginModule& Instance();

  /// Stops the server the first time it is called in a library load.
  void Shutdown();

  ResultsServer& Server() { return server_; }

 private:
  PluginModule() = default;

  ResultsServer server_;
  bool shutdownPending_ = true;
};

}  // namespace circuitcast

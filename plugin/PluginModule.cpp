#include "PluginModule.h"

namespace circuitcast {

PluginModule& PluginModule::Instance() {
  static PluginModule module;
  return module;
}

void PluginModule::Shutdown() {
  if (!shutdownPending_) return;
  shutdownPending_ = false;
  server_.Stop();
}

}  // namespace circuitcast

#include "PluginModule.h"

#include <memory>

#include "LibraryHold.h"

namespace circuitcast {

namespace {

// Runs at the library's unload.
// - Where the unload may not wait for threads (Windows: it runs under the
//   loader lock), a server that still holds the library means the host never
//   shut it down, or a stop left threads behind, and the process is ending: the
//   system has already ended the server's threads, and joining them, or even
//   taking a lock one of them held, could wait for ever. The module is then
//   left as it is, to go with the process.
// - Elsewhere, threads that a bounded stop left running also keep the module
//   for as long as any runs (the library is then unloaded only by the
//   process's end).
// - Otherwise, and whenever the host has shut the server down first, as it
//   does in its own order of calls, the module is freed and its server's
//   destructor stops anything still running.
void DeleteAtUnload(PluginModule* module) {
  if (!LibraryHold::UnloadMayWaitForThreads()) {
    if (!module->Server().HoldsLibrary()) delete module;
    return;
  }
  if (!module->Server().ReapLeftBehind(true)) delete module;
}

}  // namespace

PluginModule& PluginModule::Instance() {
  static const std::unique_ptr<PluginModule, void (*)(PluginModule*)> module(new PluginModule, &DeleteAtUnload);
  return *module;
}

void PluginModule::Shutdown() {
  if (!shutdownPending_) {
    // A later call (the destroy request after the shut-down) lets go of the
    // library hold kept for threads the stop left behind, once they have ended.
    server_.ReapLeftBehind();
    return;
  }
  shutdownPending_ = false;
  server_.Stop();
}

}  // namespace circuitcast

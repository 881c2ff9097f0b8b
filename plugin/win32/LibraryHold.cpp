// Windows: the library's static destructors run inside DllMain under the loader
// lock, which every ending thread takes to report its end to the loaded
// libraries. Joining a thread there waits for ever, so the unload must not wait;
// the reference below keeps the code mapped instead. With the reference held the
// library only goes away when the process ends, and by then the system has
// already ended every other thread.
#include "../LibraryHold.h"

#include <windows.h>

namespace circuitcast {

namespace {
HMODULE g_module = nullptr;  // set while the reference is held (host's thread)
}  // namespace

void LibraryHold::Acquire() {
  if (g_module) return;
  // Looking the library up by an address inside it counts as one more load.
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&LibraryHold::Acquire), &module))
    g_module = module;
}

void LibraryHold::Release() {
  // The host still holds its own reference while it calls in, so this never
  // unloads the code that runs it.
  if (!g_module) return;
  HMODULE module = g_module;
  g_module = nullptr;
  FreeLibrary(module);
}

bool LibraryHold::UnloadMayWaitForThreads() { return false; }

// The server keeps the reference Acquire took for as long as such threads run.
void LibraryHold::HoldForStragglers() {}
void LibraryHold::DropStragglerHold() {}

}  // namespace circuitcast

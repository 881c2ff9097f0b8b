// POSIX: the unload runs the library's destructors without a lock that ending
// threads need, so the module's destructor stops and joins a running server
// itself and Acquire takes no reference. Threads that a bounded stop left
// running are another matter: nothing may unmap their code, so for them the
// library takes a loader reference on itself.
#include "../LibraryHold.h"

#include <dlfcn.h>

namespace circuitcast {

namespace {
void* g_stragglerHold = nullptr;  // host's thread
}  // namespace

void LibraryHold::Acquire() {}
void LibraryHold::Release() {}
bool LibraryHold::UnloadMayWaitForThreads() { return true; }

void LibraryHold::HoldForStragglers() {
  if (g_stragglerHold) return;
  // Opening the file that holds this code, already loaded, counts one more load.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryHold::HoldForStragglers), &info) == 0 || !info.dli_fname) return;
  g_stragglerHold = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void LibraryHold::DropStragglerHold() {
  if (!g_stragglerHold) return;
  void* handle = g_stragglerHold;
  g_stragglerHold = nullptr;
  dlclose(handle);
}

}  // namespace circuitcast

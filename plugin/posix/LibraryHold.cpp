// POSIX: the unload runs the library's destructors without a lock that ending
// threads need, so the module's destructor stops and joins a running server
// itself and no reference is taken.
#include "../LibraryHold.h"

namespace circuitcast {

void LibraryHold::Acquire() {}
void LibraryHold::Release() {}
bool LibraryHold::UnloadMayWaitForThreads() { return true; }

}  // namespace circuitcast

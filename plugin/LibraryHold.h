#pragma once
// Keeps the plug-in's own library loaded while threads of its server run.
//
// The host normally stops the server (game shut-down or destroy request) before
// it deletes the plug-in object and unloads the library. A host that unloads
// the library without that would pull the code out from under the listener,
// connection and builder threads. Where the platform's unload runs under a lock
// that exiting threads need (the Windows loader lock), the unload cannot wait
// for them either. So the server takes a reference on its own library while it
// has threads and drops it once they have all ended: an early unload then leaves
// the library loaded and its server running until the process ends.
//
// Every function is called on the host's thread, in pairs, by the results
// server. One implementation per platform, chosen by CMake.
namespace circuitcast {

class LibraryHold {
 public:
  /// Takes one reference on the library holding this code (nothing where the
  /// unload may wait for threads instead).
  static void Acquire();
  /// Drops the reference Acquire took. Never called from the library's unload.
  static void Release();
  /// True when code that runs during the library's unload may wait for threads
  /// of the library to end; false when it must not wait for anything.
  static bool UnloadMayWaitForThreads();

  /// Keeps the library mapped for threads that a stop had to leave running,
  /// however often the host unloads it, until DropStragglerHold. Adds nothing
  /// where Acquire already holds a reference (the server then keeps that one).
  static void HoldForStragglers();
  /// Drops what HoldForStragglers took, once those threads have ended.
  static void DropStragglerHold();
};

}  // namespace circuitcast

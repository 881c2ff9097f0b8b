#pragma once
// Platform seam for the plug-in's threads: start a thread and wait for its end
// with a time limit, which std::thread cannot do. The server's stop runs on the
// simulator's thread and must never wait without a limit, so every wait for a
// thread of the plug-in goes through TryJoin. One implementation per platform
// (posix/NativeThread.cpp, win32/NativeThread.cpp), chosen by CMake.
//
// Start and TryJoin are called by the thread's owner, one thread at a time.
// A NativeThread destroyed before its thread was joined lets that thread run
// on by itself (detached); the body then must not use anything that dies with
// the owner.
#include <functional>
#include <memory>

namespace circuitcast {

class NativeThread {
 public:
  /// Runs `body` on a new thread; null when the system refused one. A body
  /// that throws ends its thread quietly instead of the host process.
  static std::unique_ptr<NativeThread> Start(std::function<void()> body);

  ~NativeThread();
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;

  /// Waits at most `timeoutMs` (0: just looks) for the thread to have ended
  /// completely, its last instruction in the library included. True once it
  /// has (and on every later call).
  bool TryJoin(int timeoutMs);

 private:
  struct Native;
  explicit NativeThread(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace circuitcast

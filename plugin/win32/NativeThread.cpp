// Windows threads, started by the threads library the C++ runtime is built on
// (MinGW-w64's winpthreads), as std::thread starts them. Its start realigns the
// stack to the 16 bytes the compiler assumes (the system gives 4 on 32-bit
// Windows) and resets the x87 unit, which the simulator leaves at 24-bit
// precision; the runtime's mutexes and thread-local data then run on the
// library's own record of the thread. Threads started around it with
// _beginthreadex never got past their first timed wait in a 32-bit host under
// wine, so the plug-in served nobody there.
//
// The timed join waits on the thread's own handle, which the system signals
// only once the thread has ended completely (its detach notifications
// included); the library's join then only frees its record.
#include "../NativeThread.h"

#include <pthread.h>
#include <windows.h>

namespace circuitcast {

struct NativeThread::Native {
  pthread_t thread{};
  bool joined = false;
};

namespace {

void* Run(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  try {
    (*body)();
  } catch (...) {
    // Nothing of the plug-in may end the simulator's process.
  }
  return nullptr;
}

}  // namespace

NativeThread::NativeThread(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<NativeThread> NativeThread::Start(std::function<void()> body) {
  auto native = std::make_unique<Native>();
  auto* argument = new std::function<void()>(std::move(body));
  if (pthread_create(&native->thread, nullptr, &Run, argument) != 0) {
    delete argument;
    return nullptr;
  }
  return std::unique_ptr<NativeThread>(new NativeThread(std::move(native)));
}

NativeThread::~NativeThread() {
  // The thread runs on by itself; the library frees its record when it ends.
  if (!native_->joined) pthread_detach(native_->thread);
}

bool NativeThread::TryJoin(int timeoutMs) {
  if (native_->joined) return true;
  const HANDLE handle = pthread_gethandle(native_->thread);
  const DWORD wait = WaitForSingleObject(handle, timeoutMs <= 0 ? 0 : static_cast<DWORD>(timeoutMs));
  if (wait != WAIT_OBJECT_0) return false;
  pthread_join(native_->thread, nullptr);
  native_->joined = true;
  return true;
}

}  // namespace circuitcast

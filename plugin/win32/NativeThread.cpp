// Windows threads, started with the C runtime's _beginthreadex so the runtime's
// per-thread data is set up and freed with the thread; the handle is signalled
// only once the thread has ended completely (its detach notifications included).
#include "../NativeThread.h"

#include <process.h>
#include <cstdint>
#include <windows.h>

namespace circuitcast {

struct NativeThread::Native {
  HANDLE handle = nullptr;
  bool joined = false;
};

namespace {

unsigned __stdcall Run(void* argument) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  try {
    (*body)();
  } catch (...) {
    // Nothing of the plug-in may end the simulator's process.
  }
  return 0;
}

}  // namespace

NativeThread::NativeThread(std::unique_ptr<Native> native) : native_(std::move(native)) {}

std::unique_ptr<NativeThread> NativeThread::Start(std::function<void()> body) {
  auto native = std::make_unique<Native>();
  auto* argument = new std::function<void()>(std::move(body));
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &Run, argument, 0, nullptr);
  if (handle == 0) {
    delete argument;
    return nullptr;
  }
  native->handle = reinterpret_cast<HANDLE>(handle);
  return std::unique_ptr<NativeThread>(new NativeThread(std::move(native)));
}

NativeThread::~NativeThread() {
  // Closing the handle does not stop the thread; it runs on by itself.
  if (native_->handle) CloseHandle(native_->handle);
}

bool NativeThread::TryJoin(int timeoutMs) {
  if (native_->joined) return true;
  const DWORD wait = WaitForSingleObject(native_->handle, timeoutMs <= 0 ? 0 : static_cast<DWORD>(timeoutMs));
  if (wait != WAIT_OBJECT_0) return false;
  CloseHandle(native_->handle);
  native_->handle = nullptr;
  native_->joined = true;
  return true;
}

}  // namespace circuitcast

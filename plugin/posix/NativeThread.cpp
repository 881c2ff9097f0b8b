// POSIX threads: the timed join is glibc's pthread_timedjoin_np (the sanitizers
// know it), measured against the realtime clock as it requires.
#include "../NativeThread.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace circuitcast {

// Holds the POSIX handle. joined records a successful join, so the destructor detaches only an
// unjoined thread and a second TryJoin never touches a reaped handle.
struct NativeThread::Native {
  pthread_t thread{};
  bool joined = false;
};

namespace {

void* Run(void* argument) {
  // Takes ownership of the heap copy Start made, so the body is freed when the thread ends,
  // whether or not it throws.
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
    // No thread will own the copy after a failed create, so it is freed here.
    delete argument;
    return nullptr;
  }
  return std::unique_ptr<NativeThread>(new NativeThread(std::move(native)));
}

NativeThread::~NativeThread() {
  if (!native_->joined) pthread_detach(native_->thread);
}

bool NativeThread::TryJoin(int timeoutMs) {
  if (native_->joined) return true;
  int result;
  // A zero or negative timeout polls once without waiting.
  if (timeoutMs <= 0) {
    result = pthread_tryjoin_np(native_->thread, nullptr);
  } else {
    timespec until{};
    // The deadline is absolute: 2500 ms adds 2 s and 500000000 ns, and a nanosecond sum of a
    // second or more carries into tv_sec.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_nsec -= 1000000000L;
      ++until.tv_sec;
    }
    do {
      result = pthread_timedjoin_np(native_->thread, nullptr, &until);
    } while (result == EINTR);
  }
  // A timeout or error leaves joined false, so a later TryJoin or the destructor still treats the
  // thread as running.
  native_->joined = result == 0;
  return native_->joined;
}

}  // namespace circuitcast

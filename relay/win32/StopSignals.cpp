#include "../StopSignals.h"

#include <windows.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace circuitcast {

namespace {

// What the console handler, on a thread of the system's, shares with main.
struct Shared {
  explicit Shared(boost::asio::io_context& io) : io(io) {}
  boost::asio::io_context& io;
  std::function<void(const std::string&)> stop;  // set before the handler is registered
  bool requested = false;                        // io thread only
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
};

// The system's handler takes no context, so the one relay a process runs is
// found here. Guarded so that the handler posts only while the io_context lives.
std::mutex g_current_mutex;
std::shared_ptr<Shared> g_current;

const char* EventName(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "console close";
    case CTRL_LOGOFF_EVENT: return "logoff";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    default: return "console event";
  }
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(g_current_mutex);
    shared = g_current;
    if (!shared) return FALSE;
    const std::string why = EventName(type);
    boost::asio::post(shared->io, [shared, why] {
      if (shared->requested) return;
      shared->requested = true;
      shared->stop(why);
    });
  }
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing the console, logging off, shutting down: the system ends the
  // process when this returns (or after its own few seconds), so wait for main
  // to have closed the recording and the log.
  std::unique_lock lock(shared->mutex);
  shared->finished_changed.wait_for(lock, std::chrono::seconds(20), [&] { return shared->finished; });
  return TRUE;
}

}  // namespace

struct StopSignals::State {
  std::shared_ptr<Shared> shared;
  bool registered = false;
};

StopSignals::StopSignals(boost::asio::io_context& io) : state_(std::make_unique<State>()) {
  state_->shared = std::make_shared<Shared>(io);
}

StopSignals::~StopSignals() {
  if (state_->registered) {
    std::lock_guard lock(g_current_mutex);
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_current.reset();
  }
  {
    std::lock_guard lock(state_->shared->mutex);
    state_->shared->finished = true;
  }
  state_->shared->finished_changed.notify_all();
}

void StopSignals::AsyncWait(std::function<void(const std::string& why)> stop) {
  state_->shared->stop = std::move(stop);
  std::lock_guard lock(g_current_mutex);
  g_current = state_->shared;
  state_->registered = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

}  // namespace circuitcast

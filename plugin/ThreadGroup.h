#pragma once
// The threads of one kind that the plug-in starts (listeners, connection
// threads, track strip builders), each with a name for the log. Their handles
// are kept so the server's stop can wait for them, but only until a deadline:
// the stop runs on the simulator's thread and must return whatever a thread
// does. A thread still running at the deadline stays in the group; the owner
// names it in the log and keeps everything it uses (and the library) alive.
//
// Any thread may call Start and ReapFinished; JoinUntil and Running are called
// by the owner. Owned by the results server. The destructor never waits: a
// thread still in the group then runs on by itself.
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NativeThread.h"

namespace circuitcast {

class ThreadGroup {
 public:
  using Clock = std::chrono::steady_clock;

  ThreadGroup() = default;
  ~ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  /// Runs `body` on a new thread called `name`. False when the thread could not be started.
  bool Start(const std::string& name, std::function<void()> body);
  /// Joins the threads that have ended, without waiting for any other.
  void ReapFinished();
  /// Waits until `deadline` at most for every thread of the group, also those
  /// started meanwhile. True when none is left.
  bool JoinUntil(Clock::time_point deadline);
  /// Names of the threads started and not yet joined.
  std::vector<std::string> Running();
  std::size_t Size();

 private:
  struct Member {
    std::string name;
    std::unique_ptr<NativeThread> thread;
  };
  std::mutex mutex_;
  std::list<Member> members_;
};

}  // namespace circuitcast

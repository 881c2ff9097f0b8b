#pragma once
// The threads of one kind that the plug-in starts (connection threads, track
// strip builders). Threads run on their own, but their handles are kept so the
// server's stop can wait for every one of them: once JoinAll returns, no thread
// of the group runs code of the library any more, and the host may unload it.
//
// Any thread may call Start and ReapFinished; JoinAll is called by the owner
// once no new thread can be started. Owned by the results server.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace circuitcast {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  /// Runs `body` on a new thread. False when the thread could not be started.
  bool Start(std::function<void()> body);
  /// Joins the threads whose body has returned, so handles do not pile up.
  void ReapFinished();
  /// Waits for every thread of the group.
  void JoinAll();
  /// Threads started and not yet joined.
  std::size_t Size();

 private:
  struct Member {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex mutex_;
  std::list<Member> members_;
};

}  // namespace circuitcast

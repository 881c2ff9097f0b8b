/*
 * Start adds a named thread to members_ under mutex_, and ReapFinished drops those that join at
 * once. JoinUntil repeatedly swaps the list out, joins each thread with the time left and puts
 * back the unjoined ones. It returns when the group is empty or when the deadline has passed.
 */
#include "ThreadGroup.h"

#include <algorithm>

namespace circuitcast {

bool ThreadGroup::Start(const std::string& name, std::function<void()> body) {
  // Under the lock, so a JoinUntil that is running sees the new member.
  std::lock_guard<std::mutex> lock(mutex_);
  // A null result means the thread did not start, and nothing is added.
  std::unique_ptr<NativeThread> thread = NativeThread::Start(std::move(body));
  if (!thread) return false;
  members_.push_back(Member{name, std::move(thread)});
  return true;
}

void ThreadGroup::ReapFinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  // TryJoin with 0 only checks. Threads still running stay in the list.
  members_.remove_if([](Member& member) { return member.thread->TryJoin(0); });
}

bool ThreadGroup::JoinUntil(Clock::time_point deadline) {
  for (;;) {
    // Waited for outside the lock, so threads may start others meanwhile.
    std::list<Member> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting.swap(members_);
    }
    if (waiting.empty()) return true;
    for (auto it = waiting.begin(); it != waiting.end();) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The wait per thread is clamped. A passed deadline gives 0, a pure check, and two minutes
      // left gives 60000.
      if (it->thread->TryJoin(static_cast<int>(std::clamp<long long>(left, 0, 60000))))
        it = waiting.erase(it);
      else
        ++it;
    }
    const bool late = Clock::now() >= deadline;
    std::lock_guard<std::mutex> lock(mutex_);
    // Unjoined threads go back ahead of any threads started meanwhile.
    members_.splice(members_.begin(), waiting);
    // Before the deadline the loop repeats, to wait for new members and retry those that did not
    // join.
    if (late) return members_.empty();
  }
}

std::vector<std::string> ThreadGroup::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const Member& member : members_) names.push_back(member.name);
  return names;
}

std::size_t ThreadGroup::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return members_.size();
}

}  // namespace circuitcast

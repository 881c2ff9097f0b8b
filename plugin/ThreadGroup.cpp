#include "ThreadGroup.h"

#include <system_error>

namespace circuitcast {

ThreadGroup::~ThreadGroup() { JoinAll(); }

bool ThreadGroup::Start(std::function<void()> body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    std::thread thread([body = std::move(body), finished] {
      body();
      finished->store(true, std::memory_order_release);
    });
    members_.push_back(Member{std::move(thread), std::move(finished)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ThreadGroup::ReapFinished() {
  std::list<Member> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = members_.begin(); it != members_.end();) {
      auto next = std::next(it);
      if (it->finished->load(std::memory_order_acquire)) done.splice(done.end(), members_, it);
      it = next;
    }
  }
  // The bodies have returned; joining only waits for the last instructions.
  for (Member& member : done) member.thread.join();
}

void ThreadGroup::JoinAll() {
  for (;;) {
    std::list<Member> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all.swap(members_);
    }
    if (all.empty()) return;
    for (Member& member : all) member.thread.join();
  }
}

std::size_t ThreadGroup::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return members_.size();
}

}  // namespace circuitcast

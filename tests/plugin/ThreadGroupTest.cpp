// Waiting for the plug-in's threads with a deadline: the stop relies on it to
// return on the simulator's thread whatever a thread does.
#include "ThreadGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace circuitcast {
namespace {

using Clock = ThreadGroup::Clock;

TEST(ThreadGroupTest, JoinUntilGivesUpAtTheDeadlineAndNamesWhatStillRuns) {
  ThreadGroup group;
  std::atomic<bool> release{false};
  ASSERT_TRUE(group.Start("quick", [] {}));
  ASSERT_TRUE(group.Start("stuck", [&release] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_FALSE(group.JoinUntil(Clock::now() + std::chrono::milliseconds(100)));
  EXPECT_EQ(group.Running(), std::vector<std::string>{"stuck"});

  // Looking again joins nothing that still runs, and waits for nothing.
  group.ReapFinished();
  EXPECT_EQ(group.Size(), 1u);
  release.store(true);
  EXPECT_TRUE(group.JoinUntil(Clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(group.Size(), 0u);
}

TEST(ThreadGroupTest, ThreadsStartedWhileWaitingAreWaitedForToo) {
  ThreadGroup group;
  std::atomic<int> ran{0};
  ASSERT_TRUE(group.Start("parent", [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    group.Start("child", [&ran] { ran.fetch_add(1); });
  }));
  EXPECT_TRUE(group.JoinUntil(Clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(group.Size(), 0u);
}

TEST(ThreadGroupTest, ABodyThatThrowsEndsOnlyItsOwnThread) {
  ThreadGroup group;
  ASSERT_TRUE(group.Start("thrower", [] { throw std::runtime_error("out of the body"); }));
  EXPECT_TRUE(group.JoinUntil(Clock::now() + std::chrono::seconds(30)));
}

}  // namespace
}  // namespace circuitcast

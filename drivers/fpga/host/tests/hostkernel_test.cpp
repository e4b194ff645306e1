// The user-space kernel's lock: a request holds it, cli inside a request
// keeps it, a sleep gives it up until woken or timed out.
#include "drivers/fpga/host/hostkernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/kelutest.h"

namespace {

TEST(HostKernel, ASleepReleasesTheLockUntilWoken) {
  static wait_queue* queue = nullptr;
  std::atomic<int> stage{0};
  std::thread request([&] {
    HostLock();
    unsigned long flags;
    __save_flags(flags);
    cli();
    stage = 1;
    interruptible_sleep_on(&queue);  // gives the lock up while asleep
    stage = 3;
    __restore_flags(flags);
    HostUnlock();
  });
  ASSERT_TRUE(kelutest::Eventually([&] { return stage.load() == 1; }));
  HostLock();  // only possible while the request sleeps
  stage = 2;
  wake_up_interruptible(&queue);
  EXPECT_EQ(2, stage.load());  // it cannot run before the lock is free
  HostUnlock();
  request.join();
  EXPECT_EQ(3, stage.load());
}

TEST(HostKernel, ASleepWithATimeOutEndsWithoutAWake) {
  static wait_queue* queue = nullptr;
  HostLock();
  current->timeout = jiffies + 1;
  interruptible_sleep_on(&queue);
  EXPECT_EQ(0ul, current->timeout);
  EXPECT_EQ(TASK_RUNNING, current->state);
  HostUnlock();
}

TEST(HostKernel, CliOutsideARequestTakesTheLockAndRestoreGivesItBack) {
  unsigned long flags;
  __save_flags(flags);
  EXPECT_EQ(0ul, flags);
  cli();
  std::atomic<bool> got{false};
  std::thread other([&] {
    HostLock();
    got = true;
    HostUnlock();
  });
  EXPECT_FALSE(got.load());
  __restore_flags(flags);
  other.join();
  EXPECT_TRUE(got.load());
}

}  // namespace

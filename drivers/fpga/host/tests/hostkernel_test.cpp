// The user-space kernel's lock: a request holds it, cli inside a request
// keeps it, a sleep gives it up until woken or timed out.
#include "drivers/fpga/host/hostkernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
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

// Last: the setting holds for the rest of the process once read.
TEST(HostKernel, SkippedSleepsEndAtOnceAfterTheRaisedInterrupts) {
  setenv("KELU_KERNEL_SKIP_SLEEPS", "1", 1);
  HostStartInterrupts();
  static wait_queue* queue = nullptr;
  static std::atomic<int> handled{0};
  constexpr unsigned kLine = 40;
  ASSERT_EQ(0, request_irq(kLine, [](int, void*, void*) {
    ++handled;
    wake_up_interruptible(&queue);
  }, 0, "test", nullptr));
  HostLock();
  // Longer than the test's own time limit: it cannot have waited it out.
  unsigned long deadline = jiffies + 400 * HZ;
  current->timeout = deadline;
  interruptible_sleep_on(&queue);
  EXPECT_GE(jiffies, deadline);
  // An interrupt raised before the sleep still ends it first.
  HostIrqRaised(kLine);
  deadline = jiffies + 400 * HZ;
  current->timeout = deadline;
  interruptible_sleep_on(&queue);
  EXPECT_EQ(1, handled.load());
  EXPECT_LT(jiffies, deadline);
  HostUnlock();
  free_irq(kLine, nullptr);
}

}  // namespace

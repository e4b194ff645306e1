#pragma once
// A shared pool at a fixed address below 0x80000000 (segment addresses must
// fit a descriptor word), the main thread, a pipe graph, and a forked thread
// that blocks inside a transform while the test drives it.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "events/evtpipe.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace xfrmtest {

class PoolTest : public ::testing::Test {
 protected:
  static constexpr uintptr_t kPoolAddress = 0x50000000;
  static constexpr uint32_t kPoolBytes = 12 * 1024 * 1024;

  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreateShared("xfrmtest", kPoolBytes, reinterpret_cast<void*>(kPoolAddress), &pool));
    main = ZelThread::CreateMainThread(pool, "xfrm_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
  }
  void TearDown() override {
    control->Shutdown();
    control = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  // Spins (yielding) until the semaphore has a waiter: the forked thread is
  // then blocked inside the call under test.
  static void AwaitWaiter(ZelSema* sema) {
    while (sema->Waiters() == 0) sched_yield();
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
};

}  // namespace xfrmtest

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
    // Death tests run again in a child of their own, which cannot take the
    // parent's segment: they use a private pool at the same address.
    void* at = reinterpret_cast<void*>(kPoolAddress);
    ASSERT_EQ(0, Shared() ? ZelMempool::CreateShared("xfrmtest", kPoolBytes, at, &pool)
                          : ZelMempool::CreatePrivate("xfrmtest", kPoolBytes, at, &pool));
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
  virtual bool Shared() const { return true; }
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

// The source thread pool with real worker processes on a shared pool.
#include "media/capture/tvmomthreadpool.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/mempool.h"
#include "runtime/tests/childproc.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "testing/kelutest.h"

namespace {

using proctest::Eventually;

// Lives in the shared pool: the jobs run in the workers' processes.
struct JobBoard {
  // Starts at 0, so a job blocks in its Down until the test gives an Up; that keeps a worker busy
  // for as long as the test needs it.
  ZelSema* gate;
  volatile int32_t runs;
  // Filled in the order the jobs arrive, not by worker index, so the test accepts either worker's
  // pid in slot 0.
  volatile int32_t pid[4];
};

// The atomic add gives jobs running at once in separate processes different slots; a fifth job
// would be counted in runs but leave no pid.
void HoldJob(uintptr_t argument) {
  auto* board = reinterpret_cast<JobBoard*>(argument);
  int32_t n = __atomic_fetch_add(&board->runs, 1, __ATOMIC_ACQ_REL);
  if (n < 4) board->pid[n] = getpid();
  board->gate->Down();
}

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("threadpool", 1024 * 1024, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "threadpool_test");
    board = static_cast<JobBoard*>(pool->AllocZero(sizeof(JobBoard), kOwnerMom));
    // The board is zeroed raw memory with no constructor run, so the reference on the gate is
    // taken by hand and given back in TearDown.
    board->gate = static_cast<ZelSema*>(ZelCore::RefSeed(new (pool) ZelSema(0)));
  }
  void TearDown() override {
    // The idle wait is static and would carry over from the test that cuts it to 20 ms.
    TvMomThreadPool::SetIdleWait(ZelTime(5000000000LL));
    // The gate's pointer is in the board, so it is released before the board is freed; the leak
    // check comes after both and after the main thread's reference.
    ZelSeed::UnrefSeed(board->gate);
    pool->Free(board);
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  JobBoard* board = nullptr;
};

TEST_F(ThreadPoolTest, WorkersAreNamedByIndexAndRunJobsInTheirOwnProcess) {
  ref<TvMomThreadPool> workers = new (pool) TvMomThreadPool("ZelClipCache");
  ASSERT_EQ(0, workers->Start(2));
  ASSERT_EQ(2, workers->WorkerCount());
  for (int i = 0; i < 2; i++) {
    std::string name = "ZelClipCache" + std::to_string(i);
    EXPECT_EQ(name, workers->Worker(i)->Name());
    EXPECT_EQ(name, workers->Worker(i)->pThreadM->Name());
  }

  ref<ZelThread> first, second, third;
  uintptr_t arg = reinterpret_cast<uintptr_t>(board);
  ASSERT_EQ(0, workers->Dispatch(HoldJob, arg, &first));
  EXPECT_EQ(workers->Worker(0)->pThreadM.get(), first.get());
  ASSERT_EQ(0, workers->Dispatch(HoldJob, arg, &second));
  EXPECT_EQ(workers->Worker(1)->pThreadM.get(), second.get());
  // Filled beforehand to show that a refused Dispatch clears the caller's reference instead of
  // leaving the old thread in it.
  third = main;
  EXPECT_EQ(0xFFFF, workers->Dispatch(HoldJob, arg, &third));
  EXPECT_EQ(nullptr, third.get());

  ASSERT_TRUE(Eventually([&] { return board->runs == 2; }));
  EXPECT_NE(board->pid[0], getpid());
  EXPECT_NE(board->pid[0], board->pid[1]);
  EXPECT_TRUE(board->pid[0] == first->Pid() || board->pid[0] == second->Pid());

  // Whichever worker comes free takes the next job.
  board->gate->Up();
  ASSERT_TRUE(Eventually([&] { return workers->Worker(0)->Busy() + workers->Worker(1)->Busy() == 1; }));
  // One of the two is still busy: if it is worker 0, the free one is worker 1, and the third job
  // must land there.
  int freed = workers->Worker(0)->Busy() ? 1 : 0;
  ASSERT_EQ(0, workers->Dispatch(HoldJob, arg, &third));
  EXPECT_EQ(workers->Worker(freed)->pThreadM.get(), third.get());
  EXPECT_TRUE(Eventually([&] { return board->runs == 3; }));
  // Two jobs are still held at the gate, one from the first pair and the third, so two Ups let
  // both finish before StopAll.
  board->gate->Up();
  board->gate->Up();

  workers->StopAll();
  EXPECT_EQ(0, workers->WorkerCount());
  EXPECT_TRUE(first->Flags() & ZelThread::kFlagExited);
  EXPECT_TRUE(second->Flags() & ZelThread::kFlagExited);
  EXPECT_EQ(3, board->runs);
  EXPECT_EQ(0xFFFF, workers->Dispatch(HoldJob, arg, &third)) << "no workers left";
  workers->StopAll();
}

TEST_F(ThreadPoolTest, AnIdleWorkerTouchesItsStackAndRunsNothing) {
  TvMomThreadPool::SetIdleWait(ZelTime(20000000LL));
  ref<TvMomThreadPool> workers = new (pool) TvMomThreadPool("a-name-longer-than-thirty-one-characters");
  // The 40-character name is cut to 31.
  EXPECT_EQ(31u, strlen(workers->Name()));
  ASSERT_EQ(0, workers->Start(1));
  ref<TvMomThreadInfo> idle = workers->Worker(0);
  ASSERT_TRUE(Eventually([&] { return idle->StackTouches() >= 3; }));
  EXPECT_EQ(0, idle->Busy());
  EXPECT_EQ(0, board->runs);
  // This reference outlives the pool, so the exit flag can still be read once the workers are
  // gone.
  ref<ZelThread> thread = idle->pThreadM;
  // Dropping the pool stops and joins its workers.
  workers = nullptr;
  EXPECT_TRUE(thread->Flags() & ZelThread::kFlagExited);
}

}  // namespace

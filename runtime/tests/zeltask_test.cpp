#include "runtime/zeltask.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = ZelTime::kNsPerSec;

// What the manager's thread process did, in pool memory both processes see.
struct RunLog {
  volatile int32_t count;
  int32_t ids[256];
  int64_t at[256];  // time base
  void Add(int32_t id) {
    int32_t n = count;
    if (n < 256) {
      ids[n] = id;
      at[n] = static_cast<int64_t>(KeluReadTimeBase());
    }
    __atomic_store_n(&count, n + 1, __ATOMIC_RELEASE);
  }
  int32_t Count() const { return __atomic_load_n(&count, __ATOMIC_ACQUIRE); }
};

// Runs `runs` times (then answers 0). With `hold`, each run waits until the
// test clears it. With `rearmMs`, each run arms the timer again.
struct TestTask : ZelTask {
  TestTask(int32_t id, int32_t priority, int32_t order, RunLog* log, int32_t runs)
      : ZelTask(priority, order), nIdM(id), pLogM(log), nLeftM(runs) {}
  int32_t Run() override {
    __atomic_store_n(&nRunningM, 1, __ATOMIC_RELEASE);
    while (__atomic_load_n(&nHoldM, __ATOMIC_ACQUIRE)) usleep(1000);
    pLogM->Add(nIdM);
    __atomic_store_n(&nRunningM, 0, __ATOMIC_RELEASE);
    nLeftM = nLeftM - 1;
    if (nLeftM <= 0) return 0;
    if (nRearmMsM) SetTimer(nRearmMsM);
    return 1;
  }
  int32_t nIdM;
  RunLog* pLogM;
  volatile int32_t nLeftM;
  volatile int32_t nHoldM = 0;
  volatile int32_t nRunningM = 0;
  int32_t nRearmMsM = 0;
};

// Bounded wait for something another process does.
bool WaitFor(const std::function<bool()>& done, int ms = kelutest::kPatienceMs) {
  return kelutest::Eventually(done, ms);
}

class ZelTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("tasks", 1 << 22, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    mainThread = ZelThread::CreateMainThread(pool, "tasktest");
    log = static_cast<RunLog*>(pool->AllocZero(sizeof(RunLog), kOwnerZel));
  }
  void TearDown() override {
    if (manager) manager->Stop();
    manager = nullptr;
    pool->Free(log);
    ZelSeed::UnrefSeed(mainThread);
    ZelThread::SetCurrent(nullptr);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(pool->ReportLeaks(0), 1);  // 1: nothing left
    pool->~ZelMempool();
  }
  ref<TestTask> Task(int32_t id, int32_t priority, int32_t order, int32_t runs = 1) {
    return new (pool) TestTask(id, priority, order, log, runs);
  }
  std::vector<int32_t> Ids() const {
    return std::vector<int32_t>(log->ids, log->ids + std::min(log->Count(), 256));
  }
  ZelMempool* pool = nullptr;
  ZelThread* mainThread = nullptr;
  RunLog* log = nullptr;
  ref<ZelTaskManager> manager;
};

TEST_F(ZelTaskTest, OrderingByDueTimePriorityAndOrder) {
  const ZelTime now(1000 * kSec);
  struct Side {
    int64_t start, interval;  // timer, in seconds
    int32_t priority, order;
  };
  struct Case {
    const char* what;
    Side a, b;
    int expected;  // sign of compare(a, b)
  } cases[] = {
      {"due before not due", {0, 0, 0, 9}, {999, 5, 4, 0}, -1},
      {"both due: earlier due time", {990, 5, 0, 0}, {0, 0, 4, 0}, 1},
      {"both waiting: earlier due time", {999, 5, 0, 0}, {999, 2, 4, 0}, 1},
      {"same due time: higher priority", {0, 0, 1, 0}, {0, 0, 3, 0}, 1},
      {"same priority: lower order", {0, 0, 2, -1}, {0, 0, 2, 7}, -1},
      {"all equal", {0, 0, 2, 7}, {0, 0, 2, 7}, 0},
      {"clock set back before the timer start: due at once", {1500, 5, 0, 0}, {999, 5, 4, 0}, -1},
      {"at the due time exactly: due", {995, 5, 0, 0}, {999, 5, 4, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref<TestTask> a = Task(1, c.a.priority, c.a.order), b = Task(2, c.b.priority, c.b.order);
    a->timerStartM = ZelTime(c.a.start * kSec);
    a->timerIntervalM = ZelTime(c.a.interval * kSec);
    b->timerStartM = ZelTime(c.b.start * kSec);
    b->timerIntervalM = ZelTime(c.b.interval * kSec);
    int got = ZelTaskCompare(a, b, now);
    EXPECT_EQ((got > 0) - (got < 0), c.expected);
    got = ZelTaskCompare(b, a, now);
    EXPECT_EQ((got > 0) - (got < 0), -c.expected);
    EXPECT_EQ(b->nSerialM, a->nSerialM + 1);  // from the group's counter
  }
}

TEST_F(ZelTaskTest, SetTimerArmsAndClears) {
  ref<TestTask> t = Task(1, 0, 0);
  EXPECT_EQ(t->IsDue(ZelTask::TimerNow()), 1);
  t->SetTimer(500);
  EXPECT_EQ(t->timerIntervalM.Value(), 500 * kMs);
  EXPECT_EQ(t->IsDue(ZelTask::TimerNow()), 0);
  EXPECT_EQ(t->IsDue(t->timerStartM + ZelTime(500 * kMs)), 1);
  t->SetTimer(0);
  EXPECT_EQ(t->timerStartM.Value(), 0);
  EXPECT_EQ(t->timerIntervalM.Value(), 0);
}

TEST_F(ZelTaskTest, TasksRunByPriorityThenOrder) {
  manager = new (pool) ZelTaskManager(0);
  EXPECT_STREQ(manager->Thread()->Name(), "ZelTaskManager-tasktest");
  std::vector<ref<TestTask>> tasks = {Task(1, 0, 0), Task(2, 2, 5), Task(3, 2, 1), Task(4, 1, 0)};
  for (auto& t : tasks) manager->Wake(t);
  manager->Start();
  ASSERT_TRUE(WaitFor([&] { return log->Count() == 4; }));
  EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2, 4, 1}));
  ASSERT_TRUE(WaitFor([&] { return manager->TaskCount() == 0; }));
}

TEST_F(ZelTaskTest, EqualTasksTakeTurns) {
  manager = new (pool) ZelTaskManager(0);
  ref<TestTask> a = Task(1, 1, 0, 3), b = Task(2, 1, 0, 3), low = Task(3, 0, 0, 1);
  manager->Wake(a);
  manager->Wake(low);
  manager->Wake(b);
  manager->Start();
  ASSERT_TRUE(WaitFor([&] { return log->Count() == 7; }));
  std::vector<int32_t> ids = Ids();
  for (size_t i = 0; i + 1 < 6; i++) EXPECT_NE(ids[i], ids[i + 1]) << "run " << i;
  EXPECT_EQ(ids[6], 3);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 1), 3);
}

TEST_F(ZelTaskTest, ThreadClassFollowsTheHeadTask) {
  manager = new (pool) ZelTaskManager(1);
  ZelThread* thread = manager->Thread();
  ref<TestTask> t = Task(1, kRtPipeline, 0);
  t->nHoldM = 1;
  manager->Wake(t);
  ASSERT_TRUE(WaitFor([&] { return t->nRunningM == 1; }));
  EXPECT_EQ(thread->RtClass(), kRtPipeline);
  __atomic_store_n(&t->nHoldM, 0, __ATOMIC_RELEASE);
  // Done and removed: back to the standard class.
  ASSERT_TRUE(WaitFor([&] { return manager->TaskCount() == 0; }));
  ASSERT_TRUE(WaitFor([&] { return thread->RtClass() == kRtStandard; }));
}

TEST_F(ZelTaskTest, WokenWhileRunningRunsAgain) {
  manager = new (pool) ZelTaskManager(1);
  ref<TestTask> t = Task(1, 0, 0, 1);  // answers 0: would be dropped
  t->nHoldM = 1;
  manager->Wake(t);
  ASSERT_TRUE(WaitFor([&] { return t->nRunningM == 1; }));
  manager->Wake(t);
  __atomic_store_n(&t->nHoldM, 0, __ATOMIC_RELEASE);
  ASSERT_TRUE(WaitFor([&] { return log->Count() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return manager->TaskCount() == 0; }));
  usleep(50000);
  EXPECT_EQ(log->Count(), 2);
}

// The busy word a caller's wait spins on: set from a wake while the task
// runs (held), clear once the thread sleeps again, for both ways a wake
// comes in.
TEST_F(ZelTaskTest, BusyFromAWakeUntilTheThreadSleeps) {
  manager = new (pool) ZelTaskManager(1);
  ASSERT_TRUE(WaitFor([&] { return *manager->BusyWord() == 0; }));
  for (bool lockHeld : {false, true}) {
    ref<TestTask> t = Task(1, 0, 0, 1);
    t->nHoldM = 1;
    if (lockHeld) ZelSpinLock::Lock(&manager->nLockM);
    manager->Wake(t);
    EXPECT_NE(*manager->BusyWord(), 0) << lockHeld;
    if (lockHeld) ZelSpinLock::Unlock(&manager->nLockM);
    ASSERT_TRUE(WaitFor([&] { return t->nRunningM == 1; })) << lockHeld;
    EXPECT_NE(*manager->BusyWord(), 0) << lockHeld;
    __atomic_store_n(&t->nHoldM, 0, __ATOMIC_RELEASE);
    ASSERT_TRUE(WaitFor([&] { return *manager->BusyWord() == 0; })) << lockHeld;
    EXPECT_EQ(manager->TaskCount(), 0) << lockHeld;
  }
}

// A caller told to spin on a manager's busy word (a reply due) and then
// stopping that manager never reads the word once it is gone: here its pool
// is unmapped before the caller's next wait. The manager never started its
// thread, so the stop has no wait of its own that would take the hint.
TEST_F(ZelTaskTest, AStoppedManagersBusyWordIsNotSpunOnLater) {
  ZelMempool* other = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("tasks2", 1 << 20, nullptr, &other), 0);
  {
    ref<ZelTaskManager> gone = new (other) ZelTaskManager(0);
    ASSERT_NE(*gone->BusyWord(), 0);
    ZelSema::SpinNextWaitWhile(gone->BusyWord());
    gone->Stop();
  }
  other->~ZelMempool();
  ZelSema* sema = new (pool) ZelSema(0);
  ZelTime brief;
  brief.FromSecondsUs(0, 2000);
  EXPECT_EQ(sema->Wait(&brief, nullptr, nullptr), kZelWaitTimeout);
  delete sema;
}

// A wake that finds the manager's lock held (as while its thread sorts)
// returns at once; the thread takes it in once the lock is free, and a
// second wake meanwhile is the same wake.
TEST_F(ZelTaskTest, AWakeThatFindsTheLockHeldIsHandedOver) {
  manager = new (pool) ZelTaskManager(1);
  ref<TestTask> t = Task(1, 0, 0, 1);
  ZelSpinLock::Lock(&manager->nLockM);
  manager->Wake(t);
  manager->Wake(t);
  EXPECT_EQ(t->RefCount(), 2);  // the test's and the hand-over's
  EXPECT_EQ(log->Count(), 0);
  ZelSpinLock::Unlock(&manager->nLockM);
  ASSERT_TRUE(WaitFor([&] { return log->Count() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return manager->TaskCount() == 0; }));
  EXPECT_EQ(t->RefCount(), 1);
}

TEST_F(ZelTaskTest, TimersNeverRunEarly) {
  manager = new (pool) ZelTaskManager(1);
  ref<TestTask> t = Task(1, 0, 0, 3);
  t->nRearmMsM = 200;
  int64_t armed = static_cast<int64_t>(KeluReadTimeBase());
  t->SetTimer(500);
  manager->Wake(t);
  ASSERT_TRUE(WaitFor([&] { return log->Count() == 3; }));
  EXPECT_GE(log->at[0] - armed, 500 * kMs);
  EXPECT_GE(log->at[1] - log->at[0], 200 * kMs);
  EXPECT_GE(log->at[2] - log->at[1], 200 * kMs);
  ASSERT_TRUE(WaitFor([&] { return manager->TaskCount() == 0; }));
}

TEST_F(ZelTaskTest, ClockSetBackBeforeTheTimerStartMakesItDue) {
  manager = new (pool) ZelTaskManager(1);
  ref<TestTask> t = Task(1, 0, 0);
  t->SetTimer(60000);
  manager->Wake(t);
  usleep(100000);
  EXPECT_EQ(log->Count(), 0);
  int64_t stepped = static_cast<int64_t>(KeluReadTimeBase());
  ASSERT_TRUE(KeluClockSetOffset(KeluClockOffset() - 3600 * kSec));
  manager->Wake(t);  // re-sorted against the new time
  // Due at once, not after its 60 s; the margin is for a loaded machine.
  ASSERT_TRUE(WaitFor([&] { return log->Count() == 1; }));
  EXPECT_LT(log->at[0] - stepped, 30 * kSec);
  ASSERT_TRUE(WaitFor([&] { return manager->TaskCount() == 0; }));
}

TEST_F(ZelTaskTest, StopJoinsTheThreadAndDropsTasks) {
  manager = new (pool) ZelTaskManager(1);
  ref<TestTask> later = Task(1, 0, 0);
  later->SetTimer(60000);
  manager->Wake(later);
  EXPECT_EQ(manager->TaskCount(), 1);
  ZelThread* thread = manager->Thread();
  ZelCore::Ref(thread);
  manager->Stop();
  EXPECT_TRUE(thread->Flags() & ZelThread::kFlagExited);
  ZelCore::Unref(thread);
  EXPECT_EQ(manager->TaskCount(), 0);
  EXPECT_EQ(manager->Thread(), nullptr);
  EXPECT_EQ(later->RefCount(), 1);
  EXPECT_EQ(log->Count(), 0);
  manager = nullptr;
}

}  // namespace

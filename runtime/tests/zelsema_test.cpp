// Semaphores and locks between real processes sharing a pool.
#include "runtime/zelsema.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/tests/childproc.h"
#include "runtime/zelfdset.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using proctest::Eventually;
using proctest::Fork;
using proctest::Pipe;
using proctest::Reap;

class SemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("sema", 256 * 1024, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    EXPECT_EQ(ZelQBlockList::kBlocks, FreeQBlocks()) << "wait blocks leaked";
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  int FreeQBlocks() {
    int n = 0;
    for (ZelQBlock* b = pool->GetQBlockList()->pHeadM; b; b = b->next) n++;
    return n;
  }
  ZelMempool* pool = nullptr;
};

TEST_F(SemaTest, TryDownAnswersTheCountBeforeAndNeverBlocks) {
  struct {
    int32_t initial, answer, after;
  } cases[] = {{2, 2, 1}, {1, 1, 0}, {0, 0, 0}};
  for (auto& c : cases) {
    auto* s = new (pool) ZelSema(c.initial);
    EXPECT_EQ(c.answer, s->TryDown()) << c.initial;
    EXPECT_EQ(c.after, s->Count()) << c.initial;
    delete s;
  }
}

TEST_F(SemaTest, ZeroTimeoutWithoutDescriptorsTimesOutAtOnce) {
  auto* s = new (pool) ZelSema(0);
  ZelTime zero(0);
  EXPECT_EQ(kZelWaitTimeout, s->Wait(&zero));
  EXPECT_EQ(0, s->Count());
  EXPECT_EQ(0, s->Waiters());
  auto* one = new (pool) ZelSema(1);
  EXPECT_EQ(kZelWaitAcquired, one->Wait(&zero));
  EXPECT_EQ(0, one->Count());
  delete s;
  delete one;
}

TEST_F(SemaTest, TimedWaitRestoresTheCount) {
  auto* s = new (pool) ZelSema(0);
  ZelTime interval(30 * 1000000LL);
  EXPECT_EQ(kZelWaitTimeout, s->Wait(&interval));
  EXPECT_EQ(0, s->Count());
  EXPECT_EQ(0, s->Waiters());
  delete s;
}

TEST_F(SemaTest, UpWakesAnotherProcessWhichAcquiresAfterSleeping) {
  auto* s = new (pool) ZelSema(0);
  pid_t pid = Fork([&] { return s->Wait(nullptr) == kZelWaitSlept ? 0 : 1; });
  ASSERT_TRUE(Eventually([&] { return s->Waiters() == 1; }));
  EXPECT_EQ(-1, s->Count());
  s->Up();
  EXPECT_EQ(0, Reap(pid));
  EXPECT_EQ(0, s->Count());
  delete s;
}

// Several posts at once: each frees one waiter, the rest raise the count.
TEST_F(SemaTest, UpOfSeveralPostsFreesAWaiterForEach) {
  struct {
    int32_t waiters, posts;
  } cases[] = {{0, 3}, {1, 1}, {2, 3}, {3, 2}};
  for (auto& c : cases) {
    auto* s = new (pool) ZelSema(0);
    Pipe woke;
    std::vector<pid_t> pids;
    for (int32_t i = 0; i < c.waiters; i++) {
      pids.push_back(Fork([&] {
        s->Down();
        woke.Put('w');
        return 0;
      }));
      ASSERT_TRUE(Eventually([&] { return s->Waiters() == i + 1; }));
    }
    s->Up(c.posts);
    const int32_t freed = c.posts < c.waiters ? c.posts : c.waiters;
    for (int32_t i = 0; i < freed; i++) EXPECT_EQ('w', woke.Get());
    EXPECT_EQ(c.waiters - freed, s->Waiters()) << c.waiters << " waiters, " << c.posts << " posts";
    EXPECT_EQ(c.posts - c.waiters, s->Count()) << c.waiters << " waiters, " << c.posts << " posts";
    for (int32_t i = freed; i < c.waiters; i++) s->Up();
    for (pid_t p : pids) EXPECT_EQ(0, Reap(p));
    delete s;
  }
}

// A wait told to spin while a busy word is set: the spin ends when the
// word clears or its bound passes, and the waiter then sleeps on the futex
// (its block shows it) until an Up; a time-out still counts; an Up during
// the spin is taken without a sleep. Either way the waiter is granted once.
TEST_F(SemaTest, AWaitThatSpinsWhileBusyStillSleepsAndWakes) {
  struct {
    const char* name;
    int32_t busy;        // the word while the child waits
    bool timed;          // a 30 ms time-out, never posted
    bool seeSleep;       // wait for the block to show the sleep before the Up
  } cases[] = {
      {"not busy: sleeps at once", 0, false, true},
      {"busy for good: sleeps after the bound", 1, false, true},
      {"busy, posted at once", 1, false, false},
      {"busy, timed out", 1, true, false},
  };
  auto* busy = static_cast<volatile int32_t*>(pool->AllocZero(sizeof(int32_t), kOwnerZel));
  for (auto& c : cases) {
    auto* s = new (pool) ZelSema(0);
    *busy = c.busy;
    const bool timed = c.timed;
    pid_t pid = Fork([&] {
      ZelSema::SpinNextWaitWhile(busy);
      ZelTime limit(30 * 1000000LL);
      int32_t r = s->Wait(timed ? &limit : nullptr);
      return r == (timed ? kZelWaitTimeout : kZelWaitSlept) ? 0 : 1;
    });
    if (!c.timed) {
      ASSERT_TRUE(Eventually([&] { return s->Waiters() == 1; })) << c.name;
      if (c.seeSleep) {
        ASSERT_TRUE(Eventually([&] {
          ZelSpinGuard guard(&s->nLockM, true);
          return s->pWaitersM && __atomic_load_n(&s->pWaitersM->wake, __ATOMIC_ACQUIRE) == kQBlockSleeping;
        })) << c.name;
      }
      s->Up();
    }
    EXPECT_EQ(0, Reap(pid)) << c.name;
    EXPECT_EQ(0, s->Count()) << c.name;
    EXPECT_EQ(0, s->Waiters()) << c.name;
    delete s;
  }
  pool->Free(const_cast<int32_t*>(busy));
}

// Two processes hand a turn back and forth, each wait spinning while the
// other is marked busy, so wakes land before, during and after the move
// from spinning to sleeping: none may be lost or granted twice.
TEST_F(SemaTest, PingPongWithSpinningWaitsLosesNoWake) {
  constexpr int32_t kRounds = 3000;
  auto* ping = new (pool) ZelSema(0);
  auto* pong = new (pool) ZelSema(0);
  auto* busy = static_cast<volatile int32_t*>(pool->AllocZero(2 * sizeof(int32_t), kOwnerZel));
  busy[0] = 1;
  busy[1] = 1;
  pid_t pid = Fork([&] {
    static const volatile int32_t kAlways = 1;
    for (int32_t i = 0; i < kRounds; i++) {
      // Half the rounds spin as a task manager does after answering one
      // that was running: a short bound, on no busy word of the other's.
      if (i % 2 == 0 || !ZelSema::TakeWokeSpinner())
        ZelSema::SpinNextWaitWhile(&busy[0]);
      else
        ZelSema::SpinNextWaitWhile(&kAlways, 20000);
      if (ping->Wait(nullptr) < 0) return 1;
      // Every seventh round the other side looks idle: this wait sleeps.
      busy[1] = i % 7 != 0;
      pong->Up();
    }
    return 0;
  });
  for (int32_t i = 0; i < kRounds; i++) {
    ping->Up();
    ZelSema::SpinNextWaitWhile(&busy[1]);
    ASSERT_GE(pong->Wait(nullptr), 0) << i;
  }
  EXPECT_EQ(0, Reap(pid));
  EXPECT_EQ(0, ping->Count());
  EXPECT_EQ(0, pong->Count());
  delete ping;
  delete pong;
  pool->Free(const_cast<int32_t*>(busy));
}

// Waiters of classes 0, 2, 2 (in that order): the first class-2 one goes first.
TEST_F(SemaTest, WakeOrderByClassThenArrival) {
  auto* s = new (pool) ZelSema(0);
  Pipe woke;
  const int32_t classes[3] = {0, 2, 2};
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; i++) {
    pids.push_back(Fork([&, i] {
      ZelThread::SetCurrentRtClass(classes[i]);
      s->Down();
      woke.Put(static_cast<char>('0' + i));
      return 0;
    }));
    ASSERT_TRUE(Eventually([&] { return s->Waiters() == i + 1; }));
  }
  char order[3];
  for (char& c : order) {
    s->Up();
    c = woke.Get();
  }
  EXPECT_EQ('1', order[0]);
  EXPECT_EQ('2', order[1]);
  EXPECT_EQ('0', order[2]);
  for (pid_t p : pids) EXPECT_EQ(0, Reap(p));
  EXPECT_EQ(0, s->Count());
  delete s;
}

TEST_F(SemaTest, ReadyDescriptorEndsTheWaitAndLeavesTheCount) {
  auto* s = new (pool) ZelSema(0);
  Pipe data;
  pid_t pid = Fork([&] {
    usleep(50000);
    data.Put('x');
    return 0;
  });
  ZelFdSet reads;
  reads.Set(data.fd[0]);
  EXPECT_EQ(kZelWaitReady, s->Wait(nullptr, &reads, nullptr));
  EXPECT_TRUE(reads.IsSet(data.fd[0]));
  EXPECT_EQ(0, s->Count());
  EXPECT_EQ(0, s->Waiters());
  EXPECT_EQ(0, Reap(pid));
  // Already readable with a zero time-out: still the descriptor, not a time-out.
  ZelTime zero(0);
  ZelFdSet again;
  again.Set(data.fd[0]);
  EXPECT_EQ(kZelWaitReady, s->Wait(&zero, &again, nullptr));
  EXPECT_EQ(0, s->Count());
  delete s;
}

// The caller's lock is released only once the waiter is queued, so a poster
// that takes the caller's lock first can never be missed.
TEST_F(SemaTest, WaitUnlockingReleasesTheCallersLockAtomically) {
  auto* s = new (pool) ZelSema(0);
  auto* word = static_cast<volatile int32_t*>(pool->AllocZero(sizeof(int32_t), kOwnerZel));
  for (int round = 0; round < 20; round++) {
    ZelSpinLock::Lock(word);
    pid_t pid = Fork([&] {
      // The waiter's lock must come free; a bounded try tells if it never does.
      if (!Eventually([&] { return ZelSpinLock::TryLock(word) != 0; })) return 7;
      // Holding the waiter's lock, the waiter is already counted.
      if (s->Count() != -1) return 8;
      s->Up();
      ZelSpinLock::Unlock(word);
      return 0;
    });
    int32_t r = s->WaitUnlocking(word, nullptr);
    EXPECT_TRUE(r == kZelWaitAcquired || r == kZelWaitSlept) << r;
    EXPECT_EQ(0, Reap(pid)) << "caller's lock left held (7) or the waiter not counted under it (8)";
    EXPECT_EQ(0, *word);
    EXPECT_EQ(0, s->Count());
  }
  pool->Free(const_cast<int32_t*>(word));
  delete s;
}

TEST_F(SemaTest, SignalAndWaitPostsThenWaits) {
  auto* request = new (pool) ZelSema(0);
  auto* reply = new (pool) ZelSema(0);
  pid_t pid = Fork([&] {
    for (int i = 0; i < 100; i++) {
      request->Down();
      reply->Up();
    }
    return 0;
  });
  for (int i = 0; i < 100; i++) {
    int32_t r = ZelSema::SignalAndWait(reply, request, nullptr);
    ASSERT_TRUE(r == kZelWaitAcquired || r == kZelWaitSlept) << r;
  }
  EXPECT_EQ(0, Reap(pid));
  EXPECT_EQ(0, request->Count());
  EXPECT_EQ(0, reply->Count());
  ZelTime zero(0);
  EXPECT_EQ(kZelWaitTimeout, ZelSema::SignalAndWait(reply, request, &zero));
  EXPECT_EQ(1, request->Count());
  EXPECT_EQ(0, reply->Count());
  delete request;
  delete reply;
}

TEST_F(SemaTest, SharedLockReadersAndWriter) {
  auto* lock = new (pool) ZelLockShared();
  Pipe held, release;
  std::vector<pid_t> readers;
  for (int i = 0; i < 2; i++) {
    readers.push_back(Fork([&] {
      if (lock->LockShared(nullptr) < 0) return 1;
      held.Put('r');
      if (release.Get(10000) != 'g') return 2;
      lock->UnlockShared();
      return 0;
    }));
  }
  ASSERT_EQ('r', held.Get());
  ASSERT_EQ('r', held.Get());
  EXPECT_EQ(2, lock->Readers());
  // A zero time-out while readers hold it: -1 at once, mutex not held.
  ZelTime zero(0);
  EXPECT_EQ(kZelWaitTimeout, lock->LockExclusive(&zero));
  EXPECT_EQ(1, lock->Count());
  EXPECT_EQ(0, lock->pWriterGateM->Count());
  // A writer waiting for both readers gets it with 1.
  pid_t writer = Fork([&] {
    int32_t r = lock->LockExclusive(nullptr);
    if (r != kZelWaitSlept) return 10 + r;
    if (lock->Readers() != 0) return 3;
    held.Put('w');
    lock->UnlockExclusive();
    return 0;
  });
  ASSERT_TRUE(Eventually([&] { return lock->pWriterGateM->Count() == -1; }));
  release.Put('g');
  EXPECT_EQ(0, held.Get(200) ? 1 : 0) << "writer ran while a reader held the lock";
  release.Put('g');
  EXPECT_EQ('w', held.Get());
  for (pid_t p : readers) EXPECT_EQ(0, Reap(p));
  EXPECT_EQ(0, Reap(writer));
  EXPECT_EQ(1, lock->Count());
  EXPECT_EQ(0, lock->pWriterGateM->Count());
  // The last reader posts the gate only when a writer waits.
  EXPECT_EQ(kZelWaitAcquired, lock->LockShared(nullptr));
  lock->UnlockShared();
  EXPECT_EQ(0, lock->pWriterGateM->Count());
  EXPECT_EQ(kZelWaitAcquired, lock->LockExclusive(nullptr));
  lock->UnlockExclusive();
  delete lock;
}

TEST_F(SemaTest, UnlockedLockUnshared) {
  auto* lock = new (pool) ZelLockUnshared();
  lock->Lock();
  EXPECT_EQ(0, lock->Count());
  lock->Unlock();
  EXPECT_EQ(1, lock->Count());
  delete lock;
}

// Two processes taking the lock for a read-then-write of a shared count:
// the takers that spin, the ones that queue past the spin (the holder keeps
// it until the other is seen waiting, every 64th round) and the hand-over
// to a queued taker all leave one holder at a time.
TEST_F(SemaTest, ContendedLockUnsharedHasOneHolderAtATime) {
  constexpr int32_t kRounds = 20000;
  auto* lock = new (pool) ZelLockUnshared();
  // The count, then each side's done flag.
  auto* shared = static_cast<volatile int32_t*>(pool->AllocZero(3 * sizeof(int32_t), kOwnerZel));
  auto run = [&](int32_t side) {
    for (int32_t i = 0; i < kRounds; i++) {
      lock->Lock();
      int32_t seen = shared[0];
      if (i % 64 == side * 32) Eventually([&] { return lock->Waiters() > 0 || shared[2 - side] != 0; }, 20);
      shared[0] = seen + 1;
      lock->Unlock();
    }
    shared[1 + side] = 1;
  };
  pid_t pid = Fork([&] {
    run(1);
    return 0;
  });
  run(0);
  EXPECT_EQ(0, Reap(pid));
  EXPECT_EQ(2 * kRounds, shared[0]);
  EXPECT_EQ(1, lock->Count());
  pool->Free(const_cast<int32_t*>(shared));
  delete lock;
}

// A process with the runtime's dispositions (SIGUSR1 is fatal outside waits)
// that sleeps without descriptors takes stray SIGUSR1s in its stride: it
// still times out with the count restored, and still acquires after an Up.
TEST_F(SemaTest, StrayWakeSignalDuringAPlainWaitIsDropped) {
  auto* s = new (pool) ZelSema(0);
  Pipe step;
  pid_t pid = Fork([&] {
    ZelThread::InstallSignals();
    // Long enough that the stray signals land inside it on a busy
    // machine: outside a wait they are fatal, by design.
    ZelTime brief(3000 * 1000000LL);
    step.Put('t');
    if (s->Wait(&brief) != kZelWaitTimeout) return 1;
    if (s->Count() != 0) return 3;  // a timed-out wait gives its count back
    step.Put('w');
    return s->Wait(nullptr) == kZelWaitSlept ? 0 : 2;
  });
  ASSERT_EQ('t', step.Get());
  ASSERT_TRUE(Eventually([&] { return s->Waiters() == 1; }));
  for (int i = 0; i < 5; i++) kill(pid, SIGUSR1);
  ASSERT_EQ('w', step.Get());
  ASSERT_TRUE(Eventually([&] { return s->Waiters() == 1; }));
  for (int i = 0; i < 5; i++) kill(pid, SIGUSR1);
  EXPECT_EQ(-1, s->Count());
  s->Up();
  EXPECT_EQ(0, Reap(pid));
  EXPECT_EQ(0, s->Count());
  delete s;
}

// Two waiters woken by UpAll; the first then uses the semaphore's memory for
// something else at once (as a destroyer that frees it would), here a held
// lock word. On one processor, beside a waker of the lowest priority, a
// woken waiter runs before its waker is back (at once when the waiters may
// be real-time), so a waker that touched the semaphore again would spin for
// ever.
TEST_F(SemaTest, UpAllLeavesTheSemaphoreToTheWokenWaiters) {
  cpu_set_t mine;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof mine, &mine));
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine)) cpu++;
  for (int round = 0; round < 40; round++) {
    auto* s = new (pool) ZelSema(0);
    Pipe done;
    pid_t waker = Fork([&] {
      setpgid(0, 0);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      pid_t waiters[2];
      for (int i = 0; i < 2; i++) {
        waiters[i] = Fork([&, i] {
          // Where allowed, a real-time waiter takes the processor at its wake.
          sched_param rt{};
          rt.sched_priority = 1;
          sched_setscheduler(0, SCHED_FIFO, &rt);
          s->Down();
          if (i == 0) __atomic_store_n(&s->nLockM, 1, __ATOMIC_RELEASE);
          return 0;
        });
        if (!Eventually([&] { return s->Count() == -1 - i; })) return 1;
      }
      // Beside the waiters' weight the waker's share is tiny: a waiter woken
      // takes the processor from it at once.
      if (nice(19) == -1) return 3;
      s->UpAll();
      done.Put('u');
      return Reap(waiters[0]) == 0 && Reap(waiters[1]) == 0 ? 0 : 2;
    });
    if (done.Get() != 'u') {
      kill(-waker, SIGKILL);
      Reap(waker);
      FAIL() << "the waker went back to the semaphore in round " << round;
    }
    EXPECT_EQ(0, Reap(waker));
    EXPECT_EQ(0, s->Count());
    s->nLockM = 0;
    delete s;
  }
}

// A waiter killed in its wait never gives its block back; once the pool's
// blocks run out, that one is taken back instead of failing the wait.
TEST_F(SemaTest, ABlockOfAWaiterThatDiedIsTakenBackWhenTheListRunsDry) {
  auto* s = new (pool) ZelSema(0);
  pid_t pid = Fork([&] { return s->Wait(nullptr) == kZelWaitSlept ? 0 : 1; });
  ASSERT_TRUE(Eventually([&] { return s->Waiters() == 1; }));
  kill(pid, SIGKILL);
  EXPECT_EQ(-1000 - SIGKILL, Reap(pid));
  s->Up();  // hands the count to the dead waiter, as the signal wake did
  EXPECT_EQ(ZelQBlockList::kBlocks - 1, FreeQBlocks());
  std::vector<ZelQBlock*> taken;
  for (int i = 0; i < ZelQBlockList::kBlocks; i++)
    taken.push_back(ZelMempool::GetQBlock(pool->GetQBlockList()));
  EXPECT_EQ(0, FreeQBlocks());
  for (ZelQBlock* b : taken) ZelMempool::ReturnQBlock(pool->GetQBlockList(), b);
  delete s;
}

// A waiter watching descriptors and one that is not share one queue: each
// kind is woken its own way, in queue order.
TEST_F(SemaTest, WaitersWithAndWithoutDescriptorsShareTheQueue) {
  auto* s = new (pool) ZelSema(0);
  Pipe woke, idle;
  struct {
    int32_t rtClass;
    bool withSet;
  } waiters[] = {{0, false}, {2, true}, {1, false}};
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; i++) {
    pids.push_back(Fork([&, i] {
      ZelThread::SetCurrentRtClass(waiters[i].rtClass);
      ZelFdSet reads;
      reads.Set(idle.fd[0]);  // never readable
      int32_t r = s->Wait(nullptr, waiters[i].withSet ? &reads : nullptr, nullptr);
      woke.Put(static_cast<char>('0' + i));
      return r == kZelWaitSlept ? 0 : 1;
    }));
    ASSERT_TRUE(Eventually([&] { return s->Waiters() == i + 1; }));
  }
  std::string order;
  for (int i = 0; i < 3; i++) {
    s->Up();
    order += woke.Get();
  }
  EXPECT_EQ("120", order);
  for (pid_t p : pids) EXPECT_EQ(0, Reap(p));
  EXPECT_EQ(0, s->Count());
  delete s;
}

// Four processes hammer one semaphore (as a mutex over a plain counter, with
// timed waits mixed in) while a fifth sends them SIGUSR1 at random moments:
// no lost or doubled grant, no stuck lock, no leaked wait block.
TEST_F(SemaTest, StressWithStrayWakeSignals) {
  struct Shared {
    int32_t counter;
    int32_t timeouts;
    volatile int32_t stop;
  };
  auto* shared = static_cast<Shared*>(pool->AllocZero(sizeof(Shared), kOwnerZel));
  auto* s = new (pool) ZelSema(1);
  const int kWorkers = 4, kRounds = 2000;
  std::vector<pid_t> workers;
  // Outside waits the box reboots on SIGUSR1; here a stray one is dropped.
  // Set before the forks, so none lands before a worker has its handler.
  auto* oldHandler = signal(SIGUSR1, [](int) {});
  for (int w = 0; w < kWorkers; w++) {
    workers.push_back(Fork([&, w] {
      ZelThread::SetCurrentRtClass(w % 2);
      srand(getpid());
      for (int i = 0; i < kRounds; i++) {
        if (rand() % 4 == 0) {
          ZelTime brief(static_cast<int64_t>(rand() % 200) * 1000);
          int32_t r = s->Wait(&brief);
          if (r == kZelWaitTimeout) {
            __atomic_fetch_add(&shared->timeouts, 1, __ATOMIC_RELAXED);
            i--;
            continue;
          }
          if (r < 0) return 20;
        } else {
          s->Down();
        }
        int32_t v = __atomic_load_n(&shared->counter, __ATOMIC_RELAXED);
        if (rand() % 8 == 0) sched_yield();
        __atomic_store_n(&shared->counter, v + 1, __ATOMIC_RELAXED);
        s->Up();
      }
      return 0;
    }));
  }
  pid_t pest = Fork([&] {
    srand(getpid());
    while (!shared->stop) {
      kill(workers[rand() % kWorkers], SIGUSR1);
      usleep(rand() % 300);
    }
    return 0;
  });
  signal(SIGUSR1, oldHandler);
  // A reaped worker's pid is free for any process of the host (pid_max may
  // be 32768): the workers stay zombies until the pest has stopped.
  for (pid_t p : workers) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
  shared->stop = 1;
  EXPECT_EQ(0, Reap(pest));
  for (pid_t p : workers) EXPECT_EQ(0, Reap(p));
  EXPECT_EQ(kWorkers * kRounds, shared->counter);
  EXPECT_EQ(1, s->Count());
  EXPECT_EQ(0, s->Waiters());
  EXPECT_EQ(0, s->nLockM);
  delete s;
  pool->Free(shared);
}

}  // namespace

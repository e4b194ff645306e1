// The spin lock between real processes sharing a pool.
#include "runtime/spinlock.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/mempool.h"
#include "runtime/tests/childproc.h"
#include "runtime/zelthread.h"

namespace {

using proctest::Fork;
using proctest::Reap;

struct Shared {
  volatile int32_t word;
  int32_t inside;  // holders inside the section: more than 1 is a broken lock
  int32_t count;   // plain increments, exact only under the lock
  int32_t overlaps;
};

class SpinLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("spin", 256 * 1024, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
    shared = static_cast<Shared*>(pool->AllocZero(sizeof(Shared), kOwnerZel));
  }
  void TearDown() override {
    pool->Free(shared);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  Shared* shared = nullptr;
};

// Holds that outlast the spin put waiters into their yields and, when a
// holder is descheduled, their sleeps: every path must still exclude.
void Contend(Shared* s, int32_t rounds, int32_t work, bool yielding) {
  for (int32_t i = 0; i < rounds; i++) {
    ZelSpinGuard guard(&s->word, yielding);
    if (__atomic_add_fetch(&s->inside, 1, __ATOMIC_RELAXED) != 1)
      __atomic_add_fetch(&s->overlaps, 1, __ATOMIC_RELAXED);
    int32_t c = s->count;
    for (int32_t k = 0; k < work; k++) __asm__ volatile("" ::: "memory");
    s->count = c + 1;
    __atomic_sub_fetch(&s->inside, 1, __ATOMIC_RELAXED);
  }
}

TEST_F(SpinLockTest, ProcessesExcludeEachOtherWhateverTheHoldAndTheWait) {
  struct {
    int32_t processes, rounds, work;
    bool yielding;
  } cases[] = {
      {4, 2000, 0, true},      // holds of a few stores: the spin catches them
      {4, 300, 200000, true},  // long holds: waiters go on to yield and sleep
      {3, 40, 200000, false},  // the sleeping lock
      {6, 200, 2000, true},    // more waiters than the spin's patience
  };
  for (const auto& c : cases) {
    *shared = Shared{};
    std::vector<pid_t> pids;
    for (int32_t p = 0; p < c.processes; p++)
      pids.push_back(Fork([&] {
        Contend(shared, c.rounds, c.work, c.yielding);
        return 0;
      }));
    for (pid_t pid : pids) EXPECT_EQ(0, Reap(pid));
    EXPECT_EQ(c.processes * c.rounds, shared->count) << c.processes << "x" << c.work;
    EXPECT_EQ(0, shared->overlaps) << c.processes << "x" << c.work;
    EXPECT_EQ(0, shared->word) << "left held";
  }
}

TEST_F(SpinLockTest, TryLockTakesOnlyAFreeWord) {
  EXPECT_EQ(1, ZelSpinLock::TryLock(&shared->word));
  EXPECT_EQ(0, ZelSpinLock::TryLock(&shared->word));
  pid_t pid = Fork([&] { return ZelSpinLock::TryLock(&shared->word) == 0 ? 0 : 1; });
  EXPECT_EQ(0, Reap(pid)) << "another process took a held word";
  ZelSpinLock::Unlock(&shared->word);
  EXPECT_EQ(0, shared->word);
  ZelSpinLock::LockYielding(&shared->word);
  EXPECT_EQ(1, shared->word);
  ZelSpinLock::Unlock(&shared->word);
}

}  // namespace

// FsLock across real processes, the watch and lock table, and FsAlloc's
// answer when the shared heap is short.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "runtime/mempool.h"
#include "testing/kelutest.h"
#include "runtime/zelthread.h"

namespace {

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    FsSetCreateHeapRequest(true);
    ASSERT_EQ(FsAllocateFunction(), 0);
    FsSetCreateHeapRequest(false);
    ASSERT_TRUE(FsHeapCreated());
  }
  void TearDown() override {
    if (dibs) delete dibs;
    FsShutdown();
  }
  FsDibs* Table() {
    if (!dibs) {
      EXPECT_EQ(FsDibs::Create(&dibs), 0);
    }
    return dibs;
  }
  // Waits until the word becomes `value` (bounded).
  static bool WaitFor(volatile int32_t* word, int32_t value) {
    return kelutest::Eventually([&] { return *word == value; });
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  FsDibs* dibs = nullptr;
};

TEST_F(LockTest, ExclusiveAcrossProcessesReentrantWithinOne) {
  FsLock* lock = new (FsHeap()) FsLock(503);
  volatile int32_t* word = static_cast<volatile int32_t*>(FsAlloc(16));
  ASSERT_NE(word, nullptr);
  word[0] = 0;
  lock->Acquire();
  lock->Acquire();
  EXPECT_TRUE(lock->FOwner());
  EXPECT_EQ(lock->Depth(), 2);

  pid_t child = fork();
  if (child == 0) {
    int bad = lock->FOwner() ? 1 : 0;
    word[0] = 1;  // about to wait
    lock->Acquire();
    word[0] = 2;
    bad |= lock->Depth() != 1;
    lock->Release();
    _exit(bad);
  }
  ASSERT_TRUE(WaitFor(&word[0], 1));
  usleep(100000);
  EXPECT_EQ(word[0], 1) << "the other process got a held lock";
  lock->Release();  // still held once
  usleep(100000);
  EXPECT_EQ(word[0], 1) << "released at depth 1";
  lock->Release();
  EXPECT_TRUE(WaitFor(&word[0], 2));
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_FALSE(lock->FOwner());
  lock->Acquire();  // free again after the child's release
  lock->Release();
  delete lock;
  FsFree(const_cast<int32_t*>(word));
}

TEST_F(LockTest, WatchesBreakUnlessExempt) {
  FsDibs* t = Table();
  uint32_t a = t->NewOwnerId(), b = t->NewOwnerId();
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  ASSERT_EQ(t->Watch(a, 5), 0);
  EXPECT_EQ(t->CheckWatch(a, 5), 0);
  EXPECT_EQ(t->BreakWatches(5), 0);
  EXPECT_EQ(t->CheckWatch(a, 5), 0x10014);
  EXPECT_EQ(t->EntriesInUse(), 0u);

  ASSERT_EQ(t->Watch(a, 5), 0);
  FsDibs::PushExempt(a);
  EXPECT_EQ(t->CheckExemptWatch(5), 0);
  EXPECT_EQ(t->BreakWatches(5), 0);
  EXPECT_EQ(t->CheckWatch(a, 5), 0);
  FsDibs::PopExempt();
  EXPECT_EQ(t->CheckExemptWatch(5), 0x10014);
  t->Unwatch(a, 5);
  EXPECT_EQ(t->CheckWatch(a, 5), 0x10014);
  EXPECT_EQ(t->CheckWatch(b, 6), 0x10014);  // never taken
}

TEST_F(LockTest, ExclusiveAndSharedConflicts) {
  FsDibs* t = Table();
  uint32_t a = t->NewOwnerId(), b = t->NewOwnerId();
  ASSERT_EQ(t->Watch(b, 5), 0);
  ASSERT_EQ(t->ExclusiveLock(a, 5), 0);
  EXPECT_EQ(t->CheckWatch(b, 5), 0x10014);  // the lock broke B's watch
  EXPECT_EQ(t->Watch(b, 5), 0x10001);
  EXPECT_EQ(t->ShareLock(b, 5), 0x10001);
  EXPECT_EQ(t->ExclusiveLock(b, 5), 0x10001);
  EXPECT_EQ(t->Watch(a, 5), 0);
  EXPECT_EQ(t->BreakWatches(5), 0x10001);  // a lock of a non-exempt owner
  // Any lock in the id's bucket blocks marking, whatever its fsid.
  EXPECT_EQ(t->Mark(4101), 0x10001);
  t->Unlock(a, 5);
  EXPECT_EQ(t->Mark(4101), 0);
  EXPECT_TRUE(t->FMarked(4101));
  EXPECT_FALSE(t->FMarked(5));
  t->ClearMarks();
  EXPECT_FALSE(t->FMarked(4101));

  // Shared locks go together; a watch turns into a shared lock and back.
  ASSERT_EQ(t->ShareLock(a, 7), 0);
  ASSERT_EQ(t->Watch(b, 7), 0);
  EXPECT_EQ(t->ShareLockFromWatch(b, 7), 0);
  EXPECT_EQ(t->CheckWatch(b, 7), 0x10014);  // the watch became the lock
  EXPECT_EQ(t->ExclusiveLock(a, 7), 0x10001);
  t->LockToWatch(b, 7);
  EXPECT_EQ(t->CheckWatch(b, 7), 0);
  EXPECT_EQ(t->ShareLockFromWatch(a, 8), 0x10014);
}

// A change stamp moves with whatever breaks the fsid's watches, watched
// or not, exempt or not, and with nothing that only reads; the marking
// pass's end moves every one.
TEST_F(LockTest, ChangeStampsMoveWhereWatchesBreak) {
  FsDibs* t = Table();
  uint32_t a = t->NewOwnerId(), b = t->NewOwnerId();
  auto moved = [&](uint32_t fsid, const std::function<void()>& step) {
    uint64_t before = t->ChangeStamp(fsid);
    step();
    return t->ChangeStamp(fsid) != before;
  };
  EXPECT_FALSE(moved(5, [&] { EXPECT_EQ(t->Watch(a, 5), 0); }));
  EXPECT_FALSE(moved(5, [&] { EXPECT_EQ(t->ShareLock(b, 5), 0); }));
  EXPECT_FALSE(moved(5, [&] { EXPECT_EQ(t->BreakWatches(5), 0x10001); }));  // refused: b's lock
  t->Unlock(b, 5);
  EXPECT_TRUE(moved(5, [&] { EXPECT_EQ(t->ExclusiveLock(a, 5), 0); }));
  t->Unlock(a, 5);
  EXPECT_TRUE(moved(5, [&] { EXPECT_EQ(t->BreakWatches(5), 0); }));  // nobody watches
  FsDibs::PushExempt(a);
  EXPECT_TRUE(moved(5, [&] { EXPECT_EQ(t->BreakWatches(5), 0); }));
  FsDibs::PopExempt();
  EXPECT_TRUE(moved(6, [&] { EXPECT_EQ(t->Mark(6), 0); }));
  EXPECT_FALSE(moved(7, [&] { EXPECT_EQ(t->BreakWatches(5), 0); }));
  EXPECT_TRUE(moved(7, [&] {
    t->BeginMarking();
    t->EndMarking();
  }));
}

// ShareLockWatched answers and leaves the table as ShareLock, then
// CheckWatch, then (on a failure) Unlock would.
TEST_F(LockTest, ShareLockWatchedIsShareLockAndCheckWatch) {
  FsDibs* t = Table();
  uint32_t a = t->NewOwnerId(), b = t->NewOwnerId();
  uint32_t before = t->EntriesInUse();
  EXPECT_EQ(t->ShareLockWatched(a, 30), 0x10014);  // no watch: nothing made
  EXPECT_EQ(t->EntriesInUse(), before);
  ASSERT_EQ(t->Watch(a, 30), 0);
  EXPECT_EQ(t->ShareLockWatched(a, 30), 0);
  EXPECT_EQ(t->ExclusiveLock(b, 30), 0x10001);  // the shared lock holds
  t->Unlock(a, 30);
  EXPECT_EQ(t->CheckWatch(a, 30), 0);  // the watch stays
  ASSERT_EQ(t->ExclusiveLock(b, 30), 0);
  EXPECT_EQ(t->ShareLockWatched(a, 30), 0x10001);  // another's exclusive lock
  t->Unlock(b, 30);
  EXPECT_EQ(t->ShareLockWatched(a, 30), 0x10014);  // the lock broke the watch
  t->Unwatch(b, 30);
  EXPECT_EQ(t->EntriesInUse(), before);
  t->FreeOwnerId(a);
  t->FreeOwnerId(b);
}

TEST_F(LockTest, FullTableAndOwnerCleanup) {
  FsDibs* t = Table();
  uint32_t a = t->NewOwnerId(), b = t->NewOwnerId();
  for (uint32_t fsid = 1; fsid <= FsDibs::kEntries; fsid++) ASSERT_EQ(t->Watch(a, fsid), 0) << fsid;
  EXPECT_EQ(t->Watch(b, 1), 0x10012);  // the 3201st entry
  EXPECT_EQ(t->ShareLock(b, 99999), 0x10012);
  t->FreeOwnerId(a);
  EXPECT_EQ(t->EntriesInUse(), 0u);
  EXPECT_EQ(t->Watch(b, 1), 0);
  ASSERT_EQ(t->ExclusiveLock(b, 2), 0);
  t->Forget(b);
  EXPECT_EQ(t->EntriesInUse(), 0u);
  EXPECT_EQ(t->ExclusiveLock(a, 2), 0);
}

// Owners that share a count slot: freeing one drops all of its entries and
// none of the other's, whatever order they were made in.
TEST_F(LockTest, OwnersSharingASlotAreFreedApart) {
  FsDibs* t = Table();
  uint32_t a = t->NewOwnerId();
  uint32_t b = a + FsDibs::kOwnerSlots;
  ASSERT_EQ(t->Watch(b, 1), 0);
  ASSERT_EQ(t->Watch(a, 2), 0);
  ASSERT_EQ(t->ShareLock(a, 3), 0);
  ASSERT_EQ(t->Watch(b, 4), 0);
  t->FreeOwnerId(a);
  EXPECT_EQ(t->EntriesInUse(), 2u);
  EXPECT_EQ(t->CheckWatch(b, 1), 0);
  EXPECT_EQ(t->CheckWatch(b, 4), 0);
  EXPECT_EQ(t->CheckWatch(a, 2), 0x10014);
  t->Unwatch(b, 1);
  t->FreeOwnerId(b);
  EXPECT_EQ(t->EntriesInUse(), 0u);
  // An entry dropped from the middle of the slot's chain leaves the rest.
  for (uint32_t fsid : {6, 7, 8}) ASSERT_EQ(t->Watch(a, fsid), 0);
  t->Unwatch(a, 7);
  t->FreeOwnerId(a);
  EXPECT_EQ(t->EntriesInUse(), 0u);
  // An owner with nothing left, then a fresh entry in its slot.
  t->FreeOwnerId(a);
  ASSERT_EQ(t->Watch(b, 5), 0);
  t->FreeOwnerId(b);
  EXPECT_EQ(t->EntriesInUse(), 0u);
}

TEST_F(LockTest, EleventhExemptOwnerIsIgnored) {
  FsDibs* t = Table();
  for (uint32_t owner = 1; owner <= 11; owner++) {
    ASSERT_EQ(t->Watch(owner, 42), 0);
    FsDibs::PushExempt(owner);
  }
  EXPECT_EQ(t->BreakWatches(42), 0);
  for (uint32_t owner = 1; owner <= 10; owner++) EXPECT_EQ(t->CheckWatch(owner, 42), 0) << owner;
  EXPECT_EQ(t->CheckWatch(11, 42), 0x10014);
  // The ignored push's pop leaves the tenth owner exempt.
  FsDibs::PopExempt();
  ASSERT_EQ(t->Watch(12, 43), 0);
  ASSERT_EQ(t->Watch(10, 43), 0);
  EXPECT_EQ(t->BreakWatches(43), 0);
  EXPECT_EQ(t->CheckWatch(10, 43), 0);
  EXPECT_EQ(t->CheckWatch(12, 43), 0x10014);
  for (int i = 0; i < 12; i++) FsDibs::PopExempt();  // extra pops do nothing
}

TEST_F(LockTest, TableIsSharedAndADeadProcessOwnerIsDropped) {
  FsDibs* t = Table();
  pid_t child = fork();
  if (child == 0) {
    uint32_t mine = t->NewOwnerId();
    int bad = t->ExclusiveLock(mine, 9) != 0;
    bad |= t->Watch(mine, 10) != 0;
    _exit(bad ? 1 : static_cast<int>(10 + mine));
  }
  int code = ExitCode(child);
  ASSERT_GE(code, 10);
  uint32_t dead = static_cast<uint32_t>(code - 10);
  uint32_t mine = t->NewOwnerId();
  EXPECT_EQ(mine, dead + 1);  // the counter is shared
  EXPECT_EQ(t->ExclusiveLock(mine, 9), 0x10001);
  t->FreeOwnerId(dead);  // what the process's cleanup does for it
  EXPECT_EQ(t->ExclusiveLock(mine, 9), 0);
  EXPECT_EQ(t->EntriesInUse(), 1u);
}

TEST_F(LockTest, FsAllocAnswersAStatusWhenTheHeapIsShort) {
  std::vector<void*> blocks;
  ZelStatus status = 0;
  for (;;) {
    void* p = FsAlloc(4096, &status);
    if (!p) break;
    blocks.push_back(p);
    ASSERT_LT(blocks.size(), 1000u);
  }
  EXPECT_EQ(status, 0x10012);
  EXPECT_FALSE(blocks.empty());
  EXPECT_LT(FsHeapFreeBytes(), 4096u + 512);
  FsFree(blocks.back());
  blocks.pop_back();
  void* again = FsAlloc(4096, &status);
  EXPECT_NE(again, nullptr);  // the retry succeeds once room is back
  EXPECT_EQ(status, 0);
  blocks.push_back(again);
  // The table's chunks cannot be had now: a status, and no table.
  FsDibs* t = nullptr;
  EXPECT_EQ(FsDibs::Create(&t), 0x10012);
  EXPECT_EQ(t, nullptr);
  for (void* p : blocks) FsFree(p);
}

}  // namespace

#include "mfs/fsbuffer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mfs/nmdir.h"
#include "mfs/tests/fsdiskfixture.h"
#include "testing/kelutest.h"
#include "mfs/tests/nmdirfixture.h"
#include "platform/diskio.h"
#include "runtime/zelsema.h"

namespace {

using fsdisktest::MakeImage;
using fsdisktest::ReadImage;
using fsdisktest::WriteImage;

constexpr uint32_t kSector = 512;

struct Want {
  uint32_t sector, sectors;
};

class FsBufferTest : public fsdisktest::Fixture {
 protected:
  // heapBytes: the shared heap; forked processes share the cache.
  void Start(uint32_t heapBytes) {
    StartHeap(heapBytes, true);
    image = MakeImage("hda10.img", 4096 * kSector);
    MapDisks("/dev/hda10=" + image);
    disk.reset(new FsPhysDisk(nullptr, "/dev/hda10"));
    StartGlobals(disk.get());
    for (uint32_t s = 0; s < 4096; s += 1) {
      // Each sector starts with its own number, so reads are recognisable.
      if (s < 300) WriteImage(image, s * kSector, std::to_string(s) + ":");
    }
  }
  void SetUp() override { previousPool = ZelThread::CurrentPool(); }
  void TearDown() override {
    disk.reset();
    Fixture::TearDown();
    // The heap is gone; later suites of this program allocate again.
    ZelThread::SetCurrentPool(previousPool);
  }
  FsBufferCache& Cache() { return globals->cacheM; }

  FsBuffer* Lookup(uint32_t sector) {
    FsBuffer* b = nullptr;
    EXPECT_EQ(0, volume->SearchOrMakeBuffer(sector, &b)) << sector;
    return b;
  }
  // A looked-up buffer moved from its bucket to a private list, dirtied
  // with `fill` when fill is not 0.
  FsBuffer* OnList(FsBufferList* list, uint32_t sector, char fill, int32_t kind = BUFFER_NORMAL) {
    FsBuffer* b = Lookup(sector);
    b->Owner()->Unlink(b);
    b->SetKind(kind);
    if (fill) {
      memset(b->Data(), fill, kSector);
      b->Dirty();
    }
    list->InsertTail(b);
    return b;
  }
  void ExpectWrites(std::initializer_list<Want> want) {
    std::vector<KeluDiskWrite> t = KeluDiskFaults::WriteTrace();
    ASSERT_EQ(want.size(), t.size());
    size_t i = 0;
    for (const Want& w : want) {
      EXPECT_EQ(w.sector, t[i].sector) << "write " << i;
      EXPECT_EQ(w.sectors, t[i].sectors) << "write " << i;
      i++;
    }
  }
  // Fills the heap until it has about `room` bytes free (holes left by
  // freed buffers are filled too).
  void LeaveRoom(uint32_t room) {
    ASSERT_GT(FsHeapFreeBytes(), room);
    for (uint32_t size : {4000u, 496u, 48u, 8u}) {
      while (FsHeapFreeBytes() > room + size + 16 && FsAlloc(size)) {
      }
    }
    ASSERT_LE(FsHeapFreeBytes(), room + 64);
  }
  // Fills the heap until not even a small block can be had.
  void FillHeap() {
    for (uint32_t size : {4000u, 496u, 48u, 8u})
      while (FsAlloc(size)) {
      }
  }
  bool WaitFor(const std::function<bool()>& done) { return kelutest::Eventually(done); }

  std::string image;
  std::unique_ptr<FsPhysDisk> disk;
  ZelMempool* previousPool = nullptr;
};

TEST(FsBufferBucketTest, SectorPairsShareABucket) {
  EXPECT_EQ(3, FsBufferCache::Bucket(6));
  EXPECT_EQ(3, FsBufferCache::Bucket(7));
  EXPECT_EQ(0, FsBufferCache::Bucket(32));
  EXPECT_EQ(FsBufferCache::Bucket(100), FsBufferCache::Bucket(101));
}

TEST_F(FsBufferTest, LookupReadsOnceThenHitsTheSameBuffer) {
  Start(1 << 20);
  FsBuffer* b = Lookup(7);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ("7:", std::string(reinterpret_cast<char*>(b->Data()), 2));
  EXPECT_TRUE(b->IsBusy());
  EXPECT_TRUE(b->IsCached());
  EXPECT_EQ(7u, b->Page());
  EXPECT_EQ(&Cache().aBucketsM[3], b->Owner());
  b->SetVerified();
  b->Release();
  EXPECT_FALSE(b->IsBusy());

  uint32_t transfers = KeluDiskFaults::Transfers();
  FsBuffer* again = Lookup(7);
  EXPECT_EQ(b, again);
  EXPECT_TRUE(again->IsVerified());  // the content did not change
  EXPECT_EQ(transfers, KeluDiskFaults::Transfers());
  EXPECT_EQ(2, Cache().nLookupsM);
  EXPECT_EQ(1, Cache().nHitsM);
  EXPECT_EQ(0, Cache().freeListM.Count());  // a hit takes no spare buffer
  FsBuffer* six = Lookup(6);
  EXPECT_EQ(six, Cache().aBucketsM[3].Head());  // new ones go to the head
  again->Release();
  six->Release();  // a release leaves them where they are
  EXPECT_EQ(six, Cache().aBucketsM[3].Head());
  EXPECT_EQ(again, Cache().aBucketsM[3].Tail());
  Lookup(7)->Release();  // a hit moves to the head
  EXPECT_EQ(again, Cache().aBucketsM[3].Head());
  EXPECT_EQ(2, Cache().Live());  // 7 and 6: no hit made a buffer
}

TEST_F(FsBufferTest, ReadErrorOnAMissLeavesNoBuffer) {
  Start(1 << 20);
  KeluDiskFaults::FailSector(9);
  FsBuffer* b = reinterpret_cast<FsBuffer*>(1);
  EXPECT_EQ(errFsPhysShort, volume->SearchOrMakeBuffer(9, &b));
  EXPECT_EQ(nullptr, b);
  for (FsBuffer* x = Cache().aBucketsM[4].Head(); x; x = x->Next()) EXPECT_NE(9u, x->Page());
  EXPECT_EQ(0, Cache().Live());
  KeluDiskFaults::Reset();
  b = Lookup(9);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ("9:", std::string(reinterpret_cast<char*>(b->Data()), 2));
  b->Release();
}

TEST_F(FsBufferTest, WriteBackMergesConsecutiveNormalSectors) {
  Start(1 << 20);
  KeluDiskFaults::Trace(true);
  FsBufferList list;
  OnList(&list, 100, 'a');
  OnList(&list, 101, 'b');
  OnList(&list, 102, 'c');
  ASSERT_EQ(0, list.FlushMembers(true));
  ExpectWrites({{100, 3}});
  EXPECT_EQ(std::string(kSector, 'a') + std::string(kSector, 'b') + std::string(kSector, 'c'),
            ReadImage(image, 100 * kSector, 3 * kSector));
  EXPECT_EQ(1, Cache().nMergedFlushesM);
  EXPECT_EQ(3, Cache().nMergedSectorsM);
  EXPECT_TRUE(list.IsEmpty());
  FsBuffer* back = Lookup(101);  // released into its bucket, clean
  EXPECT_FALSE(back->IsDirty());
  EXPECT_EQ('b', back->Data()[0]);
  back->Release();

  // A mirrored page ends a run, and is written to its sector and the next.
  KeluDiskFaults::Reset();
  KeluDiskFaults::Trace(true);
  OnList(&list, 200, 'n');
  OnList(&list, 201, 'm', BUFFER_MIRRORED);
  OnList(&list, 203, 'n');
  OnList(&list, 204, 0);  // clean, inside the run: written with it
  ASSERT_EQ(0, list.FlushMembers(true));
  ExpectWrites({{200, 1}, {201, 2}, {203, 2}});
  EXPECT_EQ(std::string(kSector, 'm') + std::string(kSector, 'm'),
            ReadImage(image, 201 * kSector, 2 * kSector));
  EXPECT_EQ("204:", ReadImage(image, 204 * kSector, 4));
  EXPECT_EQ(1, Cache().nSingleFlushesM);
}

TEST_F(FsBufferTest, RunsStopAtThirtyTwoSectors) {
  Start(1 << 20);
  KeluDiskFaults::Trace(true);
  FsBufferList list;
  for (uint32_t s = 0; s < 40; s++) OnList(&list, 1000 + s, 'r');
  ASSERT_EQ(0, list.FlushMembers(true));
  ExpectWrites({{1000, 32}, {1032, 8}});
}

TEST_F(FsBufferTest, FlushMembersWithoutAllWritesOneRun) {
  Start(1 << 20);
  KeluDiskFaults::Trace(true);
  FsBufferList list;
  FsBuffer* b50 = OnList(&list, 50, 0);
  FsBuffer* b60 = OnList(&list, 60, 'x');
  OnList(&list, 61, 'y');
  FsBuffer* b70 = OnList(&list, 70, 0);
  FsBuffer* b80 = OnList(&list, 80, 'z');
  ASSERT_EQ(0, list.FlushMembers(false));
  ExpectWrites({{60, 2}});
  EXPECT_EQ(1, list.Count());
  EXPECT_EQ(b80, list.Head());
  EXPECT_FALSE(b50->IsBusy());
  EXPECT_FALSE(b60->IsBusy());
  EXPECT_FALSE(b70->IsBusy());
  EXPECT_TRUE(b80->IsDirty());
  ASSERT_EQ(0, list.FlushMembers(true));
  ExpectWrites({{60, 2}, {80, 1}});
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(FsBufferTest, FailedWritesAreReturned) {
  Start(1 << 20);
  FsBuffer* single = Lookup(30);
  memset(single->Data(), 's', kSector);
  single->Dirty();
  KeluDiskFaults::FailTransfer(1);
  EXPECT_EQ(errFsPhysShort, single->Flush());
  EXPECT_FALSE(single->IsDirty());  // a single flush is clean whatever happened
  EXPECT_EQ("30:", ReadImage(image, 30 * kSector, 3));
  single->Release();

  FsBufferList list;
  FsBuffer* first = OnList(&list, 40, 'm');
  FsBuffer* second = OnList(&list, 41, 'm');
  KeluDiskFaults::FailTransfer(1);
  EXPECT_EQ(errFsPhysShort, list.FlushMembers(true));
  EXPECT_TRUE(first->IsDirty());  // a merged flush keeps its marks
  EXPECT_TRUE(second->IsDirty());
  EXPECT_EQ(2, list.Count());
  ASSERT_EQ(0, list.FlushMembers(true));
  EXPECT_EQ(std::string(2 * kSector, 'm'), ReadImage(image, 40 * kSector, 2 * kSector));
}

TEST_F(FsBufferTest, ClearPageMakesANewDirtySector) {
  Start(1 << 20);
  FsBuffer* b = Lookup(12);
  b->SetVerified();
  ASSERT_EQ(0, b->ClearPage(12));  // already held: nothing happens
  EXPECT_TRUE(b->IsVerified());
  EXPECT_FALSE(b->IsDirty());
  b->Owner()->Unlink(b);
  ASSERT_EQ(0, b->ClearPage(13));
  EXPECT_EQ(13u, b->Page());
  EXPECT_TRUE(b->IsDirty());
  EXPECT_FALSE(b->IsVerified());
  EXPECT_EQ(std::string(kSector, '\0'), std::string(reinterpret_cast<char*>(b->Data()), kSector));
  ASSERT_EQ(0, b->Flush());
  EXPECT_EQ(std::string(4, '\0'), ReadImage(image, 13 * kSector, 4));
  // ReadPage writes back a dirty buffer before it reads another sector.
  memset(b->Data(), 'w', kSector);
  b->Dirty();
  ASSERT_EQ(0, b->ReadPage(14));
  EXPECT_EQ("wwww", ReadImage(image, 13 * kSector, 4));
  EXPECT_EQ("14:", std::string(reinterpret_cast<char*>(b->Data()), 3));
  b->Release();  // to the bucket of sector 14
  EXPECT_EQ(&Cache().aBucketsM[7], b->Owner());
}

// --- memory pressure ---

TEST_F(FsBufferTest, TheCacheGrowsOnlyWhileTheHeapHasRoom) {
  Start(1 << 20);
  LeaveRoom(102400 + 20 * 600);
  for (uint32_t s = 0; s < 60; s++) Lookup(s)->Release();
  int32_t live = Cache().Live();
  EXPECT_GT(live, 5);
  EXPECT_LT(live, 30);
  EXPECT_GT(FsHeapFreeBytes() + 1200, 102400u);
  // The most recent sectors stayed, the oldest were taken for new ones.
  uint32_t transfers = KeluDiskFaults::Transfers();
  Lookup(59)->Release();
  EXPECT_EQ(transfers, KeluDiskFaults::Transfers());
  for (uint32_t s = 60; s < 100; s++) Lookup(s)->Release();
  EXPECT_EQ(live, Cache().Live());
}

TEST_F(FsBufferTest, NoBufferIsMadeOnTheFirstPassBelowTheGrowRoom) {
  Start(1 << 20);
  FsBuffer* held = Lookup(1);  // one buffer exists, busy
  LeaveRoom(90000);
  int32_t created = Cache().nCreatedM;
  EXPECT_EQ(nullptr, volume->GetFreeBuffer(true));
  EXPECT_EQ(created, Cache().nCreatedM);
  held->Release();
  FsBuffer* reused = volume->GetFreeBuffer(true);  // the idle one, taken from its bucket
  EXPECT_EQ(held, reused);
  EXPECT_EQ(kFsNoPage, reused->Page());
  EXPECT_EQ(nullptr, reused->Owner());
  volume->FreeBuffer(reused);
  EXPECT_EQ(1, Cache().freeListM.Count());
}

TEST_F(FsBufferTest, WithNoBufferAtAllTheCacheNeverWaits) {
  Start(1 << 20);
  // Start-up left less than the grow room: a waiting call would sleep for
  // ever, since nobody holds a buffer to release.
  LeaveRoom(90000);
  FsBuffer* b = nullptr;
  ASSERT_EQ(0, volume->SearchOrMakeBuffer(5, &b));
  EXPECT_EQ(0, Cache().nFreeWaitsM);
  b->Release();
  ASSERT_TRUE(volume->ScavengeBuffers());
  EXPECT_EQ(0, Cache().Live());
  // A heap with no room at all: a status the caller retries, no wait.
  FillHeap();
  EXPECT_EQ(errFsNoMemory, volume->SearchOrMakeBuffer(5, &b));
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ(0, Cache().nFreeWaitsM);
}

TEST_F(FsBufferTest, FreeMemoryGivesIdleBuffersBackToTheHeap) {
  Start(1 << 20);
  for (uint32_t s = 0; s < 40; s++) Lookup(s)->Release();
  FsBuffer* busy = Lookup(100);
  ASSERT_EQ(41, Cache().Live());
  LeaveRoom(86016 - 10 * 600);
  volume->FreeMemory();
  EXPECT_GT(FsHeapFreeBytes(), 86016u);
  int32_t live = Cache().Live();
  EXPECT_LT(live, 41);
  EXPECT_GT(live, 20);  // it stopped once there was room
  EXPECT_GT(Cache().nGivenBackM, 0);
  // Nothing left idle: only the busy buffer stays.
  FillHeap();
  volume->FreeMemory();
  EXPECT_EQ(1, Cache().Live());
  EXPECT_EQ(100u, busy->Page());
  EXPECT_FALSE(volume->ScavengeBuffers());
  busy->Release();
}

// A program that attaches to the volume after another one has filled the
// cache gives that one's buffers back: their virtual-table pointer is the
// other program's, which means nothing here, and no call goes through it.
TEST_F(FsBufferTest, FreeMemoryGivesBackBuffersAnotherProgramMade) {
  Start(1 << 20);
  for (uint32_t s = 0; s < 20; s++) Lookup(s)->Release();
  FsBuffer* spare = volume->GetFreeBuffer(false);
  volume->FreeBuffer(spare);  // one on the free list, the rest idle in buckets
  ASSERT_EQ(21, Cache().Live());
  // The other program's table: an address nothing is mapped at here.
  for (FsBuffer* b = Cache().pLiveM; b; b = b->pLiveNextM) {
    const uintptr_t foreign = 0x10;
    memcpy(static_cast<void*>(b), &foreign, sizeof foreign);
  }
  FillHeap();
  pid_t child = fsdisktest::ForkChild();
  if (child == 0) {
    volume->FreeMemory();
    _exit(Cache().Live() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(0, Cache().Live());
  EXPECT_EQ(21, Cache().nGivenBackM);
}

// --- processes sharing the cache ---

TEST_F(FsBufferTest, ASecondProcessWaitsForABusySectorThenHits) {
  Start(1 << 20);
  FsBuffer* b = Lookup(5);
  memcpy(b->Data(), "parent", 6);
  pid_t child = fsdisktest::ForkChild();
  if (child == 0) {
    FsBuffer* mine = nullptr;
    if (volume->SearchOrMakeBuffer(5, &mine) != 0) _exit(1);
    bool same = mine == b && memcmp(mine->Data(), "parent", 6) == 0;
    mine->Release();
    _exit(same ? 0 : 2);
  }
  ASSERT_TRUE(WaitFor([&] { return Cache().nBusyWaitsM == 1; }));
  int hits = Cache().nHitsM;
  b->Release();
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(hits + 1, Cache().nHitsM);
}

TEST_F(FsBufferTest, ALookerWaitsWhileAnotherProcessReadsTheSector) {
  Start(1 << 20);
  // The panic stop of this process holds the first looker inside its read,
  // with its buffer already in the bucket. The second looker must wait for
  // that buffer, not make another one for the same sector.
  __atomic_store_n(&globals->nPanicStopHolderM, getpid(), __ATOMIC_RELEASE);
  struct Lift {
    FsVolumeGlobals* g;
    ~Lift() { __atomic_store_n(&g->nPanicStopHolderM, 0, __ATOMIC_RELEASE); }
  } lift{globals};
  auto looker = [&](int32_t code) {
    pid_t pid = fsdisktest::ForkChild();
    if (pid == 0) {
      FsBuffer* mine = nullptr;
      if (volume->SearchOrMakeBuffer(77, &mine) != 0) _exit(1);
      bool ok = memcmp(mine->Data(), "77:", 3) == 0;
      mine->Release();
      _exit(ok ? code : 1);
    }
    return pid;
  };
  pid_t first = looker(0);
  FsBufferList& bucket = Cache().aBucketsM[FsBufferCache::Bucket(77)];
  ASSERT_TRUE(WaitFor([&] { return bucket.Head() != nullptr; }));
  pid_t second = looker(0);
  ASSERT_TRUE(WaitFor([&] { return Cache().nBusyWaitsM == 1; }));
  __atomic_store_n(&globals->nPanicStopHolderM, 0, __ATOMIC_RELEASE);
  int status = 0;
  ASSERT_EQ(first, waitpid(first, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
  ASSERT_EQ(second, waitpid(second, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
  int found = 0;
  for (FsBuffer* x = bucket.Head(); x; x = x->Next()) found += x->Page() == 77;
  EXPECT_EQ(1, found);
  EXPECT_EQ(1, Cache().nHitsM);
}

TEST_F(FsBufferTest, AReleaseWakesTheWaiterOfThatSector) {
  Start(1 << 20);
  FsBuffer* nine = Lookup(9);
  FsBuffer* five = Lookup(5);
  auto looker = [&](uint32_t sector) {
    pid_t pid = fsdisktest::ForkChild();
    if (pid == 0) {
      FsBuffer* mine = nullptr;
      if (volume->SearchOrMakeBuffer(sector, &mine) != 0) _exit(1);
      mine->Release();
      _exit(0);
    }
    return pid;
  };
  pid_t waitsForNine = looker(9);
  ASSERT_TRUE(WaitFor([&] { return Cache().pSemaM->Waiters() == 1; }));
  pid_t waitsForFive = looker(5);
  ASSERT_TRUE(WaitFor([&] { return Cache().pSemaM->Waiters() == 2; }));
  // Releasing 5 must reach the second waiter, though the first queued
  // waits for 9.
  five->Release();
  int status = 0;
  bool fiveDone = WaitFor([&] { return waitpid(waitsForFive, &status, WNOHANG) == waitsForFive; });
  EXPECT_TRUE(fiveDone);
  if (fiveDone) {
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  EXPECT_EQ(0, waitpid(waitsForNine, &status, WNOHANG));
  nine->Release();
  ASSERT_EQ(waitsForNine, waitpid(waitsForNine, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
  if (!fiveDone) waitpid(waitsForFive, &status, 0);
}

TEST_F(FsBufferTest, AWaitForAFreeBufferEndsWhenOneIsReleased) {
  Start(1 << 20);
  FsBuffer* held = Lookup(1);
  LeaveRoom(90000);  // above the after-wait room, below the grow room
  pid_t child = fsdisktest::ForkChild();
  if (child == 0) {
    FsBuffer* mine = volume->GetFreeBuffer(false);
    _exit(mine ? 0 : 1);
  }
  ASSERT_TRUE(WaitFor([&] { return Cache().nFreeWaitsM == 1; }));
  int32_t created = Cache().nCreatedM;
  held->Release();
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // After its wait it may make a new buffer (90000 > 86016) or take the
  // idle one; either way it came back with a buffer.
  EXPECT_GE(Cache().nCreatedM, created);
}

// --- a waiter that holds every buffer itself ---

// A child that must end; one that hangs past the patience is killed and
// answers -1.
int ExitWithin(pid_t child) {
  int status = 0;
  if (kelutest::Eventually([&] { return waitpid(child, &status, WNOHANG) == child; }))
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

TEST_F(FsBufferTest, AHolderOfEveryBufferIsAnsweredInsteadOfWaiting) {
  Start(1 << 20);
  // A page kept by a log: private, taken by a process that has gone. Only
  // the log gives it back, so it must not count as a holder to wait for.
  pid_t logger = fsdisktest::ForkChild();
  if (logger == 0) {
    FsBuffer* page = volume->GetFreeBuffer(false);
    if (!page) _exit(1);
    page->SetCached(false);
    _exit(0);
  }
  ASSERT_EQ(0, ExitWithin(logger));
  LeaveRoom(90000);  // below the grow room, above the after-wait room

  // One transaction holding node pages busy while the heap runs out: nobody
  // else has a buffer to give back, so it takes what the heap has left and
  // then hears errFsNoMemory.
  pid_t holder = fsdisktest::ForkChild();
  if (holder == 0) {
    std::vector<FsBuffer*> held;
    ZelStatus err = 0;
    for (uint32_t s = 0; s < 1000 && !err; s++) {
      FsBuffer* b = nullptr;
      err = volume->SearchOrMakeBuffer(s, &b);
      if (!err) held.push_back(b);
    }
    if (err != errFsNoMemory) _exit(2);
    if (held.size() < 100) _exit(3);  // 90000 bytes make more than that
    if (FsHeapFreeBytes() > 2 * 600) _exit(4);
    if (volume->GetFreeBuffer(false) != nullptr) _exit(5);
    if (Cache().nFreeWaitsM != 0) _exit(6);
    for (FsBuffer* b : held) b->Release();
    FsBuffer* again = nullptr;
    if (volume->SearchOrMakeBuffer(2000, &again) != 0) _exit(7);
    again->Release();
    _exit(0);
  }
  EXPECT_EQ(0, ExitWithin(holder)) << "-1: it waited for ever";
}

TEST_F(FsBufferTest, AHolderStillWaitsWhileAnotherProcessHoldsABuffer) {
  Start(1 << 20);
  FsBuffer* held = Lookup(1);
  pid_t child = fsdisktest::ForkChild();
  if (child == 0) {
    std::vector<FsBuffer*> mine;
    for (uint32_t s = 10; s < 15; s++) {
      FsBuffer* b = nullptr;
      if (volume->SearchOrMakeBuffer(s, &b) != 0) _exit(1);
      mine.push_back(b);
    }
    while (FsHeapFreeBytes() > 91000) usleep(1000);
    // The parent's buffer will come back: wait for it.
    FsBuffer* b = nullptr;
    if (volume->SearchOrMakeBuffer(20, &b) != 0) _exit(2);
    b->Release();
    for (FsBuffer* x : mine) x->Release();
    _exit(0);
  }
  ASSERT_TRUE(WaitFor([&] { return Cache().Live() == 6; }));
  LeaveRoom(90000);
  bool waited = WaitFor([&] { return Cache().nFreeWaitsM == 1; });
  held->Release();
  EXPECT_TRUE(waited);
  EXPECT_EQ(0, ExitWithin(child));
}

// The directory case on a mounted volume: node pages of big link batches
// kept in the file-system heap until it is used up. Every batch either
// commits or is refused with a status; none hangs in the commit.
struct HeapDirectory : nmtest::DirVolume {};

TEST_F(HeapDirectory, BigBatchesCommitOrAnswerAStatus) {
  pid_t child = fsdisktest::ForkChild();
  if (child == 0) {
    int committed = 0, refused = 0;
    for (int batch = 0; batch < 12; batch++) {
      fsfiletest::Tx t;
      NmActive* root = nullptr;
      if (NmActive::Activate(FsHeap(), 1, nullptr, false, &root) != 0) _exit(1);
      ZelStatus err = 0;
      for (int j = 0; j < 250 && !err; j++) {
        std::string name = std::to_string((batch * 7919 + j * 104729) % 1000003) + "-" +
                           std::to_string(batch) + "-" + std::to_string(j) + std::string(180, 'x');
        err = NmActive::LinkEntry(root, name.c_str(), target, false);
      }
      if (err) {
        t.Abort(err);
        refused++;
      } else if (t.Commit() == 0) {
        committed++;
      } else {
        _exit(2);
      }
    }
    _exit(committed >= 1 && committed + refused == 12 ? 0 : 3);
  }
  EXPECT_EQ(0, ExitWithin(child)) << "-1: a commit waited for ever";
}

}  // namespace

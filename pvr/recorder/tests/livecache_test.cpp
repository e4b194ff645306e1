// The live cache's database side: its chunk size, when its oldest chunk
// may go, its checks and allocations on the recorder's deadline scheduler,
// its value for disk reclaim, and the space loops that must end when a
// deletion frees nothing.
#include "pvr/recorder/livecache.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pvr/recorder/tests/spacefakes.h"

namespace {

using namespace spacetest;

// Looks for the text anywhere in a record, so codes or ids around it need not be spelled out.
bool Has(const std::vector<std::string>& records, const std::string& text) {
  for (const std::string& r : records)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// A cache that is already created and associated, holding one chunk and one pending check. Space
// and proxy are fakes, so each test sets free room, reclaims and chunk positions itself.
struct LiveCache : SpaceVolume {
  std::unique_ptr<FakeSpace> space;
  ref<FakeProxy> proxy;
  ref<TvLiveCacheAction> cache;

  void SetUp() override {
    SpaceVolume::SetUp();
    // A setting inherited from the environment would change the chunk size and with it the KB
    // counts below.
    unsetenv(kLiveCacheChunkSetting);
    space = std::make_unique<FakeSpace>(pool);
    proxy = new (pool) FakeProxy();
    space->nextProxy = proxy.get();
    // Creation takes one of these four chunks and leaves three.
    space->freeKb = 4 * kLiveCacheChunkKb;
    cache = new (pool) TvLiveCacheAction(space.get());
    int32_t stream = 0;
    ASSERT_EQ(cache->CreateRecordingObject(&stream), 0);
    ASSERT_EQ(cache->Associate(), 0);
    Logged();
  }
  void TearDown() override {
    unsetenv(kLiveCacheChunkSetting);
    // The tasks sit on the scheduler reached through space, so they are removed while both the
    // cache and the space still exist. The check covers a setup that ended early.
    if (cache) cache->RemoveTasks();
    cache = nullptr;
    proxy = nullptr;
    space.reset();
    SpaceVolume::TearDown();
  }
  // Task names on the scheduler, in planned order.
  std::vector<std::string> Tasks() {
    ZelDeadlineScheduler* s = space->GetDeadlineScheduler();
    s->Validate();
    std::vector<std::string> names;
    for (int32_t i = 0; i < s->Count(); i++) names.push_back(s->Planned(i)->pNameM);
    return names;
  }
  // n written chunks of 100 s each from time 0 and one being written.
  void Chunks(int32_t written, int64_t projected = 0) {
    proxy->live.clips.clear();
    for (int32_t i = 0; i < written; i++) proxy->live.clips.push_back(Clip(2000 + i, 1, 100 * i, 100 * i + 100, 100 * i + 100));
    int64_t t = 100 * written;
    proxy->live.clips.push_back(Clip(2000 + written, 1, t, t + 50, projected ? projected : t + 100));
    proxy->live.iCurrent = written;
    proxy->live.position = Sec(t + 50);
  }
};

TEST_F(LiveCache, ChunkSizeByTunerAndTestSetting) {
  // The default is 0x40000 KB (256 MB) with a satellite tuner and 0x33000 KB (204 MB) without. A
  // valid setting replaces both. A refused one is dropped as a whole, so "1024x" does not count as
  // 1024.
  struct Case {
    const char* setting;
    int32_t satellite;
    int32_t kb;
  } cases[] = {
      {nullptr, 1, 0x40000}, {nullptr, 0, 0x33000}, {"1024", 0, 1024},     {"1024", 1, 1024},
      {"100", 0, 0x33000},   {"abc", 0, 0x33000},   {"0", 1, 0x40000},     {"1024x", 0, 0x33000},
      {"-128", 0, 0x33000},  {"99999999", 0, 0x33000},
  };
  for (const Case& c : cases) {
    if (c.setting) setenv(kLiveCacheChunkSetting, c.setting, 1);
    else unsetenv(kLiveCacheChunkSetting);
    space->satellite = c.satellite;
    EXPECT_EQ(GetLiveCacheChunkKb(space.get()), c.kb) << (c.setting ? c.setting : "unset") << " " << c.satellite;
  }
}

TEST_F(LiveCache, OldestChunkMayGoByLengthOrCount) {
  // The limit itself is not enough: 710 - 100 = 610 stays, 611 goes. Measuring starts at the
  // second chunk because that is what would remain. None or one chunk is never given up.
  struct Case {
    std::vector<TvClipPositionEntry> clips;
    int32_t may;
  } cases[] = {
      {{}, 0},
      {{Clip(1, 1, 0, 100, 100)}, 0},
      // From the second chunk's start to the newest written end: 611 > 600 + 10.
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 400, 400), Clip(3, 1, 400, 711, 800)}, 1},
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 400, 400), Clip(3, 1, 400, 710, 800)}, 0},
      // The newest written chunk counts, not an unwritten one behind it.
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 400, 400), Clip(3, 0, 400, 900, 900)}, 0},
      // The second chunk not written: only the count decides.
      {{Clip(1, 1, 0, 100, 100), Clip(2, 0, 100, 2000, 2000)}, 0},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    TvClipPosition p;
    p.clips = cases[i].clips;
    EXPECT_EQ(FCanFreeOldestChunk(p), cases[i].may) << i;
  }
  // Nine short chunks go whatever their length; eight stay.
  TvClipPosition p;
  // Each chunk lasts one second, so the length rule cannot apply and the count alone decides.
  for (int32_t i = 0; i < 9; i++) p.clips.push_back(Clip(i, 1, i, i + 1, i + 1));
  EXPECT_EQ(FCanFreeOldestChunk(p), 1);
  p.clips.pop_back();
  EXPECT_EQ(FCanFreeOldestChunk(p), 0);
}

// What disk reclaim may take: never the writer's chunk, the viewer's only
// when nothing else may go.
TEST_F(LiveCache, ReclaimTakesAChunkTheMediaGivesUp) {
  using C = TvChunkForSpace;
  // With three chunks and the writer in the second, the play position decides. At 150 the viewer
  // has left the oldest chunk (0 to 100), so it may go; at 50 he is still in it, and the unwritten
  // third goes instead.
  struct Case {
    std::vector<TvClipPositionEntry> clips;
    int32_t writer;
    int64_t play;
    C want;
  } cases[] = {
      {{}, 0, 0, C::kNone},
      {{Clip(1, 1, 0, 90, 100)}, 0, 50, C::kNone},
      // Two chunks are the least a cache keeps.
      {{Clip(1, 1, 0, 90, 100), Clip(2, 0, 100, 100, 200)}, 0, 50, C::kNone},
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 190, 200)}, 1, 150, C::kNone},
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 190, 200), Clip(3, 0, 200, 200, 300)}, 1, 150, C::kOldestWritten},
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 190, 200), Clip(3, 0, 200, 200, 300)}, 1, 50, C::kUnwritten},
      {{Clip(1, 1, 0, 100, 100), Clip(2, 1, 100, 190, 200)}, 1, 50, C::kNone},
      {{Clip(1, 1, 0, 90, 100), Clip(2, 0, 100, 100, 200), Clip(3, 0, 200, 200, 300)}, 0, 50, C::kUnwritten},
      // No writer named: the newest written chunk is the writer's.
      {{Clip(1, 1, 0, 90, 100), Clip(2, 0, 100, 100, 200), Clip(3, 0, 200, 200, 300)}, -1, 50, C::kUnwritten},
      {{Clip(1, 1, 0, 90, 100), Clip(2, 1, 100, 190, 200), Clip(3, 0, 200, 200, 300)}, -1, 150, C::kOldestWritten},
      {{Clip(1, 1, 0, 90, 100)}, -1, 50, C::kNone},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    TvClipPosition p;
    p.clips = cases[i].clips;
    p.iCurrent = cases[i].writer;
    p.playTime = Sec(cases[i].play);
    EXPECT_EQ(ChunkForSpace(p), cases[i].want) << i;
  }
}

TEST_F(LiveCache, CreationAssociatesAndSchedulesOneCheck) {
  // The first chunk comes with the creation, before any call to AllocateFiles.
  EXPECT_EQ(cache->GetCacheSizeKb(), kLiveCacheChunkKb);
  EXPECT_EQ(space->freeKb, 3 * kLiveCacheChunkKb);
  EXPECT_EQ(proxy->calls, (std::vector<std::string>{"Associate " + std::to_string(cache->GetRecordingId().idFile)}));
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"LiveCache"}));
  cache->ScheduleCheck();  // one pending check at most
  EXPECT_EQ(Tasks().size(), 1u);
  // The pending check lies in the future; creation does not make it due at once.
  EXPECT_FALSE(space->GetDeadlineScheduler()->IsDue());
}

TEST_F(LiveCache, InputNotCachingKeepsTheCacheAndChecksOn) {
  // Ten chunks would be enough to free the oldest, but with the input in state 1 the check leaves
  // them alone and only plans the next check.
  Chunks(9);
  proxy->inputState = 1;
  EXPECT_EQ(cache->Check(), 0);
  EXPECT_EQ(proxy->live.clips.size(), 10u);
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"LiveCache"}));
}

TEST_F(LiveCache, NineChunksFreeTheOldestAtEveryCheck) {
  Chunks(9);
  // The disk's view of the recording. Only 2000 may disappear from it, in step with the chunk
  // removed at the proxy.
  space->parts[cache->GetRecordingId().idFile] = {2000, 2001};
  int32_t size = cache->GetCacheSizeKb();
  EXPECT_EQ(cache->Check(), 0);
  EXPECT_TRUE(Has(Logged(), "Free live cache chunk: 2000"));
  EXPECT_EQ(proxy->calls.back(), "RemoveWritten");
  EXPECT_EQ(space->parts[cache->GetRecordingId().idFile], (std::vector<int32_t>{2001}));
  EXPECT_EQ(cache->GetCacheSizeKb(), size - kLiveCacheChunkKb);
}

TEST_F(LiveCache, UnwrittenChunkPlansNoAllocationAndLateOneRunsAtOnce) {
  Chunks(2);
  // A chunk is already waiting to be written, so another allocation would only use up space.
  proxy->live.clips.push_back(Clip(3000, 0, 300, 300, 400));
  EXPECT_EQ(cache->Check(), 0);
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"LiveCache"}));

  // 25 s left in the chunk against a lead of 30: already 5 s late.
  Chunks(2, 275);
  EXPECT_EQ(cache->Check(), 0);
  EXPECT_TRUE(Has(Logged(), "Adding allocate task already 5 sec late"));
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"AllocateLiveCache", "LiveCache"}));
  EXPECT_TRUE(space->GetDeadlineScheduler()->IsDue());
  space->GetDeadlineScheduler()->RunDue();
  EXPECT_EQ(cache->GetCacheSizeKb(), 2 * kLiveCacheChunkKb);
  // Creation used part 1000, so the first added chunk is 1001. The allocation task is gone after
  // its run, and only the check remains.
  EXPECT_EQ(proxy->calls.back(), "AddFile 1001");
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"LiveCache"}));

  // An unknown end of the chunk plans nothing either.
  Chunks(2, -1);
  // Puts the raw value -1 in place of what Chunks stored, the case the check logs as a negative
  // time.
  proxy->live.clips.back().full = ZelTime(-1);
  EXPECT_EQ(cache->Check(), 0);
  EXPECT_TRUE(Has(Logged(), "projectedMaxTime < 0"));
  EXPECT_EQ(Tasks(), (std::vector<std::string>{"LiveCache"}));
}

TEST_F(LiveCache, DeletionLevelFollowsTheViewerAndTheLength) {
  // Chunks adds the current chunk, so written 1 means two chunks. In the third row 100 to 250 s is
  // far below the length limit; in the last row ten chunks pass the count.
  struct Case {
    int32_t written;
    int64_t play;
    uint32_t value;
  } cases[] = {
      {1, 150, 22},   // two chunks: watching now
      {2, 50, 22},    // paused in the oldest chunk
      {2, 150, 17},   // short: keep
      {9, 950, 8},    // long enough: may shrink
  };
  for (const Case& c : cases) {
    Chunks(c.written);
    proxy->live.playTime = Sec(c.play);
    EXPECT_EQ(cache->GetDeletionLevel(), c.value) << c.written << " " << c.play;
  }
  // When the position cannot be read, the cache answers with the level for watching now, so an
  // error does not make it easier to delete.
  proxy->liveStatus = 0x1D0005;
  EXPECT_EQ(cache->GetDeletionLevel(), 22u);
}

TEST_F(LiveCache, AllocationDeletesUntilAChunkFits) {
  // Half a chunk plus two quarters is exactly one chunk, so the second reclaim is the last one
  // needed.
  space->freeKb = kLiveCacheChunkKb / 2;
  space->reclaims = {{0, 0, kLiveCacheChunkKb / 4}, {0, 0, kLiveCacheChunkKb / 4}};
  EXPECT_EQ(cache->AllocateFiles(), 0);
  EXPECT_EQ(space->reclaimCalls, 2);
  // The cache makes its claim at level 22, but with no one to ask.
  EXPECT_EQ(space->lastToBeat.level, 22u);
  EXPECT_EQ(space->lastUserOk, kReclaimNoOneToAsk);
  EXPECT_EQ(space->lastPartition, kUserPartition);
  EXPECT_EQ(cache->GetCacheSizeKb(), 2 * kLiveCacheChunkKb);
}

TEST_F(LiveCache, AllocationEndsWhenDeletionFreesNothingOrNeedsTheViewer) {
  // Each row starts with 10 KB free. A reclaim that wants the viewer asked counts as nothing to
  // delete, because the cache has no question to send; other errors come back unchanged.
  struct Case {
    Reclaim reclaim;
    ZelStatus want;
  } cases[] = {
      {{0, 0, 0}, kErrNothingToDelete},            // success that frees nothing, again and again
      {{0, 1, 0}, kErrNothingToDelete},            // the viewer would have to be asked
      {{kErrNothingToDelete, 0, 0}, kErrNothingToDelete},
      {{0x21004, 0, 0}, 0x21004},
  };
  for (const Case& c : cases) {
    space->freeKb = 10;
    space->reclaimCalls = 0;
    space->reclaims = {c.reclaim};
    EXPECT_EQ(cache->AllocateFiles(), c.want);
    EXPECT_LE(space->reclaimCalls, kMaxFutileDeletions);
    // Still the one chunk from the setup: a failed allocation is not counted.
    EXPECT_EQ(cache->GetCacheSizeKb(), kLiveCacheChunkKb);
  }
  EXPECT_TRUE(Has(Logged(), "Error 0x9000c from DeleteSomething"));
}

TEST_F(LiveCache, AllocationErrorsAreAnswered) {
  space->allocateStatus = 0x30001;
  EXPECT_EQ(cache->AllocateFiles(), 0x30001);
  EXPECT_TRUE(Has(Logged(), "Unexpected error allocating for the cache"));
  space->allocateStatus = 0;
  // Now the disk part is allocated and the proxy refuses it. The part has to be removed again, or
  // its space would stay taken without belonging to a chunk.
  proxy->addFileStatus = 0x1D0005;
  EXPECT_EQ(cache->AllocateFiles(), 0x1D0005);
  EXPECT_TRUE(Has(Logged(), "Adding file to proxy"));
  EXPECT_EQ(cache->GetCacheSizeKb(), kLiveCacheChunkKb);
  // The refused chunk's part goes again; one that will not go is a leak.
  EXPECT_EQ(space->parts[cache->GetRecordingId().idFile], (std::vector<int32_t>{1000}));
  // The caller still gets the proxy's error; the failed removal is only logged. Part 1001 was used
  // by the call before, so the leaked one is 1002.
  space->removePartStatus = 0x30002;
  EXPECT_EQ(cache->AllocateFiles(), 0x1D0005);
  EXPECT_TRUE(Has(Logged(), "DISASTER!! Leaked live cache file: 1002"));
}

TEST_F(LiveCache, FreeingPicksTheUnwrittenChunkAndReportsALeak) {
  Chunks(1);
  // Two unwritten chunks lie behind the current one, so one of them can go without touching
  // recorded video.
  proxy->live.clips.push_back(Clip(3000, 0, 200, 200, 300));
  proxy->live.clips.push_back(Clip(3001, 0, 300, 300, 400));
  space->parts[cache->GetRecordingId().idFile] = {2000};
  EXPECT_EQ(cache->FreeOldestChunk(), 0);
  EXPECT_EQ(proxy->calls.back(), "RemoveUnwritten");

  // The proxy gives the chunk up but its part stays on disk. The error is returned and the size is
  // not reduced, as the space is still in use.
  space->removePartStatus = 0x30002;
  int32_t size = cache->GetCacheSizeKb();
  EXPECT_EQ(cache->FreeOldestChunk(), 0x30002);
  EXPECT_TRUE(Has(Logged(), "DISASTER!! Leaked live cache file: 2001"));
  EXPECT_EQ(cache->GetCacheSizeKb(), size);

  // The part removal is still set to fail, yet the proxy's error comes back: the proxy is asked
  // first, and the part is left alone if it refuses.
  proxy->removeStatus = 0x40012;
  EXPECT_EQ(cache->FreeOldestChunk(), 0x40012);
  EXPECT_TRUE(Has(Logged(), "returned from RemoveWritten/UnwrittenLiveFile"));
}

TEST_F(LiveCache, CreationDeletesForSpaceAndEnds) {
  // The first four rows have no free space and depend on the reclaim; an empty list answers
  // 0x9000c. The last row has room for one chunk, so its error comes from the creation itself.
  struct Case {
    int32_t freeKb;
    ZelStatus createStatus;
    std::vector<Reclaim> reclaims;
    ZelStatus want;
    const char* line;
  } cases[] = {
      {0, 0, {{0, 0, kLiveCacheChunkKb}}, 0, "Emergency deletion creating live cache"},
      {0, 0, {{0, 0, 0}}, kErrNothingToDelete, "during emergency deletion for new live cache"},
      {0, 0, {{0, 1, 0}}, kErrNothingToDelete, "during emergency deletion for new live cache"},
      {0, 0, {}, kErrNothingToDelete, "Error 0x9000c during emergency deletion for new live cache"},
      {kLiveCacheChunkKb, 0x30003, {}, 0x30003, "creating live cache"},
  };
  for (const Case& c : cases) {
    space->freeKb = c.freeKb;
    space->createStatus = c.createStatus;
    space->reclaims.assign(c.reclaims.begin(), c.reclaims.end());
    space->reclaimCalls = 0;
    // A new cache for each row, since creation is the step under test and the one from the setup
    // has already been through it.
    ref<TvLiveCacheAction> fresh = new (pool) TvLiveCacheAction(space.get());
    int32_t stream = 0;
    EXPECT_EQ(fresh->CreateRecordingObject(&stream), c.want) << c.line;
    EXPECT_LE(space->reclaimCalls, kMaxFutileDeletions);
    EXPECT_TRUE(Has(Logged(), c.line)) << c.line;
    // The size is counted only after a successful creation.
    EXPECT_EQ(fresh->GetCacheSizeKb(), c.want ? 0 : kLiveCacheChunkKb);
  }
}

TEST_F(LiveCache, SmallChunkSettingSizesTheChunks) {
  // Set before the cache is created, because creation already asks for a chunk of this size.
  setenv(kLiveCacheChunkSetting, "1024", 1);
  space->freeKb = 4096;
  ref<TvLiveCacheAction> small = new (pool) TvLiveCacheAction(space.get());
  int32_t stream = 0;
  ASSERT_EQ(small->CreateRecordingObject(&stream), 0);
  EXPECT_EQ(space->calls.back(), "CreateLiveCacheRecording 1024");
  ASSERT_EQ(small->Associate(), 0);
  EXPECT_EQ(small->AllocateFiles(), 0);
  // One chunk from creation and one from AllocateFiles, 1024 KB each, leave 2048 of the 4096 KB
  // free.
  EXPECT_EQ(small->GetCacheSizeKb(), 2048);
  EXPECT_EQ(space->freeKb, 2048);
  // TearDown removes only the tasks of the fixture's own cache, so this one has to clear its own
  // before it goes out of scope.
  small->RemoveTasks();
}

}  // namespace

// The live cache on the real recorder and database, on a small user
// partition: a recording that fills it leaves the cache only its own
// chunks, its oldest making room for the next, and once the viewer deletes
// that recording the next allocation finds the space again; a chunk the
// media refuses leaves nothing behind; a recording that needs space while
// the cache is all that may go gets a chunk the media will give up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "events/evtpipe.h"
#include "graphics/resourcemanager.h"
#include "graphics/tests/resourcefixture.h"
#include "pvr/recorder/livecache.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingdeletion.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tests/spacefakes.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelthread.h"

namespace {

constexpr int32_t kChunkKb = 1024;
constexpr int32_t kPartitionKb = 4 * kChunkKb;

// Made recordings the test names rate as kept until the viewer deletes them
// (just below watching now, where the policy will not consider deleting
// them). The rest is the box's policy.
struct KeptPolicy : TvKeluRecordingPolicy {
  static std::vector<uint32_t> kept;
  TvPriority GetDeletionPriority(const DbRecordingListItem* item, ZelTime at) override {
    for (uint32_t id : kept)
      if (id == item->GetRecordingRef().idFile && item->GetState() == 4) return TvPriority{21, 0, 0};
    return TvKeluRecordingPolicy::GetDeletionPriority(item, at);
  }
};
std::vector<uint32_t> KeptPolicy::kept;

// The media's rules for a cache's chunks: a written one goes from the
// oldest, an unwritten one from the first unwritten (the oldest written
// when none waits), and the chunk the writer is writing never.
struct MediaProxy : spacetest::FakeProxy {
  int32_t refused = 0;
  int32_t RemoveWrittenLiveFile(int32_t* fileId) override { return Take(1, "RemoveWritten", fileId); }
  int32_t RemoveUnwrittenLiveFile(int32_t* fileId) override { return Take(0, "RemoveUnwritten", fileId); }
  int32_t Take(int32_t written, const char* what, int32_t* fileId) {
    calls.push_back(what);
    std::vector<TvClipPositionEntry>& c = live.clips;
    auto first = [&](int32_t w) {
      size_t i = 0;
      while (i < c.size() && (c[i].state != 0) != (w != 0)) i++;
      return i;
    };
    size_t i = first(written);
    if (i == c.size() && !written) i = first(1);
    if (i == c.size() || static_cast<int32_t>(i) == live.iCurrent) {
      refused++;
      return 0x40012;
    }
    *fileId = c[i].clipId;
    c.erase(c.begin() + static_cast<long>(i));
    if (live.iCurrent > static_cast<int32_t>(i)) live.iCurrent--;
    return 0;
  }
};

ref<MediaProxy> proxyG;

struct FullDisk : reclisttest::RecListVolume {
  ref<EvtPipeControl> graph;
  ref<TvRecorder> recorder;
  ref<TvRecordingPolicy> policy;
  ref<TvLiveCacheAction> cache;
  ZelThread* main = nullptr;

  void SetUp() override {
    setenv(kLiveCacheChunkSetting, std::to_string(kChunkKb).c_str(), 1);
    setenv("KELU_SIM_PARTITION_USER_SIZE", std::to_string(kPartitionKb).c_str(), 1);
    RecListVolume::SetUp();
    main = ZelThread::CreateMainThread(pool, "livecachespace");
    ZelThread::SetCurrentPool(pool);
    manager = nullptr;
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    // The recorder's times as the space tests have them: lead 30, window 5,
    // check 10 + 5, cache length 600 seconds.
    using R = rmtest::ResourceVolume;
    std::vector<rmtest::Item> times = {{0x20, "30"}, {0x21, "5"}, {0x22, "0"}, {0x23, "60"},
                                       {0x24, "10"}, {0x25, "5"}, {0x29, "600"}};
    ASSERT_NE(R::MakeSystem({R::MakeGroup(0x18, times)}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
    KeptPolicy::kept.clear();
    policy = new (pool) KeptPolicy();
    graph = new (pool) EvtPipeControl();
    recorder = new (pool) TvRecorder(graph.get());
    proxyG = new (pool) MediaProxy();
    recorder->SetLiveCacheProxyMaker([](TvRecorder*, ref<TvSpaceProxy>* out) { *out = proxyG.get(); });
    cache = new (pool) TvLiveCacheAction(recorder.get());
    recorder->liveCachesM.Append(cache.get());
    int32_t stream = 0;
    ASSERT_EQ(cache->CreateRecordingObject(&stream), 0);
    ASSERT_EQ(cache->Associate(), 0);
  }
  void TearDown() override {
    if (cache) cache->RemoveTasks();
    cache = nullptr;
    if (recorder) recorder->liveCachesM.Remove(0, recorder->liveCachesM.Count());
    recorder = nullptr;
    proxyG = nullptr;
    graph->Shutdown();
    graph = nullptr;
    policy = nullptr;
    PVRGlobals::Destroy();
    DestroyResourceManagerState();
    listM = nullptr;
    manager = nullptr;
    DbCacheManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    RecListVolume::TearDown();
    unsetenv(kLiveCacheChunkSetting);
    unsetenv("KELU_SIM_PARTITION_USER_SIZE");
  }
  // A made recording on the user partition whose stream holds kb.
  DbObjId Made(int32_t kb) {
    DbObjId id = NewRecording({.state = 4, .second = 100});
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ZelStatus s = DbRecordingBase::Fetch(id, &r);
                if (!s) r->SetDiskPartitionId(kUserPartition), r->SetStreamFileSize(kb);
                return s;
              }),
              0);
    List();
    return id;
  }
  // The streams of the cache's Recording, in order.
  std::vector<uint32_t> Parts() {
    std::vector<uint32_t> files;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(cache->GetRecordingId(), &r)) return s;
                for (int32_t i = 0; i < r->GetPartCount(); i++) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = r->GetPartObject(i, &part)) return s;
                  files.push_back(part->GetFile());
                }
                return kZelOk;
              }),
              0);
    return files;
  }
  ref<DbRecordingListItem> Item(DbObjId id) {
    for (ref<DbRecordingList::Iterator> it = List()->CreateIterator(); it->FValid(); it->Next())
      if (it->GetItem()->GetRecordingRef() == id) return it->GetItem();
    return nullptr;
  }
  ref<DbRecording> Read(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
};

// The cache's two chunks: the oldest written, the current one full (its
// projected end behind the record time), so that every check plans an
// allocation at once.
void TwoChunks(const std::vector<uint32_t>& parts) {
  proxyG->live.clips = {spacetest::Clip(static_cast<int32_t>(parts[0]), 1, 0, 100, 100),
                        spacetest::Clip(static_cast<int32_t>(parts[1]), 1, 100, 200, 200)};
  proxyG->live.iCurrent = 1;
  proxyG->live.position = spacetest::Sec(210);
  proxyG->live.playTime = spacetest::Sec(205);
}

// How the viewer's deletion may leave the recording: gone at once, or kept
// among the deleted ones (still holding its space) until reclaim needs it.
struct Deletion {
  const char* how;
  ZelStatus (*remove)(ZelMempool* pool, DbObjId id);
};
const Deletion kDeletions[] = {
    {"deleted", [](ZelMempool* pool, DbObjId id) {
       return TvDbUtil::DeleteRecording(pool, id, kCancelExplicitlyDeleted, nullptr, nullptr);
     }},
    {"deleted by the viewer", [](ZelMempool* pool, DbObjId id) {
       return TvDbUtil::MarkDeletedByViewer(pool, id, nullptr, kCancelExplicitlyDeleted);
     }},
};

struct FullDiskBy : FullDisk, testing::WithParamInterface<Deletion> {};

TEST_P(FullDiskBy, TheCacheGrowsAgainOnceTheRecordingThatFilledTheDiskIsDeleted) {
  ASSERT_EQ(cache->AllocateFiles(), 0);
  std::vector<uint32_t> parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  // A recording the cache may not take space from fills the rest.
  DbObjId filler = Made(kPartitionKb - 2 * kChunkKb);
  KeptPolicy::kept = {filler.idFile};
  ZelDeadlineScheduler* tasks = recorder->GetDeadlineScheduler();
  // Each next chunk takes the place of the oldest: live television goes on
  // within the two chunks the cache has, and the kept recording stays.
  for (int32_t round = 0; round < 3; round++) {
    TwoChunks(parts);
    EXPECT_EQ(recorder->GetFreeSpace(kUserPartition), 0);
    ASSERT_EQ(cache->Check(), 0);
    ASSERT_TRUE(tasks->IsDue());
    tasks->RunDue();
    EXPECT_EQ(cache->GetCacheSizeKb(), 2 * kChunkKb) << round;
    std::vector<uint32_t> now = Parts();
    ASSERT_EQ(now.size(), 2u) << round;
    EXPECT_EQ(now[0], parts[1]) << round;
    EXPECT_EQ(proxyG->calls.back(), "AddFile " + std::to_string(now[1])) << round;
    EXPECT_EQ(Read(filler)->GetState(), 4);
    parts = now;
  }

  // The viewer deletes it; the next check's allocation finds the space.
  TwoChunks(parts);
  ASSERT_EQ(GetParam().remove(pool, filler), 0) << GetParam().how;
  List();
  ASSERT_EQ(cache->Check(), 0);
  ASSERT_TRUE(tasks->IsDue());
  tasks->RunDue();
  EXPECT_EQ(cache->GetCacheSizeKb(), 3 * kChunkKb);
  EXPECT_EQ(proxyG->calls.back().rfind("AddFile ", 0), 0u) << proxyG->calls.back();
  EXPECT_EQ(Read(filler)->GetState(), 2) << GetParam().how;
  EXPECT_EQ(recorder->GetFreeSpace(kUserPartition), kPartitionKb - 3 * kChunkKb);
}

// The oldest chunk is the viewer's while they watch it (paused there): it
// stays, and the cache waits for space like any other.
TEST_F(FullDisk, AFullDiskLeavesTheOldestChunkToAViewerWatchingIt) {
  ASSERT_EQ(cache->AllocateFiles(), 0);
  std::vector<uint32_t> parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  TwoChunks(parts);
  proxyG->live.playTime = spacetest::Sec(50);
  DbObjId filler = Made(kPartitionKb - 2 * kChunkKb);
  KeptPolicy::kept = {filler.idFile};
  EXPECT_EQ(cache->AllocateFiles(), 0x9000c);
  EXPECT_EQ(Parts(), parts);
  EXPECT_EQ(cache->GetCacheSizeKb(), 2 * kChunkKb);
  EXPECT_EQ(Read(filler)->GetState(), 4);
}

// A chunk the media refuses goes again: each try every check would
// otherwise leave another stream on the disk that nothing frees.
TEST_F(FullDisk, AChunkTheMediaRefusesLeavesNothingOnTheDisk) {
  std::vector<uint32_t> first = Parts();
  ASSERT_EQ(first.size(), 1u);
  proxyG->addFileStatus = 0x1D0005;
  for (int32_t round = 0; round < 3; round++) {
    EXPECT_EQ(cache->AllocateFiles(), 0x1D0005);
    EXPECT_EQ(Parts(), first) << round;
    EXPECT_EQ(cache->GetCacheSizeKb(), kChunkKb);
  }
  proxyG->addFileStatus = 0;
  ASSERT_EQ(cache->AllocateFiles(), 0);
  std::vector<uint32_t> parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(proxyG->calls.back(), "AddFile " + std::to_string(parts[1]));
}

// The recording that has filled the disk needs its next clip; it may not
// go for itself, so the reclaim turns to the live cache. The chunks of
// the cache, oldest first: chunk i covers 100 i to 100 (i + 1) seconds.
struct Layout {
  const char* what;
  std::vector<int32_t> written;
  int32_t writer;
  int64_t play;
  ZelStatus want;
  int32_t taken;  // the chunk that goes, -1 none
};
const Layout kLayouts[] = {
    // A cache at its least, the writer's chunk and one waiting, gives up
    // neither: said at once, not ten refusals of the writer's chunk, and
    // live TV goes on turning over.
    {"WritersAndOneWaiting", {1, 0}, 0, 50, kErrNothingToDelete, -1},
    {"WritersAndTwoWaiting", {1, 0, 0}, 0, 50, 0, 1},
    {"OneWrittenBeforeTheWriters", {1, 1, 0}, 1, 150, 0, 0},
    // The viewer keeps the chunk they watch while another may go.
    {"ViewerInTheOldest", {1, 1, 0}, 1, 50, 0, 2},
    {"OnlyTheWriters", {1}, 0, 50, kErrNothingToDelete, -1},
};

struct ReclaimFor : FullDisk, testing::WithParamInterface<Layout> {};

TEST_P(ReclaimFor, ARecordingTakesAChunkTheMediaGivesUp) {
  const Layout& l = GetParam();
  int32_t n = static_cast<int32_t>(l.written.size());
  for (int32_t i = 1; i < n; i++) ASSERT_EQ(cache->AllocateFiles(), 0);
  std::vector<uint32_t> parts = Parts();
  ASSERT_EQ(static_cast<int32_t>(parts.size()), n);
  DbObjId running = Made(kPartitionKb - n * kChunkKb);
  ref<DbRecordingListItem> item = Item(running);
  ASSERT_TRUE(item);
  ASSERT_EQ(recorder->GetFreeSpace(kUserPartition), 0);
  proxyG->live.clips.clear();
  for (int32_t i = 0; i < n; i++) {
    int64_t end = l.written[i] ? 100 * (i + 1) : 100 * i;
    if (i == l.writer) end = 100 * i + 90;
    proxyG->live.clips.push_back(
        spacetest::Clip(static_cast<int32_t>(parts[i]), l.written[i], 100 * i, end, 100 * (i + 1)));
  }
  proxyG->live.iCurrent = l.writer;
  proxyG->live.position = spacetest::Sec(100 * l.writer + 90);
  proxyG->live.playTime = spacetest::Sec(l.play);

  int32_t needToAsk = 0;
  ref<DbRecordingListItem> ask;
  TvPriority claim = policy->GetDeletionPriority(item.get(), item->GetPaddedStartTime());
  EXPECT_EQ(recorder->DeleteSomethingRetry(claim, item.get(), 1, kUserPartition, &needToAsk, &ask), l.want);
  EXPECT_EQ(needToAsk, 0);
  EXPECT_EQ(proxyG->refused, 0);
  EXPECT_EQ(Read(running)->GetState(), 4);
  std::vector<uint32_t> kept = parts;
  if (l.taken >= 0) kept.erase(kept.begin() + l.taken);
  EXPECT_EQ(Parts(), kept);
  if (l.taken < 0) return;
  EXPECT_EQ(cache->GetCacheSizeKb(), (n - 1) * kChunkKb);
  // The file system has the chunk's room again for the next clip.
  ASSERT_EQ(recorder->GetFreeSpace(kUserPartition), kChunkKb);
  int32_t clipId = 0;
  ref<ZelCore> clip;
  EXPECT_EQ(recorder->GetSpaceStore()->AllocateClipHelper(cache->GetRecordingId(), kChunkKb, 1, &clipId, &clip), 0);
}

INSTANTIATE_TEST_SUITE_P(Cache, ReclaimFor, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& i) { return std::string(i.param.what); });

INSTANTIATE_TEST_SUITE_P(Viewer, FullDiskBy, testing::ValuesIn(kDeletions),
                         [](const testing::TestParamInfo<Deletion>& i) { return i.index ? "Marked" : "Deleted"; });

// What a full disk gives up to those who cannot ask the viewer: live
// television, and a recording at its first clip (a question there would
// fail its start). An expired recording or a suggestion may go; what the
// viewer keeps, or what is being recorded, stays; and a suggestion takes
// nothing of the viewer's.
struct Held {
  const char* what;
  int32_t disk;
  int64_t expiresIn;  // seconds from now
  bool recording;     // being recorded
  bool forLiveTv, forViewersStart, forSuggestionsStart;
};
const Held kHeld[] = {
    {"KeptByExpiration", 5, 86400, false, false, false, false},
    {"Expired", 5, -3600, false, true, true, false},
    {"Suggestion", 10, 86400, false, true, true, true},
    {"BeingRecorded", 5, 86400, true, false, false, false},
    {"KeptToALaterDate", 4, 5 * 86400, false, false, false, false},
};

uint32_t inProgressG = 0;

struct FullDiskHolding : FullDisk, testing::WithParamInterface<Held> {
  void SetUp() override {
    FullDisk::SetUp();
    inProgressG = 0;
    GetPvrVideoSeam()->isRecordingInProgress = [](DbObjId r) -> int32_t { return r.idFile == inProgressG; };
  }
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    FullDisk::TearDown();
  }
  static ZelTime Now() {
    ZelTime now;
    now.SetNow();
    return now;
  }
  // The recording of the case, filling what the cache's two chunks leave.
  DbObjId Holding() {
    const Held& h = GetParam();
    DbObjId id = NewRecording({.state = 4, .second = 100, .diskBehavior = h.disk});
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ZelStatus s = DbRecordingBase::Fetch(id, &r);
                if (s) return s;
                r->SetDiskPartitionId(kUserPartition);
                r->SetStreamFileSize(kPartitionKb - 2 * kChunkKb);
                r->SetExpirationTime(Now() + ZelTime(h.expiresIn * ZelTime::kNsPerSec));
                return s;
              }),
              0);
    if (h.recording) inProgressG = id.idFile;
    List();
    return id;
  }
  // A recording of the disk behaviour due to start now.
  ref<DbRecordingListItem> Starting(int32_t disk) {
    int32_t day = 0, second = 0;
    Now().ToDaySeconds(&day, &second);
    DbObjId id = NewRecording({.state = 6, .second = second, .diskBehavior = disk, .day = day});
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                ZelStatus s = DbRecordingBase::Fetch(id, &r);
                if (!s) r->SetDiskPartitionId(kUserPartition);
                return s;
              }),
              0);
    List();
    return Item(id);
  }
  // The first clip's reclaim for a recording starting now.
  ZelStatus FirstClipOf(DbRecordingListItem* item) {
    int32_t needToAsk = -1;
    ref<DbRecordingListItem> ask;
    TvPriority claim = policy->GetDeletionPriority(item, item->GetPaddedStartTime());
    ZelStatus s = recorder->DeleteSomethingRetry(claim, item, kReclaimNoOneToAsk, kUserPartition, &needToAsk, &ask);
    EXPECT_EQ(needToAsk, 0);
    return s;
  }
};

TEST_P(FullDiskHolding, LiveTelevisionTakesOnlyWhatNobodyKeeps) {
  const Held& h = GetParam();
  ASSERT_EQ(cache->AllocateFiles(), 0);
  std::vector<uint32_t> parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  DbObjId held = Holding();
  ASSERT_EQ(recorder->GetFreeSpace(kUserPartition), 0);
  TwoChunks(parts);
  EXPECT_EQ(cache->AllocateFiles(), 0);
  if (h.forLiveTv) {
    EXPECT_EQ(Read(held)->GetState(), 2);
    EXPECT_EQ(Parts().size(), 3u);
    return;
  }
  // Live television goes on within the two chunks it has.
  EXPECT_EQ(Read(held)->GetState(), 4);
  std::vector<uint32_t> now = Parts();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0], parts[1]);
  EXPECT_EQ(cache->GetCacheSizeKb(), 2 * kChunkKb);
}

TEST_P(FullDiskHolding, AFirstClipTakesOnlyWhatNobodyKeeps) {
  const Held& h = GetParam();
  ASSERT_EQ(cache->AllocateFiles(), 0);
  DbObjId held = Holding();
  struct Who {
    const char* what;
    int32_t disk;
    bool goes;
  } whos[] = {{"a suggestion", 10, h.forSuggestionsStart}, {"the viewer's", 5, h.forViewersStart}};
  for (const Who& w : whos) {
    if (Read(held)->GetState() != 4) break;
    ref<DbRecordingListItem> starting = Starting(w.disk);
    ASSERT_TRUE(starting);
    EXPECT_EQ(FirstClipOf(starting.get()), w.goes ? 0 : kErrNothingToDelete) << w.what;
    EXPECT_EQ(Read(held)->GetState(), w.goes ? 2 : 4) << w.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Disk, FullDiskHolding, testing::ValuesIn(kHeld),
                         [](const testing::TestParamInfo<Held>& i) { return std::string(i.param.what); });

}  // namespace

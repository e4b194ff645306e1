// The space side's jobs on a mounted database: a live cache's Recording and
// its chunks, the wipe of a failed conversion, the conversion's copy of the
// scheduled recording, and anchors and clips (at most 50) from tags.
#include "pvr/recorder/spacestore.h"

#include <gtest/gtest.h>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/livecacheconversion.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tests/spacefakes.h"

namespace {

using reclisttest::kDay;
using reclisttest::RecordingShape;

// The store is built on the pool that the base sets up, so it comes after the base's SetUp and is
// released before its TearDown. Tests act through the store and read the outcome back from the
// database with Fetched and Parts.
struct Store : reclisttest::RecListVolume {
  std::unique_ptr<TvDbSpaceStore> store;
  void SetUp() override {
    RecListVolume::SetUp();
    List();
    store = std::make_unique<TvDbSpaceStore>(pool, nullptr);
  }
  void TearDown() override {
    store.reset();
    RecListVolume::TearDown();
  }
  static ref<DbRecording> Fetched(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  // Lists the parts by file number in their stored order, so comparing the vector also catches a
  // wrong order or a part too many. A failing step ends the job, and the files gathered up to then
  // are returned.
  static std::vector<uint32_t> Parts(DbObjId id) {
    std::vector<uint32_t> files;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
                for (int32_t i = 0; i < r->GetPartCount(); i++) {
                  ref<DbRecordingPart> p;
                  if (ZelStatus s = r->GetPartObject(i, &p)) return s;
                  files.push_back(p->GetFile());
                }
                return kZelOk;
              }),
              0);
    return files;
  }
};

// The number handed back as stream is the file number of the recording's first part; later calls
// name the chunk by it.
TEST_F(Store, LiveCacheRecordingWithItsChunks) {
  int32_t stream = 0;
  DbObjId id = DbNullObjId;
  ASSERT_EQ(store->CreateLiveCacheRecording(1024, &stream, &id), 0);
  ASSERT_NE(stream, 0);
  EXPECT_EQ(Parts(id), (std::vector<uint32_t>{static_cast<uint32_t>(stream)}));
  // Starting at -1 keeps a value that the job did not reach from passing for an expected one.
  int32_t disk = -1, presentation = -1, guide = -1, tuner = -1;
  std::string title;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbRecording> r;
              if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
              EXPECT_EQ(r->GetState(), 3);
              EXPECT_EQ(r->GetSelectionType(), 0);
              ref<DbRecordingBehavior> b;
              if (ZelStatus s = r->GetRecordingBehaviorObject(&b)) return s;
              disk = b->GetDiskBehavior(), presentation = b->GetPresentationBehavior();
              guide = b->GetProgramGuideBehavior(), tuner = b->GetTunerBehavior();
              ref<DbShowing> showing;
              if (ZelStatus s = r->GetShowingObject(&showing)) return s;
              ref<DbProgram> program;
              if (ZelStatus s = showing->GetProgramObject(&program)) return s;
              ref<ZelString> t;
              program->GetTitle(&t);
              title = t ? t->Utf8() : "";
              return kZelOk;
            }),
            0);
  EXPECT_EQ(disk, 12);
  EXPECT_EQ(presentation, 8);
  EXPECT_EQ(guide, 6);
  EXPECT_EQ(tuner, 8);
  EXPECT_EQ(title, "Live");

  // A second chunk, then the first freed; a missing one is reported.
  int32_t next = 0;
  ref<ZelCore> clip;
  ASSERT_EQ(store->AllocateClipHelper(id, 1024, 0, &next, &clip), 0);
  // The new chunk goes behind the first, so parts stand in the order of their allocation.
  EXPECT_EQ(Parts(id), (std::vector<uint32_t>{static_cast<uint32_t>(stream), static_cast<uint32_t>(next)}));
  EXPECT_EQ(store->RemoveRecordingPart(id, stream), 0);
  EXPECT_EQ(Parts(id), (std::vector<uint32_t>{static_cast<uint32_t>(next)}));
  EXPECT_EQ(store->RemoveRecordingPart(id, stream), kErrRecorderNotFound);

  // A failed conversion wipes the new cache's Recording.
  ASSERT_EQ(store->WipeOutDbObjects(id), 0);
  EXPECT_EQ(Fetched(id)->GetState(), 2);
  EXPECT_TRUE(Parts(id).empty());
}

// The cache's Recording keeps its id and its parts. Behaviour, selection type and showing come
// from the scheduled recording, start and stop from the arguments.
TEST_F(Store, ConversionCopiesTheScheduledRecording) {
  int32_t stream = 0;
  DbObjId cache = DbNullObjId;
  ASSERT_EQ(store->CreateLiveCacheRecording(1024, &stream, &cache), 0);
  RecordingShape shape{6, 36000};
  // Unlike the 12 that a live cache starts with, so the 5 read back below must come from the
  // scheduled recording.
  shape.diskBehavior = 5;
  DbObjId scheduled = NewRecording(shape);
  // Start lies 1000 seconds before the showing's 36000 and stop 100 after it, so times taken from
  // the showing would not match.
  ZelTime start = At(kDay, 35000), stop = At(kDay, 36100);
  ASSERT_EQ(store->ConvertRecordingFromLive(cache, scheduled, start, stop), 0);
  ref<DbRecording> r = Fetched(cache);
  EXPECT_EQ(r->GetState(), 3);
  EXPECT_EQ(r->GetStartTime(), start);
  EXPECT_EQ(r->GetStopTime(), stop);
  EXPECT_EQ(r->GetSelectionType(), Fetched(scheduled)->GetSelectionType());
  ref<ZelString> error;
  r->GetErrorString(&error);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->Utf8(), "converted from live");
  EXPECT_EQ(Parts(cache), (std::vector<uint32_t>{static_cast<uint32_t>(stream)}));
  int32_t disk = -1, second = -1;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbRecording> h;
              if (ZelStatus s = DbRecordingBase::Fetch(cache, &h)) return s;
              ref<DbRecordingBehavior> b;
              if (ZelStatus s = h->GetRecordingBehaviorObject(&b)) return s;
              disk = b->GetDiskBehavior();
              ref<DbShowing> showing;
              if (ZelStatus s = h->GetShowingObject(&showing)) return s;
              second = showing->GetTime();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(disk, 5);
  EXPECT_EQ(second, 36000);
  // The scheduled recording is deleted with reason 21.
  ASSERT_EQ(store->DeleteRecording(scheduled, kCancelConvertedLiveCache), 0);
  EXPECT_EQ(Fetched(scheduled)->GetState(), 2);
  EXPECT_EQ(Fetched(scheduled)->GetCancelReason(), 21);
}

TEST_F(Store, AnchorsAndAtMostFiftyClips) {
  DbObjId id = NewRecording(RecordingShape{3, 36000});
  // 2500000000 ns is stored in two fields: 2 whole seconds and 500000000 ns.
  ASSERT_EQ(store->AddAnchor(id, 7, 3, ZelTime(2500000000LL)), 0);
  int32_t number = -1, flags = -1, seconds = -1, nanos = -1;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbRecording> r;
              if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
              EXPECT_EQ(r->GetAnchorsCount(), 1);
              ref<DbAnchor> a;
              if (ZelStatus s = r->GetAnchorsObject(0, &a)) return s;
              number = a->GetNumber(), flags = a->GetFlags();
              seconds = a->GetOffsetSeconds(), nanos = a->GetOffsetNanos();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(flags, 3);
  EXPECT_EQ(seconds, 2);
  EXPECT_EQ(nanos, 500000000);

  TvSpaceStore::ClipValues v;
  v.names = {"Intro"};
  v.number = 4;
  v.fStartAnchor = 1;
  // The clip names its start by anchor number, here the 7 added above, not by the anchor's index,
  // which is 0.
  v.startAnchor = 7;
  v.offset = ZelTime(1000000000LL);
  // 45 becomes 1.5 seconds, a thirtieth of a second per unit, stored as 1 second and 500000000 ns.
  v.duration = ClipTagDuration(45);
  // One call more than the limit. The extra one also returns 0, so a caller cannot tell from the
  // status that the count did not grow.
  for (int32_t i = 0; i < kMaxRecordingClips + 1; i++) ASSERT_EQ(store->AddClip(id, v), 0) << i;
  int32_t count = -1, duration = -1, durationNs = -1, start = -1;
  std::string name;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbRecording> r;
              if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
              count = r->GetClipsCount();
              ref<DbClip> c;
              if (ZelStatus s = r->GetClipsObject(0, &c)) return s;
              duration = c->GetDurationSeconds(), durationNs = c->GetDurationNanos();
              start = c->GetStartAnchorNumber();
              ref<ZelString> n;
              c->GetClipName(0, &n);
              name = n ? n->Utf8() : "";
              return kZelOk;
            }),
            0);
  EXPECT_EQ(count, kMaxRecordingClips);
  EXPECT_EQ(duration, 1);
  EXPECT_EQ(durationNs, 500000000);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(name, "Intro");
}

// Runs the real cache action on the real store, with the space and the media proxy faked, so the
// parts checked are those the action itself caused to be written.
TEST_F(Store, ALiveCacheKeepsItsPartsInTheDatabase) {
  // Set before the action is made and taken back at the end, as the environment is shared by the
  // whole process.
  setenv(kLiveCacheChunkSetting, "1024", 1);
  spacetest::FakeSpace space(pool);
  space.store = store.get();
  // 1 << 20 KB is room for 1024 chunks of 1024 KB, so space does not limit the allocation.
  space.freeKb = 1 << 20;
  ref<spacetest::FakeProxy> proxy = new (pool) spacetest::FakeProxy();
  space.nextProxy = proxy.get();
  ref<TvLiveCacheAction> cache = new (pool) TvLiveCacheAction(&space);
  int32_t first = 0;
  ASSERT_EQ(cache->CreateRecordingObject(&first), 0);
  ASSERT_EQ(cache->Associate(), 0);
  ASSERT_EQ(cache->AllocateFiles(), 0);
  std::vector<uint32_t> parts = Parts(cache->GetRecordingId());
  // One chunk from CreateRecordingObject and one from the steps after it. ASSERT, as both elements
  // are indexed below.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], static_cast<uint32_t>(first));
  // The media manager gives back the oldest chunk; its part goes.
  proxy->live.clips = {spacetest::Clip(static_cast<int32_t>(parts[0]), 1, 0, 100, 100),
                       spacetest::Clip(static_cast<int32_t>(parts[1]), 1, 100, 150, 200)};
  // The fake clips carry the file numbers of the database parts; that shared number leads from the
  // freed chunk to its part.
  ASSERT_EQ(cache->FreeOldestChunk(), 0);
  EXPECT_EQ(Parts(cache->GetRecordingId()), (std::vector<uint32_t>{parts[1]}));
  EXPECT_EQ(cache->GetCacheSizeKb(), 1024);
  cache->RemoveTasks();
  unsetenv(kLiveCacheChunkSetting);
}

}  // namespace

// Clips, a recording's streams and bookmark, and the now-showing record over
// real recordings, sub-recordings, loop-set clips and showings on a
// database image.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbbookmark.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbsubrecording.h"
#include "db/schema/tests/guidefixture.h"
#include "media/clips/mediaclip.h"
#include "media/clips/mediautils.h"
#include "media/clips/onnow.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"

namespace {

constexpr int64_t kSec = ZelTime::kNsPerSec;

// Fixture for all tests below: its helpers store real objects and give back their ids, which the
// tests then read through the code under test.
struct ClipTest : schematest::GuideVolume {
  std::unique_ptr<logtest::BoundSocket> log;

  void SetUp() override {
    GuideVolume::SetUp();
    log = std::make_unique<logtest::BoundSocket>("/dev/log");
  }
  void TearDown() override {
    // Undoes SetUp in reverse order. The board file and the remembered probe go too, so that a
    // board kind written by one test is not seen by the next; a test that wrote no file makes
    // unlink fail, which does not matter.
    log.reset();
    unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
    GuideVolume::TearDown();
  }
  bool Logged(const std::string& text) {
    for (const std::string& r : log->Drain(100))
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // A stored recording with one part per stream and, when asked, a
  // bookmark at ms.
  DbObjId Recording(const std::vector<uint32_t>& streams, const int32_t* bookmarkMs = nullptr) {
    ref<DbRecording> r;
    // The stream files are made before Commit because F runs a transaction of its own.
    std::vector<uint32_t> fsids = F(streams);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 0, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = NewShowingIn(r, 3, 1800, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                for (uint32_t fsid : fsids) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPart::New(r.get(), fsid, &part)) return s;
                  r->AddPart(part.get());
                }
                if (bookmarkMs) {
                  ref<DbBookmark> mark;
                  if (ZelStatus s = DbBookmark::New(r.get(), *bookmarkMs, &mark)) return s;
                  r->AddBookmark(mark.get());
                }
                return kZelOk;
              }),
              0);
    // r is still null when the recording could not be made; the caller then gets the null id after
    // the failed expectation above.
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  ref<DbRecording> Load(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
  static ZelStatus InJob(const std::function<ZelStatus()>& body) {
    return DbRetryJob(pool, [&] { return body(); });
  }
  // A sub-recording of the recording (none: {0, 0}) at 12.5 s for 3 s.
  static DbObjId SubRecording(DbObjId recording, int32_t durationSeconds = 3) {
    uint32_t fsid = Make(DbSubRecording::kTypeCode, [&](DbObject* o) {
      // Seconds and nanoseconds are separate attributes: 12 and 500000000 make 12.5 s, so the
      // default duration of 3 s ends at 15.5 s.
      o->SetInt(DbSubRecordingData::kAttrOffsetSeconds, 12);
      o->SetInt(DbSubRecordingData::kAttrOffsetNanos, 500000000);
      o->SetInt(DbSubRecordingData::kAttrDurationSeconds, durationSeconds);
      // With the null id the attribute stays unset, which gives the case of a sub-recording
      // without a recording.
      if (recording.idFile) {
        ref<DbObject> r;
        ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, recording, &r), 0);
        o->SetObject(DbSubRecordingData::kAttrRecording, r.get());
      }
    });
    return DbObjId{fsid, -1};
  }
  ref<MediaClip> Clip() { return new (pool) MediaClip(); }
  // A real stream file for each name the tests use (parts must name files).
  std::map<uint32_t, uint32_t> streamFiles;
  uint32_t F(uint32_t name) {
    // The map makes a 0 entry for a new name, and 0 means that no file is stored yet. Later uses
    // of the name give the same file, so two recordings built from the same names share their
    // streams and can be compared.
    uint32_t& fsid = streamFiles[name];
    if (fsid) return fsid;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ZelStatus s = FsFile::Put(TmTransaction::Current(), "mpeg", 4, &fsid);
                // Reached only when Put succeeded; otherwise the status of Put ends the
                // transaction.
                return s ? s : FsFile::Ref(TmTransaction::Current(), fsid);
              }),
              0);
    return fsid;
  }
  std::vector<uint32_t> F(const std::vector<uint32_t>& names) {
    std::vector<uint32_t> v;
    for (uint32_t n : names) v.push_back(F(n));
    return v;
  }
  // Keeps the clip's order, so comparing with the expected vector checks the order as well as the
  // content.
  static std::vector<uint32_t> Streams(const MediaClip* c) {
    std::vector<uint32_t> v;
    for (int32_t i = 0; i < c->GetFileCount(); i++) v.push_back(c->GetFile(i)->GetFsid());
    return v;
  }
};

TEST_F(ClipTest, FromARecordingItsStreamsInPartOrderAndAZeroDurationPlaysToTheEnd) {
  DbObjId id = Recording({7001, 7003, 7002});
  ref<MediaClip> c = Clip();
  // The user value and the loop flag are leftovers of an earlier use, which the load has to clear.
  c->SetUserValue(9);
  c->SetLoop(1);
  // Begin 2 s, duration 0, start offset 5 s. A zero duration must give end 0, not begin plus
  // nothing, which would be 2 s.
  ASSERT_EQ(c->SetFromRecording(id, ZelTime(2 * kSec), ZelTime(0), ZelTime(5 * kSec)), 0);
  EXPECT_EQ(Streams(c), F(std::vector<uint32_t>{7001, 7003, 7002}));
  EXPECT_EQ(c->GetBegin().Value(), 2 * kSec);
  EXPECT_EQ(c->GetEnd().Value(), 0);
  EXPECT_EQ(c->GetStartOffset().Value(), 5 * kSec);
  EXPECT_EQ(c->GetLoop(), 0) << "Reset first";
  EXPECT_EQ(c->GetUserValue(), 0);
  uint32_t file = 0;
  int32_t sub = 0;
  c->GetRecordingRef(&file, &sub);
  EXPECT_EQ(file, id.idFile);
  EXPECT_EQ(sub, id.idSubobject);

  ASSERT_EQ(c->SetFromRecording(id, ZelTime(2 * kSec), ZelTime(10 * kSec), ZelTime()), 0);
  // The end is a position in the recording, not a length: begin 2 s plus duration 10 s.
  EXPECT_EQ(c->GetEnd().Value(), 12 * kSec);

  ZelCoreArray files(pool, kOwnerZel);
  ASSERT_EQ(GetRecordingStreamFiles(pool, id, &files), 0);
  EXPECT_EQ(files.Count(), 3);
  // A recording that is not there: its status, nothing kept.
  EXPECT_EQ(c->SetFromRecording(DbObjId{id.idFile + 999, -1}, ZelTime(), ZelTime(), ZelTime()),
            static_cast<ZelStatus>(errDbNotFound));
  EXPECT_EQ(c->GetFileCount(), 0);
  c->GetRecordingRef(&file, &sub);
  // The reference falls back to its empty value, so the id from the earlier successful load is not
  // left behind.
  EXPECT_EQ(file, 0xFFFFFFFFu);
  EXPECT_EQ(sub, -1);
}

TEST_F(ClipTest, SubRecordingsAndLoopSetClips) {
  DbObjId recording = Recording({7101, 7102});
  DbObjId sub = SubRecording(recording);
  ref<MediaClip> c = Clip();
  ASSERT_EQ(c->LoadSubRecording(sub), 0);
  EXPECT_EQ(Streams(c), F(std::vector<uint32_t>{7101, 7102}));
  EXPECT_EQ(c->GetBegin().Value(), 12 * kSec + 500000000);
  EXPECT_EQ(c->GetEnd().Value(), 15 * kSec + 500000000);
  ASSERT_EQ(c->LoadSubRecording(SubRecording(recording, 0)), 0);
  // Duration 0 again gives end 0 and not 12.5 s, as for a whole recording.
  EXPECT_EQ(c->GetEnd().Value(), 0);
  // A missing recording is not a failure: the status is 0 and the clip is empty, though the same
  // object held two streams just before.
  ASSERT_EQ(c->LoadSubRecording(SubRecording(DbNullObjId)), 0);
  EXPECT_EQ(c->GetFileCount(), 0);
  EXPECT_EQ(c->LoadSubRecording(DbObjId{sub.idFile + 999, -1}), static_cast<ZelStatus>(errDbNotFound));

  // A loop set holds its clips as subobjects: one on the sub-recording, one
  // on a bare stream.
  uint32_t video = F(7201);
  uint32_t set = Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbLoopSetData::kAttrName, "loops");
    ref<DbObject> subObject;
    ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, sub, &subObject), 0);
    for (int i = 0; i < 2; i++) {
      ref<DbObject> clip;
      ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbLoopSetClip::kTypeCode, o, &clip), 0);
      // Entrance and exit stay 0 in both clips, so the 12.5 s expected below can come only from
      // the sub-recording.
      clip->SetInt(DbLoopSetClipData::kAttrEntrance, 0);
      clip->SetInt(DbLoopSetClipData::kAttrExit, 0);
      // Each clip has one of the two attributes, so the two loads below take different routes
      // through LoadLoopSetClip.
      if (i == 0) {
        clip->SetObject(DbLoopSetClipData::kAttrSubRecording, subObject.get());
      } else {
        clip->SetFile(DbLoopSetClipData::kAttrVideo, video);
      }
      o->AddObject(DbLoopSetData::kAttrState, clip.get());
    }
  });
  ref<DbLoopSet> loops;
  ASSERT_EQ(InJob([&] { return DbLoopSetBase::Fetch(DbObjId{set, -1}, &loops); }), 0);
  // Has to stop the test on failure, since GetState(1) is used below.
  ASSERT_EQ(loops->GetStateCount(), 2);
  ASSERT_EQ(c->LoadLoopSetClip(loops->GetState(0)), 0);
  EXPECT_EQ(Streams(c), F(std::vector<uint32_t>{7101, 7102}));
  EXPECT_EQ(c->GetBegin().Value(), 12 * kSec + 500000000);
  // The same clip object is loaded again, so the two streams and the begin of the first clip must
  // be gone.
  ASSERT_EQ(c->LoadLoopSetClip(loops->GetState(1)), 0);
  EXPECT_EQ(Streams(c), F(std::vector<uint32_t>{7201}));
  EXPECT_EQ(c->GetBegin().Value(), 0);
  EXPECT_EQ(c->GetEnd().Value(), 0);
}

TEST_F(ClipTest, EqualsComparesStreamsTimesAndFlagsButNotTheUserValueOrTheRecording) {
  // Same streams, different recordings: the ids differ while F gives both the same files.
  DbObjId a = Recording({7301, 7302}), b = Recording({7301, 7302});
  ref<MediaClip> base = Clip();
  // Begin 1 s and duration 1 s, so the end is 2 s. The cases below move one value at a time away
  // from this.
  ASSERT_EQ(base->SetFromRecording(a, ZelTime(kSec), ZelTime(kSec), ZelTime()), 0);
  base->SetUserValue(1);
  // Each case names one change to a clip that otherwise equals base, and whether the two still
  // count as equal afterwards.
  struct Case {
    const char* what;
    std::function<void(MediaClip*)> change;
    int32_t equal;
  } cases[] = {
      {"same, other user value and recording", [](MediaClip* c) { c->SetUserValue(2); }, 1},
      {"loop", [](MediaClip* c) { c->SetLoop(1); }, 0},
      {"switch report", [](MediaClip* c) { c->fReportSwitchM = 0; }, 0},
      {"begin", [](MediaClip* c) { c->tBeginM = ZelTime(2 * kSec); }, 0},
      {"end", [](MediaClip* c) { c->tEndM = ZelTime(0); }, 0},
      {"start offset alone", [](MediaClip* c) { c->tStartM = ZelTime(9 * kSec); }, 1},
      {"a stream", [](MediaClip* c) { c->filesM.Set(1, new (pool) ClipFileEntry(7303)); }, 0},
      {"one stream fewer", [](MediaClip* c) { c->filesM.Remove(1, 1); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A fresh clip for each case, so that no change carries over into the next.
    ref<MediaClip> other = Clip();
    ASSERT_EQ(other->SetFromRecording(b, ZelTime(kSec), ZelTime(kSec), ZelTime()), 0);
    k.change(other);
    EXPECT_EQ(base->Equals(other), k.equal);
    // Asked in both directions: with one stream fewer, a comparison that ran only over its own
    // list would miss the difference from the shorter side.
    EXPECT_EQ(other->Equals(base), k.equal);
  }
  EXPECT_EQ(base->Equals(nullptr), 0);
  ref<MediaClip> stream = Clip();
  stream->SetFromStream(F(7301));
  EXPECT_EQ(Streams(stream), F(std::vector<uint32_t>{7301}));
  // A clip made from a bare stream reports switches too; the "switch report" case above turns this
  // flag off.
  EXPECT_EQ(stream->fReportSwitchM, 1);
}

TEST_F(ClipTest, BookmarkTimes) {
  // One ordinary bookmark at 90.5 s, and one before the start, which cannot be a playing position.
  int32_t at = 90500, negative = -20;
  ref<DbRecording> none = Load(Recording({7401}));
  ref<DbRecording> marked = Load(Recording({7401}, &at));
  ref<DbRecording> insane = Load(Recording({7401}, &negative));
  // Clears what building the recordings may have logged, before the calls whose message is
  // checked.
  log->Drain(100);
  // Starts at 1, so the 0 expected first must have been written by the call.
  ZelTime t(1);
  // No bookmark: answered outside any job, with the database gone.
  manager = nullptr;
  // The recording is already loaded, and without a bookmark GetBookmarkTime returns before it
  // starts a DbRetryJob.
  DbCacheManager::Destroy();
  MediaUtils::GetBookmarkTime(&t, pool, none);
  EXPECT_EQ(t.Value(), 0);
  // The two remaining recordings do read a bookmark object, so the cache manager has to be back
  // first.
  DbCacheManager::Create(pool, 0, 0, 0, &manager);
  MediaUtils::GetBookmarkTime(&t, pool, marked);
  EXPECT_EQ(t.Value(), 90500LL * 1000000);
  MediaUtils::GetBookmarkTime(&t, pool, insane);
  // t still held 90.5 s from the call before, so 0 shows that a negative bookmark replaces the old
  // value.
  EXPECT_EQ(t.Value(), 0);
  EXPECT_TRUE(Logged("insane bookmark at -20 msec (dur=0 sec)!"));
}

// --- the now-showing record ---

struct OnNowTest : ClipTest {
  // A channel-list entry of channel {file, 0} on the fixture's station,
  // second reference second.
  std::unique_ptr<uint32_t[]> entry;
  ref<DbChannelListItem> Item(uint32_t channelFile, uint32_t second = 0) {
    // Words 2 and 3 are the channel's file and subobject, word 4 is the station's file and word 5
    // the second reference; with 0 there, Set has no second object to watch.
    uint32_t words[kDbEntryWords] = {0, 5, channelFile, 0, stationM.idFile, second};
    return new (pool) DbChannelListItem(0, 0, words, nullptr);
  }
  // A showing on day 3 at 3600 s for 1800 s, kept in a recording.
  ref<DbShowing> Showing() {
    ref<DbShowing> showing;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 0, &r)) return s;
                if (ZelStatus s = NewShowingIn(r, 3, 1800, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                return kZelOk;
              }),
              0);
    return showing;
  }
  static ZelTime At(int64_t seconds) { return ZelTime(seconds * kSec); }
};

TEST_F(OnNowTest, AGapInTheGuideHoldsFor300SecondsOr15OnASatelliteBoard) {
  // The gaps are written as numbers and not taken from OnNow's constants, so a changed constant
  // makes the test fail.
  for (auto [driver, gap] : {std::pair<const char*, int64_t>{"kind=1 digital=0 analog=1", 300},
                             {"kind=2 digital=1 analog=1", 15}}) {
    SCOPED_TRACE(driver);
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), driver);
    // The probe remembers its answer, so without this the second round would still see the board
    // of the first.
    ZelHwCap::ResetProbeForTesting();
    ref<OnNow> now = new (pool) OnNow();
    ref<DbChannelListItem> item = Item(4001);
    ZelTime t0 = At(1000000);
    // Without a time the answer is 0 even for a record that was never set, and no time is kept.
    EXPECT_EQ(now->IsStale(item, nullptr), 0);
    // Called for its effect: it keeps t0, from which Set counts the gap. The answer does not
    // matter here.
    now->IsStale(item, &t0);
    now->Set(item, nullptr, nullptr);
    EXPECT_EQ(now->GetUpdateCount(), 1);
    // For a gap of 300 s the record holds at +0 and +299 and is stale at +300, because the end is
    // exclusive.
    for (auto [offset, stale] : {std::pair<int64_t, int32_t>{0, 0}, {gap - 1, 0}, {gap, 1}}) {
      ZelTime t = At(1000000 + offset);
      EXPECT_EQ(now->IsStale(item, &t), stale) << offset;
    }
    // A time before the valid period is stale as well, as after the clock is set back.
    ZelTime before = At(1000000 - 1);
    EXPECT_EQ(now->IsStale(item, &before), 1);
  }
}

TEST_F(OnNowTest, AShowingHoldsForItsTimeWhileNeitherItNorTheChannelChanges) {
  ref<DbShowing> showing = Showing();
  ref<OnNow> now = new (pool) OnNow();
  ref<DbChannelListItem> item = Item(4001);
  // Day 3 at 3600 s is 259200 + 3600 = 262800 s; with 1800 s of duration the showing ends at
  // 264600 s.
  const int64_t start = 3 * 86400 + 3600;
  // No IsStale is needed before this Set, since the valid period comes from the showing itself.
  now->Set(item, showing, nullptr);
  ref<DbShowing> got;
  now->GetShowing(&got);
  EXPECT_EQ(got.get(), showing.get());
  // The first four cases test both edges of the period on the right channel; the last has a time
  // inside it but another channel.
  struct Case {
    int64_t at;
    uint32_t channel;
    int32_t stale;
  } cases[] = {{start, 4001, 0}, {start + 1799, 4001, 0}, {start + 1800, 4001, 1},
               {start - 1, 4001, 1}, {start + 10, 4002, 1}};
  for (const Case& c : cases) {
    ZelTime t = At(c.at);
    // Each check gets a new item, so the channel must be compared by its reference and not by the
    // item's address.
    EXPECT_EQ(now->IsStale(Item(c.channel), &t), c.stale) << c.at << " " << c.channel;
  }
  // The guide changes the showing: looked up again.
  ZelTime t = At(start + 10);
  // The shorter showing ends at start + 1700 s and t is start + 10 s, inside both the old and the
  // new period. Only the watch on the object can make the record stale here.
  ASSERT_EQ(Change<DbShowing>(showing->GetObjectRef(), [](DbShowing* s) { s->SetDuration(1700); }), 0);
  EXPECT_EQ(now->IsStale(item, &t), 1);
  // Setting the same showing again renews the watches, so the change already made no longer
  // counts. This is the second Set, hence the update count of 2.
  now->Set(item, showing, nullptr);
  EXPECT_EQ(now->IsStale(item, &t), 0);
  EXPECT_EQ(now->GetUpdateCount(), 2);

  ref<DbShowing> current, next;
  // Without an item, Refresh answers before it starts a job.
  EXPECT_EQ(OnNow::Refresh(pool, nullptr, t, &current, &next), static_cast<ZelStatus>(errDbNotFound));
}

}  // namespace

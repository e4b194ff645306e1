// The recording list's questions on stored recordings: the controlling
// series pass, the program id code and the size on disk.
#include "pvr/recorder/recordinglistpolicy.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/dbcached.h"
#include "db/cache/dbglobals.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecordingbehavior.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/recordingsize.h"

namespace {

using reclisttest::RecordingShape;

struct ListPolicy : reclisttest::RecListVolume {
  ref<TvRecordingListPolicy> policy;
  void SetUp() override {
    RecListVolume::SetUp();
    policy = new (pool) TvRecordingListPolicy();
  }
  void TearDown() override {
    policy = nullptr;
    RecListVolume::TearDown();
  }
  // A recording with the behaviours, series passes of the priorities and a
  // program whose ids are given (null: unset).
  DbObjId Make(int32_t state, int32_t tuner, int32_t guide, const std::vector<int32_t>& priorities,
               std::vector<DbObjId>* sources = nullptr) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus s = DbRecordingBase::New(5000, kDayOf + 30, 0, 7, 2, state, &r);
                if (s || (s = Fill(r.get(), RecordingShape{.state = state, .second = 100}))) return s;
                ref<DbRecordingBehavior> b;
                if ((s = DbRecordingBehaviorBase::NewIn(r, 1, 1, guide, tuner, &b))) return s;
                r->SetRecordingBehavior(b.get());
                r->SetStreamFileSize(777);
                for (int32_t p : priorities) {
                  ref<DbEpisodia> e;
                  if ((s = DbEpisodiaBase::New(&e))) return s;
                  e->SetPriority(p);
                  r->AddProgramSource(e.get());
                }
                return kZelOk;
              }),
              0);
    if (sources && r)
      for (int32_t i = 0; i < r->GetProgramSourceCount(); i++) sources->push_back(r->GetProgramSource(i));
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  template <class Question>
  ZelStatus Ask(DbObjId id, Question ask) {
    return Job([&]() -> ZelStatus {
      ref<DbRecording> r;
      ZelStatus s = DbRecordingBase::Fetch(id, &r);
      return s ? s : ask(r.get());
    });
  }
  static constexpr int32_t kDayOf = reclisttest::kDay;
};

TEST(ServerIdKey, TextsParse) {
  struct Case {
    const char* text;
    uint8_t kind;
    uint32_t number;
  } cases[] = {{"A1f", 'A', 0x1F}, {"123", 0, 123}, {"EP12", 0, 0}, {"", 0, 0}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    DbProgramIdCode code = ParseServerIdKey(c.text);
    EXPECT_EQ(code.kind, c.kind) << (c.text ? c.text : "null");
    EXPECT_EQ(code.number, c.number) << (c.text ? c.text : "null");
  }
}

TEST_F(ListPolicy, TheSeriesPassOfSmallestPriorityControls) {
  std::vector<DbObjId> sources;
  DbObjId id = Make(4, 2, 1, {3000, 2000, 2000}, &sources);
  ASSERT_EQ(sources.size(), 3u);
  DbObjId got = DbNullObjId;
  EXPECT_EQ(Ask(id, [&](DbRecording* r) { return policy->GetProgramSourceRef(r, &got); }), 0);
  EXPECT_EQ(got, sources[1]);

  DbObjId explicitOne = Make(4, 1, 1, {10});
  got = DbObjId{1, 1};
  EXPECT_EQ(Ask(explicitOne, [&](DbRecording* r) { return policy->GetProgramSourceRef(r, &got); }), 0);
  EXPECT_EQ(got, DbNullObjId);

  DbObjId highest = Make(4, 2, 1, {INT32_MAX});
  EXPECT_EQ(Ask(highest, [&](DbRecording* r) { return policy->GetProgramSourceRef(r, &got); }), 0);
  EXPECT_EQ(got, DbNullObjId);
}

TEST_F(ListPolicy, ProgramIdCodesAndSizes) {
  // The fixture's program: an episode with a server id.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              ZelStatus s = DbProgramBase::Fetch(programM, &p);
              if (s) return s;
              p->SetIsEpisode(1);
              ref<ZelString> id = new (pool) ZelString("A2b");
              p->SetServerId(id);
              return kZelOk;
            }),
            0);
  auto code = [&](DbObjId id) {
    DbProgramIdCode c{9, 9};
    EXPECT_EQ(Ask(id,
                  [&](DbRecording* r) {
                    ref<DbShowing> showing;
                    ZelStatus s = r->GetShowingObject(&showing);
                    return s ? s : policy->GetProgramIdCode(r, showing, &c);
                  }),
              0);
    return c;
  };
  DbProgramIdCode tracked = code(Make(4, 2, 1, {}));
  EXPECT_EQ(tracked.kind, 'A');
  EXPECT_EQ(tracked.number, 0x2Bu);
  DbProgramIdCode untracked = code(Make(4, 2, 8, {}));
  EXPECT_EQ(untracked.kind, 0);
  EXPECT_EQ(untracked.number, 0u);

}

// The size the list shows: what is on disk once made, else what the rest
// of the recording is planned to take (the simulated disk plans every
// recording at 4000000 bit/s: 489 KB a second plus 5 %).
TEST_F(ListPolicy, SizesOnDiskOrPlanned) {
  struct Case {
    bool simulated;
    int32_t state, disk, size;
  } cases[] = {
      {false, 4, 1, 777},                                   // the stored stream size
      {false, 5, 1, 777},
      {true, 6, 1, TvPolicy::PlannedSizeKb(1800, 4000000)}, // the showing's 1800 s ahead
      {true, 6, 7, 0},                                      // takes no disk space
  };
  for (const Case& c : cases) {
    if (c.simulated) setenv("KELU_SIMULATED_DISK_SIZE", "100", 1);
    else unsetenv("KELU_SIMULATED_DISK_SIZE");
    int32_t size = -1;
    DbObjId id = Make(c.state, 2, 1, {});
    if (c.disk != 1) {
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbRecording> r;
                  ref<DbRecordingBehavior> b;
                  ZelStatus s = DbRecordingBase::Fetch(id, &r);
                  if (s || (s = r->GetRecordingBehaviorObject(&b))) return s;
                  b->SetDiskBehavior(c.disk);
                  return kZelOk;
                }),
                0);
    }
    EXPECT_EQ(Ask(id, [&](DbRecording* r) { return policy->GetActualSize(r, &size); }), 0);
    EXPECT_EQ(size, c.size) << c.simulated << " state " << c.state << " disk " << c.disk;
  }
  unsetenv("KELU_SIMULATED_DISK_SIZE");
}

// The box's start hands the recorder's policy to its cache: a listed
// recording of a series pass carries the pass and its size.
TEST_F(ListPolicy, TheStartHandsThePolicyToTheRecordingList) {
  std::vector<DbObjId> sources;
  DbObjId id = Make(4, 2, 1, {3000, 2000}, &sources);
  manager = nullptr;
  DbCacheManager::Destroy();
  StartDatabaseCache(pool);
  DbGetCacheManager(&manager);
  ASSERT_TRUE(manager);
  DbRecordingList* list = List();
  ASSERT_TRUE(list);
  EXPECT_TRUE(dynamic_cast<TvRecordingListPolicy*>(list->policyM.get()));
  ref<DbRecordingListItem> item;
  ASSERT_EQ(Job([&] { return list->GetRecordingById(id.idFile, &item); }), 0);
  EXPECT_EQ(item->GetProgramSourceRef().idFile, sources.at(1).idFile);
  EXPECT_EQ(item->GetSize(), 777);

  // The local offset, daylight flag and demo flag stored are the process's
  // copies once the cache is made (the box read GMT for local time).
  ASSERT_EQ(SetTimeZone(pool, 5), 0);
  ASSERT_EQ(SetDaylightSavingsPolicy(pool, 1), 0);
  ASSERT_EQ(SetFDemoMode(pool, 1), 0);
  DbSetCachedTimeZoneOffset(0);
  DbSetCachedDaylightSaving(0);
  DbSetCachedDemoMode(0);
  manager = nullptr;
  DbCacheManager::Destroy();
  StartDatabaseCache(pool);
  EXPECT_EQ(DbGetCachedTimeZoneOffset(), DbTimeZoneOffset(5));
  EXPECT_NE(DbGetCachedTimeZoneOffset(), 0);
  EXPECT_EQ(DbGetCachedDaylightSaving(), 1);
  EXPECT_EQ(DbGetCachedDemoMode(), 1);

  // The policy went with that creation only: a later cache of the process
  // (a tool's, a test's) is made without one.
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
  EXPECT_FALSE(List()->policyM);
}

}  // namespace

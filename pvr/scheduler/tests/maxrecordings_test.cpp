// A source's limit on its finished recordings: the oldest finished ones of
// that source go until fewer than the limit remain; others stay.
#include <gtest/gtest.h>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "pvr/recorder/recordinglistpolicy.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/scheduler/sourcepolicies.h"

namespace {

using reclisttest::RecordingShape;

struct MaxRecordings : reclisttest::RecListVolume {
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    RecListVolume::TearDown();
  }
  DbObjId Source() {
    ref<DbEpisodia> e;
    EXPECT_EQ(Commit([&]() { return DbEpisodia::New(&e); }), 0);
    return e->GetObjectRef();
  }
  DbObjId Recording(int32_t state, int32_t second, const DbObjId& source) {
    ref<DbRecording> r;
    Vouch vouch;  // for the reference to the source
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, reclisttest::kDay + 30, 0, 7, 2, state, &r)) return s;
                if (ZelStatus s = Fill(r.get(), RecordingShape{.state = state, .second = second})) return s;
                r->AddProgramSourceRef(source);
                return kZelOk;
              }),
              0);
    return r->GetObjectRef();
  }
  int32_t State(const DbObjId& id) {
    std::vector<int32_t> v = Ints(id, DbRecordingBaseData::kAttrState);
    return v.empty() ? -1 : v[0];
  }
};

TEST_F(MaxRecordings, TheOldestFinishedRecordingsOfTheSourceGo) {
  DbObjId mine = Source(), other = Source();
  DbObjId a = Recording(4, 100, mine), b = Recording(4, 5000, mine), c = Recording(4, 9000, mine);
  DbObjId scheduled = Recording(6, 200, mine), foreign = Recording(4, 50, other);
  ref<TvProgramSourcePolicy> policy = new (pool) TvEpisodiaPolicy(2, mine);
  ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, DbRecordingListItem::Values{});
  ASSERT_EQ(policy->EnsureUnderMaxRecordingsForSource(item.get(), nullptr), 0);
  EXPECT_NE(State(a), 4);
  EXPECT_NE(State(b), 4);
  EXPECT_EQ(State(c), 4);  // one left: room for the one starting
  EXPECT_EQ(State(scheduled), 6);
  EXPECT_EQ(State(foreign), 4);

  // A limit of 0 keeps everything.
  ref<TvProgramSourcePolicy> unlimited = new (pool) TvEpisodiaPolicy(0, mine);
  ASSERT_EQ(unlimited->EnsureUnderMaxRecordingsForSource(item.get(), nullptr), 0);
  EXPECT_EQ(State(c), 4);
}

// With the recorder's policy the list names each recording's controlling
// pass, and the limit counts only those: not an explicit recording that
// lists the pass, nor one that another pass of smaller priority controls.
struct MaxRecordingsWithPolicy : MaxRecordings {
  void SetUp() override {
    MaxRecordings::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    ref<TvRecordingListPolicy> policy = new (pool) TvRecordingListPolicy();
    DbRecordingListPolicyScope scope(policy.get());
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
  }
  DbObjId Pass(int32_t priority) {
    ref<DbEpisodia> e;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbEpisodia::New(&e)) return s;
                e->SetPriority(priority);
                return kZelOk;
              }),
              0);
    return e->GetObjectRef();
  }
  // A finished recording of the tuner behaviour listing the sources.
  DbObjId Finished(int32_t second, int32_t tuner, const std::vector<DbObjId>& sources) {
    ref<DbRecording> r;
    Vouch vouch;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, reclisttest::kDay + 30, 0, 7, 2, 4, &r)) return s;
                if (ZelStatus s = Fill(r.get(), RecordingShape{.state = 4, .second = second})) return s;
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = r->GetRecordingBehaviorObject(&b)) return s;
                b->SetTunerBehavior(tuner);
                for (const DbObjId& source : sources) r->AddProgramSourceRef(source);
                return kZelOk;
              }),
              0);
    return r->GetObjectRef();
  }
};

TEST_F(MaxRecordingsWithPolicy, OnlyTheRecordingsTheSourceControlsCount) {
  DbObjId mine = Pass(5), other = Pass(1);
  DbObjId explicitOne = Finished(50, 1, {mine});
  DbObjId shared = Finished(60, 2, {mine, other});
  DbObjId a = Finished(100, 2, {mine}), b = Finished(5000, 2, {mine});
  ref<TvProgramSourcePolicy> policy = new (pool) TvEpisodiaPolicy(2, mine);
  ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, DbRecordingListItem::Values{});
  ASSERT_EQ(policy->EnsureUnderMaxRecordingsForSource(item.get(), nullptr), 0);
  EXPECT_NE(State(a), 4);
  EXPECT_EQ(State(b), 4);
  EXPECT_EQ(State(explicitOne), 4);
  EXPECT_EQ(State(shared), 4);
}

}  // namespace

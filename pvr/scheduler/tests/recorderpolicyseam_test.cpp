// The recorder's policy seam as the box's start fills it: a recording of a
// source with a limit makes room through its source's policy at the slot
// the recording action calls when it goes ahead, passing over the recording
// being watched; a recording without a source gets the explicit policy.
#include "pvr/scheduler/recorderpolicyseam.h"

#include <gtest/gtest.h>

#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/tests/sourcefixture.h"

namespace {

struct PolicySeam : sourcetest::SourceVolume {
  void SetUp() override {
    SourceVolume::SetUp();
    station = NewStation("KSRC");
    TvInstallRecorderPolicySeam();
  }
  void TearDown() override {
    TvClearRecorderPolicySeam();
    *GetPvrVideoSeam() = PvrVideoSeam{};
    SourceVolume::TearDown();
  }
  // A finished recording of source, its showing at second of one day.
  DbObjId Finished(const DbObjId& source, int32_t second) {
    const int32_t day = 11000;
    DbObjId program = NewProgram(0, 0);
    ref<DbRecording> r;
    Vouch vouch;  // for the reference to the source
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, 5, 6, 4, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, 1800, p, st, second, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                r->AddPart(part.get());
                ZelTime t;
                t.FromDaySeconds(day, second);
                r->SetStartTime(t);
                t.FromDaySeconds(day, second + 1800);
                r->SetStopTime(t);
                r->AddProgramSourceRef(source);
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  int32_t State(const DbObjId& id) {
    std::vector<int32_t> v = Ints(id, DbRecordingBaseData::kAttrState);
    return v.empty() ? -1 : v[0];
  }
  DbObjId station = DbNullObjId;
};

DbObjId gWatched;

TEST_F(PolicySeam, ARecordingGoingAheadMakesRoomUnderItsSourcesLimit) {
  ref<TvRepeatingManual> manual;
  TvRepeatingManual::Create(pool, 50, 5, 0, 0, DbNullObjId, 3600, 72000, 0, &manual);
  manual->SetMaxRecordings(2);
  ASSERT_EQ(TvProgramSource::Save(manual.get()), 0);
  DbObjId watched = Finished(manual->GetId(), 100), oldest = Finished(manual->GetId(), 200),
          newest = Finished(manual->GetId(), 300);
  gWatched = watched;
  GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) -> int32_t { return r == gWatched; };

  TvPolicySeam* seam = GetTvPolicySeam();
  ASSERT_TRUE(seam->getPolicyForItem && seam->call);
  DbRecordingListItem::Values v{};
  v.programSource = manual->GetId();
  ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
  ref<ZelCore> policy;
  seam->getPolicyForItem(item.get(), &policy);
  ASSERT_TRUE(dynamic_cast<TvRepeatingManualPolicy*>(policy.get()));
  int32_t a = 0, b = 0;
  // Slot 4: may it record; slot 5: it goes ahead.
  ASSERT_EQ(seam->call(policy.get(), 4, item.get(), nullptr, &a, &b), 0);
  EXPECT_EQ(a, 1);
  ASSERT_EQ(seam->call(policy.get(), 5, item.get(), nullptr, &a, &b), 0);
  EXPECT_EQ(State(watched), 4);  // being watched: kept, and counted
  EXPECT_EQ(State(oldest), 5);
  EXPECT_EQ(State(newest), 4);

  // No source, used by the viewer: the explicit policy; nothing to cancel.
  DbRecordingListItem::Values byViewer{};
  byViewer.usedBy = 1;
  ref<DbRecordingListItem> single = DbRecordingListItem::Create(pool, byViewer);
  seam->getPolicyForItem(single.get(), &policy);
  EXPECT_TRUE(dynamic_cast<TvSingleExplicitPolicy*>(policy.get()));
  a = b = 1;
  ASSERT_EQ(seam->call(policy.get(), 10, single.get(), nullptr, &a, &b), 0);
  EXPECT_EQ(a, 0);
}

}  // namespace

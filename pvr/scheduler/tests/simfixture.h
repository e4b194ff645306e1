#pragma once
// A mounted database whose cache manager keeps the recording list, the
// box's recording policy with its resources, a recordings partition, and
// the simulated recordings the scheduler's tests plan with: candidates
// from a shape, and stored recordings of a shape in the recording list.
#include <gtest/gtest.h>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/schedulesimulator.h"
#include "pvr/scheduler/simrecords.h"

namespace simtest {

constexpr int32_t kDay = 12000;

struct Shape {
  int32_t second = 36000;  // showing start in day kDay
  int32_t duration = 1800;
  int32_t tuner = 1, disk = 5, guide = 1;
  int32_t state = kRecStateScheduled;
  int32_t size = 1000;
  uint32_t station = 7;
  uint32_t key = 0;     // program key number (0: none)
  uint32_t stands = 0;  // the stored recording a candidate stands for
  int32_t keepDays = 2;  // -1: kept until deleted
  int32_t subPriority = 0;
  int32_t presentation = 1;
};

struct SimVolume : rectest::RecorderVolume {
  ref<TvRecordingPolicy> policy;
  ref<TvSchedDiskManager> disk;
  DbObjId stationM = DbNullObjId;  // the station of the last stored recording

  void SetUp() override {
    RecorderVolume::SetUp();
    // Disk margin 1000 KB, suggestion keep time 7200 s.
    UseResources({{0x18, {{0x2A, "1000"}, {0x2B, "3600"}, {0x2C, "7200"}, {0x2D, "600"}}}});
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    policy = new (pool) TvKeluRecordingPolicy();
    disk = new (pool) TvSchedDiskManager();
    disk->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000, 0));
    // Nothing here reads the log, and an undrained sink would block the
    // logging scheduler: the records go nowhere.
    log.reset();
  }
  void TearDown() override {
    SetSimNoReRecordCheck(nullptr);
    UnregisterRecordingPolicy();
    *GetPvrVideoSeam() = PvrVideoSeam{};
    policy = nullptr;
    disk = nullptr;
    RecorderVolume::TearDown();
  }
  static ZelTime At(int32_t second) {
    ZelTime t;
    t.FromDaySeconds(kDay, 0);
    return ZelTime(t.Value() + int64_t{second} * ZelTime::kNsPerSec);
  }
  ref<SimRecordingInfo> Candidate(const Shape& s) {
    DbRecordingListItem::Values v{};
    v.state = s.state;
    v.tunerBehavior = s.tuner;
    v.diskBehavior = s.disk;
    v.programGuideBehavior = s.guide;
    v.presentationBehavior = s.presentation;
    v.recordQuality = 40;
    v.diskPartitionId = 10;
    v.usedBy = 1;
    v.subPriority = s.subPriority;
    v.showingStart = At(s.second);
    v.showingEnd = At(s.second + s.duration);
    v.expiration = s.keepDays < 0 ? TvDbUtil::MaxTime() : At(s.second + s.keepDays * 86400);
    v.size = s.size;
    v.programIdCode = DbProgramIdCode{0, s.key};
    v.station = DbObjId{s.station, -1};
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    ref<SimRecordingInfo> info = new (pool) SimRecordingInfo(item.get());
    if (s.stands) info->SetStoredRecordingId(DbObjId{s.stands, -1});
    return info;
  }
  // A stored recording in the recording list (its list entry carries no
  // size, key or source: the list has no policy of its own yet).
  DbObjId Store(const Shape& s) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ZelStatus st = DbRecordingBase::New(5000, kDay + 30, 0, 7, 2, s.state, &r);
                if (st) return st;
                ref<DbProgram> program;
                ref<DbStation> station;
                if ((st = DbProgramBase::New(Text("News"), &program))) return st;
                if ((st = DbStationBase::New(Text("KXYZ"), Text("Channel 9"), &station))) return st;
                ref<DbShowing> showing;
                if ((st = DbShowingBase::NewIn(r.get(), kDay, s.duration, program, station, s.second, &showing)))
                  return st;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if ((st = DbRecordingBehaviorBase::NewIn(r.get(), s.disk, s.presentation, s.guide, s.tuner, &b))) return st;
                r->SetRecordingBehavior(b.get());
                r->SetSubPriority(s.subPriority);
                int32_t st3 = s.state;
                if (st3 == 3 || st3 == 4 || st3 == 5 || st3 == 7) {
                  ref<DbRecordingPart> part;
                  if ((st = DbRecordingPartBase::NewIn(r.get(), 0, &part))) return st;
                  r->AddPart(part.get());
                }
                if (st3 == 3 || st3 == 4 || st3 == 5) r->SetStartTime(At(s.second));
                if (st3 == 4 || st3 == 5) r->SetStopTime(At(s.second + s.duration));
                stationM = station->GetObjectRef();
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
};

}  // namespace simtest

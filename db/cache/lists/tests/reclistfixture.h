#pragma once
// A volume whose cache manager makes the recording list, stored recordings
// with a showing, a behavior and (once started or allocated) a part, and the
// log records a call writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/tests/guidefixture.h"
#include "mfs/nmpath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace reclisttest {

constexpr int32_t kDay = 12000;

// A recording to store: its showing at (day, second) for duration seconds;
// a started one (3, 4, 5) began startLate seconds after the showing's start
// and a finished one stopped stopLate seconds after the showing's end.
struct RecordingShape {
  int32_t state;
  int32_t second;
  int32_t duration = 1800;
  int32_t startPadding = 0;
  int32_t diskBehavior = 1;
  int32_t startLate = 0;
  int32_t stopLate = 0;
  int32_t day = kDay;
};

struct RecListVolume : schematest::GuideVolume {
  void SetUp() override {
    schematest::GuideVolume::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    ZelLogToStdout(0);
  }
  void TearDown() override {
    listM = nullptr;
    schematest::GuideVolume::TearDown();
  }
  // The manager's list, loaded in a job.
  DbRecordingList* List() {
    ref<DbCacheList> list;
    EXPECT_EQ(Job([&]() { return manager->GetRecordingList(&list); }), 0);
    listM = static_cast<DbRecordingList*>(list.get());
    return listM.get();
  }
  static ZelTime At(int32_t day, int32_t second) {
    ZelTime t;
    t.FromDaySeconds(day, second);
    return t;
  }
  // Builds the objects of shape under r in the caller's job.
  ZelStatus Fill(DbRecording* r, const RecordingShape& shape) {
    ref<DbShowing> showing;
    if (ZelStatus s = NewShowingIn(r, shape.day, shape.duration, shape.second, &showing)) return s;
    r->SetShowing(showing.get());
    ref<DbRecordingBehavior> b;
    if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r, shape.diskBehavior, 1, 1, 1, &b)) return s;
    r->SetRecordingBehavior(b.get());
    r->SetStartPadding(shape.startPadding);
    int32_t st = shape.state;
    if (st == 3 || st == 4 || st == 5 || st == 7) {
      ref<DbRecordingPart> part;
      if (ZelStatus s = DbRecordingPartBase::NewIn(r, 0, &part)) return s;
      r->AddPart(part.get());
    }
    if (st == 3 || st == 4 || st == 5) r->SetStartTime(At(shape.day, shape.second + shape.startLate));
    if (st == 4 || st == 5) r->SetStopTime(At(shape.day, shape.second + shape.duration + shape.stopLate));
    return kZelOk;
  }
  DbObjId NewRecording(const RecordingShape& shape) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, shape.day + 30, 0, 7, 2, shape.state, &r)) return s;
                return Fill(r.get(), shape);
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  static void LinkActive(const char* name, uint32_t fsid) {
    std::string path = std::string("/Recording/Active/") + name;
    EXPECT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path.c_str(), fsid); }), 0);
  }
  // The records that reached the log, whole ("<pri>... ident[pid]: text").
  static std::vector<std::string> Records(logtest::BoundSocket& sink) { return sink.Drain(200); }
  static bool Has(const std::vector<std::string>& records, const std::string& ident, const std::string& text) {
    for (const std::string& r : records)
      if (r.find(" " + ident + "[") != std::string::npos && logtest::Body(r) == text) return true;
    return false;
  }

  ref<DbRecordingList> listM;
};

}  // namespace reclisttest

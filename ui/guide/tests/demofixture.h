#pragma once
// The in-store demonstration's screens over a real database: demonstration
// recordings (used by 6, so the index files them under "/Recording/Demo")
// titled as the resource file names them, the cached demonstration list,
// and the box's wall clock stepped through its offset.
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "platform/clock.h"
#include "ui/recordings/tests/recfixture.h"

namespace demotest {

struct DemoBox : rectest::RecBox {
  static constexpr int32_t kDay = 12000;
  DbObjId station = DbNullObjId;
  int64_t clockBase = 0;

  void SetUp() override {
    RecBox::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList | kDbCacheDemoList, 0, 0, &manager);
    station = LineupStation("KDEM", 4);
    clockBase = KeluClockOffset();
  }
  void TearDown() override {
    KeluClockSetOffset(clockBase);
    contexts->GotoContext(kProbeContext, 0, nullptr);
    RecBox::TearDown();
  }
  // The wall clock `seconds` after the test began.
  void ClockAt(int64_t seconds) { ASSERT_TRUE(KeluClockSetOffset(clockBase + seconds * ZelTime::kNsPerSec)); }

  // A finished demonstration recording of a program titled title.
  DbObjId DemoRecording(const std::string& title) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgramBase::New(Text(title.c_str()), &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 1, 6, 4, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 1800, p, st, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                r->AddPart(part.get());
                ZelTime at;
                at.FromDaySeconds(kDay, 3600);
                r->SetStartTime(at);
                at.FromDaySeconds(kDay, 3600 + 1800);
                r->SetStopTime(at);
                r->SetUsedBy(6);
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // The demonstration menu's six video titles and the screensaver's.
  void AllDemoRecordings() {
    for (RmId title : {0x230012u, 0x230014u, 0x230016u, 0x230018u, 0x23001Au, 0x23001Cu}) DemoRecording(Res(title));
    DemoRecording(Res(0x23001E));
  }
  static EvtEvent SessionEvent(int32_t subCode, int32_t session) {
    EvtEvent event = EvtEvent::Make(71, static_cast<uint16_t>(subCode));
    event.SetWord(1, static_cast<uint32_t>(session));
    return event;
  }
};

}  // namespace demotest

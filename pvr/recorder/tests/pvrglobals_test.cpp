// The recorder registry on the thread context: creation, the profile name,
// entries cleared by their own destructors, the daily-data station under
// "/StationTms" and the last channel taken from the video manager.
#include "pvr/recorder/pvrglobals.h"

#include <gtest/gtest.h>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/pvrsingletons.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/tests/recorderfixture.h"
#include "runtime/zelstring.h"

namespace {

struct Registry : rectest::RecorderVolume {};

TEST_F(Registry, CreateKeepsTheFirstAndInitializeNamesTheProfile) {
  ref<PVRGlobals> g;
  PVRGlobals::Instance(&g);
  EXPECT_FALSE(g);
  EXPECT_EQ(PVRGlobals::FUseAlternateBitrates(), 0);
  ref<ZelString> name;
  GetPvrProfileName(&name);
  EXPECT_FALSE(name);

  PVRGlobals::Create();
  PVRGlobals::Instance(&g);
  ASSERT_TRUE(g);
  PVRGlobals::Create();
  ref<PVRGlobals> again;
  PVRGlobals::Instance(&again);
  EXPECT_EQ(again.get(), g.get());

  EXPECT_EQ(PVRGlobals::Initialize(), 0);
  GetPvrProfileName(&name);
  ASSERT_TRUE(name);
  EXPECT_STREQ(name->Utf8(), "a");
  ZelString* first = name.get();
  EXPECT_EQ(PVRGlobals::Initialize(), 0);
  ref<ZelString> second;
  GetPvrProfileName(&second);
  EXPECT_NE(second.get(), first);
  EXPECT_STREQ(second->Utf8(), "a");

  PVRGlobals::SetUseAlternateBitrates(1);
  EXPECT_EQ(PVRGlobals::FUseAlternateBitrates(), 1);

  // The registry outlives Destroy while a caller holds it; the context forgets it.
  PVRGlobals::Destroy();
  PVRGlobals::Instance(&again);
  EXPECT_FALSE(again);
  EXPECT_EQ(PVRGlobals::FUseAlternateBitrates(), 0);
}

// A manager that clears its own entry when it goes, as the registered objects do.
struct SelfClearing : MessageManager {
  static int destroyed;
  ~SelfClearing() override {
    PVRGlobals::SetMessageManager(nullptr);
    destroyed++;
  }
};
int SelfClearing::destroyed = 0;

TEST_F(Registry, AnEntryClearedByItsOwnDestructorDoesNotHang) {
  PVRGlobals::Create();
  SelfClearing::destroyed = 0;
  PVRGlobals::SetMessageManager(new (pool) SelfClearing());
  ref<MessageManager> held;
  PVRGlobals::GetMessageManager(&held);
  ASSERT_TRUE(held);
  held = nullptr;
  // The registry holds the last reference: replacing it runs the destructor,
  // which calls the setter again after the lock was dropped.
  PVRGlobals::SetMessageManager(nullptr);
  EXPECT_EQ(SelfClearing::destroyed, 1);
  PVRGlobals::GetMessageManager(&held);
  EXPECT_FALSE(held);
}

TEST_F(Registry, TheEventLogIsClearedBeforeANewOne) {
  PVRGlobals::Create();
  PVRGlobals::SetEventLog(new (pool) EventLog(nullptr));
  PVRGlobals::SetEventLog(nullptr);
  ref<EventLog> second = new (pool) EventLog(nullptr);
  PVRGlobals::SetEventLog(second);
  ref<EventLog> got;
  PVRGlobals::GetEventLog(&got);
  EXPECT_EQ(got.get(), second.get());
}

using RegistryDeathTest = Registry;
TEST_F(RegistryDeathTest, ASecondEventLogStopsTheProcess) {
  // Forked where it stands: a re-run child could not mount the test's volume again.
  GTEST_FLAG_SET(death_test_style, "fast");
  PVRGlobals::Create();
  PVRGlobals::SetEventLog(new (pool) EventLog(nullptr));
  EXPECT_ZEL_ASSERT(PVRGlobals::SetEventLog(new (pool) EventLog(nullptr)), "SetEventLog");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// A station named "<tms>:..." under "/StationTms".
uint32_t MakeStation(const char* tms) {
  ZelStatus err = 0;
  uint32_t fsid = rmtest::ResourceVolume::Make(DbStationBaseData::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbStationBaseData::kAttrTmsId, tms);
  }, &err);
  EXPECT_NE(fsid, 0u) << std::hex << err;
  return fsid;
}

struct LastChannel : Registry {
  static ref<DbChannelListItem> live;
  void SetUp() override {
    Registry::SetUp();
    UseResources({{0x18, {{0x30, "DAILY"}}}});
    PVRGlobals::Create();
    GetPvrVideoSeam()->currentLiveChannel = [](ZelMempool*, ref<DbChannelListItem>* out) { *out = live; };
  }
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    live = nullptr;
    Registry::TearDown();
  }
  static void Tune(int32_t index, uint32_t number, uint32_t station) {
    uint32_t words[kDbEntryWords] = {};
    words[kDbEntryNumber] = number;
    words[kDbEntryStation] = station;
    live = new (pool) DbChannelListItem(index, 0, words, nullptr);
  }
  static int32_t Recorded() {
    int32_t number = -1, source = -1;
    ZelStatus s = DbRetryJob(pool, [&]() { return GetLastChannelNumber(&number, &source); });
    return s ? -1 : number;
  }
};
ref<DbChannelListItem> LastChannel::live;

TEST_F(LastChannel, TheDailyDataStationIsFoundByItsPrefix) {
  DbObjId found{1, 1};
  PVRGlobals::GetDailyDataStation(&found);
  EXPECT_EQ(found, DbNullObjId);
  MakeStation("DAILYX");  // "DAILYX:..." does not begin with "DAILY:"
  PVRGlobals::GetDailyDataStation(&found);
  EXPECT_EQ(found, DbNullObjId);
  uint32_t daily = MakeStation("DAILY");
  PVRGlobals::GetDailyDataStation(&found);
  EXPECT_EQ(found, (DbObjId{daily, -1}));
}

TEST_F(LastChannel, OnlyValidNewChannelsOtherThanTheDailyDataOneAreRecorded) {
  uint32_t daily = MakeStation("DAILY");
  uint32_t other = MakeStation("OTHER");
  ref<DbChannelListItem> last;

  PVRGlobals::UpdateLastChannel();  // no live channel
  Tune(-1, 4, other);               // not in the list
  PVRGlobals::UpdateLastChannel();
  PVRGlobals::GetLastChannel(&last);
  EXPECT_FALSE(last);
  EXPECT_EQ(Recorded(), -1);

  Tune(0, 5, other);
  PVRGlobals::UpdateLastChannel();
  EXPECT_EQ(Recorded(), 5);
  PVRGlobals::GetLastChannel(&last);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->GetNumber(), 5u);

  Tune(1, 9, daily);
  PVRGlobals::UpdateLastChannel();
  EXPECT_EQ(Recorded(), 5);
  PVRGlobals::GetLastChannel(&last);
  EXPECT_EQ(last->GetNumber(), 5u);

  Tune(2, 7, other);
  PVRGlobals::UpdateLastChannel();
  EXPECT_EQ(Recorded(), 7);
}

}  // namespace

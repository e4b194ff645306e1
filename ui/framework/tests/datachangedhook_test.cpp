// The scheduler's data-changed hook as the interface installs it: a guide
// change re-checks the interface's own messages, and bits 5 to 7 run the
// phone rules' groups.
#include "ui/framework/vismorahooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbmessageitem.h"
#include "platform/clock.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/messages.h"
#include "ui/framework/tests/uifixture.h"

namespace {

constexpr int32_t kToday = 20000;

struct DataChanged : uitest::UiVolume {
  ref<MessageManager> manager;

  void SetUp() override {
    UiVolume::SetUp();
    ZelTime host;
    host.Now();
    KeluClockSetOffset(KeluClockOffset() + (int64_t{kToday} * 86400 + 11 * 3600) * ZelTime::kNsPerSec - host.Value());
    PVRGlobals::Create();
    manager = new (pool) MessageManager();
    PVRGlobals::SetMessageManager(manager.get());
    manager->SetPolicy(new (pool) MessagePolicy());
    // Called today, the toll-free number authorised: only the guide's
    // rules can hold.
    ASSERT_EQ(SetLastSuccessPgdCall(pool, kToday * 86400), 0);
    ASSERT_EQ(SetTollFreeAuth(pool, 1), 0);
    ASSERT_EQ(SetTollFreeNum(pool, Text("8005550100").get()), 0);
    ASSERT_EQ(SetComplete(pool, kSetupCompleteBit2, 1), 0);
  }
  void TearDown() override {
    manager = nullptr;
    PVRGlobals::SetMessageManager(nullptr);
    PVRGlobals::Destroy();
    KeluClockSetOffset(0);
    UiVolume::TearDown();
  }
  std::vector<int32_t> Kinds(int32_t box) {
    std::vector<int32_t> kinds;
    MessageIterator it(pool, box);
    for (it.First(pool); it.FValid(); it.Next(pool)) {
      ref<DbMessageItem> m = it.GetCurrent(pool);
      if (m && m->HasLocalMessageType()) kinds.push_back(m->GetLocalMessageType());
    }
    return kinds;
  }
};

TEST_F(DataChanged, AGuideChangeChecksTheGuideMessages) {
  // No guide days left: "No program guide data" on the board and as a notice.
  EXPECT_TRUE(Kinds(kMessageBoxBoard).empty());
  EXPECT_EQ(InterfaceDataChanged(pool, 0x1), 0);
  EXPECT_EQ(Kinds(kMessageBoxBoard), std::vector<int32_t>{19});
  EXPECT_EQ(Kinds(kMessageBoxNotices), std::vector<int32_t>{19});
}

TEST_F(DataChanged, PhoneBitsRunTheirRuleGroups) {
  ASSERT_EQ(SetTollFreeAuth(pool, 0), 0);
  // Bit 5 is the group of kinds 8 to 10: the toll-free rule (13) waits.
  EXPECT_EQ(InterfaceDataChanged(pool, 0x20), 0);
  EXPECT_EQ(Kinds(kMessageBoxBoard), std::vector<int32_t>{});
  // Bit 6 is kind 13's.
  EXPECT_EQ(InterfaceDataChanged(pool, 0x40), 0);
  EXPECT_EQ(Kinds(kMessageBoxBoard), std::vector<int32_t>{13});
}

}  // namespace

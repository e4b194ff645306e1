// The scheduler's hooks as vismora installs them: which abort reason the
// inputs give, the later test winning.
#include "app/vismorahooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/config/dbsetupgeneralconfig.h"
#include "input/usersource.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/tests/sourcefixture.h"

namespace {

struct VismoraHooks : sourcetest::SourceVolume {
  void SetUp() override {
    SourceVolume::SetUp();
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    PVRGlobals::Create();
  }
  void TearDown() override {
    InstallRemoteGlobals(nullptr);
    PVRGlobals::SetScheduler(nullptr);
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    SourceVolume::TearDown();
  }
  static int32_t Reason() {
    int32_t reason = -1;
    EXPECT_EQ(VismoraSchedulerAbortCheck(&reason), 0);
    return reason;
  }
};

TEST_F(VismoraHooks, TheLaterInputWinsAndASimulatedDiskSkipsTheSetupTest) {
  // Nothing set up yet: the box is in guided setup.
  LoadSetupCompleteBits();
  EXPECT_EQ(Reason(), kAbortGuideSetup);
  setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
  EXPECT_EQ(Reason(), kAbortNone);

  ref<TvScheduler> scheduler = new (pool) TvScheduler(nullptr);
  PVRGlobals::SetScheduler(scheduler.get());
  VismoraInstallSchedulerHooks();
  EXPECT_EQ(scheduler->pfnAbortCheckM, &VismoraSchedulerAbortCheck);
  EXPECT_EQ(scheduler->pfnOtherDataChangedM, &VismoraOtherDataChanged);
  scheduler->RequestAbort();
  EXPECT_EQ(Reason(), kAbortExternal);

  // A key a moment ago: the viewer is using the box.
  ref<RemoteGlobals> remote = new (pool) RemoteGlobals();
  InstallRemoteGlobals(remote.get());
  EXPECT_EQ(Reason(), kAbortExternal);  // no key yet
  RecordUserActivity();
  EXPECT_EQ(Reason(), kAbortUi);
  unsetenv("KELU_SIMULATED_DISK_SIZE");
  EXPECT_EQ(Reason(), kAbortGuideSetup);

  // The rebuild's checks stop at once.
  int32_t abort = 0;
  EXPECT_EQ(scheduler->CheckAbort(&abort), 0);
  EXPECT_EQ(abort, 1);
  EXPECT_EQ(VismoraOtherDataChanged(pool, kSchedChangedGuide | kSchedChangedMessages), 0);
}

}  // namespace

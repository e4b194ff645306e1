// What a unit does differently by its digital tuner count, as its capability
// file gives it. The board is probed once per process, so this program runs
// once per count: "KELU_TEST_DIGITAL_TUNERS" (0 or 1) names the unit, and
// the build registers a run of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammanager.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"

namespace {

int32_t Tuners() {
  const char* v = getenv("KELU_TEST_DIGITAL_TUNERS");
  return v && std::string(v) == "1" ? 1 : 0;
}

// The capability file is written before the main thread's group probes it.
struct TunerUnit : schematest::SchemaDb {
  void SetUp() override {
    // A satellite board (kind 2) or a stand-alone one (kind 1), as units are sold.
    std::string kind = Tuners() > 0 ? "2" : "1";
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0",
                        "kind=" + kind + " digital=" + std::to_string(Tuners()) + " analog=1\n");
    ASSERT_EQ(ZelMempool::CreatePrivate("tunermain", 1 << 20, nullptr, &mainPool), 0);
    ZelThread::CreateMainThread(mainPool, "tunertest");
    SchemaDb::SetUp();
    ASSERT_EQ(DbConfigDigitalTunerCount(), Tuners());
  }
  void TearDown() override {
    ZelThread::CurrentGroup()->SetCardGlobals(nullptr);
    SchemaDb::TearDown();
  }
  bool Satellite() const { return Tuners() > 0; }
  ZelMempool* mainPool = nullptr;
};

TEST_F(TunerUnit, FirstSetupGetsTheUnitsDefaultSource) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  ref<DbSetup> setup;
  GetSetup(&setup);
  ASSERT_EQ(setup->GetSourceCount(), 1);
  EXPECT_EQ(GetSignalSourceSignalType(pool, 0), Satellite() ? 6 : 1);
  EXPECT_TRUE(log.Saw(Satellite() ? "Creating default Stelvix source" : "Creating default Rooftop source"));

  // A cable box on a serial remote is driven only on a unit without the tuner.
  ASSERT_EQ(SetSignalSourceSignalType(pool, 0, 3), 0);
  ASSERT_EQ(SetSignalSourceRemoteMethod(pool, 0, 1), 0);
  EXPECT_EQ(FSerialCableBoxControl(pool), Satellite() ? 0 : 1);
}

TEST_F(TunerUnit, NewLocationStartsAtTheUnitsZone) {
  EXPECT_EQ(GetAutoDetect(pool), 0);
  EXPECT_EQ(GetTimeZoneOld(), Satellite() ? 1 : 7);
  EXPECT_EQ(FDaylightSavings(0), 1);
  EXPECT_EQ(GetTimeZoneOffset(1), Satellite() ? -18000 : 0);
  EXPECT_EQ(FDaylightSavings(1), Satellite() ? 1 : 0);
  EXPECT_EQ(GetAutoDetect(pool), Satellite() ? 3 : 0);
}

// The start values belong to the creation alone: a viewer's auto-detect
// choice stands through every later first access.
TEST_F(TunerUnit, AutoDetectTurnedOffStaysOff) {
  ASSERT_EQ(SetAutoDetect(pool, 0), 0);
  EXPECT_EQ(GetAutoDetect(pool), 0);
  GetTimeZoneOld();  // the location is created here
  ASSERT_EQ(SetAutoDetect(pool, 0), 0);
  EXPECT_EQ(GetAutoDetect(pool), 0);
  for (int i = 0; i < 2; i++) {
    DbSetLocationConfigRef(DbNullObjId);  // as another process
    DbSetVismoraStateRef(DbNullObjId);
    EXPECT_EQ(GetTimeZoneOld(), Satellite() ? 1 : 7);
    EXPECT_EQ(GetAutoDetect(pool), 0);
  }
  ASSERT_EQ(SetAutoDetect(pool, 2), 0);
  EXPECT_EQ(GetAutoDetect(pool), 2);
}

TEST_F(TunerUnit, SetupCompletionNeedsBit2OnlyWithATuner) {
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit1, 1), 0);
  EXPECT_EQ(GetSetupCompleteBits(0), Satellite() ? kSetupCompleteBit1 : kSetupCompleteBit1 | kSetupAllComplete);
  EXPECT_EQ(FSetupComplete(0), Satellite() ? 0 : 1);
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit2, 1), 0);
  EXPECT_EQ(GetSetupCompleteBits(1), kSetupCompleteBit1 | kSetupCompleteBit2 | kSetupAllComplete);
  EXPECT_EQ(FSetupComplete(1), 1);
}

TEST_F(TunerUnit, GuideListDefaultsToTheUnitsList) {
  EXPECT_EQ(GetGuideChannelListFlags(pool), Satellite() ? 4u : 2u);
}

TEST_F(TunerUnit, TheCardSideExistsOnlyWithATuner) {
  timeval quick = {0, 50000};
  CamManagerSetReadTimeout(quick);
  kelutest::CardPeer peer;
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  testing::internal::CaptureStdout();
  CamStartup(pool, control.get());
  std::string out = testing::internal::GetCapturedStdout();
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  if (!Satellite()) {
    EXPECT_FALSE(cam);
    EXPECT_EQ(peer.State(kSatNodeCam).opens, 0u);
    EXPECT_EQ(out.find("Creating cam input state"), std::string::npos);
  } else {
    ASSERT_TRUE(cam);
    // The card's own processes write to the same output, in no set order
    // and in pieces that need not end at a line's end, so the line may
    // follow another process's unfinished one.
    EXPECT_NE(out.find("Creating cam input state 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Creating cam input state 1"), std::string::npos);
    EXPECT_GE(peer.State(kSatNodeCam).opens, 1u);
    cam = nullptr;
    CamShutdown(control.get());
  }
  control->Shutdown();
}

}  // namespace

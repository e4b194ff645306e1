// The guide boot machine on a video manager without media: the boot session
// it holds, the channel list it closes and opens, the requests it sends the
// guide manager through the recorder's element, and its evaluator task.
#include "ui/satellite/apgstatemachine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "runtime/hwcap.h"
#include "satellite/card/cammsg.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/evalcontext.h"
#include "testing/kelutest.h"
#include "video/tests/videofixture.h"
#include "video/tests/videofixture_helper.cpp"  // the video fixture's own helpers

namespace {

using videotest::Received;

EvtEvent Status(uint16_t subCode, int32_t byte = -1, uint8_t value = 0) {
  EvtEvent e = EvtEvent::Make(kEvtApgStatus, subCode);
  if (byte >= 0) e.SetByte(byte, value);
  return e;
}

struct ApgBoot : videotest::VideoTest {
  ref<VxApgStateMachine> machine;
  // Stands for the recorder's element: what it sends lands in the target.
  ref<videotest::Target> recorder;

  void SetUp() override {
    VideoTest::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &manager);
    Make(2);
    PVRGlobals::Create();
    Board(2);
    recorder = new (pool) videotest::Target(control);
    control->Connect(recorder.get(), target.get());
  }
  void TearDown() override {
    VxApgStateMachine::Shutdown();
    machine = nullptr;
    recorder = nullptr;
    PVRGlobals::Destroy();
    unlink(KeluPath("/dev/mswitch0").c_str());
    unsetenv("DONT_USE_APG");
    unsetenv("DISPLAY_KELU_NETWORK");
    ZelHwCap::ResetProbeForTesting();
    VideoTest::TearDown();
  }
  static void Board(int32_t kind) {
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=" + std::to_string(kind) + " digital=2 analog=0");
    ZelHwCap::ResetProbeForTesting();
  }
  void Create(bool withElement = true) {
    VxApgStateMachine::Create(pool);
    VxApgStateMachine::Get(&machine);
    ASSERT_TRUE(machine);
    if (withElement) machine->SetPipeElement(recorder.get());
    Received().clear();
    Logged("");
  }
  static int32_t ListLoading() {
    ref<DbChannelList> list;
    DbGetChannelListRaw(&list);
    return list ? list->loadingAllowedM : -1;
  }
  static int32_t ServiceNetworkHidden() {
    ref<DbChannelList> list;
    DbGetChannelListRaw(&list);
    return list ? list->hideServiceNetworkM : -1;
  }
  std::vector<int> Controls() {
    std::vector<int> out;
    for (const EvtEvent& e : Received())
      if (e.Type() == kEvtApgControl) out.push_back(e.SubCode());
    return out;
  }
  bool SessionOpen() const {
    return machine->pBootSessionM && !machine->pBootSessionM->FClosed() &&
           machine->pBootSessionM->GetSessionType() == kApgBootSessionType;
  }
};

TEST_F(ApgBoot, SatelliteBoxBootsFromStartUntilTheGuideManagerFinishes) {
  Create();
  EXPECT_TRUE(Logged("APG boot starting..."));
  EXPECT_EQ(machine->FBooting(), 1);
  EXPECT_EQ(ListLoading(), 0);
  EXPECT_EQ(ServiceNetworkHidden(), 1);
  EXPECT_TRUE(SessionOpen());
  ref<TvVideoSetupProxy> first = machine->pBootSessionM;

  machine->OnApgStatus(Status(kApgStatusProgress, kApgProgressStateByte, 3));
  EXPECT_EQ(machine->pBootSessionM, first) << "a report while booting starts nothing";
  machine->OnApgStatus(Status(kApgStatusProgress, kApgProgressStateByte, 0));
  EXPECT_TRUE(Logged("APG has FINISHED booting..."));
  EXPECT_EQ(machine->FBooting(), 0);
  EXPECT_EQ(machine->GetState(), VxApgStateMachine::eApgFinished);
  EXPECT_EQ(ListLoading(), 1);
  EXPECT_TRUE(first->FClosed());
  EXPECT_FALSE(machine->pBootSessionM);

  // A new boot from the guide manager closes the list again.
  machine->OnApgStatus(Status(kApgStatusProgress, kApgProgressStateByte, 3));
  EXPECT_EQ(machine->FBooting(), 1);
  EXPECT_EQ(ListLoading(), 0);
  EXPECT_TRUE(SessionOpen());
  EXPECT_NE(machine->pBootSessionM, first);
}

TEST_F(ApgBoot, DisplayKeluNetworkKeepsTheServiceNetworkInTheGuide) {
  setenv("DISPLAY_KELU_NETWORK", "1", 1);
  Create();
  EXPECT_EQ(ServiceNetworkHidden(), 0);
}

TEST_F(ApgBoot, StatusEventsAskForBootingOrNot) {
  struct Case {
    EvtEvent event;
    int32_t bootingAfter;  // from booting, and from finished
    int32_t fromFinished;
  };
  const Case cases[] = {
      {Status(kApgStatusFinished), 0, 0},
      {Status(kApgStatusProgress, kApgProgressStateByte, 1), 1, 1},
      {Status(kApgStatusProgress, kApgProgressStateByte, 0), 0, 0},
      {Status(kApgStatusReboot), 1, 1},
      {Status(kApgStatusError, kApgErrorSeverityByte, 1), 1, 0},
      {Status(kApgStatusError, kApgErrorSeverityByte, 2), 0, 0},
      {Status(kApgStatusStatistics), 1, 0},
      {Status(kApgStatusCoverage), 1, 0},
      {Status(kApgStatusBootChanged), 1, 0},
      // Another type with a matching sub-code is not the guide's status.
      {EvtEvent::Make(kEvtApgControl, 0), 1, 0},
  };
  Create();
  // The log socket is drained after each step: a full one stops the logger.
  auto feed = [&](const EvtEvent& e) {
    machine->OnApgStatus(e);
    Logged("");
  };
  for (const Case& c : cases) {
    machine->Start();
    Logged("");
    feed(c.event);
    EXPECT_EQ(machine->FBooting(), c.bootingAfter) << std::hex << c.event.Word(0);
    feed(Status(kApgStatusFinished));
    ASSERT_EQ(machine->FBooting(), 0);
    feed(c.event);
    EXPECT_EQ(machine->FBooting(), c.fromFinished) << "finished, then " << std::hex << c.event.Word(0);
    feed(Status(kApgStatusFinished));
  }
}

TEST_F(ApgBoot, PauseStopAndContinueDriveTheGuideManagerAndTheSession) {
  Create();
  machine->Pause();
  EXPECT_TRUE(Logged("APG boot paused..."));
  EXPECT_EQ(Controls(), std::vector<int>{kApgControlReset});
  EXPECT_EQ(machine->GetState(), VxApgStateMachine::eApgPaused);
  EXPECT_FALSE(machine->pBootSessionM);

  // A finish reported during a pause is dropped: still booting, list closed.
  machine->OnApgStatus(Status(kApgStatusFinished));
  EXPECT_EQ(machine->FBooting(), 1);
  EXPECT_EQ(ListLoading(), 0);

  Received().clear();
  machine->Continue();
  EXPECT_TRUE(Logged("APG boot continue..."));
  EXPECT_EQ(Controls(), std::vector<int>{kApgControlBoot});
  EXPECT_TRUE(SessionOpen());

  Received().clear();
  machine->Stop();
  EXPECT_TRUE(Logged("APG boot STOPPED..."));
  EXPECT_EQ(Controls(), std::vector<int>{kApgControlReset});
  EXPECT_EQ(machine->GetState(), VxApgStateMachine::eApgBooting);
  EXPECT_EQ(machine->FBooting(), 1) << "a stopped boot still counts as booting";
  EXPECT_FALSE(machine->pBootSessionM);

  Received().clear();
  machine->Continue();
  EXPECT_EQ(Controls(), std::vector<int>{kApgControlBoot});
  EXPECT_TRUE(SessionOpen());
}

TEST_F(ApgBoot, WithoutTheElementNothingIsSentButThePauseHolds) {
  Create(false);
  machine->Pause();
  EXPECT_TRUE(Controls().empty());
  EXPECT_EQ(machine->GetState(), VxApgStateMachine::eApgPaused);
  EXPECT_FALSE(machine->pBootSessionM);
  // The element, once given, is asked to boot.
  machine->SetPipeElement(recorder.get());
  EXPECT_EQ(Controls(), std::vector<int>{kApgControlBoot});
}

TEST_F(ApgBoot, ControlEventsFeedTheEvaluatorsSystemInformation) {
  Create();
  ASSERT_TRUE(machine->pCamInterfaceM && machine->pSystemInfoM);
  EvtEvent offset = EvtEvent::Make(kEvtApgControl, kApgControlGpsUtcOffset);
  offset.SetByte(5, 15);
  machine->OnApgControl(offset);
  EXPECT_EQ(machine->pSystemInfoM->GetUtcOffset(), 15);
  // A status event of the same sub-code is not a control event.
  EvtEvent other = EvtEvent::Make(kEvtApgStatus, kApgControlGpsUtcOffset);
  other.SetByte(5, 20);
  machine->OnApgControl(other);
  EXPECT_EQ(machine->pSystemInfoM->GetUtcOffset(), 15);
  // Without the card's connection no card message is the machine's.
  for (uint16_t command : {0x0E0C, 0x0801}) {
    ref<CamMsg> message = new (ZelThread::CurrentPool()) CamMsg(command, 32);
    EXPECT_EQ(SatelliteCardMessage(message.get()), 0) << command;
  }
}

TEST_F(ApgBoot, BoxWithoutTheSatelliteGuideNeverBoots) {
  setenv("DONT_USE_APG", "1", 1);
  Create();
  EXPECT_EQ(machine->FBooting(), 0);
  EXPECT_FALSE(machine->pBootSessionM);
  EXPECT_FALSE(machine->pCamInterfaceM);
  EXPECT_FALSE(machine->pSystemInfoM);
  EXPECT_EQ(ListLoading(), 1);
  machine->OnApgStatus(Status(kApgStatusReboot));
  machine->Stop();
  EXPECT_EQ(machine->FBooting(), 0);
  EXPECT_TRUE(Logged("No task manager during ApgExprEvaluatorTask initialize"));
}

TEST_F(ApgBoot, EvaluatorTaskPeriodFollowsTheBoxAndEndsWithTheMachine) {
  ref<ApgExprEvaluatorTask> task = new (pool) ApgExprEvaluatorTask(pool, 0);
  ASSERT_EQ(task->Initialize(1, nullptr, nullptr), 0);
  Logged("");
  EXPECT_EQ(task->Run(), 0) << "no machine: the task ends";
  Create();
  for (int32_t usesApg : {1, 0}) {
    task->fUsesApgM = usesApg;
    EXPECT_EQ(task->Run(), 1);
    EXPECT_EQ(task->timerIntervalM.Value(),
              (usesApg ? kApgEvaluatorPeriodMs : kApgEvaluatorIdlePeriodMs) * int64_t{1000000});
  }
}

// Ten steps a second on a satellite box: each runs its job quietly (a job
// begun outside a retry logs a line and a call stack).
TEST_F(ApgBoot, AnEvaluatorStepAfterTheBootLogsNothing) {
  ref<ApgExprEvaluatorTask> task = new (pool) ApgExprEvaluatorTask(pool, 0);
  ASSERT_EQ(task->Initialize(1, nullptr, nullptr), 0);
  Logged("");
  Create();
  machine->OnApgStatus(Status(kApgStatusProgress, kApgProgressStateByte, 0));
  ASSERT_EQ(machine->FBooting(), 0);
  const int32_t bits = DbGetCachedSetupComplete();
  DbSetCachedSetupComplete(bits | kSetupCompleteBit1);
  Logged("");
  EXPECT_EQ(task->Run(), 1);
  EXPECT_FALSE(Logged("Job is not in a RETRY"));
  DbSetCachedSetupComplete(bits);
}

TEST_F(ApgBoot, HooksReachTheRegisteredMachine) {
  InstallApgStateMachineHooks();
  PvrStartHooks* hooks = GetPvrStartHooks();
  hooks->createApgStateMachine(pool, recorder.get());
  Logged("");
  VxApgStateMachine::Get(&machine);
  ASSERT_TRUE(machine);
  EXPECT_EQ(hooks->apgBooting(), 1);
  hooks->apgStateReport(Status(kApgStatusFinished));
  EXPECT_EQ(hooks->apgBooting(), 0);
  Logged("");
  hooks->stopApgStateMachine();
  ref<VxApgStateMachine> gone;
  VxApgStateMachine::Get(&gone);
  EXPECT_FALSE(gone);
  EXPECT_EQ(hooks->apgBooting(), 0);
  *hooks = PvrStartHooks{};
}

}  // namespace

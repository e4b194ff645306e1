// The guide manager against a recorder standing for master control: its
// actions, its start-up steps, the events it queues and the heartbeat the
// timer action runs, with "/State/Apg" on a real volume.
#include "satellite/guide/apgmanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbapgstate.h"
#include "events/mcpmessage.h"
#include "runtime/zelmessageq.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

std::vector<EvtEvent>* gSeen = nullptr;

class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* control) : EvtPipeElem(control, "recorder") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    gSeen->push_back(event);
    return CONSUMED;
  }
};

// Stands for an acquisition state: the default two ends of stream.
class Probe : public ApgManagerState {
 public:
  Probe(ApgStateMachine* m, int32_t kind) : ApgManagerState(m, kind) {}
  ref<ApgManagerState> GetNextState() override { return this; }
  int32_t WantsObjectType(uint8_t) override { return 0; }
};

// The threads are the process test's; here the manager alone is watched.
class LocalManager : public ApgManager {
 public:
  using ApgManager::ApgManager;
  void StartReaderAndWriter() override {}
};

class ProbedManager : public LocalManager {
 public:
  using LocalManager::LocalManager;
  ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* m) override {
    return new (ZelThread::CurrentPool()) Probe(m, kind);
  }
};

struct Manager : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    gSeen = &seen;
    control = new (pool) EvtPipeControl();
    recorder = new (pool) Recorder(control);
  }
  void TearDown() override {
    manager = nullptr;
    if (control) control->Shutdown();
    recorder = nullptr;
    control = nullptr;
    gSeen = nullptr;
    unsetenv("DBGC_FIGHT_APG");
    unsetenv("KELU_APG_TESTING");
    StoreDb::TearDown();
  }
  void Make(bool probed = false) {
    manager = probed ? new (pool) ProbedManager(control) : new (pool) LocalManager(control);
    manager->SetFrameIterWait(0, 0);
    manager->Connect();
    control->Connect(manager, recorder);
    for (int32_t type : {50, 57, 63, 23}) manager->Subscribe(type);
  }
  // As the master's out-edge offers it; then the manager's queue is worked.
  void Deliver(EvtEvent event) {
    control->SendTo(manager, event);
    Drain();
  }
  void Drain() {
    const ZelTime shortWait(1000000);
    while (manager->PollEvent(&shortWait) != NOEVENT) {
    }
  }
  // Client registered, then each action acknowledged in registration order.
  void Register() {
    Deliver(McpMessage::ClientRegistered(kId, "ApgManager"));
    for (McpAction* a : {manager->ApgActionOf(), manager->StartupAction(), manager->TimerAction()})
      Deliver(McpMessage::Make(MCP_ACTION_REGISTERED, kId, a->ActionId()));
  }
  int32_t SentCount(const EvtEvent& e) {
    int32_t n = 0;
    for (const EvtEvent& s : seen) n += s == e;
    return n;
  }
  std::vector<int32_t> StatesSent(McpAction* a) {
    std::vector<int32_t> out;
    for (int32_t st : {kMcpDisabled, kMcpEnabled, kMcpRunning})
      for (const EvtEvent& s : seen)
        if (s == McpMessage::SetState(kId, a->ActionId(), st)) out.push_back(st);
    return out;
  }

  static constexpr uint8_t kId = 7;
  std::vector<EvtEvent> seen;
  ref<EvtPipeControl> control;
  ref<Recorder> recorder;
  ref<ApgManager> manager;
};

TEST_F(Manager, TheThreeActionsTakeTheirStatesAndFields) {
  for (int fight : {0, 1}) {
    SCOPED_TRACE(fight);
    if (fight) setenv("DBGC_FIGHT_APG", "1", 1);
    seen.clear();
    Make();
    Register();
    McpAction* apg = manager->ApgActionOf();
    McpAction* startup = manager->StartupAction();
    McpAction* timer = manager->TimerAction();
    ASSERT_TRUE(apg && startup && timer);
    EXPECT_LT(apg->ActionId(), startup->ActionId());
    EXPECT_LT(startup->ActionId(), timer->ActionId());
    EXPECT_EQ(std::vector<int32_t>{kMcpDisabled}, StatesSent(apg));
    if (fight) {
      EXPECT_EQ(std::vector<int32_t>{kMcpDisabled}, StatesSent(startup));
      EXPECT_EQ(0, SentCount(McpMessage::SetField(kId, startup->ActionId(), kMcpAttrPolicy, kMcpSerialized)));
    } else {
      EXPECT_EQ((std::vector<int32_t>{kMcpDisabled, kMcpRunning}), StatesSent(startup));
      EXPECT_EQ(1, SentCount(McpMessage::SetField(kId, startup->ActionId(), kMcpAttrPolicy, kMcpSerialized)));
    }
    EXPECT_EQ((std::vector<int32_t>{kMcpDisabled, kMcpEnabled}), StatesSent(timer));
    EXPECT_EQ(1, SentCount(McpMessage::SetField(kId, timer->ActionId(), kMcpAttrPeriod, 2)));
    EXPECT_EQ(1, SentCount(McpMessage::SetField(kId, timer->ActionId(), kMcpAttrPolicy, kMcpRepeatcount)));
    EXPECT_EQ(2, manager->StartupSteps());
    manager = nullptr;
    control->Shutdown();
    control = new (pool) EvtPipeControl();
    recorder = new (pool) Recorder(control);
  }
}

TEST_F(Manager, InTestingModeTheFourthStartupStepAsksForABoot) {
  for (int testing : {0, 1}) {
    SCOPED_TRACE(testing);
    if (testing) setenv("KELU_APG_TESTING", "1", 1);
    Make();
    EXPECT_EQ(testing, manager->Testing());
    Register();
    manager->NoteStartupStep("RunMcpClient");
    Drain();
    EXPECT_EQ(0, manager->StateMachine()->fBootRequestM);
    manager->NoteStartupStep("WaitForInit");
    Drain();
    EXPECT_EQ(testing, manager->StateMachine()->fBootRequestM);
    manager = nullptr;
  }
}

TEST_F(Manager, GuideEventsAreHandledOnTheEventThreadOthersConsumed) {
  Make();
  Register();
  EvtEvent cleanup = EvtEvent::Make(kApgGuideEventType, kApgEvtCleanup);
  EXPECT_EQ(QEVENT, manager->Classify(cleanup));
  EXPECT_EQ(QEVENT, manager->Classify(EvtEvent::Make(23, kApgEvtCleanup)));
  Deliver(EvtEvent::Make(23, kApgEvtCleanup));
  EXPECT_EQ(0, manager->StateMachine()->fCleanupRequestM);
  Deliver(cleanup);
  EXPECT_EQ(1, manager->StateMachine()->fCleanupRequestM);
  Deliver(EvtEvent::Make(kApgGuideEventType, kApgEvtForceReboot));
  EXPECT_EQ(1, SentCount(EvtEvent::Make(kApgStatusEventType, 5)));
}

// After the machine's last answer the machine is let go, and what is still
// queued but the newest goes to the client's handling, not the guide's.
TEST_F(Manager, TheBackgroundWorkReleasesTheMachineAndDrainsTheQueue) {
  Make();
  Register();
  manager->Stop();
  for (int32_t i = 0; i < 3; ++i) control->SendTo(manager, EvtEvent::Make(kApgGuideEventType, kApgEvtCleanup));
  ASSERT_EQ(3, ZelMessageQ::Count(manager->Mailboxes(), manager->MailboxKey()));
  manager->DoBackgroundWork();
  EXPECT_EQ(nullptr, manager->StateMachine());
  EXPECT_EQ(1, ZelMessageQ::Count(manager->Mailboxes(), manager->MailboxKey()));
  // A beat after the release finds no machine.
  manager->TimerTick();
}

TEST_F(Manager, TheWriterAndSorterAreAnsweredFromTheMachineAndTheBeat) {
  Make(true);
  Register();
  // The writer's pass steps the machine; two ends of stream are taken, the
  // third makes the manager tell itself to shut down.
  const int32_t shutdownWord = EvtEvent::Make(kApgGuideEventType, kApgEvtShutdown).Word(0);
  manager->StateMachine()->RequestBoot();
  manager->Idle();
  ASSERT_EQ(kApgStateAcquireMarker, manager->StateMachine()->Current()->Kind());
  for (int i = 0; i < 2; i++) manager->GotEndOfStream();
  EXPECT_FALSE(manager->HasQueued(shutdownWord));
  manager->GotEndOfStream();
  EXPECT_TRUE(manager->HasQueued(shutdownWord));
  EXPECT_TRUE(logs->Saw("ApgManager::GotEndOfStream is shutting down"));
  Drain();  // the notice is consumed; the process goes on

  Deliver(McpMessage::Make(MCP_TRIGGER, kId, manager->TimerAction()->ActionId()));
  ApgObjectHeader ulo, other;
  ulo.object_type = 0x92;
  other.object_type = 0x89;
  manager->SorterSawObject(other);
  EXPECT_EQ(0u, manager->nTickLastUloM);
  manager->SorterSawObject(ulo);
  EXPECT_EQ(1u, manager->nTickLastUloM);
  manager->SorterAcceptedObject(other);
  EXPECT_EQ(1u, manager->nTickLastNewObjectM);
  EXPECT_EQ(0, manager->SorterAlreadyHave(other));  // no cache yet
}

TEST_F(Manager, TheTimerActionBeatsAndGivesTheMachineItsSeconds) {
  Make();
  Register();
  McpMessage trigger = McpMessage::Make(MCP_TRIGGER, kId, manager->TimerAction()->ActionId());
  for (uint32_t n = 1; n <= 3; n++) {
    Deliver(trigger);
    EXPECT_EQ(n, manager->HeartbeatTicks());
    EXPECT_EQ(static_cast<int32_t>(n * 2), manager->StateMachine()->sSecondsM);
  }
}

TEST_F(Manager, ApgStateIsMadeWithItsDefaultsWhenMissingAndReadWhenPresent) {
  Make();
  manager->ReadApgState();
  ref<DbApgState> state;
  ASSERT_EQ(kZelOk, DbRetryJob(pool, [&]() { return DbApgState::FetchByPath("/State/Apg", &state); }));
  EXPECT_EQ(1, state->GetForcedPgdChangeEnable());
  EXPECT_EQ(1800, state->GetForcedPgdChangeRecheckSeconds());
  EXPECT_EQ(43200, state->GetForcedPgdChangeTimeGMT());
  // The stored values drive the heartbeat: a check every tick, due since
  // midnight, so the first beat sends the forced notice.
  ASSERT_EQ(kZelOk, Commit([&]() {
    ref<DbApgState> s;
    ZelStatus st = DbApgState::FetchByPath("/State/Apg", &s);
    if (st == kZelOk) s->SetForcedPgdChangeRecheckSeconds(2);
    if (st == kZelOk) s->SetForcedPgdChangeTimeGMT(0);
    return st;
  }));
  EvtEvent forced = EvtEvent::Make(23, 5);
  manager->TimerTick();
  EXPECT_EQ(0, SentCount(forced));  // the settings are not read yet
  manager->ReadApgState();
  manager->TimerTick();
  EXPECT_EQ(1, SentCount(forced));
  manager->TimerTick();
  EXPECT_EQ(1, SentCount(forced));
}

}  // namespace

// The maintenance process's client: the foreground modes as the box runs
// them (the linked keluapp under "dbgc-mcp"), and the client in a private
// pipe graph whose master element is a recorder standing for the MCP.
#include "db/maintenance/dbgcclient.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/maintenance/tests/gcfixture.h"
#include "events/evtpipe.h"
#include "events/mcpmessage.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"
#include "testing/kelurun.h"

namespace {

struct DbGcVolume : gctest::GcVolume {
  static uint32_t Image(const char* name) {
    return Make(22, [&](DbObject* o) { o->AddStringUtf8(0x160010, name); });
  }
};

// --- the options ---

// Any option but the four modes ends the process before its set-up (which
// would need the switcher).
TEST(DbGcOptions, UnknownAndUnavailableOptionsExitWithOne) {
  std::string link = kelutest::KeluappLink("dbgc-mcp");
  for (const char* bad : {"-test", "-deleteNonSchemaNonDbStateObjects", "-fgx", "fg"}) {
    kelutest::Outcome r = kelutest::RunProgram(link, {link, "-fg", bad}, "", {{"SILENT_LOG", "1"}});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out + r.err, "") << bad;
  }
}

// --- the client against a recorder ---

std::vector<EvtEvent>* gSeen = nullptr;

// Stands for the master element: keeps what the client sends.
class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* control) : EvtPipeElem(control, "recorder") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    gSeen->push_back(event);
    return CONSUMED;
  }
};

struct DbGcClientTest : DbGcVolume {
  void SetUp() override {
    DbGcVolume::SetUp();
    ZelLogToStdout(0);
    gSeen = &seen;
    control = new (pool) EvtPipeControl();
    recorder = new (pool) Recorder(control);
    client = new (pool) DbGcClient(control, kName);
    client->Connect();
    control->Connect(client, recorder);
    for (int32_t type : {EVT_DATA_CHANGED, EVT_DBGC_REQUEST}) client->Subscribe(type);
  }
  void TearDown() override {
    client = nullptr;
    if (control) control->Shutdown();
    recorder = nullptr;
    control = nullptr;
    gSeen = nullptr;
    DbGcVolume::TearDown();
  }
  // Offers the event as the master's out-edge would, and lets the client
  // handle what it queued.
  void Deliver(EvtEvent event) {
    control->SendTo(client, event);
    const ZelTime shortWait(1000000);
    while (client->PollEvent(&shortWait) != NOEVENT) {
    }
  }
  static EvtEvent Request(uint16_t sub, uint32_t w1, uint32_t w2, uint32_t w3) {
    EvtEvent e;
    e.SetWord(0, static_cast<uint32_t>(sub) << 16 | EVT_DBGC_REQUEST);
    e.SetWord(1, w1);
    e.SetWord(2, w2);
    e.SetWord(3, w3);
    return e;
  }
  void Confirm() { Deliver(McpMessage::ClientRegistered(kId, kName)); }
  void Acknowledge(DbGcBaseAction* action) {
    Deliver(McpMessage::Make(MCP_ACTION_REGISTERED, kId, action->ActionId()));
  }
  // The MCP messages of `subcode` for the action.
  std::vector<McpMessage> Sent(uint16_t subcode, DbGcBaseAction* action) {
    std::vector<McpMessage> out;
    for (const EvtEvent& e : seen) {
      McpMessage m(e);
      if (m.Type() == kMcpEventType && m.SubCode() == subcode && m.ActionId() == action->ActionId()) out.push_back(m);
    }
    return out;
  }
  // The last value the action published for the attribute, -1 when none.
  int64_t Field(DbGcBaseAction* action, int32_t index) {
    int64_t value = -1;
    for (const McpMessage& m : Sent(MCP_SET_FIELD, action))
      if (m.Index() == index) value = static_cast<uint32_t>(m.Value());
    return value;
  }
  // The progress events the runs sent, by phase.
  std::vector<EvtEvent> Progress(uint16_t phase) {
    std::vector<EvtEvent> out;
    for (const EvtEvent& e : seen)
      if (e.Type() == kDbGcEvtProgress && e.SubCode() == phase) out.push_back(e);
    return out;
  }

  static constexpr const char* kName = "dbgc-00042--1";
  static constexpr uint8_t kId = 5;
  std::vector<EvtEvent> seen;
  ref<EvtPipeControl> control;
  ref<Recorder> recorder;
  ref<DbGcClient> client;
};

TEST_F(DbGcClientTest, ActionsPublishTimeoutModeAndStateOnlyOnceAcknowledged) {
  Confirm();
  ASSERT_EQ(client->State(), eIdle);
  DbGcBaseAction* background = client->Background();
  DbGcBaseAction* preemptive = client->Preemptive();
  ASSERT_TRUE(background && preemptive);
  EXPECT_STREQ(background->ActionName(), "Background");
  EXPECT_STREQ(preemptive->ActionName(), "Preemptive");
  // No index directory: the first run is due at once.
  EXPECT_EQ(background->Timeout(), 1);
  EXPECT_TRUE(Sent(MCP_SET_FIELD, background).empty());

  Acknowledge(background);
  Acknowledge(preemptive);
  struct Case {
    DbGcBaseAction* action;
    uint32_t timeout, mode, state;
  };
  for (const Case& c : {Case{background, 1, kMcpSerialized, kMcpEnabled},
                        Case{preemptive, 0, kMcpPreemptive, kMcpDisabled}}) {
    EXPECT_EQ(Field(c.action, kMcpAttrPeriod), c.timeout) << c.action->ActionName();
    EXPECT_EQ(Field(c.action, kMcpAttrPolicy), c.mode) << c.action->ActionName();
    std::vector<McpMessage> states = Sent(MCP_SET_STATE, c.action);
    ASSERT_FALSE(states.empty()) << c.action->ActionName();
    EXPECT_EQ(states.back().Index(), static_cast<int32_t>(c.state)) << c.action->ActionName();
  }

  // INDEX_SOON while idle: the next run is two seconds away.
  Deliver(Request(INDEX_SOON, 0, 0, 0));
  EXPECT_EQ(Field(background, kMcpAttrPeriod), 2);
}

TEST_F(DbGcClientTest, RequestBeforeTheConfirmationRunsOnceRegistered) {
  const uint32_t old = Image("old");
  Age(2);
  Deliver(Request(GC_ONLY_NOW, 0, 7, 8));
  EXPECT_EQ(client->State(), eClientVirgin);
  EXPECT_TRUE(Exists(old));

  Confirm();
  EXPECT_EQ(client->State(), eIdle);
  DbSetOpenGoneObjects(false);
  EXPECT_FALSE(Exists(old));
  // The run reported to its requester, and it ran once.
  std::vector<EvtEvent> done = Progress(3);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].Word(3), 7u);
  EXPECT_EQ(done[0].Word(4), 8u);
  EXPECT_EQ(client->Background()->WantedState(), kMcpEnabled);
  // A later confirmation (the MCP started again) does not replay it.
  Confirm();
  EXPECT_EQ(Progress(3).size(), 1u);
}

TEST_F(DbGcClientTest, ScheduledTriggerOnAWarpedClockWaitsAndOnATrustedOneMarksThenSweeps) {
  Confirm();
  DbGcBaseAction* background = client->Background();
  ZelTime::Warp();
  client->HandleTrigger(kTriggerScheduled, 0, 0, 0);
  EXPECT_EQ(client->State(), eIdle);
  EXPECT_EQ(background->Timeout(), kDbGcWarpedDelay);
  EXPECT_TRUE(Progress(0).empty());

  const uint32_t old = Image("old");
  Age(2);
  ZelTime::Unwarp();
  Deliver(Request(GC_AND_INDEX_SOON, 0, 0, 0));
  EXPECT_EQ(background->Timeout(), 1);
  client->HandleTrigger(kTriggerScheduled, 0, 0, 0);
  EXPECT_EQ(client->State(), eMcpPendingSweep);
  EXPECT_EQ(background->Timeout(), 0);
  // A request between slices abandons the sweep and runs itself.
  Deliver(Request(INDEX_ONLY_NOW, 0, 3, 4));
  EXPECT_EQ(client->State(), eIdle);
  ASSERT_FALSE(Progress(3).empty());
  EXPECT_EQ(Progress(3).back().Word(3), 3u);
  EXPECT_EQ(Progress(3).back().Word(4), 4u);
  DbSetOpenGoneObjects(false);
  EXPECT_TRUE(Exists(old)) << "the abandoned sweep deleted";

  // The next run starts afresh and sweeps in its slices.
  Deliver(Request(GC_AND_INDEX_SOON, 0, 0, 0));
  client->HandleTrigger(kTriggerScheduled, 0, 0, 0);
  ASSERT_EQ(client->State(), eMcpPendingSweep);
  client->HandleTrigger(kTriggerScheduled, 0, 0, 0);
  EXPECT_EQ(client->State(), eIdle);
  EXPECT_EQ(background->Timeout(), kDbGcMarkInterval);
  DbSetOpenGoneObjects(false);
  EXPECT_FALSE(Exists(old));
}

// With nobody answering the unregistrations (the MCP is gone), the end of
// the loop waits a bounded time, says so and deletes the client anyway.
TEST_F(DbGcClientTest, EndOfLoopWaitsBoundedForUnregisterAnswersThenDeletesTheClient) {
  Confirm();
  Acknowledge(client->Background());
  Acknowledge(client->Preemptive());
  ASSERT_TRUE(client->Background()->FRegistered());
  logtest::LogCollector log;
  client->SetDone(1);
  const uint64_t start = ZelReadTimeBase();
  client->Run();
  const double seconds = ZelTimeBaseSeconds(ZelReadTimeBase() - start);
  EXPECT_TRUE(log.Saw("no unregister answer in 10 secs -- deleting the client"));
  log.Stop();
  EXPECT_GE(seconds, kDbGcUnregisterWaitSeconds - 1);
  EXPECT_EQ(Sent(MCP_UNREGISTER_ACTION, client->Background()).size(), 1u);
  EXPECT_EQ(Sent(MCP_UNREGISTER_ACTION, client->Preemptive()).size(), 1u);
  bool deleted = false;
  for (const EvtEvent& e : seen) {
    McpMessage m(e);
    deleted |= m.Type() == kMcpEventType && m.SubCode() == MCP_DELETE_CLIENT && m.ClientId() == kId;
  }
  EXPECT_TRUE(deleted);
}

}  // namespace

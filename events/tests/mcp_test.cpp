// The master control protocol's images against literal byte tables, and the
// client side (McpClient, McpAction) in a private pipe graph: a recorder
// element stands for the master element and sees what the client sends.
#include "events/mcpclient.h"

#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/evtpipe.h"
#include "events/mcpaction.h"
#include "events/mcpmessage.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;

// Copies the whole 32-byte event, so a comparison also covers the bytes behind the payload.
std::vector<uint8_t> Image(const EvtEvent& e) { return std::vector<uint8_t>(e.Bytes(), e.Bytes() + 32); }

// Pads the given bytes with zeros to the 32 of an event. Each table therefore also demands that
// the tail is zero, and a row lists bytes just up to its last interesting one.
std::vector<uint8_t> Table(std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> v(head);
  v.resize(32, 0);
  return v;
}

// --- images ---

TEST(McpMessageTest, ImagesMatchTheirByteTables) {
  struct Case {
    const char* what;
    McpMessage message;
    std::vector<uint8_t> image;
  };
  // Layout shared by the rows: bytes 0 and 1 hold the sub-code, bytes 2 and 3 the event type 0x2a,
  // high byte first. Then come the client id in byte 4 and the action id in byte 5, the index in
  // bytes 8 to 11 and the value in bytes 12 to 19. A registration has no id yet, so its name
  // starts at byte 4; the confirmation puts the id there and the name at byte 5.
  const Case cases[] = {
      {"register client", McpMessage::RegisterClient("Scheduler"),
       Table({0x00, 0x02, 0x00, 0x2a, 'S', 'c', 'h', 'e', 'd', 'u', 'l', 'e', 'r', 0})},
      {"client registered", McpMessage::ClientRegistered(7, "Scheduler"),
       Table({0x00, 0x03, 0x00, 0x2a, 7, 'S', 'c', 'h', 'e', 'd', 'u', 'l', 'e', 'r', 0})},
      {"register action", McpMessage::Make(MCP_REGISTER_ACTION, 3, 2), Table({0x00, 0x05, 0x00, 0x2a, 3, 2})},
      {"set field", McpMessage::SetField(3, 2, 10, 0x0000000100000005ull),
       Table({0x00, 0x08, 0x00, 0x2a, 3, 2, 0, 0, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 5})},
      {"unset field", McpMessage::UnsetField(3, 2, 9), Table({0x00, 0x0a, 0x00, 0x2a, 3, 2, 0, 0, 0, 0, 0, 9})},
      {"set state", McpMessage::SetState(0xfe, 0xff, kMcpRunning),
       Table({0x00, 0x13, 0x00, 0x2a, 0xfe, 0xff, 0, 0, 0, 0, 0, 3})},
      {"trigger", McpMessage::Make(MCP_TRIGGER, 1, 9), Table({0x00, 0x0b, 0x00, 0x2a, 1, 9})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.image, Image(c.message)) << c.what;

  // The reading direction, from raw bytes. The index 0xffffffff must come back signed as -1, and
  // the two halves of the value differ, so swapped words or a lost top bit would show.
  McpMessage set(EvtEvent::Load(
      Table({0x00, 0x08, 0x00, 0x2a, 4, 5, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x80, 0, 0, 1, 0, 0, 0, 2}).data()));
  EXPECT_EQ(MCP_SET_FIELD, set.SubCode());
  EXPECT_EQ(4, set.ClientId());
  EXPECT_EQ(5, set.ActionId());
  EXPECT_EQ(-1, set.Index());
  EXPECT_EQ(0x8000000100000002ull, set.Value());
}

// The limit of 22 comes from the confirmation: its name starts at byte 5, so 22 characters fill
// bytes 5 to 26 and the zero lands in byte 27. In the registration the same name fills bytes 4 to
// 25 and ends with the zero in byte 26.
TEST(McpMessageTest, ClientNamesEndWithinWhatAMailboxKeeps) {
  const char* k22 = "ABCDEFGHIJKLMNOPQRSTUV";
  McpMessage reg = McpMessage::RegisterClient(k22);
  EXPECT_EQ(0, memcmp(reg.Bytes() + 4, k22, 22));
  EXPECT_EQ(0, reg.Byte(26));
  McpMessage ok = McpMessage::ClientRegistered(9, k22);
  EXPECT_EQ(0, memcmp(ok.Bytes() + 5, k22, 22));
  EXPECT_EQ(0, ok.Byte(27));
  for (int32_t i = 28; i < 32; i++) EXPECT_EQ(0, ok.Byte(i));

  // 23 characters are cut to 22 so the zero stays within byte 27.
  McpMessage cut = McpMessage::ClientRegistered(9, "ABCDEFGHIJKLMNOPQRSTUVW");
  EXPECT_EQ(0, cut.Byte(27));
  char name[32];
  cut.Name(5, name, sizeof name);
  EXPECT_STREQ(k22, name);

  // A name without zero is read no further than byte 27.
  EvtEvent raw = EvtEvent::Make(EVT_MCP, MCP_REGISTER_CLIENT);
  // Fills every byte after the header, so no zero is left to stop the reader. Bytes 4 to 27 make
  // the 24 characters expected below.
  for (int32_t i = 4; i < 32; i++) raw.SetByte(i, 'x');
  McpMessage(raw).Name(4, name, sizeof name);
  EXPECT_EQ(std::string(24, 'x'), name);
}

// --- the client in a private graph ---

std::vector<McpMessage>* gSent = nullptr;

// Stands for the master element: records what the client sends. When
// `answerUnregister` is set it answers MCP_UNREGISTER_ACTION at once by
// queueing MCP_UNREGISTER_COMPLETE to the client, as a server would.
class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* control) : EvtPipeElem(control, "recorder") { SubscribeAll(); }
  // Runs inside the sender's own call, so a test can look at `sent` right after the client's
  // method returns, without polling the recorder.
  int32_t Classify(EvtEvent event) override {
    McpMessage m(event);
    // Goes through the global because the element has no link to the fixture; gSent must be set
    // before a client sends anything.
    gSent->push_back(m);
    // The answer is put in the client's queue and not handled here, so the client meets it when it
    // next polls. With `client` left null the recorder answers nothing.
    if (client && m.SubCode() == MCP_UNREGISTER_ACTION)
      client->Enqueue(McpMessage::Make(MCP_UNREGISTER_COMPLETE, m.ClientId(), m.ActionId()));
    return CONSUMED;
  }
  EvtPipeElem* client = nullptr;
};

class TestClient : public McpClient {
 public:
  TestClient(EvtPipeControl* control, const char* name) : McpClient(control, name) {}
  // Keeps each id passed in, so a test sees both how often the client was started and under which
  // id.
  void Start(uint8_t id) override { started.push_back(id); }
  std::vector<int> started;
};

// `calls` encodes what ran and where: Trigger adds its argument, Pause adds 10 plus it. The
// argument is 1 in the delivering thread and 0 in the client's own, so {11} means a pause during
// delivery and {1, 0} a trigger offered in delivery and then run from the queue.
class TestAction : public McpAction {
 public:
  TestAction(const char* name) : McpAction(0, name) {}
  int32_t Trigger(McpClient*, int32_t d) override {
    calls.push_back(d);
    // Each run in the client's own thread uses up one entry, which gives consecutive runs
    // different measured times. The call in delivery does not sleep.
    if (d == 0 && !sleepsUs.empty()) {
      usleep(sleepsUs.front());
      sleepsUs.erase(sleepsUs.begin());
    }
    // Setting answerInDelivery to QEVENT sends the message to the client's queue; the second call,
    // with 0, then answers CONSUMED and finishes it.
    return d == 1 ? answerInDelivery : CONSUMED;
  }
  int32_t Pause(McpClient*, int32_t d) override {
    calls.push_back(10 + d);
    return CONSUMED;
  }
  void RegisterComplete(McpClient*) override { registered++; }
  void UnregisterComplete(McpClient*) override { unregistered++; }
  std::vector<int> calls;
  std::vector<int> sleepsUs;
  int32_t answerInDelivery = CONSUMED;
  int registered = 0;
  int unregistered = 0;
};

// Each test gets a pool and pipe graph of its own. Clients send to the recorder over a real edge,
// while messages to the clients are handed in by the test.
class McpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("mcpclient", 1 << 22, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    ZelLogToStdout(0);
    gSent = &sent;
    control = new (pool) EvtPipeControl();
    recorder = new (pool) Recorder(control);
  }
  void TearDown() override {
    // The references go first and the pool last, because clients, control and recorder all live in
    // the pool's memory. gSent is cleared after the shutdown, so a late message still finds the
    // vector.
    clients.clear();
    if (control) control->Shutdown();
    recorder = nullptr;
    control = nullptr;
    gSent = nullptr;
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  // Returns a plain pointer; the reference in `clients` keeps the object alive until TearDown. The
  // edge to the recorder is made here, so a client can send as soon as this returns.
  TestClient* NewClient(const char* name) {
    ref<TestClient> c = new (pool) TestClient(control, name);
    c->Connect();
    control->Connect(c, recorder);
    clients.push_back(c);
    return c;
  }
  // Registers the client under `id` as the server would answer.
  void Confirm(const char* name, uint8_t id) {
    // Reaches every client made so far, so a test with several clients also checks that those with
    // another name ignore it.
    Deliver(McpMessage::ClientRegistered(id, name));
  }
  // Offers the message to every client (as the master's out-edges would)
  // and lets each handle what it queued.
  void Deliver(const McpMessage& m) {
    for (auto& c : clients) {
      // SendTo gives the client its chance to handle the message at once; what it queued instead
      // is handled by PollEvent. The loop ends when a wait passes without an event, so follow-up
      // messages are worked off too.
      control->SendTo(c, m);
      const ZelTime shortWait(1000000);
      while (c->PollEvent(&shortWait) != NOEVENT) {
      }
    }
  }
  // Returns copies in the order sent, which stay valid when `sent` is cleared or grows.
  std::vector<McpMessage> SentOf(uint16_t subcode) {
    std::vector<McpMessage> out;
    for (auto& m : sent)
      if (m.SubCode() == subcode) out.push_back(m);
    return out;
  }

  ZelMempool* pool = nullptr;
  ref<EvtPipeControl> control;
  ref<Recorder> recorder;
  std::vector<ref<TestClient>> clients;
  std::vector<McpMessage> sent;
};

TEST_F(McpClientTest, RegistersByNameAndStartsOnItsOwnConfirmation) {
  TestClient* c = NewClient("ABCDEFGHIJKLMNOPQRSTUV");  // 22 characters
  c->SendRegisterClient();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(Image(McpMessage::RegisterClient("ABCDEFGHIJKLMNOPQRSTUV")), Image(sent[0]));

  // Before it has an id the client can tell its answer just by the name, so a confirmation for
  // another name must leave it unregistered.
  Confirm("Other", 4);
  EXPECT_FALSE(c->IsRegistered());
  Confirm("ABCDEFGHIJKLMNOPQRSTUV", 9);
  EXPECT_TRUE(c->IsRegistered());
  EXPECT_EQ(9, c->ClientId());
  EXPECT_EQ(std::vector<int>{9}, c->started);

  // A longer name is cut when the client is made, so it still matches.
  TestClient* longer = NewClient("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_STREQ("ABCDEFGHIJKLMNOPQRSTUV", longer->Name());
}

// Time-base ticks of `seconds`.
uint64_t TimeBaseTicks(int64_t seconds) {
  // The factor is read in the next line and must be calibrated by then.
  ZelCalibrateTimeBase();
  // Seconds become picoseconds and are divided by the picoseconds per tick: with a factor of 1000,
  // 2 seconds give 2,000,000,000 ticks.
  return static_cast<uint64_t>(seconds * 1000000000000LL / ZelTimeBaseFactor());
}

// A registration sent before master control listened is lost, so it goes
// again once it has waited unanswered. When the first was only slow both
// are answered: the client keeps its first id, starts once, and has the
// server forget the second record.
TEST_F(McpClientTest, UnansweredRegistrationGoesAgainAndASecondAnswerIsDeleted) {
  TestClient* c = NewClient("Scheduler");
  c->SendRegisterClient();
  const uint64_t wait = TimeBaseTicks(McpClient::kRegisterAgainSeconds);
  // Times are computed from the client's own stamp and passed in, so the test checks the exact
  // limit without sleeping: one tick short of the interval sends nothing, the full interval sends
  // again.
  const uint64_t first = c->nLastRegisterM;
  EXPECT_EQ(0, c->RegisterAgainIfUnanswered(first + wait - 1));
  EXPECT_EQ(1, c->RegisterAgainIfUnanswered(first + wait));
  // The next one waits a whole interval after this one.
  EXPECT_EQ(0, c->RegisterAgainIfUnanswered(c->nLastRegisterM + wait - 1));
  ASSERT_EQ(2u, SentOf(MCP_REGISTER_CLIENT).size());
  EXPECT_EQ(Image(McpMessage::RegisterClient("Scheduler")), Image(SentOf(MCP_REGISTER_CLIENT)[1]));

  Confirm("Scheduler", 4);
  // The same name confirmed under a second id. The client stays with 4, is not started again, and
  // answers with MCP_DELETE_CLIENT for 5, so the server keeps no record that nobody uses.
  Confirm("Scheduler", 5);
  EXPECT_TRUE(c->IsRegistered());
  EXPECT_EQ(4, c->ClientId());
  EXPECT_EQ(std::vector<int>{4}, c->started);
  ASSERT_EQ(1u, SentOf(MCP_DELETE_CLIENT).size());
  EXPECT_EQ(Image(McpMessage::Make(MCP_DELETE_CLIENT, 5, 0)), Image(SentOf(MCP_DELETE_CLIENT)[0]));
  EXPECT_EQ(0, c->RegisterAgainIfUnanswered(c->nLastRegisterM + 100 * wait));
  EXPECT_EQ(2u, SentOf(MCP_REGISTER_CLIENT).size());
}

// Nothing goes again for a client that never registered, one answered at
// once, or one that disconnected before any answer.
TEST_F(McpClientTest, RegistrationGoesAgainOnlyWhileSentAndUnanswered) {
  struct Case {
    const char* name;
    std::function<void(TestClient*)> before;
  };
  // The names differ, so the confirmation for "Answered" does not touch the client left over from
  // the row before.
  const Case cases[] = {
      {"Never", [](TestClient*) {}},
      {"Answered",
       [this](TestClient* c) {
         c->SendRegisterClient();
         Confirm("Answered", 3);
       }},
      {"Gone",
       [](TestClient* c) {
         c->SendRegisterClient();
         c->Disconnect();
       }},
  };
  // A hundred intervals past the present, so elapsed time cannot be what holds a registration
  // back; it has to be the client's state.
  const uint64_t late = TimeBaseTicks(100 * McpClient::kRegisterAgainSeconds);
  for (const Case& k : cases) {
    TestClient* c = NewClient(k.name);
    k.before(c);
    // Drops the registration that the row's own preparation sent, which would otherwise be
    // counted.
    sent.clear();
    EXPECT_EQ(0, c->RegisterAgainIfUnanswered(ZelReadTimeBase() + late)) << k.name;
    EXPECT_TRUE(SentOf(MCP_REGISTER_CLIENT).empty()) << k.name;
  }
}

// Names are the sole key of a confirmation, so two clients with one name in the same graph end up
// with the same id. Clients that need ids of their own need different names.
TEST_F(McpClientTest, ClientsNamedAlikeBothTakeEitherConfirmation) {
  TestClient* a = NewClient("Twin");
  TestClient* b = NewClient("Twin");
  Confirm("Twin", 3);
  EXPECT_EQ(3, a->ClientId());
  EXPECT_EQ(3, b->ClientId());
}

TEST_F(McpClientTest, UnnamedClientRegistersUnderItsAddress) {
  TestClient* c = NewClient("");
  c->SendRegisterClient();
  char expected[32];
  // The format writes "0x" and %#x adds its own, so an address of 0x1a2b gives "0x0x1a2b". Just
  // the low 32 bits are used, which keeps the name to 12 characters at most, well within the 22
  // allowed.
  snprintf(expected, sizeof expected, "0x%#x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(c)));
  EXPECT_STREQ(expected, c->Name());
  char name[32];
  sent.at(0).Name(4, name, sizeof name);
  EXPECT_STREQ(expected, name);
}

TEST_F(McpClientTest, ActionsGetIdsOneTwoThreeAndRegisterComplete) {
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 5);
  ref<TestAction> actions[3] = {new (pool) TestAction("a"), new (pool) TestAction("b"),
                                new (pool) TestAction("c")};
  for (int i = 0; i < 3; i++) EXPECT_EQ(i + 1, c->RegisterAction(actions[i]));
  auto regs = SentOf(MCP_REGISTER_ACTION);
  ASSERT_EQ(3u, regs.size());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Image(McpMessage::Make(MCP_REGISTER_ACTION, 5, i + 1)), Image(regs[i]));
    // The action knows its client as soon as RegisterAction returns, before the server has
    // answered.
    EXPECT_EQ(5, actions[i]->ClientId());
  }

  // The id in the message is 2, which is actions[1]. Its confirmation calls RegisterComplete,
  // moves the action to Disabled and reports that state to the server.
  Deliver(McpMessage::Make(MCP_ACTION_REGISTERED, 5, 2));
  Deliver(McpMessage::Make(MCP_ACTION_REGISTERED, 6, 3));  // another client's
  EXPECT_EQ(1, actions[1]->registered);
  EXPECT_EQ(0, actions[2]->registered);
  EXPECT_EQ(kMcpDisabled, actions[1]->State());
  auto states = SentOf(MCP_SET_STATE);
  ASSERT_EQ(1u, states.size());
  EXPECT_EQ(Image(McpMessage::SetState(5, 2, kMcpDisabled)), Image(states[0]));
}

TEST_F(McpClientTest, ActionIdsWrapAndRunOut) {
  TestClient* c = NewClient("Many");
  std::vector<ref<TestAction>> keep;
  // Ids are one byte and 0 means refusal, which leaves 1 to 255. The client was not confirmed
  // here: handing out action ids does not depend on it.
  for (int i = 1; i <= 255; i++) {
    keep.push_back(new (pool) TestAction("x"));
    ASSERT_EQ(i, c->RegisterAction(keep.back()));
  }
  ref<TestAction> extra = new (pool) TestAction("y");
  // With the table full the action is refused and not added, so the count stays at 255.
  EXPECT_EQ(0, c->RegisterAction(extra));
  EXPECT_EQ(255, c->Actions()->Count());
  // Once id 7 is free again the search wraps round to it.
  c->Actions()->RemoveKey(7);
  EXPECT_EQ(7, c->RegisterAction(extra));
}

TEST_F(McpClientTest, SendAllFieldsSendsOnlyChangedSlotsAndNameBytes) {
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("GarbageCollector");
  c->RegisterAction(a);
  a->SetAttribute(kMcpAttrPolicy, kMcpCountdown, 0);
  a->SetAttribute(kMcpAttrPeriod, 30, 0);
  // Drops the registration messages, so that the count below covers fields alone.
  sent.clear();
  a->SendAllFields(c);
  // Policy and period in slots 9 and 10, then the sixteen-letter name split over slots 11 and 12,
  // eight letters each.
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ(Image(McpMessage::SetField(2, 1, 9, kMcpCountdown)), Image(sent[0]));
  EXPECT_EQ(Image(McpMessage::SetField(2, 1, 10, 30)), Image(sent[1]));
  // Each 32-bit half holds its first byte lowest; word 3 is the high half.
  EXPECT_EQ(Table({0x00, 0x08, 0x00, 0x2a, 2, 1, 0, 0, 0, 0, 0, 11, 'C', 'e', 'g', 'a', 'b', 'r', 'a', 'G'}),
            Image(sent[2]));
  EXPECT_EQ(Table({0x00, 0x08, 0x00, 0x2a, 2, 1, 0, 0, 0, 0, 0, 12, 'r', 'o', 't', 'c', 'e', 'l', 'l', 'o'}),
            Image(sent[3]));
  // Sixteen characters from the two name slots and the closing zero.
  char name[17];
  a->NameText(name);
  EXPECT_STREQ("GarbageCollector", name);

  // Sending clears the change marks, so a second call right after has nothing to send.
  sent.clear();
  a->SendAllFields(c);
  EXPECT_TRUE(sent.empty());

  // Clearing counts as a change too, but goes out as MCP_UNSET_FIELD, which carries no value.
  a->ClearAttribute(kMcpAttrPeriod);
  a->SendAllFields(c);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(Image(McpMessage::UnsetField(2, 1, 10)), Image(sent[0]));

  ref<TestAction> unnamed = new (pool) TestAction(nullptr);
  unnamed->NameText(name);
  EXPECT_STREQ("NameNotSet", name);
}

TEST_F(McpClientTest, TriggerQueuedInDeliveryRunsAgainInOwnThreadAndCountsOnce) {
  BoundSocket log("/dev/log");
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("Work");
  c->RegisterAction(a);
  a->answerInDelivery = QEVENT;
  // The first run takes at least 30 ms, the second about 2 ms. The shorter one comes last, so the
  // minimum has to be lowered after it was first set.
  a->sleepsUs = {30000, 2000};

  // SendTo without polling, so the test can look between the delivery and the run from the queue.
  control->SendTo(c, McpMessage::Make(MCP_TRIGGER, 2, 1));
  EXPECT_EQ(std::vector<int>{1}, a->calls);  // in the delivering thread
  // An offer answered with QEVENT is not a hit; the later run is the one counted.
  EXPECT_EQ(0, a->Low(kMcpAttrHits));
  const ZelTime wait(1000000);
  EXPECT_EQ(CONSUMED, c->PollEvent(&wait));
  EXPECT_EQ((std::vector<int>{1, 0}), a->calls);
  EXPECT_EQ(1, a->Low(kMcpAttrHits));

  Deliver(McpMessage::Make(MCP_TRIGGER, 2, 1));
  EXPECT_EQ(2, a->Low(kMcpAttrHits));
  uint64_t shortest = a->Attr(kMcpAttrMinTime).value;
  uint64_t longest = a->Attr(kMcpAttrMaxTime).value;
  EXPECT_GT(shortest, 0u);
  EXPECT_LT(shortest, longest);
  // Holds because there were exactly two runs: one is the minimum, the other the maximum, and
  // together they are the total.
  EXPECT_EQ(shortest + longest, a->Attr(kMcpAttrTotalTime).value);

  // Another client's trigger is not ours; unknown and deleted actions log.
  a->calls.clear();
  Deliver(McpMessage::Make(MCP_TRIGGER, 3, 1));
  EXPECT_TRUE(a->calls.empty());
  // Empties the socket of earlier records, so that each Next() below returns the line its own
  // message caused.
  log.Drain(50);
  Deliver(McpMessage::Make(MCP_TRIGGER, 2, 9));
  EXPECT_EQ("MCP tells us to trigger an action we don't know about (2:9)", Body(log.Next()));
  Deliver(McpMessage::Make(MCP_PAUSE, 2, 9));
  EXPECT_EQ("MCP tells us to pause an action we don't know about (a=9, c=2)", Body(log.Next()));
  // The action stays in the client's table, marked deleted, until the server confirms. That is why
  // the next trigger is logged as deleted and not as unknown.
  c->UnregisterAction(a);
  Deliver(McpMessage::Make(MCP_TRIGGER, 2, 1));
  EXPECT_EQ("MCP tells us to trigger a deleted action (2:1)", Body(log.Next()));
  EXPECT_TRUE(a->calls.empty());
}

TEST_F(McpClientTest, PauseRunsInDeliveryAndExitFlagEndsTheLoop) {
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("Work");
  c->RegisterAction(a);
  // No poll follows, so the 11 shows that Pause ran within the delivery itself.
  control->SendTo(c, McpMessage::Make(MCP_PAUSE, 2, 1));
  EXPECT_EQ(std::vector<int>{11}, a->calls);

  // Setting the flag does not stop anything by itself; the loop is done once the next message has
  // been handled.
  c->SetExit(1);
  // Enqueue skips the delivery, so Trigger is called once, with 0.
  c->Enqueue(McpMessage::Make(MCP_TRIGGER, 2, 1));
  const ZelTime wait(1000000);
  EXPECT_EQ(CONSUMED, c->PollEvent(&wait));
  EXPECT_TRUE(c->IsDone());
  EXPECT_EQ((std::vector<int>{11, 0}), a->calls);

  // Messages for another client's or an unknown action end the loop too.
  for (const McpMessage& m : {McpMessage::Make(MCP_TRIGGER, 3, 1), McpMessage::Make(MCP_PAUSE, 2, 9),
                              McpMessage::Make(MCP_UNPAUSE, 3, 1)}) {
    // Takes back the done mark but leaves the exit flag set, so each message in turn has to end
    // the loop anew.
    c->SetDone(0);
    c->Enqueue(m);
    EXPECT_EQ(CONSUMED, c->PollEvent(&wait));
    EXPECT_TRUE(c->IsDone()) << m.SubCode();
  }
  EXPECT_EQ((std::vector<int>{11, 0}), a->calls);
}

TEST_F(McpClientTest, RunInOwnThreadReportsAllFieldsOnlyAfterMoreThanAMinute) {
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("Work");
  c->RegisterAction(a);
  a->answerInDelivery = QEVENT;
  // Sends what registration left marked as changed, so that later reports hold just the slots a
  // run touches.
  a->SendAllFields(c);
  struct Case {
    double secondsAgo;
    bool reports;
  };
  // Half a second on either side of the minute leaves room for the time that passes between
  // setting the stamp and handling the trigger.
  for (const Case& k : {Case{59.5, false}, Case{60.5, true}}) {
    // Dates the last report back instead of waiting a minute; here a second is 1e9 ticks.
    const uint64_t lastReport = ZelReadTimeBase() - static_cast<uint64_t>(k.secondsAgo * 1e9);
    a->nLastReportM = lastReport;
    sent.clear();
    Deliver(McpMessage::Make(MCP_TRIGGER, 2, 1));
    // Hits and the three run times changed with this run.
    EXPECT_EQ(k.reports ? 4u : 0u, SentOf(MCP_SET_FIELD).size()) << k.secondsAgo;
    EXPECT_EQ(k.reports, a->nLastReportM != lastReport) << k.secondsAgo;
  }
}

TEST_F(McpClientTest, UnregisterCompleteRemovesTheAction) {
  BoundSocket log("/dev/log");
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("Work");
  c->RegisterAction(a);
  // Gives the action a state other than Disconnected, so the check below sees a real change.
  a->SetState(c, kMcpEnabled);
  c->UnregisterAction(a);
  c->UnregisterAction(a);  // already deleted: nothing more is sent
  EXPECT_EQ(1u, SentOf(MCP_UNREGISTER_ACTION).size());
  Deliver(McpMessage::Make(MCP_UNREGISTER_COMPLETE, 2, 1));
  EXPECT_EQ(nullptr, c->FindAction(1));
  EXPECT_EQ(1, a->unregistered);
  EXPECT_EQ(kMcpDisconnected, a->State());
  log.Drain(50);
  Deliver(McpMessage::Make(MCP_UNREGISTER_COMPLETE, 2, 1));
  EXPECT_EQ("MCP tells us UnregisterComplete for unknown action (2:1)", Body(log.Next()));
  // The action keeps its former ids after removal, which is how the message can name them, but
  // nothing is sent for it any more.
  a->SendAllFields(c);
  EXPECT_EQ("Work not (or no longer) registered for action 1 with client 2", Body(log.Next()));
}

TEST_F(McpClientTest, DisconnectUnregistersWaitsForAnswersAndDeletesTheClient) {
  TestClient* c = NewClient("Scheduler");
  recorder->client = c;
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("a");
  ref<TestAction> b = new (pool) TestAction("b");
  c->RegisterAction(a);
  c->RegisterAction(b);
  sent.clear();
  // In a child, whose standard output is captured.
  logtest::ChildResult r = logtest::RunChild([&] {
    // Each MCP_UNREGISTER_ACTION is answered from within the send, so both completions wait in the
    // client's queue. Disconnect works them off until the table is empty and then sends
    // MCP_DELETE_CLIENT.
    c->Disconnect();
    // The verdict is reached in the child and printed, as the parent's objects do not see what
    // changed there. Three messages are expected: two unregistrations and the client's deletion.
    bool ok = c->Actions()->IsEmpty() && !c->IsRegistered() && sent.size() == 3 &&
              sent[2].SubCode() == MCP_DELETE_CLIENT && sent[2].ClientId() == 2 && a->unregistered == 1;
    printf("%s\n", ok ? "ok" : "bad");
  });
  char line[64];
  snprintf(line, sizeof line, "Unregistering %p\n", static_cast<void*>(a.get()));
  EXPECT_NE(std::string::npos, r.out.find(line)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ok\n")) << r.out;
}

TEST_F(McpClientTest, DisconnectGivesUpAfterTenQuietSeconds) {
  BoundSocket log("/dev/log");
  TestClient* c = NewClient("Scheduler");
  Confirm("Scheduler", 2);
  ref<TestAction> a = new (pool) TestAction("a");
  ref<TestAction> b = new (pool) TestAction("b");
  c->RegisterAction(a);
  c->RegisterAction(b);
  sent.clear();
  c->Disconnect();  // nobody answers: returns after 10 s without a message
  // Unanswered actions stay in the table, yet the client is still deleted at the server after the
  // two unregistrations.
  EXPECT_EQ(2, c->Actions()->Count());
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ(Image(McpMessage::Make(MCP_DELETE_CLIENT, 2, 0)), Image(sent[2]));
  EXPECT_EQ("Deleting client Scheduler (2) with outstanding actions", Body(log.Next()));
}

}  // namespace

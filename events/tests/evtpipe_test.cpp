// Pipe graphs inside one program: delivery order, the delivery answers,
// mailboxes drained by a real secondary thread process, buffered elements
// and ticks.
#include "events/evtpipe.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/zelmessageq.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

// Names of the elements in the order their Classify ran (this process).
std::vector<std::string> gOfferedG;

// Handle keeps at most this many events but goes on counting past it, so an index below nHandledM
// is readable only while it is also below 32.
constexpr int32_t kHandledRoom = 32;
constexpr uint16_t kTypeStop = 99;

// Classify answers a set value (ticks their own); Handle answers word 1 of
// the event unless it is 0, then PROPAGATE, and ends the loop on kTypeStop.
// What Handle saw is kept in the element, in the shared pool, so a secondary
// thread's work is visible here.
class TestElem : public EvtPipeElem {
 public:
  TestElem(EvtPipeControl* control, const char* name) : EvtPipeElem(control, name) {}
  // The name is recorded before the answer is chosen, so gOfferedG also lists offers the element
  // refuses. The vector is ordinary process memory: only offers made in the test's own process
  // show up in it.
  int32_t Classify(EvtEvent event) override {
    gOfferedG.push_back(Name());
    nClassifyPidM = getpid();
    // Ticks go through Classify like other events. Their separate answer lets a test queue or drop
    // ticks without changing what happens to the rest.
    if (event.Type() == EVT_TICK) return nTickAnswerM;
    return nClassifyAnswerM;
  }
  int32_t Handle(EvtEvent event) override {
    nHandlePidM = getpid();
    if (nHandledM < kHandledRoom) aHandledM[nHandledM] = event;
    nHandledM = nHandledM + 1;
    // The stop type is tested before word 1, so a stop event ends the loop whatever answer its
    // word 1 carries.
    if (event.Type() == kTypeStop) return DONE;
    return event.Word(1) ? static_cast<int32_t>(event.Word(1)) : PROPAGATE;
  }
  int32_t ShouldFlush(const EvtEvent& queued) override { return queued.Word(1) == 0xf1u; }

  int32_t nClassifyAnswerM = PROPAGATE;
  int32_t nTickAnswerM = QEVENT;
  // These counters may be written by a secondary thread's process while the test runs in another,
  // hence volatile. That forces a fresh read but orders nothing: a test must first wait for the
  // thread, as Shutdown does, before trusting them.
  volatile int32_t nHandledM = 0;
  volatile int32_t nClassifyPidM = 0;
  volatile int32_t nHandlePidM = 0;
  // A plain array lies inside the element and so in the shared pool. A std::vector would put its
  // contents on the private heap of the process that ran Handle.
  EvtEvent aHandledM[kHandledRoom];
};

class BufElem : public EvtBufferedPipeElem {
 public:
  BufElem(EvtPipeControl* control, const char* name, int32_t size)
      : EvtBufferedPipeElem(control, name, size) {}
  int32_t ShouldBypass(EvtEvent event) override { return event.Type() == 9; }
  int32_t AnswerBuffered(EvtEvent) override {
    nAnsweredM++;
    return CONSUMED;
  }
  // The count is compared after the entry is stored, so it is at least 1 here and nDoneAtM = 0
  // never answers DONE. With nDoneAtM = 2 the second entry is kept and then stops the drain.
  int32_t HandleBuffered(const EvtBufferedEntry& entry) override {
    aDrainedM.push_back(entry);
    return static_cast<int32_t>(aDrainedM.size()) == nDoneAtM ? DONE : PROPAGATE;
  }
  int32_t nAnsweredM = 0;
  int32_t nDoneAtM = 0;
  std::vector<EvtBufferedEntry> aDrainedM;  // read only in this process
};

// Word 1 has a different use for each receiver: TestElem::Handle returns it as its answer,
// ShouldFlush looks for 0xf1 in it, and the BufElem tests use it as a serial number. Left at 0, it
// makes Handle answer PROPAGATE.
EvtEvent Ev(uint16_t type, uint32_t word1 = 0) {
  EvtEvent e = EvtEvent::Make(type);
  e.SetWord(1, word1);
  return e;
}

// Calibration must come before the factor is read. The formula turns milliseconds into picoseconds
// and divides by picoseconds per tick: with a factor of 1000, 1 ms becomes 1,000,000 ticks.
// Multiplying first avoids losing the fraction.
uint64_t TicksForMs(int64_t ms) {
  ZelCalibrateTimeBase();
  return static_cast<uint64_t>(ms * 1000000000LL / ZelTimeBaseFactor());
}

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("pipes", 2 * 1024 * 1024, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "evtpipe_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
    // The list is a global and outlives the fixture, so names left by an earlier test would
    // otherwise appear in this one.
    gOfferedG.clear();
  }
  // The order matters. Shutdown and the cleared reference release the graph, then the main thread
  // goes, and only then are leaks counted, since anything still held would show up. The test
  // body's own refs are already gone, because TearDown runs after it returns.
  void TearDown() override {
    control->Shutdown();
    control = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  // Any negative subscribeTo leaves the element without a subscription; 0 would still be
  // subscribed as a type.
  ref<TestElem> Make(const char* name, int32_t subscribeTo = -1) {
    ref<TestElem> e(new (pool) TestElem(control, name));
    if (subscribeTo >= 0) e->Subscribe(subscribeTo);
    return e;
  }
  // Counts everything in the mailbox whatever its type, unlike HasQueued, which asks for one type.
  int32_t Queued(EvtPipeElem* e) { return ZelMessageQ::Count(e->Mailboxes(), e->MailboxKey()); }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
};

TEST_F(PipeTest, SubscriptionLooksAtTheTypeOnly) {
  ref<TestElem> e1 = Make("E1"), e2 = Make("E2", 7), e3 = Make("E3");
  e3->SubscribeAll();
  control->Connect(e1, e2);
  control->Connect(e1, e3);
  control->Connect(e1, e2);  // already there
  EXPECT_EQ(2, control->EdgeCount());

  EXPECT_EQ(1, control->Send(e1, EvtEvent::Make(7, 3)));
  // The expected list covers two sends: the one on the line above and the one inside the lambda.
  // The lambda returns a copy taken after its own send, so E2 and E3 each appear twice, in the
  // order they were connected.
  EXPECT_EQ((std::vector<std::string>{"E2", "E3", "E2", "E3"}),
            [&] { control->Send(e1, EvtEvent::Make(7, 0)); return gOfferedG; }());
  gOfferedG.clear();
  // The sub-code 7 must not be mistaken for type 7: E2 stays out and only the subscribe-all
  // element is offered the event.
  control->Send(e1, EvtEvent::Make(8, 7));
  EXPECT_EQ(std::vector<std::string>{"E3"}, gOfferedG);

  // UnsubscribeAll leaves the set; Unsubscribe empties it of the type.
  e2->SubscribeAll();
  // E2 already holds type 7 from Make. Adding it again must not store it twice, or the single
  // Unsubscribe below would leave the set non-empty.
  e2->Subscribe(7);
  e2->UnsubscribeAll();
  EXPECT_EQ(1, e2->IsSubscribed(7));
  EXPECT_EQ(0, e2->IsSubscribed(8));
  e2->Unsubscribe(7);
  EXPECT_EQ(0, e2->IsSubscribed(7));
  EXPECT_EQ(1, e2->aSubscriptionsM.Count() == 0);
}

TEST_F(PipeTest, NamesAreCutAndAnEmptyOneBecomesTheAddress) {
  ref<TestElem> longName = Make("0123456789012345678901234567890123456789");
  // 31 characters of the 40 survive.
  EXPECT_STREQ("0123456789012345678901234567890", longName->Name());
  ref<TestElem> unnamed = Make("");
  // Name has to be read before DisplayName, because DisplayName writes the generated text into the
  // name.
  EXPECT_STREQ("", unnamed->Name());
  // The format is "0x%#x": the prefix appears twice.
  char expected[EvtPipeElem::kNameBytes];
  // Only the low 32 bits of the address are used: an element at 0x7f0012345678 is shown as
  // "0x0x12345678".
  snprintf(expected, sizeof expected, "0x0x%x",
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unnamed.get())));
  EXPECT_STREQ(expected, unnamed->DisplayName());
  EXPECT_STREQ(expected, unnamed->Name()) << "filled in once, kept";
  EXPECT_STREQ("0123456789012345678901234567890", longName->DisplayName());
}

TEST_F(PipeTest, EdgesAreDirectedAndKeptOnce) {
  ref<TestElem> a = Make("A"), b = Make("B"), c = Make("C");
  EvtPipeGraph::Connect(control, a, b);
  EvtPipeGraph::Connect(control, b, a);
  EvtPipeGraph::Connect(control, a, b);
  EvtPipeGraph::Connect(control, c, b);
  // Four connects give three edges: A to B, B to A and C to B. The repeated A to B adds nothing.
  EXPECT_EQ(3, control->EdgeCount());
  EXPECT_EQ(1, EvtPipeGraph::Disconnect(control, a, b));
  EXPECT_EQ(0, control->Disconnect(a, b));
  EXPECT_EQ(1, control->HasEdge(b, a));
  // DisconnectAll removes edges at both ends of the element: B to A, where B sends, and C to B,
  // where it receives.
  EvtPipeGraph::DisconnectAll(control, b);
  EXPECT_EQ(0, control->EdgeCount());
  // The edges held the only other references.
  EXPECT_EQ(1, a->RefCount());
  EXPECT_EQ(1, b->RefCount());
}

TEST_F(PipeTest, SendToAnUnsubscribedElementOnlyCountsTheEdge) {
  ref<TestElem> e1 = Make("E1"), e2 = Make("E2", 5), lone = Make("lone");
  control->Connect(e1, e2);
  // Send answers whether the sender has an out-edge, not whether anyone took the event. It is 1
  // here although E2 ignores type 6, and it stays 1 for a sender with two edges.
  EXPECT_EQ(1, control->Send(e1, Ev(6)));
  EXPECT_TRUE(gOfferedG.empty());
  EXPECT_EQ(0, control->Send(e2, Ev(5)));  // no out-edge
  EXPECT_EQ(0, control->Send(lone, Ev(5)));
}

TEST_F(PipeTest, DirectReceiversFirstThenPassOnReceiverByReceiver) {
  ref<TestElem> e1 = Make("E1", 4), e2 = Make("E2", 4), e3 = Make("E3", 4), e4 = Make("E4", 4),
                e5 = Make("E5", 4);
  control->Connect(e1, e2);
  control->Connect(e1, e3);
  control->Connect(e2, e4);
  control->Connect(e3, e4);
  control->Connect(e2, e5);
  e4->nClassifyAnswerM = CONSUMED;
  e5->nClassifyAnswerM = CONSUMED;
  EXPECT_EQ(1, control->Send(e1, Ev(4)));
  // E4 has no memory of the event: it is offered once from E2, once from E3.
  EXPECT_EQ((std::vector<std::string>{"E2", "E3", "E4", "E5", "E4"}), gOfferedG);

  // A null sender broadcasts.
  gOfferedG.clear();
  // Edges are walked in the order they were connected, receiving end before sending end, skipping
  // elements already offered. E1-E2 gives E2, E1; E1-E3 adds E3; E2-E4 adds E4; E3-E4 adds none;
  // E2-E5 adds E5.
  EXPECT_EQ(1, control->Send(nullptr, Ev(4)));
  EXPECT_EQ((std::vector<std::string>{"E2", "E1", "E3", "E4", "E5"}), gOfferedG);
}

TEST_F(PipeTest, BroadcastOffersEachEndOnceToFirst) {
  ref<TestElem> e1 = Make("E1", 3), e2 = Make("E2", 3), e3 = Make("E3", 3), lone = Make("lone", 3);
  // Broadcast finds elements through the edges, so with no edge yet nobody is offered the event.
  // For the same reason "lone" is missing from the list below even though it is subscribed.
  EXPECT_EQ(0, control->Broadcast(Ev(3)));
  control->Connect(e1, e2);
  control->Connect(e2, e3);
  EXPECT_EQ(1, control->Broadcast(Ev(3)));
  // Answers are not followed: E2's PROPAGATE does not reach E3 a second time.
  EXPECT_EQ((std::vector<std::string>{"E2", "E1", "E3"}), gOfferedG);
}

TEST_F(PipeTest, SendToNeedsNoEdgeAndFollowsPropagate) {
  ref<TestElem> lone = Make("lone", 3), a = Make("A", 3), b = Make("B", 3);
  EXPECT_EQ(PROPAGATE, control->SendTo(lone, Ev(3)));
  EXPECT_EQ(std::vector<std::string>{"lone"}, gOfferedG);
  control->Connect(a, b);
  gOfferedG.clear();
  EXPECT_EQ(PROPAGATE, control->SendTo(a, Ev(3)));
  a->nClassifyAnswerM = CONSUMED;
  EXPECT_EQ(CONSUMED, EvtPipeGraph::SendTo(control, a, Ev(3)));
  // The first SendTo offers to A and, after its PROPAGATE, to B. The second stops at A, which now
  // answers CONSUMED.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "A"}), gOfferedG);

  // The master gets the event, its answer is not followed.
  gOfferedG.clear();
  EXPECT_EQ(NOINTEREST, control->SendToMaster(Ev(3)));
  control->SetMaster(b);
  // This edge gives a followed PROPAGATE somewhere to go: if the master's answer were passed on, A
  // would appear in the list after B.
  control->Connect(b, a);
  EXPECT_EQ(PROPAGATE, EvtPipeGraph::SendToMaster(control, Ev(3)));
  EXPECT_EQ(std::vector<std::string>{"B"}, gOfferedG);
  EXPECT_EQ(b.get(), control->Master().get());
}

TEST_F(PipeTest, ClassifyAnswersBecomeDeliveryResults) {
  struct Case {
    int32_t classify;
    int32_t result;
    int32_t queued;
    bool passedOn;
  };
  // QEVENT and QANDPROP do not come back to the caller. Once the event is in the mailbox they turn
  // into CONSUMED and PROPAGATE, so the sender learns only whether to pass the event on.
  const Case kCases[] = {
      {NOINTEREST, NOINTEREST, 0, false}, {NOSPACE, NOSPACE, 0, false},
      {CONSUMED, CONSUMED, 0, false},     {QEVENT, CONSUMED, 1, false},
      {PROPAGATE, PROPAGATE, 0, true},    {QANDPROP, PROPAGATE, 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.classify);
    ref<TestElem> from = Make("from"), mid = Make("mid", 12), last = Make("last", 12);
    control->Connect(from, mid);
    control->Connect(mid, last);
    mid->nClassifyAnswerM = c.classify;
    last->nClassifyAnswerM = CONSUMED;
    gOfferedG.clear();
    EXPECT_EQ(c.result, mid->postEvent(Ev(12)));
    EXPECT_EQ(c.queued, Queued(mid));
    // FlushQueue drops only what ShouldFlush picks, and word 1 is 0 here, not 0xf1. The mailbox is
    // therefore emptied directly afterwards, so that the Send below starts from a count of 0.
    mid->FlushQueue();  // nothing matches: still there
    EXPECT_EQ(c.queued, Queued(mid));
    ZelMessageQ::Flush(mid->Mailboxes(), mid->MailboxKey());
    gOfferedG.clear();
    control->Send(from, Ev(12));
    // Two offers mean "mid" and then "last"; one means the event stopped at "mid".
    EXPECT_EQ(c.passedOn ? 2u : 1u, gOfferedG.size());
    EXPECT_EQ(c.queued, Queued(mid));
    control->DisconnectAll(mid);
    EXPECT_EQ(0, control->EdgeCount());
  }
}

TEST_F(PipeTest, QueueingWithoutAMailboxIsNoSpace) {
  ref<TestElem> e = Make("E", 12);
  e->nClassifyAnswerM = QEVENT;
  // This first post has to succeed, so that the failures below can only come from the removed
  // mailbox.
  ASSERT_EQ(CONSUMED, e->postEvent(Ev(12)));
  ASSERT_EQ(0, ZelMessageQ::Remove(e->Mailboxes(), e->MailboxKey()));
  EXPECT_EQ(NOSPACE, e->postEvent(Ev(12)));
  e->nClassifyAnswerM = QANDPROP;
  // When queueing fails, the PROPAGATE half of QANDPROP is lost too: the answer is a plain
  // NOSPACE.
  EXPECT_EQ(NOSPACE, e->postEvent(Ev(12)));
  EXPECT_EQ(0, e->Enqueue(Ev(12)));
  EXPECT_EQ(0, e->HasQueued(12));
  ZelTime shortWait(20 * 1000000LL);
  EXPECT_EQ(NOEVENT, e->PollEvent(&shortWait));
}

// The non-waiting poll takes what is queued and never blocks on an empty
// mailbox (PollEvent reads a zero time-out as no limit).
TEST_F(PipeTest, PollEventNowHandlesWhatIsQueuedAndNeverWaits) {
  ref<TestElem> e = Make("E");
  EXPECT_EQ(NOEVENT, e->PollEventNow());
  // Enqueue puts the event straight into the mailbox without subscription or Classify, so E needs
  // no subscription. Word 1 chooses what Handle will answer.
  ASSERT_EQ(1, e->Enqueue(Ev(12, CONSUMED)));
  ASSERT_EQ(1, e->Enqueue(Ev(13, NOINTEREST)));
  EXPECT_EQ(CONSUMED, e->PollEventNow());
  EXPECT_EQ(NOINTEREST, e->PollEventNow());
  EXPECT_EQ(NOEVENT, e->PollEventNow());
  ASSERT_EQ(2, e->nHandledM);
  EXPECT_EQ(12, e->aHandledM[0].Type());
  EXPECT_EQ(13, e->aHandledM[1].Type());
}

TEST_F(PipeTest, HandleAnswersInPollEvent) {
  struct Case {
    int32_t handle;
    int32_t result;
    int32_t requeued;
    bool passedOn;
    int32_t done;
  };
  // PollEvent returns NOINTEREST and NOSPACE unchanged and reports the other answers as CONSUMED.
  // Requeueing, passing on and ending the loop are seen only through their effects, which the last
  // three columns check.
  const Case kCases[] = {
      {NOINTEREST, NOINTEREST, 0, false, 0}, {NOSPACE, NOSPACE, 0, false, 0},
      {CONSUMED, CONSUMED, 0, false, 0},     {QEVENT, CONSUMED, 1, false, 0},
      {PROPAGATE, CONSUMED, 0, true, 0},     {QANDPROP, CONSUMED, 1, true, 0},
      {DONE, CONSUMED, 0, false, 1},         {DONEANDPROP, CONSUMED, 0, true, 1},
      {9, CONSUMED, 0, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.handle);
    ref<TestElem> e = Make("E"), next = Make("next", 12);
    next->nClassifyAnswerM = CONSUMED;
    control->Connect(e, next);
    ASSERT_EQ(1, e->Enqueue(Ev(12, static_cast<uint32_t>(c.handle))));
    gOfferedG.clear();
    ZelTime wait(ZelTime::kNsPerSec);
    EXPECT_EQ(c.result, e->PollEvent(&wait));
    // A requeued event waits for a later poll. Handling it again in the same call would make this
    // 2 and, with word 1 unchanged, requeue it each time.
    EXPECT_EQ(1, e->nHandledM);
    EXPECT_EQ(c.requeued, Queued(e));
    EXPECT_EQ(c.requeued, e->HasQueued(12));
    EXPECT_EQ(c.passedOn ? 1u : 0u, gOfferedG.size());
    EXPECT_EQ(c.done, e->IsDone());
    control->DisconnectAll(e);
  }
}

TEST_F(PipeTest, QueuedEventLosesWordSevenAndFlushQueueDropsMatches) {
  ref<TestElem> e = Make("E", 12);
  e->nClassifyAnswerM = QEVENT;
  EvtEvent sent = Ev(12, CONSUMED);
  // Words 2 to 7 each get their own value, so a lost or shifted word is noticed. Word 1 is left
  // alone because it holds Handle's answer.
  for (int32_t i = 2; i < 8; i++) sent.SetWord(i, 0xa0000000u + static_cast<uint32_t>(i));
  ASSERT_EQ(CONSUMED, e->postEvent(sent));
  ZelTime wait(ZelTime::kNsPerSec);
  ASSERT_EQ(CONSUMED, e->PollEvent(&wait));
  for (int32_t i = 0; i < 7; i++) EXPECT_EQ(sent.Word(i), e->aHandledM[0].Word(i));
  EXPECT_NE(sent.Word(7), e->aHandledM[0].Word(7));

  e->Enqueue(Ev(12, 0xf1));
  e->Enqueue(Ev(13, CONSUMED));
  e->Enqueue(Ev(14, 0xf1));
  // The events to drop stand on both sides of the one to keep, so the flush has to look past the
  // first non-match and still leave type 13 in place.
  e->FlushQueue();
  EXPECT_EQ(1, Queued(e));
  EXPECT_EQ(1, e->HasQueued(13));
  EXPECT_EQ(1, e->HasQueuedEvent(13));
}

TEST_F(PipeTest, SecondaryThreadProcessDrainsTheMailbox) {
  ref<TestElem> src = Make("src"), worker = Make("worker", 12);
  worker->Subscribe(kTypeStop);
  // QEVENT moves the work to the other process: Classify runs in the sender and only fills the
  // mailbox, and the secondary thread takes the event from there to Handle.
  worker->nClassifyAnswerM = QEVENT;
  control->Connect(src, worker);
  control->SetMaster(worker);
  ASSERT_EQ(0, worker->StartSecondaryThread("evt worker", kRtStandard));
  // The test keeps its own reference so that the thread's flags can still be read after Shutdown.
  ref<ZelThread> thread = worker->SecondaryThread();
  ASSERT_TRUE(thread);
  for (uint32_t i = 1; i <= 5; i++) {
    EvtEvent e = Ev(12, CONSUMED);
    e.SetWord(2, i);
    EXPECT_EQ(1, src->Send(e));
  }
  // The stop event goes last. The mailbox keeps order, so the five numbered events are handled
  // before DONE ends the loop, and the stop itself brings nHandledM to 6.
  EXPECT_EQ(1, control->Send(src, Ev(kTypeStop)));
  // Shutdown waits for the thread, which ends on the stop event.
  control->Shutdown();
  EXPECT_EQ(0, control->EdgeCount());
  EXPECT_FALSE(control->Master());
  EXPECT_TRUE(thread->Flags() & ZelThread::kFlagExited);
  ASSERT_EQ(6, worker->nHandledM);
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(static_cast<uint32_t>(i + 1), worker->aHandledM[i].Word(2));
  EXPECT_EQ(kTypeStop, worker->aHandledM[5].Type());
  EXPECT_EQ(getpid(), worker->nClassifyPidM);  // in the sender
  EXPECT_NE(getpid(), worker->nHandlePidM);    // in the element's own process
  EXPECT_EQ(1, worker->IsDone());
}

TEST_F(PipeTest, TickEndsAWaitBeforeItsTimeOut) {
  ref<TestElem> e = Make("E", EVT_TICK);
  e->SetTickInterval(500);
  // Only a wait that missed the tick takes this long.
  ZelTime wait(kelutest::kPatienceMs * 1000000LL);
  // CONSUMED, not NOEVENT: it returned on the handled tick, not the time-out.
  EXPECT_EQ(CONSUMED, e->PollEvent(&wait));
  ASSERT_EQ(1, e->nHandledM);
  EXPECT_EQ(static_cast<uint32_t>(EVT_TICK), e->aHandledM[0].Word(0));
  // A tick carries nothing but its type. As word 1 is 0, Handle answers PROPAGATE, which PollEvent
  // reports as CONSUMED.
  for (int32_t i = 1; i < 8; i++) EXPECT_EQ(0u, e->aHandledM[0].Word(i));
}

TEST_F(PipeTest, BusyElementGetsOneTickNotOneEachInterval) {
  ref<TestElem> e = Make("E", EVT_TICK);
  // Long enough that no second tick falls due while a loaded machine runs
  // the steps below.
  e->SetTickInterval(20000);
  // Moving the last tick back fakes a busy element without waiting: 70000 ms at an interval of
  // 20000 ms is 3.5 intervals, yet only one tick may come of it.
  e->nLastTickM = ZelReadTimeBase() - TicksForMs(70000);
  ZelTime wait(50 * 1000000LL);
  EXPECT_EQ(CONSUMED, e->PollEvent(&wait));
  EXPECT_EQ(1, e->nHandledM);
  EXPECT_EQ(0, Queued(e));
  EXPECT_EQ(NOEVENT, e->PollEvent(&wait));  // the next is an interval away

  // A tick already waiting is not doubled.
  e->nLastTickM = ZelReadTimeBase() - TicksForMs(30000);
  // A tick is now both queued by hand and overdue by the clock. One poll must handle a single tick
  // and leave the mailbox empty.
  e->Enqueue(EvtEvent(EVT_TICK));
  EXPECT_EQ(CONSUMED, e->PollEvent(&wait));
  EXPECT_EQ(0, Queued(e));

  // Unsubscribed or not queued by Classify: no tick reaches Handle.
  e->nLastTickM = ZelReadTimeBase() - TicksForMs(30000);
  // Classify now swallows the overdue tick, so it never enters the mailbox. The poll runs into its
  // time-out and the handled count stays at 2.
  e->nTickAnswerM = CONSUMED;
  EXPECT_EQ(NOEVENT, e->PollEvent(&wait));
  EXPECT_EQ(2, e->nHandledM);
}

class BufferedTest : public PipeTest {
 protected:
  // Subscribing to everything lets a test post any type, EVT_FLUSH included, without the
  // subscription deciding the result.
  ref<BufElem> MakeBuf(int32_t size) {
    ref<BufElem> b(new (pool) BufElem(control, "buf", size));
    b->SubscribeAll();
    return b;
  }
};

TEST_F(BufferedTest, ThresholdQueuesAndAFullRingPassesOn) {
  ref<BufElem> b = MakeBuf(4);
  b->SetThreshold(3);
  struct Step {
    EvtEvent event;
    int32_t result;
    int32_t buffered;
    int32_t queued;
    int32_t answered;
  };
  // The last three columns are running totals, so the steps depend on their order. The third
  // buffered event brings the count to 3, which meets the threshold: it is queued, and the answer
  // changes from CONSUMED to PROPAGATE. AnswerBuffered is not asked from then on.
  const Step kSteps[] = {
      {Ev(5, 1), CONSUMED, 1, 0, 1},   // below the threshold: AnswerBuffered
      {Ev(9, 0), PROPAGATE, 1, 0, 1},  // bypassed
      {Ev(5, 2), CONSUMED, 2, 0, 2},
      {Ev(5, 3), PROPAGATE, 3, 1, 2},  // reaches the threshold: queued and passed on
      {Ev(5, 4), PROPAGATE, 4, 2, 2},
      {Ev(5, 5), PROPAGATE, 4, 2, 2},           // full: passed on unbuffered
      {EvtEvent(EVT_FLUSH), PROPAGATE, 4, 2, 2},  // full wins over flush
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.event.Word(1));
    EXPECT_EQ(s.result, b->postEvent(s.event));
    EXPECT_EQ(s.buffered, b->Buffered());
    EXPECT_EQ(s.queued, Queued(b));
    EXPECT_EQ(s.answered, b->nAnsweredM);
  }
  // Handling the first queued event drains all four, in arrival order.
  ZelTime wait(ZelTime::kNsPerSec);
  EXPECT_EQ(CONSUMED, b->PollEvent(&wait));
  ASSERT_EQ(4u, b->aDrainedM.size());
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(i + 1, b->aDrainedM[i].event.Word(1));
  EXPECT_LE(b->aDrainedM[0].time, b->aDrainedM[3].time);
  EXPECT_NE(0, b->aDrainedM[0].time.Value());
  EXPECT_EQ(0, b->Buffered());
  // The second queued event finds the ring empty.
  EXPECT_EQ(CONSUMED, b->PollEvent(&wait));
  EXPECT_EQ(4u, b->aDrainedM.size());

  // The ring wraps.
  for (uint32_t i = 0; i < 3; i++) b->postEvent(Ev(5, 10 + i));
  EXPECT_EQ(3, b->Buffered());
  // The limit of 10 is above the three entries present, so the drain ends when the ring is empty.
  // It is called directly; the event queued on reaching the threshold stays in the mailbox.
  EXPECT_EQ(PROPAGATE, b->Drain(10));
  EXPECT_EQ(12u, b->aDrainedM.back().event.Word(1));
}

TEST_F(BufferedTest, FlushEventQueuesWhateverTheCount) {
  ref<BufElem> b = MakeBuf(4);
  // With the threshold equal to the ring size, the two events below cannot reach it, so only the
  // flush can cause the queueing.
  b->SetThreshold(4);
  EXPECT_EQ(CONSUMED, b->postEvent(Ev(5, 1)));
  EvtEvent flush(EVT_FLUSH);
  EXPECT_EQ(PROPAGATE, b->postEvent(flush));  // bypass is not asked for word 0 = 2
  EXPECT_EQ(2, b->Buffered());
  EXPECT_EQ(1, b->HasQueued(EVT_FLUSH));
  // A flush with a sub-code is an ordinary event.
  EXPECT_EQ(CONSUMED, b->postEvent(EvtEvent::Make(EVT_FLUSH, 1)));
  EXPECT_EQ(3, b->Buffered());

  // Threshold 0: every buffered event is queued at once.
  ref<BufElem> eager = MakeBuf(2);
  // One buffered event already meets a threshold of 0, so AnswerBuffered is never asked.
  EXPECT_EQ(PROPAGATE, eager->postEvent(Ev(5, 1)));
  EXPECT_EQ(1, Queued(eager));
  EXPECT_EQ(0, eager->nAnsweredM);
}

TEST_F(BufferedTest, DoneStopsTheDrain) {
  ref<BufElem> b = MakeBuf(8);
  // A threshold above the ring size of 8 can never be met. Nothing is queued, and the entries
  // leave only through the direct Drain calls.
  b->SetThreshold(100);
  for (uint32_t i = 1; i <= 5; i++) b->postEvent(Ev(5, i));
  EXPECT_EQ(CONSUMED, b->Drain(0));  // nothing handled
  b->nDoneAtM = 2;
  // The entry that answers DONE is itself removed: entries 1 and 2 are gone and 3 of 5 remain. The
  // next Drain therefore carries on with entry 3.
  EXPECT_EQ(DONE, b->Drain(5));
  EXPECT_EQ(2u, b->aDrainedM.size());
  EXPECT_EQ(3, b->Buffered());
  b->nDoneAtM = 0;
  EXPECT_EQ(PROPAGATE, b->Drain(1));
  EXPECT_EQ(3u, b->aDrainedM.back().event.Word(1));
  EXPECT_EQ(2, b->Buffered());
}

// Accepts any exit status or signal, so the death tests are decided by the message pattern alone.
bool AnyEnd(int) { return true; }

using PipeDeathTest = PipeTest;

TEST_F(PipeDeathTest, PassOnCycleAsserts) {
  ref<TestElem> e1 = Make("E1", 3), e2 = Make("E2", 3);
  control->Connect(e1, e2);
  control->Connect(e2, e1);
  // Both elements answer PROPAGATE, so the event would circle between E1 and E2 without end; Send
  // asserts instead. EXPECT_EXIT runs the statement in a child process, so the fixture here can
  // still be torn down.
  EXPECT_EXIT(control->Send(e1, Ev(3)), AnyEnd, "Zel Assertion Failure: \n +Send, line");
}

TEST_F(PipeDeathTest, ClassifyMayNotAnswerDone) {
  ref<TestElem> e = Make("E", 3);
  e->nClassifyAnswerM = DONE;
  // DONE is an answer for Handle only. The pattern also fixes where the assertion stands in its
  // source, so moving that code means updating the text here.
  EXPECT_EXIT(e->postEvent(Ev(3)), AnyEnd, "Zel Assertion Failure: \n +postEvent, line 477");
}

}  // namespace

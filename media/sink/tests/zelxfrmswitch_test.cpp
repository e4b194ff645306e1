// The switch between live caches on a mounted volume and a probe element
// that takes the buffers: switching on a waiting next, moving along the
// queue at a transform's end, the end announced and cancelled, queueing
// behind the shown transform, the graph's edges, events by their whole
// word, and what a subscriber of the real switcher gets from the master.
#include "media/sink/zelxfrmswitch.h"

#include "media/tags/tests/outputkit.h"
#include "media/tags/zelprestagparser.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

namespace {

using outputtest::Image;
using outputtest::Probe;
using outputtest::SwitcherLink;

constexpr int32_t kElement = 257;

uint32_t W(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// What the forked sink thread got, kept in the shared pool.
struct Taken {
  ZelXfrm* from;
  volatile int32_t answer;
};
Taken* takenG = nullptr;

ZelStatus TakeOne(int32_t) {
  takenG->answer = Probe::Take(takenG->from);
  return 0;
}

class SwitchTest : public outputtest::OutputVolume {
 protected:
  void SetUp() override {
    OutputVolume::SetUp();
    master = new (pool) Probe(control, "master");
    control->SetMaster(master.get());
    sw = new (pool) ZelXfrmSwitch(control, "ignored", kElement);
    sink = new (pool) Probe(control, "sink");
    control->Connect(sw.get(), sink.get());
  }
  void TearDown() override {
    // The edges hold the caches, which must go before the record cache.
    control->DisconnectAll(sw.get());
    sw = nullptr;
    sink = nullptr;
    master = nullptr;
    OutputVolume::TearDown();
  }
  // A sink thread blocked on the wake semaphore inside next.
  ref<ZelThread> StartSink() {
    takenG = static_cast<Taken*>(pool->AllocZero(sizeof(Taken), kOwnerMom));
    takenG->from = sw.get();
    ref<ZelThread> t(new (pool) ZelThread(TakeOne, "sink"));
    EXPECT_EQ(0, t->Start(0));
    AwaitWaiter(sw->pWakeSemaM);
    return t;
  }
  static void AwaitWaiter(ZelSema* sema) {
    while (sema->Waiters() == 0) sched_yield();
  }
  static EvtEvent Ev(uint16_t type, uint16_t sub, std::initializer_list<uint32_t> words) {
    EvtEvent e = EvtEvent::Make(type, sub);
    int i = 1;
    for (uint32_t w : words) e.SetWord(i++, w);
    return e;
  }

  ref<Probe> master, sink;
  ref<ZelXfrmSwitch> sw;
};

TEST_F(SwitchTest, SwitchToWakesTheWaitingNextWhichReadsTheNewTransform) {
  EXPECT_STREQ("transform", sw->Name());
  ZelClipCache* a = Ended(control, 10, 3);
  // Nothing shown: the end is marked, the next call announces it and waits.
  EXPECT_EQ(-errXfrmInvalidBuffer, Probe::Take(sw.get()));
  EXPECT_EQ(1, sw->fEndReachedM);
  ref<ZelThread> t = StartSink();
  EXPECT_EQ((std::vector<uint32_t>{1u << 16 | 40}), master->Kinds());
  EXPECT_EQ(uint32_t(kElement), master->Events()[0].Word(1));

  ASSERT_EQ(0, sw->SwitchTo(a, 1, 0, 1));
  t->Join();
  EXPECT_EQ(10, takenG->answer) << "the same next reads from the new transform";
  // Downstream: the flush, the switch request passed on, the switch.
  std::vector<EvtEvent> down = sink->Events();
  ASSERT_EQ(3u, down.size());
  EXPECT_EQ(Ev(37, 0, {0, 0, 1, 1}), down[0]);
  EXPECT_EQ(Ev(14, 0, {0, 0, 1, 1}), down[1]);
  EXPECT_EQ(Ev(53, 0, {0, W(a), kElement}), down[2]);
  // No transform was left: no event 18.
  std::vector<EvtEvent> up = master->Events();
  ASSERT_EQ(2u, up.size());
  EXPECT_EQ(Ev(53, 0, {0, W(a), kElement}), up[1]);
  EXPECT_EQ(1, control->HasEdge(a, sw.get()));
  ref<ZelXfrm> shown;
  sw->GetCurrentInput(&shown);
  EXPECT_EQ(a, shown.get());
  EXPECT_EQ(0, sw->fEndReachedM);
}

TEST_F(SwitchTest, AnEndMovesAlongTheQueueThenIsAnnouncedAndCancelled) {
  ZelClipCache* a = Ended(control, 10, 2);
  ZelClipCache* b = Ended(control, 20, 2);
  ASSERT_EQ(0, sw->SwitchTo(a, 0, 0, 0));
  sw->QueueInput(b, 0);
  EXPECT_EQ(2, sw->Queued()) << "the queued switch's transform and b";
  EXPECT_EQ(10, Probe::Take(sw.get()));
  EXPECT_EQ(1, sw->Queued());
  EXPECT_EQ(11, Probe::Take(sw.get()));
  master->Clear();
  sink->Clear();
  // a's end: b is shown and gives the answer of the same next.
  EXPECT_EQ(20, Probe::Take(sw.get()));
  EXPECT_EQ((std::vector<EvtEvent>{Ev(18, 1, {W(a)}), Ev(53, 0, {W(a), W(b), kElement})}), master->Events());
  EXPECT_EQ((std::vector<EvtEvent>{Ev(53, 0, {W(a), W(b), kElement})}), sink->Events());
  EXPECT_EQ(0, control->HasEdge(a, sw.get()));
  EXPECT_EQ(1, control->HasEdge(b, sw.get()));
  EXPECT_EQ(21, Probe::Take(sw.get()));
  master->Clear();
  // b's end with nothing queued: the end once, b stays shown.
  EXPECT_EQ(-errXfrmEnd, Probe::Take(sw.get()));
  EXPECT_EQ((std::vector<EvtEvent>{Ev(18, 1, {W(b)})}), master->Events());
  EXPECT_EQ(1, sw->fEndReachedM);
  ref<ZelXfrm> shown;
  sw->GetCurrentInput(&shown);
  EXPECT_EQ(b, shown.get());
  shown = nullptr;
  // The following next announces the end and waits; a cancel ends it once.
  ref<ZelThread> t = StartSink();
  EXPECT_EQ(Ev(40, 1, {kElement}), master->Events().back());
  sw->cancelNext();
  t->Join();
  EXPECT_EQ(-errXfrmInvalidBuffer, takenG->answer);
  EXPECT_EQ(0, sw->fCancelM);
  EXPECT_EQ(0, sw->fEndReachedM);
}

TEST_F(SwitchTest, ContinueWithQueuesBehindTheShownTransformElseSwitchesAtOnce) {
  ZelClipCache* a = Ended(control, 10, 2);
  ZelClipCache* b = Ended(control, 20, 1);
  ZelClipCache* c = Ended(control, 30, 1);
  ASSERT_EQ(0, sw->SwitchTo(a, 0, 0, 0));
  EXPECT_EQ(10, Probe::Take(sw.get()));
  sink->Clear();
  ASSERT_EQ(0, sw->ContinueWith(a, b, 0, 0));
  EXPECT_EQ(1, sw->Queued());
  EXPECT_EQ(0, sw->HasQueued(14)) << "only queued";
  EXPECT_TRUE(sink->Events().empty());
  ASSERT_EQ(0, sw->ContinueWith(b, c, 1, 0));
  EXPECT_EQ(1, sw->HasQueued(14));
  EXPECT_EQ((std::vector<EvtEvent>{Ev(37, 0, {0, 0, 1, 0})}), sink->Events());
  EXPECT_EQ(30, Probe::Take(sw.get()));
  EXPECT_EQ(0, sw->Queued()) << "b went with the switch";
  // After the end, an expected transform switches at once too.
  EXPECT_EQ(-errXfrmEnd, Probe::Take(sw.get()));
  ASSERT_EQ(0, sw->ContinueWith(c, b, 0, 0));
  EXPECT_EQ(1, sw->HasQueued(14));
  EXPECT_EQ(20, Probe::Take(sw.get()));
}

TEST_F(SwitchTest, SwitchingToTheShownTransformOnlyReportsIt) {
  ZelClipCache* a = Ended(control, 10, 3);
  ASSERT_EQ(0, sw->SwitchTo(a, 0, 0, 0));
  EXPECT_EQ(10, Probe::Take(sw.get()));
  master->Clear();
  sink->Clear();
  ASSERT_EQ(0, sw->SwitchTo(a, 0, 0, 0));
  EXPECT_EQ(11, Probe::Take(sw.get())) << "a is not cancelled or rewound";
  EXPECT_EQ((std::vector<EvtEvent>{Ev(53, 0, {W(a), W(a), kElement})}), master->Events());
  EXPECT_EQ((std::vector<uint32_t>{37, 14}), sink->Kinds()) << "no 53 downstream";
  EXPECT_EQ(1, control->HasEdge(a, sw.get()));
  EXPECT_EQ(2, control->EdgeCount());
}

TEST_F(SwitchTest, EventsAreTakenByTheirWholeWord) {
  struct Case {
    uint32_t word0;
    int32_t answer;
    int32_t queued;
  } cases[] = {
      {0, CONSUMED, 0},         {14, CONSUMED, 1},         {15, CONSUMED, 1},
      {16, CONSUMED, 1},        {1u << 16 | 14, PROPAGATE, 0}, {1u << 16 | 15, PROPAGATE, 0},
      {2u << 16 | 16, PROPAGATE, 0}, {1u << 16, PROPAGATE, 0}, {7, PROPAGATE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word0);
    EXPECT_EQ(c.answer, sw->Classify(EvtEvent(c.word0)));
    EXPECT_EQ(c.queued, sw->HasQueued(static_cast<int32_t>(c.word0)));
    sw->FlushQueue();
  }
  logtest::LogCollector log;
  EvtEvent loop = EvtEvent::Make(15);
  EXPECT_EQ(CONSUMED, sw->Handle(loop));
  loop.SetWord(1, 1);
  EXPECT_EQ(CONSUMED, sw->Handle(loop));
  EXPECT_EQ(1, log.Count("Unsupported opperation: loop", 1));
  EXPECT_EQ(PROPAGATE, sw->Handle(EvtEvent::Make(7)));
}

TEST_F(SwitchTest, TheOperationsItDoesNotSupportAndABusySwitch) {
  ref<ZelXfrmBuf> b;
  EXPECT_EQ(errXfrmNotSupported, sw->allocEmptyBuf(&b, nullptr));
  EXPECT_EQ(0, sw->push(nullptr));
  EXPECT_EQ(-1, sw->cancelAlloc());
  EXPECT_EQ(1, sw->cancelNext()) << "nothing shown";
  EXPECT_EQ(0, sw->fCancelM);
  sw->HoldOn();
  EXPECT_EQ(1, sw->fHoldM);
  sw->HoldOff();
  EXPECT_EQ(0, sw->fHoldM);
  // A switch semaphore not had within the time-out.
  sw->pSwitchSemaM->Down();
  ZelTime wait(20 * 1000000LL);
  EXPECT_EQ(errXfrmSwitchBusy, sw->next(&b, &wait));
  sw->pSwitchSemaM->Up();
}

// A plain transform that keeps the events offered to it and ends when its
// queue is empty: the live cache takes no event 16, so this one shows it.
class Ending : public ZelXfrm {
 public:
  explicit Ending(EvtPipeControl* graph) : ZelXfrm(graph, "ending"), probe(new (Pool()) Probe(graph, "seen")) {
    SubscribeAll();
  }
  int32_t Classify(EvtEvent event) override {
    probe->Classify(event);
    return CONSUMED;
  }
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override {
    if (!pHeadM) return errXfrmEnd;
    return ZelXfrm::next(out, timeout);
  }
  ref<Probe> probe;
};

TEST_F(SwitchTest, TheNewTransformIsToldHowTheSwitchCameAndGetsEvent16) {
  ref<Ending> first = new (pool) Ending(control);
  ref<Ending> second = new (pool) Ending(control);
  ref<ZelXfrmBuf> b;
  ASSERT_EQ(0, first->allocEmptyBuf(&b, nullptr));
  first->push(b.get());
  ASSERT_EQ(0, second->allocEmptyBuf(&b, nullptr));
  second->push(b.get());
  b = nullptr;
  ASSERT_EQ(0, sw->SwitchTo(first.get(), 0, 0, 0));
  sw->QueueInput(second.get(), 0);
  ref<ZelXfrmBuf> got;
  ASSERT_EQ(0, sw->next(&got, nullptr));
  ASSERT_EQ(0, sw->next(&got, nullptr)) << "first's end, second's buffer";
  got = nullptr;
  EXPECT_EQ((std::vector<EvtEvent>{Ev(16, 0, {0})}), first->probe->Events()) << "by the queued event";
  EXPECT_EQ((std::vector<EvtEvent>{Ev(16, 0, {3})}), second->probe->Events()) << "by next at an end";
  // Event 16 from outside goes to the shown transform.
  EvtEvent told = Ev(16, 0, {1});
  EXPECT_EQ(CONSUMED, control->SendTo(sw.get(), told));
  EXPECT_EQ(-errXfrmEnd, Probe::Take(sw.get()));
  EXPECT_EQ(told, second->probe->Events().back());
  EXPECT_EQ(1u, first->probe->Events().size()) << "the transform left gets nothing";
}

// The chain of an output on the program's own graph, its master connected
// to a real switcher: a subscriber gets the switch's and the tag parser's
// events as the master writes them.
class SwitcherChainTest : public outputtest::OutputVolume {
 protected:
  void SetUp() override {
    // The switcher first: a forked one must not take this program's pools.
    ASSERT_NO_FATAL_FAILURE(link.Start({18, 40, 44, 53}));
    OutputVolume::SetUp();
  }
  void TearDown() override {
    // The graph's edges hold the caches, which must go before the record cache.
    EvtDestroyMasterPipe();
    EvtCloseSwitcherConnection();
    caches.clear();
    link.Stop();
    OutputVolume::TearDown();
  }
  SwitcherLink link;
};

TEST_F(SwitcherChainTest, TheSubscriberGetsSwitchAndPreviewEvents) {
  ASSERT_EQ(0, EvtOpenSwitcherConnection());
  ASSERT_EQ(0, EvtCreateMasterPipe());
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  // The master writes only the types it takes.
  for (int32_t type : {18, 40, 44, 53}) EvtGetMasterPipeElem()->Subscribe(type);
  ref<ZelXfrmSwitch> s = new (pool) ZelXfrmSwitch(graph.get(), "", 256);
  ref<ZelPresTagParser> tags = new (pool) ZelPresTagParser(graph.get(), s.get(), "", 512);
  ref<Probe> end = new (pool) Probe(graph.get(), "sink");
  graph->Connect(s.get(), tags.get());
  graph->Connect(tags.get(), end.get());

  uint8_t preview[24] = {0, 0, 0, 1, 0, 9, 0xFB, 0xF1, 1, 0x90, 0, 100, 0, 30, 5, 0xA5, 'E', 'P', 3, 200};
  ZelClipCache* a = Live(graph.get());
  ASSERT_EQ(0, Produce(a, 10, {{std::vector<uint8_t>(preview, preview + 24)}}));
  ASSERT_EQ(0, Produce(a, 11, {{{0, 2}}}));
  ASSERT_EQ(0, s->SwitchTo(a, 0, 0, 0));
  EXPECT_EQ(10, Probe::Take(tags.get()));
  EXPECT_EQ(11, Probe::Take(tags.get()));
  a->Classify(EvtEvent::Make(18));
  ASSERT_EQ(0, Produce(a, 12));
  EXPECT_EQ(12, Probe::Take(tags.get()));
  EXPECT_EQ(-errXfrmEnd, Probe::Take(tags.get()));
  ZelTime wait(1000000LL);
  EXPECT_EQ(-errXfrmInvalidBuffer, Probe::Take(tags.get(), &wait)) << "announced, nothing came";

  Image e = link.Get();
  EXPECT_EQ((std::vector<uint32_t>{53, 0, W(a), 256}),
            (std::vector<uint32_t>{SwitcherLink::Word(e, 0), SwitcherLink::Word(e, 1), SwitcherLink::Word(e, 2),
                                   SwitcherLink::Word(e, 3)}));
  e = link.Get();
  EXPECT_EQ(1u << 16 | 44, SwitcherLink::Word(e, 0));
  EXPECT_TRUE(std::equal(preview + 4, preview + 21, e.begin() + 4));
  EXPECT_EQ(1, e[21]);
  // The second buffer: the other kind, then the preview withdrawn.
  e = link.Get();
  EXPECT_EQ(2u << 16 | 44, SwitcherLink::Word(e, 0));
  EXPECT_TRUE(std::all_of(e.begin() + 4, e.end(), [](uint8_t x) { return x == 0; }));
  e = link.Get();
  EXPECT_EQ(1u << 16 | 44, SwitcherLink::Word(e, 0));
  EXPECT_EQ(0, e[21]);
  e = link.Get();
  EXPECT_EQ((std::vector<uint32_t>{1u << 16 | 18, W(a)}),
            (std::vector<uint32_t>{SwitcherLink::Word(e, 0), SwitcherLink::Word(e, 1)}));
  e = link.Get();
  EXPECT_EQ((std::vector<uint32_t>{1u << 16 | 40, 256}),
            (std::vector<uint32_t>{SwitcherLink::Word(e, 0), SwitcherLink::Word(e, 1)}));
}

}  // namespace

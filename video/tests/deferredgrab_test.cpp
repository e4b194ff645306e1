// A viewer's channel change leaves its grab to the guts' thread, whose
// look-up holds no lock: the thread that takes keys goes on while a tune's
// look-up is still under way, and the tune completes (or fails) on the guts'
// thread through the proxies' notices.
#include <unistd.h>

#include <cstring>

#include <vector>

#include "testing/kelutest.h"
#include "video/tests/videofixture.h"
#include "video/tunerpolicy.h"

namespace videotest {
namespace {

// What the guts' thread (a process of its own) and the test both write:
// pool memory.
struct Shared {
  volatile int32_t gate;           // the test opens it: the look-up may end
  volatile int32_t lookUpsStarted;
  volatile int32_t count;
  volatile int32_t order[16];
  volatile int32_t grabbed[16];    // channel number of each grab
};

enum Step : int32_t { kStepKey = 1, kStepGrab = 2, kStepTuneEnd = 3, kStepTuneFailed = 4 };

void Note(Shared* s, int32_t step) {
  int32_t at = __atomic_fetch_add(&s->count, 1, __ATOMIC_ACQ_REL);
  if (at < 16) s->order[at] = step;
}

std::vector<int32_t> Order(Shared* s) {
  std::vector<int32_t> out;
  int32_t n = __atomic_load_n(&s->count, __ATOMIC_ACQUIRE);
  for (int32_t i = 0; i < n && i < 16; i++) out.push_back(static_cast<int32_t>(s->order[i]));
  return out;
}

bool Has(Shared* s, int32_t step) {
  for (int32_t v : Order(s))
    if (v == step) return true;
  return false;
}

// A tuner whose look-up waits for the test's gate, as a guide look-up waits
// out a lock that another thread holds. Its grab reports the tune done at
// once, as the test source does.
struct GatedTuner : TunerCalls {
  Shared* shared = nullptr;
  ZelMempool* pool = nullptr;
  TvVideoGuts* guts = nullptr;

  ref<ZelCore> PrepareLookUp(TuningData*) override { return ref<ZelCore>(new (pool) ZelCore(kOwnerExecutive)); }
  void RunLookUp(ZelCore*) override {
    __atomic_fetch_add(&shared->lookUpsStarted, 1, __ATOMIC_ACQ_REL);
    // Bounded only so that a broken run cannot hang the guts' thread.
    for (int32_t i = 0; i < kelutest::kPatienceMs && !__atomic_load_n(&shared->gate, __ATOMIC_ACQUIRE); i++)
      usleep(1000);
  }
  int32_t GrabTunerLocked(TuningData* tuning, int32_t, int32_t input, int32_t, int32_t, int32_t,
                          int32_t sequence) override {
    int32_t at = __atomic_load_n(&shared->count, __ATOMIC_ACQUIRE);
    ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
    if (at < 16) shared->grabbed[at] = channel ? static_cast<int32_t>(channel->GetNumber()) : -1;
    Note(shared, kStepGrab);
    if (grabStatus == 0 && guts) {
      EvtEvent done = EvtEvent::Make(72);
      done.SetWord(1, static_cast<uint32_t>(input));
      done.SetWord(2, static_cast<uint32_t>(sequence));
      guts->Enqueue(done);
    }
    return grabStatus;
  }
};

// The interface's side: keys are queued and handled by the thread that
// polls (the test's, as the event thread does); session notices are noted
// where they arrive, on the guts' thread.
class Screen : public EvtPipeElem {
 public:
  Screen(EvtPipeControl* control, Shared* shared) : EvtPipeElem(control, "screen"), sharedM(shared) {
    SubscribeAll();
  }
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == kEvtVideoSession && event.SubCode() == kCodeTuneEnd) Note(sharedM, kStepTuneEnd);
    if (event.Type() == kEvtVideoSession && event.SubCode() == kCodeTuneFailed) Note(sharedM, kStepTuneFailed);
    return event.Type() == 28 ? QEVENT : CONSUMED;
  }
  int32_t Handle(EvtEvent event) override {
    // A surf key: the next channel, asked for while the first tune is held.
    if (event.Type() == 28 && sessionM && nextM) sessionM->RequestChannelChange(nextM.get());
    Note(sharedM, kStepKey);
    return CONSUMED;
  }

  Shared* sharedM;
  ref<TvVideoWatchProxy> sessionM;
  ref<DbChannelListItem> nextM;
};

struct DeferredGrab : VideoTest {
  DeferredGrab() { listen = false; }  // the guts' thread logs much; nobody reads it
  Shared* shared = nullptr;
  GatedTuner gated;
  ref<Screen> screen;
  ref<TvVideoWatchProxy> watch;

  // One input caching channel 5 for a watch proxy, then the guts' thread,
  // whose copy of the tuner answers its grabs with grabStatus.
  void Start(int32_t grabStatus = 0) {
    shared = static_cast<Shared*>(pool->Alloc(sizeof(Shared), kOwnerExecutive));
    ASSERT_NE(shared, nullptr);
    memset(shared, 0, sizeof(Shared));
    Make(1);
    guts->SetPolicy(kTvPolicyToggle);
    gated.shared = shared;
    gated.pool = pool;
    gated.grabStatus = grabStatus;
    guts->SetLinks(&media, &gated);
    screen = new (pool) Screen(control, shared);
    watch = CreateWatchProxy(kSessionWatchLive, 0, screen);
    screen->sessionM = watch;
    {
      TvVideoLocker hold(guts);
      In(0)->StartCaching(watch, Tuning(Channel(5, 0x5001)), 4);
      In(0)->SetTuneSequence(0);
    }
    gated.guts = guts.get();  // from here on a grab reports its tune done
    ZelArray files(pool, kOwnerExecutive);
    guts->Initialize(files, ZelTime());
    __atomic_store_n(&shared->count, 0, __ATOMIC_RELEASE);
  }

  void TearDown() override {
    if (shared) __atomic_store_n(&shared->gate, 1, __ATOMIC_RELEASE);
    if (guts && guts->SecondaryThread()) guts->StopThread();
    watch = nullptr;
    screen = nullptr;
    if (shared) pool->Free(shared);
    VideoTest::TearDown();
  }
};

// The first channel's look-up is held; a surf key posted meanwhile is
// handled (it asks for the next channel, which takes the guts lock) before
// any grab is made, and the tune that completes is the one the viewer asked
// for last: the first grab, replaced while it waited, is never made.
TEST_F(DeferredGrab, AKeyDuringATunesLookUpIsHandledBeforeTheTuneCompletes) {
  Start();
  screen->nextM = Channel(8, 0x5008);
  watch->RequestChannelChange(Channel(7, 0x5007).get());
  ASSERT_TRUE(kelutest::Eventually([&] { return __atomic_load_n(&shared->lookUpsStarted, __ATOMIC_ACQUIRE) >= 1; }))
      << "the grab's look-up runs on the guts' thread";
  screen->Enqueue(EvtEvent::Make(28));
  ASSERT_EQ(screen->PollEventNow(), CONSUMED);
  EXPECT_EQ(Order(shared), (std::vector<int32_t>{kStepKey})) << "nothing of the tune is done yet";
  __atomic_store_n(&shared->gate, 1, __ATOMIC_RELEASE);
  ASSERT_TRUE(kelutest::Eventually([&] { return Has(shared, kStepTuneEnd); }));
  EXPECT_EQ(Order(shared), (std::vector<int32_t>{kStepKey, kStepGrab, kStepTuneEnd}));
  EXPECT_EQ(shared->grabbed[1], 8);
  TvVideoLocker hold(guts);
  EXPECT_EQ(In(0)->GetTuneSequence(), 0) << "the waited-for tune completed";
}

// A grab that fails on the guts' thread still reaches the viewer as the
// tune-failed notice.
TEST_F(DeferredGrab, AFailedGrabOnTheGutsThreadReachesTheViewer) {
  Start(0x140001);
  __atomic_store_n(&shared->gate, 1, __ATOMIC_RELEASE);
  watch->RequestChannelChange(Channel(7, 0x5007).get());
  ASSERT_TRUE(kelutest::Eventually([&] { return Has(shared, kStepTuneFailed); }));
  EXPECT_EQ(Order(shared), (std::vector<int32_t>{kStepGrab, kStepTuneFailed}));
  TvVideoLocker hold(guts);
  EXPECT_EQ(In(0)->GetGrabStatus(), 0x140001);
}

// Going idle while the grab waits drops it: no tuner is grabbed for an
// input that no longer caches.
TEST_F(DeferredGrab, AnInputThatGoesIdleWhileItsGrabWaitsIsNotGrabbed) {
  Start();
  watch->RequestChannelChange(Channel(7, 0x5007).get());
  ASSERT_TRUE(kelutest::Eventually([&] { return __atomic_load_n(&shared->lookUpsStarted, __ATOMIC_ACQUIRE) >= 1; }));
  {
    TvVideoLocker hold(guts);
    In(0)->IdleTuner();
  }
  __atomic_store_n(&shared->gate, 1, __ATOMIC_RELEASE);
  // Handled means everything queued before it is handled too.
  watch->Synchronize();
  EvtEvent mark = EvtEvent::Make(65);
  guts->Enqueue(mark);
  ASSERT_TRUE(kelutest::Eventually([&] { return !guts->HasQueued(65); }));
  watch->Synchronize();
  EXPECT_FALSE(Has(shared, kStepGrab));
}

}  // namespace
}  // namespace videotest

// A channel change on the internal tuner: a viewer's request through the
// video manager's toggle policy to the real tuner manager, whose internal
// source builds the tuning and filter records and posts the tune-done
// event. No media pipeline: the figure is the box's own work, beside the
// floor the tune waits out on the board (two heartbeats of the video
// manager, reported as a counter).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbsetup.h"
#include "input/tunermanager.h"
#include "input/tuningdata.h"
#include "input/tuningsource.h"
#include "media/clips/mediaglobals.h"
#include "mfs/fsfile.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"
#include "video/tunerlink.h"
#include "video/tunerpolicy.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// The video heartbeat runs at least every 100 ms.
constexpr double kHeartbeatMs = 100.0;

int32_t Quality() { return 3; }
int32_t Resolution(int32_t, int32_t) { return 0; }
ZelStatus Rates(int32_t, int32_t, int32_t* bitRate, int32_t* maxBitRate) {
  *bitRate = 4000000;
  *maxBitRate = 6000000;
  return 0;
}
ZelStatus Filter(int32_t, int32_t, uint8_t out[5]) {
  for (int32_t i = 0; i < 5; i++) out[i] = 0;
  return 0;
}

// Counts the tuner manager's tune-done events.
class TuneDone : public EvtPipeElem {
 public:
  explicit TuneDone(EvtPipeControl* control) : EvtPipeElem(control, "tunedone") { Subscribe(kTunerTuneDone); }
  int32_t Classify(EvtEvent) override {
    count++;
    return CONSUMED;
  }
  int64_t count = 0;
};

struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  ref<EvtPipeControl> control;
  ref<TunerManager> tuners;
  ref<TuneDone> done;
  TvTunerManagerLink* link = nullptr;
  ref<TvVideoGuts> guts;
  ref<TvVideoWatchProxy> viewer;
  ref<DbChannelListItem> channels[2];
  int next = 0;  // the channel the next request asks for

  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("tunerbench", 64u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "tunerbench");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    if (!manager || CreateMediaGlobals() != 0) abort();
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=2 digital=0 analog=1\n");
    ZelHwCap::ResetProbeForTesting();
    if (DbRetryJob(pool, [&]() -> ZelStatus {
          DbTxnGuard guard;
          ref<DbSetup> setup;
          ZelStatus s = DbSetup::New(&setup);
          if (s == kZelOk) s = DbJob::SaveAll();
          return guard.End(s);
        }) != kZelOk)
      abort();
    if (CreateSignalSource(pool, 2, 1, -1, -1) != kZelOk) abort();
    control = new (pool) EvtPipeControl();
    tuners = new (pool) TunerManager(control.get(), nullptr);
    tuners->SetCallbacks(Quality, Resolution, Rates, Filter);
    done = new (pool) TuneDone(control.get());
    control->Connect(tuners.get(), done.get());
    link = new TvTunerManagerLink(tuners.get());
    setenv("INPUT_COUNT", "1", 1);
    guts = new (pool) TvVideoGuts(pool, control, 0);
    guts->SetLinks(nullptr, link);
    guts->SetSettleWaitMs(0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts);
    guts->CreateInputs();
    guts->SetPolicy(kTvPolicyToggle);
    for (int i = 0; i < 2; i++) {
      uint32_t words[kDbEntryWords] = {kDbEntryInGuide, static_cast<uint32_t>(5 + 2 * i), 0x5001u + i, 0, 0, 0};
      channels[i] = new (pool) DbChannelListItem(0, 0, words, nullptr);
    }
    {
      TvVideoLocker hold(guts);
      link->LoadTunersLocked();
      guts->fTunersStartedM = 1;
      guts->GetInputState(0)->EnableTuner();
    }
    viewer = CreateWatchProxy(kSessionWatchLive, 0, nullptr);
    viewer->PlayLive(4);
    // The first change after the start tune finds it still pending; the
    // figure is of changes on a tuned input.
    viewer->RequestChannelChange(channels[1].get());
  }
};

Fixture& F() {
  static Fixture* f = new Fixture();  // lives for the whole program
  return *f;
}

void BM_InternalChannelChange(benchmark::State& state) {
  Fixture& f = F();
  // Runs go on from the channel the last one left, so every request changes.
  int& i = f.next;
  int64_t before = f.done->count;
  for (auto _ : state) {
    f.viewer->RequestChannelChange(f.channels[i].get());
    i ^= 1;
  }
  {
    // The last request must have reached the input, or the figure measures
    // a refusal.
    TvVideoLocker hold(f.guts);
    TuningData* tuned = f.guts->GetInputState(0)->GetTuningData();
    if (!tuned || !tuned->GetChannel() || tuned->GetChannel()->GetNumber() != f.channels[f.next ^ 1]->GetNumber())
      state.SkipWithError("the channel change did not reach the input");
    else if (f.done->count - before < static_cast<int64_t>(state.iterations()))
      state.SkipWithError("a change was not tuned");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["floor_ms"] = 2 * kHeartbeatMs;
}
BENCHMARK(BM_InternalChannelChange);

}  // namespace

BENCHMARK_MAIN();

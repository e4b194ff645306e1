// The video manager's heartbeat pass (2 inputs caching, 10 proxies) and the
// cost of a proxy call, which takes and releases the guts lock, beside a
// bare hand-over of the same kind of lock. No media pipeline or tuners: the
// figures are the guts' own work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/lists/dbchannellist.h"
#include "input/tuningdata.h"
#include "media/clips/mediaglobals.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "video/outputstate.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

constexpr int kProxies = 10;

// Members are set up in dependency order: the pool must exist before the main thread, the cache
// manager and the guts, which are all built from it. A failed check aborts, so no benchmark runs
// on a half-built fixture.
struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  ref<EvtPipeControl> control;
  ref<TvVideoGuts> guts;
  std::vector<ref<TvVideoWatchProxy>> proxies;

  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("videobench", 64u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "videobench");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    if (!manager || CreateMediaGlobals() != 0) abort();
    control = new (pool) EvtPipeControl();
    setenv("INPUT_COUNT", "2", 1);
    guts = new (pool) TvVideoGuts(pool, control, 0);
    guts->SetSettleWaitMs(0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts);
    guts->CreateInputs();
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, 5, 0x5001, 0, 0, 0};
    ref<DbChannelListItem> five = new (pool) DbChannelListItem(0, 0, words, nullptr);
    // CreateWatchProxy is handed no guts, so this comes after SetVideoManager has put them in the
    // media globals.
    for (int i = 0; i < kProxies; i++) proxies.push_back(CreateWatchProxy(kSessionWatchLive, 0, nullptr));
    // Held to the end of the constructor, so the tuner, caching and proxy changes below are made
    // under one hold of the guts lock.
    TvVideoLocker hold(guts);
    guts->fTunersStartedM = 1;
    for (int32_t id = 0; id < 2; id++) {
      InputState* input = guts->GetInputState(id);
      input->EnableTuner();
      input->StartCaching(nullptr, new (pool) TuningData(five), 4);
    }
    for (int i = 0; i < kProxies; i++) {
      // Even proxies go to input 0 and odd ones to input 1, five each, while all ten share output
      // 0.
      guts->GetInputState(i % 2)->AssociateProxy(proxies[i]);
      guts->GetOutputState(0)->AssociateProxy(proxies[i]);
    }
  }
};

Fixture& F() {
  // Built on the first call and never deleted, so repeated runs and later benchmarks reuse one
  // fixture. Callers fetch it before their timed loop, which keeps the setup out of the figures.
  static Fixture* f = new Fixture();
  return *f;
}

void BM_HeartbeatPass(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) f.guts->Heartbeat();
  // An item is one whole pass, not one input or proxy.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HeartbeatPass);

void BM_ProxyCall(benchmark::State& state) {
  Fixture& f = F();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.proxies[i]->FIsRecording());
    // Goes round the proxies, 9 wrapping to 0, so successive calls alternate between the two
    // inputs.
    i = (i + 1) % kProxies;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ProxyCall);

void BM_BareLockHandOver(benchmark::State& state) {
  Fixture& f = F();
  // Local to this run, so nothing else contends for it.
  ZelLockUnshared* lock = new (f.pool) ZelLockUnshared();
  for (auto _ : state) {
    lock->Lock();
    lock->Unlock();
  }
  delete lock;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BareLockHandOver);

}  // namespace

BENCHMARK_MAIN();

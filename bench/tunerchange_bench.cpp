// A channel change by tuner kind: a viewer's request through the video
// manager's toggle policy to the real tuner manager. The internal source
// builds the tuning and filter records and posts the tune-done event; the IR
// source defers its commit past a burst and then has its blaster build the
// digits' blast for the IR device (here a recorder of blasts, on the input
// clock's seam). No media pipeline: the figures are the box's own work,
// beside the floor the change waits out on the board (two video heartbeats;
// the commit delay plus the blast's gaps), reported as counters.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbirkeluformat.h"
#include "db/schema/dbsetup.h"
#include "input/inputclock.h"
#include "input/irdevice.h"
#include "input/tunermanager.h"
#include "input/tuningdata.h"
#include "input/tuningsource.h"
#include "media/clips/mediaglobals.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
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

constexpr int32_t kIrCode = 10500;
constexpr int64_t kIrCommitMs = 500;

int64_t nowMs = 1000;
int64_t BenchClock() { return nowMs; }

// The blasts the IR source has the device send.
class BlastLog : public IrDevice {
 public:
  int32_t Initialize() override { return 0; }
  int32_t DecodeByte(uint8_t, TvKeyCode*, int32_t*) override { return 0; }
  void QueueBlast(const uint8_t*, int32_t, int64_t gapNs, int32_t, int32_t, int32_t, uint16_t) override {
    blasts++;
    gapsNs += gapNs;
  }
  int64_t blasts = 0;
  int64_t gapsNs = 0;
};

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
  ref<DbChannelListItem> irChannels[2];
  ref<BlastLog> device;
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
    // "/Setup" is made with a source of its own; the bench lists its own.
    if (RemoveSignalSources(pool) != kZelOk || CreateSignalSource(pool, 2, 1, -1, -1) != kZelOk) abort();
    StoreIrCodes();
    if (CreateSignalSource(pool, 5, 3, 3, 2) != kZelOk || SetSignalSourceIrCode(pool, 1, kIrCode) != kZelOk ||
        SetSignalSourceDigitDelay(pool, 1, 40) != kZelOk)
      abort();
    InputSetClockForTesting(BenchClock);
    control = new (pool) EvtPipeControl();
    tuners = new (pool) TunerManager(control.get(), nullptr);
    tuners->SetCallbacks(Quality, Resolution, Rates, Filter);
    device = new (pool) BlastLog();
    tuners->SetIrDevice(device.get());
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
      uint32_t ir[kDbEntryWords] = {kDbEntryInGuide | 1u << 24, static_cast<uint32_t>(105 + 2 * i), 0x6001u + i, 0, 0, 0};
      irChannels[i] = new (pool) DbChannelListItem(1, 0, ir, nullptr);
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
  // The IR codes of device kIrCode: digit d is one word of value d + 1.
  void StoreIrCodes() {
    // Downloaded objects, only their int attributes; read back the same way.
    DbSetIgnoreSchema(true);
    using K = DbIrKeluFormatData;
    const DbAttrId digits[] = {K::kAttrDig0, K::kAttrDig1, K::kAttrDig2, K::kAttrDig3, K::kAttrDig4,
                               K::kAttrDig5, K::kAttrDig6, K::kAttrDig7, K::kAttrDig8, K::kAttrDig9};
    std::string path = "/Component/Ir/KeluFormat/" + std::to_string(kIrCode);
    if (DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
          ref<DbObject> o;
          if (ZelStatus s = DbDatabase::CreateObject(pool, K::kTypeCode, &o)) return s;
          for (int32_t d = 0; d < 10; d++)
            for (int32_t v : {0, 48, 1, 0, d + 1, 100}) o->AddInt(digits[d], v);
          return NmPath::LinkMakingDirectories(pool, path.c_str(), o->GetFsId());
        }) != kZelOk)
      abort();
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

// One change on the IR source, its commit past the delay included.
void BM_IrChannelChange(benchmark::State& state) {
  Fixture& f = F();
  int& i = f.next;
  int64_t before = f.device->blasts, gaps = f.device->gapsNs;
  for (auto _ : state) {
    f.viewer->RequestChannelChange(f.irChannels[i].get());
    i ^= 1;
    nowMs += kIrCommitMs + 1;
    TvVideoLocker hold(f.guts);
    f.link->Heartbeat();
  }
  int64_t blasts = f.device->blasts - before;
  if (blasts < static_cast<int64_t>(state.iterations())) state.SkipWithError("a change sent no blast");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["floor_ms"] =
      static_cast<double>(kIrCommitMs) + (blasts ? static_cast<double>(f.device->gapsNs - gaps) / blasts / 1e6 : 0);
}
BENCHMARK(BM_IrChannelChange);

}  // namespace

BENCHMARK_MAIN();

// The television's guide-expression evaluator over a 500-channel satellite
// line-up (APG_BENCH_CHANNELS says otherwise), every channel's guide
// inclusion a pay-per-view test of its own PIP entry, the card on the
// simulated receiver behind the process's Cam: one step of the evaluator
// task (a job, the process's channel list, one background evaluation) with
// the card's answers cached, and with an empty answer cache, so that the
// step asks the card; beside a bare walk of the list's in-guide channels.
// The step runs every 100 ms: its goal is 1 ms.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"
#include "bench/satlineup.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbdatabase.h"
#include "events/evtpipe.h"
#include "mfs/fsfile.h"
#include "runtime/hwcap.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammanager.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "testing/cardpeer.h"
#include "ui/satellite/apgstatemachine.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;

int32_t Channels() {
  const char* v = getenv("APG_BENCH_CHANNELS");
  return v && atoi(v) > 0 ? atoi(v) : 500;
}

struct Box {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<DbCacheManager> cacheManager;
  ref<EvtPipeControl> control;
  ref<Cam> cam;
  ref<ApgSystemInfoBase> systemInfo;
  ref<DbChannelList> list;
  int32_t n = Channels();
  const char* error = nullptr;

  Box() {
    if (!volume.ok || FsCreateRootDirectory() != 0) {
      error = "no volume";
      return;
    }
    ZelMempool::CreatePrivate("apgstepbench", 16u << 20, nullptr, &pool);
    ZelThread::CreateMainThread(pool, "apgstepbench");
    ZelThread::SetCurrentPool(pool);
    // A satellite board: the list's satellite edition and the Cam.
    mkdir((volume.root + "/dev").c_str(), 0700);
    std::ofstream(volume.root + "/dev/mswitch0") << "kind=2 digital=1 analog=1\n";
    ZelHwCap::ResetProbeForTesting();
    timeval quick = {0, 50000};
    CamManagerSetReadTimeout(quick);
    // The receiver is forked before anything here starts a thread.
    peer = std::make_unique<kelutest::CardPeer>();
    kelutest::Bytes payload(216 - 12, 0);
    payload[113 - 12] = 0x80;  // pay-per-view: bought
    peer->Answer(kCamPurchaseAction, kelutest::CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &cacheManager);
    if (!cacheManager) {
      error = "no cache manager";
      return;
    }
    control = new (pool) EvtPipeControl();
    cam = new (pool) Cam(control.get());
    ApgSystemInfoCreate(pool, &systemInfo);
    if (!satlineup::Make(pool, n, true).ok) {
      error = "the line-up was not stored";
      return;
    }
    DbGetChannelListRaw(&list);
    if (!list) {
      error = "no channel list";
      return;
    }
    // As the evaluator task's start: the evaluator, then a full load, which
    // evaluates every channel once (and fills the card's answer cache).
    NewEvaluator();
    if (list->MarkChanged() != kZelOk || list->LoadNow() != kZelOk) error = "the list did not load";
    int32_t items = 0, changes = 0;
    list->GetCounts(&items, &changes);
    if (!error && (items != n || list->toEvaluateM.Count() != n)) error = "the list does not evaluate every channel";
    if (!error && InGuide() != n) error = "not every channel is in the guide";
  }
  // A new card interface (an empty answer cache) and evaluator, the task's.
  void NewEvaluator() {
    ref<ApgCamInterfaceBase> card;
    ApgCamInterfaceForVismora::Create(pool, cam.get(), &card);
    ref<ApgExprEvaluator> evaluator =
        new (pool) ApgExprEvaluator(pool, systemInfo.get(), card.get(), kApgExprModeUi, 1);
    list->SetEvaluator(evaluator.get());
  }
  // The evaluator task's step, its job opened as the task opens it.
  void Step() {
    DbJobBegin(pool, 1);
    ref<DbChannelList> current;
    if (DbGetChannelList(&current) == kZelOk && current) current->EvaluateTick();
    DbJobEnd();
  }
  int32_t InGuide() {
    int32_t count = 0;
    ref<DbChannelList::Iterator> it = list->GetInGuideItems();
    for (; it->FValid(); it->Next()) count++;
    return count;
  }
  size_t Asked() {
    size_t count = 0;
    for (const auto& r : peer->Recorded()) count += r.Command() == kCamPurchaseAction;
    return count;
  }
};

Box* gBox = nullptr;

Box* TheBox(benchmark::State& state) {
  if (!gBox) gBox = new Box();  // lives for the whole program
  if (gBox->error) state.SkipWithError(gBox->error);
  return gBox->error ? nullptr : gBox;
}

// Steps in passes over the whole list, each timed; p50, p99 and the
// slowest, and p99 as a share of the task's period.
void Report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_us"] = benchrun::Percentile(ms, 0.5) * 1000;
  state.counters["p99_us"] = benchrun::Percentile(ms, 0.99) * 1000;
  state.counters["max_us"] = benchrun::Percentile(ms, 1.0) * 1000;
  state.counters["p99_of_period_pct"] = benchrun::Percentile(ms, 0.99) / kApgEvaluatorPeriodMs * 100;
}

void BM_EvaluatorStepCached(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  box->peer->ClearRecorded();
  std::vector<double> ms;
  for (auto _ : state) {
    for (int32_t i = 0; i < box->n; i++) {
      Clock::time_point start = Clock::now();
      box->Step();
      ms.push_back(Ms(start, Clock::now()));
    }
    double pass = 0;
    for (size_t i = ms.size() - static_cast<size_t>(box->n); i < ms.size(); i++) pass += ms[i];
    state.SetIterationTime(pass / 1000);
  }
  Report(state, ms);
  state.counters["asked"] = static_cast<double>(box->Asked());
  state.counters["channels"] = box->n;
  if (box->InGuide() != box->n) state.SkipWithError("channels left the guide");
}
BENCHMARK(BM_EvaluatorStepCached)->Iterations(4)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EvaluatorStepAskingTheCard(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  std::vector<double> ms;
  size_t asked = 0;
  for (auto _ : state) {
    box->NewEvaluator();
    box->peer->ClearRecorded();
    double pass = 0;
    for (int32_t i = 0; i < box->n; i++) {
      Clock::time_point start = Clock::now();
      box->Step();
      ms.push_back(Ms(start, Clock::now()));
      pass += ms.back();
    }
    state.SetIterationTime(pass / 1000);
    asked = box->Asked();
  }
  Report(state, ms);
  state.counters["asked"] = static_cast<double>(asked);
  state.counters["channels"] = box->n;
  if (box->InGuide() != box->n) state.SkipWithError("channels left the guide");
}
BENCHMARK(BM_EvaluatorStepAskingTheCard)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

// The peer: the list's in-guide channels walked, one item each.
void BM_BareListWalk(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  std::vector<double> ms;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    int32_t count = box->InGuide();
    ms.push_back(Ms(start, Clock::now()));
    state.SetIterationTime(ms.back() / 1000);
    if (count != box->n) state.SkipWithError("the walk missed channels");
  }
  state.counters["p50_us"] = benchrun::Percentile(ms, 0.5) * 1000;
  state.counters["channels"] = box->n;
}
BENCHMARK(BM_BareListWalk)->Iterations(200)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gBox) {
    if (gBox->cam) gBox->cam->Stop();
    gBox->peer.reset();  // the receiver stops with the program
  }
  benchmark::Shutdown();
  return 0;
}

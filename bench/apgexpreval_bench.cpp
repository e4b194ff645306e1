// The guide manager's channel states over a 500-channel satellite line-up
// (APG_BENCH_CHANNELS says otherwise), every guide channel with a
// pay-per-view test of its own PIP entry:
// - EXPRESSION_EVALUATION's pass as the state runs it, with the card
//   interface the runlet gives it (made without its device, so the pass
//   asks the card nothing: every test answers as a silent card);
// - the card's round trips: the same evaluations (the guide manager's
//   evaluator, its cache age n / 5 s) over a card interface opened on the
//   simulated receiver, first with an empty answer cache, then again within
//   the cache age, which asks the card nothing; the card interface's
//   questions alone; beside bare transacts of the same purchase question
//   on the guide data device, and the PIP reads a question that misses the
//   cache makes;
// - PREP_SETUP's job creating every channel, beside the same Channel
//   creations bare in one transaction.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"
#include "bench/satlineup.h"
#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbapgupdatelist.h"
#include "events/evtpipe.h"
#include "mfs/fsfile.h"
#include "mfs/fslock.h"
#include "runtime/zelthread.h"
#include "satellite/card/apgdriver.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgexprevalstate.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgprepsetupstate.h"
#include "satellite/guide/apgrealizer.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/objclasses.h"
#include "testing/cardpeer.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;

int32_t Channels() {
  const char* v = getenv("APG_BENCH_CHANNELS");
  return v && atoi(v) > 0 ? atoi(v) : 500;
}

// Takes every event the manager sends.
class Sink : public EvtPipeElem {
 public:
  explicit Sink(EvtPipeControl* control) : EvtPipeElem(control, "sink") { SubscribeAll(); }
  int32_t Classify(EvtEvent) override { return CONSUMED; }
};

// The manager without its reader and writer threads.
class BenchManager : public ApgManager {
 public:
  using ApgManager::ApgManager;
  void StartReaderAndWriter() override {}
};

struct Box {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  std::unique_ptr<kelutest::CardPeer> peer;
  ref<DbCacheManager> cacheManager;
  ref<EvtPipeControl> control;
  ref<Sink> sink;
  ref<BenchManager> manager;
  ref<ApgRunletQueue> runlet;
  ref<ApgFileFrameIter> iter;
  FILE* file = nullptr;
  satlineup::Made lineup;
  int32_t n = Channels();
  const char* error = nullptr;

  Box() {
    if (!volume.ok || FsCreateRootDirectory() != 0) {
      error = "no volume";
      return;
    }
    ZelMempool::CreatePrivate("apgevalbench", 16u << 20, nullptr, &pool);
    ZelThread::SetCurrentPool(pool);
    // The receiver is forked before anything here starts a thread.
    peer = std::make_unique<kelutest::CardPeer>();
    kelutest::Bytes payload(216 - 12, 0);
    payload[113 - 12] = 0x80;  // pay-per-view: bought
    payload[114 - 12] = 0x01;
    peer->Answer(kCamPurchaseAction,
                 kelutest::CardMessage(kCamPurchaseActionResponse, 216, 0, payload));
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &cacheManager);
    ApgRegisterGuideObjectClasses();
    control = new (pool) EvtPipeControl();
    sink = new (pool) Sink(control.get());
    manager = new (pool) BenchManager(control.get());
    control->Connect(manager.get(), sink.get());
    runlet = new (pool) ApgRunletQueue(pool);
    file = fopen("/dev/null", "r");
    iter = new (pool) ApgFileFrameIter(file);
    manager->SetReaderParts(runlet.get(), iter.get());
    // Stored unviewable: the state's pass finds nothing to write.
    lineup = satlineup::Make(pool, n, false);
    if (!lineup.ok) {
      error = "the line-up was not stored";
      return;
    }
    ref<ApgNetworkInfo> network = new (pool) ApgNetworkInfo(0);
    network->nStatusM = ApgNetworkInfo::kLoaded;
    manager->Networks().StoreNetworkInfo(network.get());
    if (satlineup::Commit(pool, [&]() -> ZelStatus {
          ref<DbApgUpdateList> ulo;
          ZelStatus s = DbApgUpdateList::New(0, &ulo);
          for (int32_t i = 0; s == kZelOk && i < n; i++) {
            ulo->AddApgChannelObjectId(static_cast<int32_t>(satlineup::kChannelBase + i));
            ulo->AddApgChannelVersion(1);
          }
          return s;
        }) != kZelOk)
      error = "the update list was not stored";
    FillChannelCache();
  }
  ApgIdInfoCache* Ids() { return manager->IdCache(); }
  ApgChannelCache* Cache() { return Ids()->ChannelCache(); }
  // The channel cache as FAST_LOAD leaves it: every channel of network 0,
  // its guide channel and station known to the id-info cache.
  void FillChannelCache() {
    Cache()->ClearChannels();
    for (int32_t i = 0; i < n; i++) {
      const uint32_t id = satlineup::kChannelBase + static_cast<uint32_t>(i);
      ref<ApgChannelObject> o = new (pool) ApgChannelObject(pool, id, 1);
      o->sourceIdM = satlineup::kSourceId;
      o->channelNumberM = static_cast<uint32_t>(satlineup::kNumberBase + i);
      ApgChannelEntry* e = Cache()->AddChannel(o.get());
      e->flagsM &= static_cast<uint8_t>(~0x03);
      e->networkIdM = 0;
      Ids()->Remember(id, 87, lineup.apgChannels[static_cast<size_t>(i)], 1);
    }
    Ids()->AddSourceId(satlineup::kSourceId, lineup.station);
  }
  // The satellite source's channel count, -1 on failure.
  int32_t SourceChannels() {
    int32_t count = -1;
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbSetup> setup;
      ref<DbSignalSource> source;
      ZelStatus s = Cache()->FindSatelliteSource(&setup, &source);
      if (s == kZelOk) count = source->GetChannelCount();
      return s;
    });
    return count;
  }
  bool EmptySource() {
    return satlineup::Commit(pool, [&]() -> ZelStatus {
             ref<DbSetup> setup;
             ref<DbSignalSource> source;
             if (ZelStatus s = Cache()->FindSatelliteSource(&setup, &source)) return s;
             while (source->GetChannelCount() > 0) source->RemoveChannelAt(source->GetChannelCount() - 1);
             return DbJobSaveObject(source.get());
           }) == kZelOk;
  }
  // The purchase questions the card was asked since the last clearing.
  size_t Asked() {
    size_t count = 0;
    for (const auto& r : peer->Recorded())
      count += r.node == kSatNodeApg && r.request == kSatIoTransact && r.Command() == kCamPurchaseAction;
    return count;
  }
};

Box* gBox = nullptr;

Box* TheBox(benchmark::State& state) {
  if (!gBox) gBox = new Box();  // lives for the whole program
  if (gBox->error) state.SkipWithError(gBox->error);
  return gBox->error ? nullptr : gBox;
}

void BM_ExprEvalStatePass(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  ref<ApgExprEvalState> eval = new (box->pool) ApgExprEvalState(box->manager->StateMachine(), box->manager.get());
  std::vector<double> ms;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    ZelStatus s = eval->Pass();
    ms.push_back(Ms(start, Clock::now()));
    state.SetIterationTime(ms.back() / 1000);
    if (s != kZelOk || eval->nRemovedM != 0) state.SkipWithError("the pass failed or removed channels");
  }
  state.counters["p50_ms"] = benchrun::Percentile(ms, 0.5);
  state.counters["per_channel_us"] = benchrun::Percentile(ms, 0.5) * 1000 / box->n;
  state.counters["channels"] = box->n;
  if (box->SourceChannels() != box->n) state.SkipWithError("channels went");
}
BENCHMARK(BM_ExprEvalStatePass)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();

// One pass as the state evaluates: every channel's conditional expression,
// in one job. The number of failures.
int32_t EvaluateAll(Box* box, ApgExprEvaluator* evaluator, int32_t* viewable) {
  int32_t failed = 0;
  *viewable = 0;
  DbRetryJob(box->pool, [&]() -> ZelStatus {
    failed = 0;
    *viewable = 0;
    ref<DbSetup> setup;
    ref<DbSignalSource> source;
    ZelStatus s = box->Cache()->FindSatelliteSource(&setup, &source);
    for (int32_t i = 0; s == kZelOk && i < source->GetChannelCount(); i++) {
      ref<DbChannel> channel;
      ref<DbApgChannel> apg;
      if ((s = source->GetChannelObject(i, &channel)) != kZelOk) break;
      if ((s = channel->GetApgChannelObject(&apg)) != kZelOk) break;
      std::vector<uint8_t> bytes;
      ApgConditionalExprBytes(apg.get(), &bytes);
      evaluator->SetExpression(bytes.data(), static_cast<int32_t>(bytes.size()));
      evaluator->SetChannel(channel->GetObjectRef());
      int32_t result = 0;
      if (evaluator->Evaluate(&result) != kZelOk) failed++;
      *viewable += result != 0;
    }
    return s;
  });
  return failed;
}

void BM_CardRoundTrips(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  std::vector<double> first, second;
  size_t askedFirst = 0, askedSecond = 0;
  for (auto _ : state) {
    // A new interface: an empty answer cache.
    ref<ApgCamInterfaceBase> card;
    ApgCamInterfaceForApg::Create(box->pool, &card);
    if (!static_cast<ApgCamInterfaceForApg*>(card.get())->DriverOpen()) {
      state.SkipWithError("the guide data device did not open");
      return;
    }
    ref<ApgExprEvaluator> evaluator = new (box->pool)
        ApgExprEvaluator(box->pool, box->runlet->SystemInfo(), card.get(), kApgExprModeGuide, box->n);
    box->peer->ClearRecorded();
    int32_t viewable = 0;
    Clock::time_point start = Clock::now();
    int32_t failed = EvaluateAll(box, evaluator.get(), &viewable);
    first.push_back(Ms(start, Clock::now()));
    state.SetIterationTime(first.back() / 1000);
    askedFirst = box->Asked();
    if (failed || viewable != box->n) state.SkipWithError("a first-pass evaluation failed");
    box->peer->ClearRecorded();
    start = Clock::now();
    failed = EvaluateAll(box, evaluator.get(), &viewable);
    second.push_back(Ms(start, Clock::now()));
    askedSecond = box->Asked();
    if (failed || viewable != box->n) state.SkipWithError("a second-pass evaluation failed");
  }
  const double a = benchrun::Percentile(first, 0.5), b = benchrun::Percentile(second, 0.5);
  state.counters["first_pass_ms"] = a;
  state.counters["second_pass_ms"] = b;
  state.counters["per_trip_us"] = (a - b) * 1000 / box->n;
  state.counters["asked_first"] = static_cast<double>(askedFirst);
  state.counters["asked_second"] = static_cast<double>(askedSecond);
  ref<ApgExprEvaluator> probe =
      new (box->pool) ApgExprEvaluator(box->pool, nullptr, nullptr, kApgExprModeGuide, box->n);
  state.counters["cache_age_s"] = probe->MaxCacheAge();
}
BENCHMARK(BM_CardRoundTrips)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The card interface's questions alone, no expression around them: each
// misses the (new) answer cache.
void BM_CardQuestions(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  std::vector<double> us;
  for (auto _ : state) {
    ref<ApgCamInterfaceBase> card;
    ApgCamInterfaceForApg::Create(box->pool, &card);
    Clock::time_point start = Clock::now();
    ZelStatus s = DbRetryJob(box->pool, [&]() -> ZelStatus {
      for (int32_t i = 0; i < box->n; i++) {
        uint8_t program = 0, ca = 0;
        uint32_t status = 0;
        const uint32_t u = static_cast<uint32_t>(i);
        if (ZelStatus e = card->SendGetPurchaseAction(satlineup::kPipBase + u, satlineup::kTagBase + u, 100,
                                                      &program, &ca, &status))
          return e;
        if (status != 0 || ca != 0x80) return kApgExprError;
      }
      return kZelOk;
    });
    us.push_back(Ms(start, Clock::now()) * 1000 / box->n);
    state.SetIterationTime(us.back() * box->n / 1e6);
    if (s != kZelOk) state.SkipWithError("a question failed");
  }
  state.counters["per_trip_us"] = benchrun::Percentile(us, 0.5);
}
BENCHMARK(BM_CardQuestions)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The peer: the same purchase question (PIP record and tag) on the guide
// data device, answered by the same card, nothing else around it.
void BM_BareReceiverTransact(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  TApgDriver driver;
  if (driver.OpenIndex(0) != 0) {
    state.SkipWithError("the guide data device did not open");
    return;
  }
  uint8_t record[127];
  for (int i = 0; i < 127; i++) record[i] = static_cast<uint8_t>(i * 7);
  ref<PurchaseAction> request = new (box->pool) PurchaseAction();
  ref<PurchaseActionResponse> response = new (box->pool) PurchaseActionResponse();
  const timeval wait = {20, 0};
  uint32_t cookie = kApgFirstMessageCookie;
  std::vector<double> us;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int32_t i = 0; i < box->n; i++) {
      request->SetAction(0);
      request->SetOfferValue(satlineup::kTagBase + static_cast<uint32_t>(i));
      request->SetPipRecord(record);
      request->SetCookie(cookie);
      response->SetCookie(cookie++);
      if (driver.Transact(request->GetBuffer(), response->GetBuffer(), &wait) != 0 ||
          response->GetCaStatus() != 0x80)
        state.SkipWithError("the transact failed");
    }
    us.push_back(Ms(start, Clock::now()) * 1000 / box->n);
    state.SetIterationTime(us.back() * box->n / 1e6);
  }
  driver.Close();
  state.counters["per_trip_us"] = benchrun::Percentile(us, 0.5);
}
BENCHMARK(BM_BareReceiverTransact)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// What a question that misses the answer cache reads besides the
// transact: the PIP object's index entry twice (the cache's version check,
// then the data), the object and its file time.
void BM_PurchasePreparation(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  ref<ApgCamInterfaceBase> card;
  ApgCamInterfaceForApg::Create(box->pool, &card);
  std::vector<double> us;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    ZelStatus s = DbRetryJob(box->pool, [&]() -> ZelStatus {
      for (int32_t i = 0; i < box->n; i++) {
        const uint32_t pip = satlineup::kPipBase + static_cast<uint32_t>(i);
        uint8_t version = 0;
        int32_t valid = 0;
        uint8_t* bytes = nullptr;
        if (ZelStatus e = card->FindPip(pip, &version, &valid)) return e;
        if (ZelStatus e = card->GetPipData(pip, &version, &valid, &bytes)) return e;
        if (!bytes) return kApgExprError;
        card->Pool()->Free(bytes);
      }
      return kZelOk;
    });
    us.push_back(Ms(start, Clock::now()) * 1000 / box->n);
    state.SetIterationTime(us.back() * box->n / 1e6);
    if (s != kZelOk) state.SkipWithError("a PIP object was not read");
  }
  state.counters["per_question_us"] = benchrun::Percentile(us, 0.5);
}
BENCHMARK(BM_PurchasePreparation)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_PrepSetupJob(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  std::vector<double> ms;
  for (auto _ : state) {
    if (!box->EmptySource()) state.SkipWithError("the source was not emptied");
    box->FillChannelCache();
    ref<ApgPrepSetupState> prep =
        new (box->pool) ApgPrepSetupState(box->manager->StateMachine(), box->manager.get());
    Clock::time_point start = Clock::now();
    // The whole job, its reservations exempt as the state runs it.
    ref<ApgManagerState> next = prep->GetNextState();
    ms.push_back(Ms(start, Clock::now()));
    state.SetIterationTime(ms.back() / 1000);
    ZelStatus s = next && next->Kind() == kApgStateExprEval ? kZelOk : kApgExprError;
    if (s != kZelOk || box->SourceChannels() != box->n) {
      fprintf(stderr, "prep-setup: 0x%x, %d channels\n", static_cast<unsigned>(s), box->SourceChannels());
      state.SkipWithError("the job did not create every channel");
    }
  }
  state.counters["p50_ms"] = benchrun::Percentile(ms, 0.5);
  state.counters["channels"] = box->n;
}
BENCHMARK(BM_PrepSetupJob)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

// The peer: the same Channels (number, guide channel, station, guide id)
// created into the source in one transaction, nothing looked up.
void BM_BareChannelCreations(benchmark::State& state) {
  Box* box = TheBox(state);
  if (!box) return;
  std::vector<double> ms;
  for (auto _ : state) {
    if (!box->EmptySource()) state.SkipWithError("the source was not emptied");
    // The id-info cache's reservations are exempt, as in the state.
    FsDibs::PushExempt(box->Ids()->OwnerId());
    Clock::time_point start = Clock::now();
    ZelStatus s = DbRetryJob(box->pool, [&]() -> ZelStatus {
      ref<DbSetup> setup;
      ref<DbSignalSource> source;
      if (ZelStatus e = box->Cache()->FindSatelliteSource(&setup, &source)) return e;
      ref<ZelString> www = new (box->pool) ZelString("WWWW");
      ref<DbStation> station;
      DbStation::NewDetached(&station, box->pool, www.get(), www.get());
      DbJob::BeginTransaction(0);
      ZelStatus e = kZelOk;
      for (int32_t i = 0; e == kZelOk && i < box->n; i++) {
        ref<DbChannel> channel;
        if ((e = DbChannel::New(source.get(), satlineup::kNumberBase + i, station.get(), &channel)) != kZelOk) break;
        channel->SetApgChannelRef(DbObjId{box->lineup.apgChannels[static_cast<size_t>(i)], -1});
        channel->SetStationRef(DbObjId{box->lineup.station, -1});
        channel->SetServerVersion(static_cast<int32_t>(satlineup::kChannelBase + i));
        if ((e = DbJobSaveObject(channel.get())) != kZelOk) break;
        source->AddChannel(channel.get());
      }
      if (e == kZelOk) e = DbJobSaveObject(source.get());
      if (e == kZelOk) e = DbJobSaveObject(setup.get());
      return DbJob::EndTransaction(e);
    });
    ms.push_back(Ms(start, Clock::now()));
    state.SetIterationTime(ms.back() / 1000);
    FsDibs::PopExempt();
    if (s != kZelOk || box->SourceChannels() != box->n) {
      fprintf(stderr, "creations: 0x%x, %d channels\n", static_cast<unsigned>(s), box->SourceChannels());
      state.SkipWithError("the channels were not created");
    }
  }
  state.counters["p50_ms"] = benchrun::Percentile(ms, 0.5);
  state.counters["channels"] = box->n;
}
BENCHMARK(BM_BareChannelCreations)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gBox) gBox->peer.reset();  // the receiver stops with the program
  benchmark::Shutdown();
  return 0;
}

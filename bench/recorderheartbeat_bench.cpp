// The recorder's heartbeat (the tick event, handled under the recorder lock)
// on a recorder with 500 pending deadline tasks and a recording list of
// 1,000 items (500 made, 500 scheduled from tomorrow on), beside the same
// heartbeat on an empty recorder:
//
// - steady: nothing is due, as on almost every tick;
// - with a check: the next check time has come, so the heartbeat adds the
//   schedule check, the scheduler plans the 501 tasks, runs the check (the
//   gate, then the walk from the first scheduled item) and plans again.
//
// The heartbeat runs every 100 ms; per-run times give p50 and p99, and
// "tick_share" is the p99 over the tick.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "events/evtpipe.h"
#include "mfs/fsfile.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/deadline.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;

constexpr int kItems = 1000;
constexpr int kMade = 500;
constexpr int kTasks = 500;
constexpr int kPerCommit = 50;
constexpr int32_t kDuration = 1800;
constexpr double kTickMs = 100.0;

[[noreturn]] void Fail(const char* what, ZelStatus s) {
  fprintf(stderr, "fixture: %s failed (0x%x)\n", what, static_cast<unsigned>(s));
  abort();
}

ZelTime At(int32_t day, int32_t second) {
  ZelTime t;
  t.FromDaySeconds(day, second);
  return t;
}

// Far ahead, never due while the benchmark runs.
struct IdleTask : ZelDeadlineTask {
  using ZelDeadlineTask::ZelDeadlineTask;
  int32_t Run(int32_t) override { return 0; }
};

struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 20000};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  ref<EvtPipeControl> graph;
  ref<TvRecordingPolicy> policy;
  ref<TvRecorder> loaded, empty;
  std::vector<ref<IdleTask>> tasks;
  int32_t today = 0;

  Fixture() {
    if (!volume.ok) Fail("mount", 0);
    if (ZelStatus e = FsCreateRootDirectory()) Fail("root directory", e);
    if (ZelMempool::CreatePrivate("heartbeatbench", 64u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "heartbeatbench");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    if (!manager) abort();
    if (ZelStatus e = SetSetupCompleteBits1And2(pool, 1)) Fail("guided setup", e);
    int32_t second = 0;
    ZelTime now;
    now.SetNow();
    now.ToDaySeconds(&today, &second);
    Store();
    ref<DbCacheList> list;
    if (ZelStatus e = DbRetryJob(pool, [&]() { return manager->GetRecordingList(&list); })) Fail("list", e);
    if (static_cast<DbRecordingList*>(list.get())->GetEntryCount() != kItems) Fail("list size", 0);
    policy = new (pool) TvKeluRecordingPolicy();
    graph = new (pool) EvtPipeControl();
    empty = new (pool) TvRecorder(graph.get());
    loaded = new (pool) TvRecorder(graph.get());
    for (TvRecorder* r : {empty.get(), loaded.get()}) r->EnableRecording();
    ZelTime base;
    base.SetNow();
    for (int i = 0; i < kTasks; i++) {
      // Deadlines spread over hours, mixed priorities, a third flexible: a
      // plan with real work in it, as phase and cache tasks give.
      ZelTime deadline = base + ZelTime((7200LL + (i * 7919) % (kTasks * 20)) * ZelTime::kNsPerSec);
      tasks.push_back(new (pool) IdleTask("Idle", deadline, 0, 1 + i % 5, i % 3, i % 3 == 0));
      loaded->AddDeadlineTask(tasks.back().get());
    }
    // A first heartbeat with a check on each: the watch on Recording goes
    // on, the next check time is set.
    for (TvRecorder* r : {empty.get(), loaded.get()}) {
      r->nextCheckM = At(today - 1, 0);
      r->Handle(EvtEvent::Make(EVT_TICK, 0));
      if (r->NextCheckTime() == At(today - 1, 0) || r->FCheckPending()) Fail("first check", 0);
    }
    if (loaded->GetDeadlineScheduler()->Count() != kTasks || empty->GetDeadlineScheduler()->Count() != 0)
      Fail("tasks", 0);
  }

  // Item i: made ones first (yesterday, half an hour each), then scheduled
  // ones every ten minutes from tomorrow.
  ZelStatus Make(int i, DbObjId program, DbObjId station) {
    bool made = i < kMade;
    int32_t at = (made ? i : i - kMade) * 600;
    int32_t day = (made ? today - 3 : today + 1) + at / 86400, second = at % 86400;
    ref<DbRecording> r;
    if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, 7, 2, made ? 4 : 6, &r)) return s;
    ref<DbProgram> p;
    ref<DbStation> st;
    if (ZelStatus s = DbProgramBase::Fetch(program, &p)) return s;
    if (ZelStatus s = DbStationBase::Fetch(station, &st)) return s;
    ref<DbShowing> showing;
    if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, kDuration, p, st, second, &showing)) return s;
    r->SetShowing(showing.get());
    ref<DbRecordingBehavior> b;
    if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
    r->SetRecordingBehavior(b.get());
    r->SetDiskPartitionId(10);
    if (made) {
      ref<DbRecordingPart> part;
      if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
      r->AddPart(part.get());
      r->SetStartTime(At(day, second));
      r->SetStopTime(At(day, second + kDuration));
    }
    return kZelOk;
  }
  template <class Body>
  ZelStatus Commit(Body body) {
    return DbRetryJob(pool, [&]() -> ZelStatus {
      DbTxnGuard guard;
      ZelStatus s = body();
      if (s == kZelOk) s = DbJob::SaveAll();
      return guard.End(s);
    });
  }
  void Store() {
    ref<DbProgram> program;
    ref<DbStation> station;
    if (ZelStatus e = Commit([&]() -> ZelStatus {
          if (ZelStatus s = DbProgramBase::New(new (pool) ZelString("News"), &program)) return s;
          return DbStationBase::New(new (pool) ZelString("KXYZ"), new (pool) ZelString("Channel 9"), &station);
        }))
      Fail("program", e);
    DbObjId p = program->GetObjectRef(), s = station->GetObjectRef();
    for (int done = 0; done < kItems; done += kPerCommit)
      if (ZelStatus e = Commit([&]() -> ZelStatus {
            for (int i = done; i < done + kPerCommit; i++)
              if (ZelStatus x = Make(i, p, s)) return x;
            return kZelOk;
          }))
        Fail("recordings", e);
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

// range(0): 0 the empty recorder, 1 the loaded one; range(1): 1 when the
// next check time has come at every heartbeat.
void BM_Heartbeat(benchmark::State& state) {
  Fixture& f = TheFixture();
  TvRecorder* r = state.range(0) ? f.loaded.get() : f.empty.get();
  const bool check = state.range(1) != 0;
  const EvtEvent tick = EvtEvent::Make(EVT_TICK, 0);
  const ZelTime past = At(f.today - 1, 0);
  std::vector<double> runs;
  int32_t checks = 0;
  for (auto _ : state) {
    if (check) r->nextCheckM = past;
    auto a = Clock::now();
    r->Handle(tick);
    runs.push_back(Ms(a, Clock::now()));
    // The check ran when it moved the next check time on to an item.
    if (check && r->NextCheckTime() != past) checks++;
  }
  if (check && checks != static_cast<int32_t>(runs.size())) state.SkipWithError("a check did not run");
  if (r->FCheckPending()) state.SkipWithError("a check was left pending");
  const double p99 = benchrun::Percentile(runs, 0.99);
  state.counters["p50_ms"] = benchrun::Percentile(runs, 0.5);
  state.counters["p99_ms"] = p99;
  state.counters["tick_share"] = p99 / kTickMs;
  state.counters["tasks"] = r->GetDeadlineScheduler()->Count();
}
BENCHMARK(BM_Heartbeat)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"tasks500", "check"})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();

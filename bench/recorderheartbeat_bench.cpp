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

#include "bench/recordingsetup.h"
#include "bench/runstats.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "events/evtpipe.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/deadline.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;
using recbench::At;
using recbench::Fail;

constexpr int kItems = 1000;
constexpr int kMade = 500;
constexpr int kTasks = 500;
constexpr int kPerCommit = 50;
constexpr int32_t kDuration = 1800;
constexpr double kTickMs = 100.0;

// Far ahead, never due while the benchmark runs.
struct IdleTask : ZelDeadlineTask {
  using ZelDeadlineTask::ZelDeadlineTask;
  int32_t Run(int32_t) override { return 0; }
};

struct Fixture : recbench::RecordingVolume {
  ref<EvtPipeControl> graph;
  ref<TvRecordingPolicy> policy;
  ref<TvRecorder> loaded, empty;
  std::vector<ref<IdleTask>> tasks;
  int32_t today = 0;

  Fixture() : RecordingVolume(1u << 21, 1u << 20, 20000, "heartbeatbench") {
    if (ZelStatus e = SetSetupCompleteBits1And2(pool, 1)) Fail("guided setup", e);
    int32_t second = 0;
    ZelTime now;
    now.SetNow();
    now.ToDaySeconds(&today, &second);
    // Made ones first (yesterday, half an hour each), then scheduled ones
    // every ten minutes from tomorrow.
    StoreRecordings(kItems, kPerCommit, [&](int i) {
      recbench::RecordingShape r;
      r.made = i < kMade;
      int32_t at = (r.made ? i : i - kMade) * 600;
      r.day = (r.made ? today - 3 : today + 1) + at / 86400;
      r.second = at % 86400;
      r.duration = kDuration;
      r.expirationDay = r.day + 30;
      r.state = r.made ? 4 : 6;
      r.partition = 10;
      return r;
    });
    if (RecordingList()->GetEntryCount() != kItems) Fail("list size", 0);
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

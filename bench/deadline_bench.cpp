// Replanning a deadline schedule of 10 and 100 tasks: every add, remove or
// run invalidates the plan, and the next look sorts and places all tasks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "runtime/deadline.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"

namespace {

struct IdleTask : ZelDeadlineTask {
  using ZelDeadlineTask::ZelDeadlineTask;
  int32_t Run(int32_t) override { return 0; }
};

void BM_DeadlineReplan(benchmark::State& state) {
  // Scratch box root for the clock file the wall clock reads.
  kelutest::BoxRoot root("b_");
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("deadline_bench", 1 << 22, nullptr, &pool) != 0) {
    state.SkipWithError("no pool");
    return;
  }
  ZelThread::SetCurrentPool(pool);
  {
    const int n = static_cast<int>(state.range(0));
    ref<ZelDeadlineScheduler> sched = new (pool) ZelDeadlineScheduler();
    ZelTime now;
    now.Now();
    std::vector<ref<IdleTask>> tasks;
    // Overlapping deadlines and mixed priorities, a third flexible, so every
    // placement rule gets work; all far enough ahead that none is due.
    for (int i = 0; i < n; i++) {
      ZelTime deadline = now + ZelTime((3600LL + (i * 7919) % (n * 10)) * ZelTime::kNsPerSec);
      tasks.push_back(new (pool) IdleTask("bench", deadline, 0, 1 + i % 5, i % 3, i % 3 == 0));
      sched->Add(tasks.back());
    }
    sched->Validate();
    IdleTask* churn = tasks[0].get();
    for (auto _ : state) {
      sched->Remove(churn);
      sched->Add(churn);
      sched->Validate();
      benchmark::DoNotOptimize(sched->nValidM);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    for (auto& t : tasks) sched->Remove(t);
  }
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}
BENCHMARK(BM_DeadlineReplan)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();

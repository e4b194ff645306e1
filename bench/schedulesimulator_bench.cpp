// ScheduleSimulator::Run over 500, 2,000 and 5,000 candidate recordings in
// 14 days on 1 and 2 tuners, the disk 60 % or 95 % full: once laid out
// without conflicts (one after the other) and once at random times, which
// makes tuner and disk conflicts. Its peer is a plain sweep of the same
// intervals (std::sort of the starts and stops, a std::multiset of the
// running ones by priority, the least important dropped when too many
// run), which repairs nothing and never rolls back.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "mfs/fsfile.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/schedulesimulator.h"
#include "pvr/scheduler/simrecords.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

constexpr int32_t kDay = 12000;
constexpr int32_t kSpanSeconds = 14 * 86400;
constexpr int32_t kSizeKb = 1000;

struct Fixture {
  benchvolume::Volume volume{1u << 20, 1u << 19, 20000};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  ref<TvRecordingPolicy> policy;

  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("simbench", 256u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "simbench");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    policy = new (pool) TvKeluRecordingPolicy();
    if (!manager || !policy) abort();
  }
};

Fixture& F() {
  static Fixture* f = new Fixture();
  return *f;
}

struct Shape {
  int32_t start, duration;
  uint32_t station;
};

// Laid out back to back (no two overlap) or at random.
std::vector<Shape> Shapes(int n, bool conflicts) {
  std::mt19937 random(7);
  std::vector<Shape> out;
  int32_t step = kSpanSeconds / n;
  for (int i = 0; i < n; i++) {
    if (conflicts)
      out.push_back({static_cast<int32_t>(random() % kSpanSeconds), 1800 + static_cast<int32_t>(random() % 3600),
                     1 + static_cast<uint32_t>(random() % 500)});
    else
      out.push_back({i * step, step - 1, 1 + static_cast<uint32_t>(i % 500)});
  }
  return out;
}

ZelTime At(int32_t second) {
  ZelTime t;
  t.FromDaySeconds(kDay, 0);
  return ZelTime(t.Value() + int64_t{second} * ZelTime::kNsPerSec);
}

void Candidates(ZelMempool* pool, const std::vector<Shape>& shapes, ZelCoreArray* out) {
  for (const Shape& s : shapes) {
    DbRecordingListItem::Values v{};
    v.state = 6;
    v.tunerBehavior = 1;
    v.diskBehavior = 5;
    v.programGuideBehavior = 1;
    v.presentationBehavior = 1;
    v.diskPartitionId = 10;
    v.usedBy = 1;
    v.showingStart = At(s.start);
    v.showingEnd = At(s.start + s.duration);
    v.expiration = At(s.start + 2 * 86400);
    v.size = kSizeKb;
    v.station = DbObjId{s.station, -1};
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    out->Append(new (pool) SimRecordingInfo(item.get()));
  }
}

// args: recordings, tuners, disk percent, conflicts.
void BM_SimulatorRun(benchmark::State& state) {
  Fixture& f = F();
  int n = static_cast<int>(state.range(0));
  int32_t tuners = static_cast<int32_t>(state.range(1));
  bool conflicts = state.range(3) != 0;
  // Recordings keep two days: about 2/14 of them are on the disk at once.
  uint64_t resident = static_cast<uint64_t>(n) * kSizeKb * 2 / 14;
  uint32_t total = static_cast<uint32_t>(resident * 100 / static_cast<uint64_t>(state.range(2)));
  ref<TvSchedDiskManager> disk = new (f.pool) TvSchedDiskManager();
  disk->AddPartition(new (f.pool) TvSchedPartitionInfo(10, total, 0));
  ZelCoreArray candidates(f.pool, kOwnerZel);
  Candidates(f.pool, Shapes(n, conflicts), &candidates);
  int64_t rollbacks = 0, unscheduled = 0;
  for (auto _ : state) {
    ref<ScheduleSimulator> sim = new (f.pool) ScheduleSimulator(disk.get(), tuners);
    ref<SimConflictInfo> outcome = new (f.pool) SimConflictInfo();
    ZelStatus s = DbRetryJob(f.pool, [&]() { return sim->Run(outcome.get(), &candidates, DbNullObjId, 0); });
    if (s != kZelOk) {
      state.SkipWithError("Run failed");
      break;
    }
    rollbacks = sim->GetRollbackCount();
    unscheduled = outcome->unscheduledM.Count();
  }
  state.counters["rollbacks"] = static_cast<double>(rollbacks);
  state.counters["unscheduled"] = static_cast<double>(unscheduled);
}

// The same intervals swept once: sorted events, the running ones in a
// multiset by priority (station as the stand-in), the least dropped.
void BM_PlainSweep(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  size_t tuners = static_cast<size_t>(state.range(1));
  std::vector<Shape> shapes = Shapes(n, state.range(3) != 0);
  for (auto _ : state) {
    struct Ev {
      int32_t when;
      int kind;  // 0 stop, 1 start
      int index;
    };
    std::vector<Ev> events;
    events.reserve(2 * shapes.size());
    for (int i = 0; i < n; i++) {
      events.push_back({shapes[i].start, 1, i});
      events.push_back({shapes[i].start + shapes[i].duration, 0, i});
    }
    std::sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
      return a.when != b.when ? a.when < b.when : a.kind < b.kind;
    });
    std::multiset<std::pair<uint32_t, int>> running;
    std::vector<char> dropped(shapes.size(), 0);
    for (const Ev& e : events) {
      std::pair<uint32_t, int> key{shapes[e.index].station, e.index};
      if (e.kind == 1) {
        running.insert(key);
        if (running.size() > tuners) {
          dropped[running.begin()->second] = 1;
          running.erase(running.begin());
        }
      } else if (auto it = running.find(key); it != running.end()) {
        running.erase(it);
      }
    }
    benchmark::DoNotOptimize(dropped.data());
  }
}

void Args(benchmark::internal::Benchmark* b) {
  for (int n : {500, 2000, 5000})
    for (int tuners : {1, 2})
      for (int full : {60, 95})
        for (int conflicts : {0, 1}) b->Args({n, tuners, full, conflicts});
  b->ArgNames({"recordings", "tuners", "full", "conflicts"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SimulatorRun)->Apply(Args);
BENCHMARK(BM_PlainSweep)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();

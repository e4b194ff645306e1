// Disk reclaim over a recording list of 2,000 made recordings, all on the
// user partition and all past their expiration: one reclaim (the box's
// policy ranks every item, the oldest expiration goes, deleted with its
// list update and usage event), its pick alone (the ranking walk in one
// job), beside the list's bare walk in one job (each item's state and
// partition).
//
// Each iteration runs the three on the same list, so the list shrinks by
// one an iteration (2,000 to 1,900 over 100); per-run times give p50 and
// p99, and the ratios are our p50s over the walk's.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbidlist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "events/evtpipe.h"
#include "mfs/fsfile.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingpolicy.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;

constexpr int kRecordings = 2000;
constexpr int kReclaims = 100;
constexpr int kPerCommit = 50;
constexpr int32_t kDuration = 1800;

[[noreturn]] void Fail(const char* what, ZelStatus s) {
  fprintf(stderr, "fixture: %s failed (0x%x)\n", what, static_cast<unsigned>(s));
  abort();
}

ZelTime At(int32_t day, int32_t second) {
  ZelTime t;
  t.FromDaySeconds(day, second);
  return t;
}

struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  ref<DbRecordingList> list;
  ref<EvtPipeControl> graph;
  ref<TvRecordingPolicy> policy;
  ref<TvRecorder> recorder;
  int32_t firstDay = 0;

  Fixture() {
    if (!volume.ok) Fail("mount", 0);
    if (ZelStatus e = FsCreateRootDirectory()) Fail("root directory", e);
    if (ZelMempool::CreatePrivate("reclaimbench", 64u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "reclaimbench");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    if (!manager) abort();
    ZelTime now;
    now.SetNow();
    int32_t today = 0, second = 0;
    now.ToDaySeconds(&today, &second);
    // 48 a day, ending a fortnight ago.
    firstDay = today - 14 - kRecordings / 48;
    Store();
    ref<DbCacheList> l;
    if (ZelStatus e = DbRetryJob(pool, [&]() { return manager->GetRecordingList(&l); })) Fail("list", e);
    list = static_cast<DbRecordingList*>(l.get());
    if (list->GetEntryCount() != kRecordings) Fail("list size", 0);
    policy = new (pool) TvKeluRecordingPolicy();
    graph = new (pool) EvtPipeControl();
    recorder = new (pool) TvRecorder(graph.get());
  }

  // Recording i: half an hour at slot i, expired a day after its showing.
  ZelStatus Make(int i, DbObjId program, DbObjId station) {
    int32_t day = firstDay + i / 48, second = (i % 48) * kDuration;
    ref<DbRecording> r;
    if (ZelStatus s = DbRecordingBase::New(5000, day + 1, second, 7, 2, 4, &r)) return s;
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
    r->SetDiskPartitionId(kUserPartition);
    ref<DbRecordingPart> part;
    if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
    r->AddPart(part.get());
    r->SetStartTime(At(day, second));
    r->SetStopTime(At(day, second + kDuration));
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
    for (int done = 0; done < kRecordings; done += kPerCommit)
      if (ZelStatus e = Commit([&]() -> ZelStatus {
            for (int i = done; i < done + kPerCommit; i++)
              if (ZelStatus x = Make(i, p, s)) return x;
            return kZelOk;
          }))
        Fail("recordings", e);
  }

  // The peer: every item of the list, as the pick sees it, without the
  // policy; answers the items of the partition.
  int32_t Walk() {
    int32_t n = 0;
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      n = 0;
      ref<DbRecordingList::Iterator> it = list->CreateIterator();
      for (; it->FValid(); it->Next()) {
        ref<DbRecordingListItem> item = it->GetItem();
        if (item->GetState() == 6) break;
        if (item->GetDiskPartitionId() == kUserPartition) n++;
      }
      return it->GetError();
    });
    return s ? -1 : n;
  }
  DbObjId Pick() {
    DbIdList skip(pool);
    ref<DbRecordingListItem> out;
    ZelTime now;
    now.SetNow();
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
      out = nullptr;
      return recorder->PickRecordingToDeleteNoRetry(now, kUserPartition, &skip, &out);
    });
    return s || !out ? DbNullObjId : out->GetRecordingRef();
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_Reclaim(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::vector<double> reclaims, picks, walks;
  for (auto _ : state) {
    const int32_t before = f.list->GetEntryCount();
    auto a = Clock::now();
    int32_t walked = f.Walk();
    auto b = Clock::now();
    DbObjId picked = f.Pick();
    auto c = Clock::now();
    int32_t ask = -1;
    ref<DbRecordingListItem> asked;
    ZelStatus s = f.recorder->DeleteSomethingRetry(TvPriority{30, 0, 0}, nullptr, 1, kUserPartition, &ask, &asked);
    auto d = Clock::now();
    if (walked != before || picked == DbNullObjId || s != kZelOk || ask != 0) {
      fprintf(stderr, "walked %d of %d, picked %u, reclaim 0x%x\n", walked, before, picked.idFile,
              static_cast<unsigned>(s));
      state.SkipWithError("the walk, the pick or the reclaim failed");
      break;
    }
    // The reclaim took the pick's candidate out of the list.
    ref<DbRecordingListItem> gone;
    if (f.list->GetEntryCount() != before - 1 ||
        DbRetryJob(f.pool, [&]() { return f.list->GetRecordingById(picked.idFile, &gone); }) == kZelOk) {
      state.SkipWithError("the reclaim did not delete the oldest recording");
      break;
    }
    walks.push_back(Ms(a, b));
    picks.push_back(Ms(b, c));
    reclaims.push_back(Ms(c, d));
  }
  benchrun::ReportAgainstPeer(state, reclaims, walks);
  state.counters["pick_p50_ms"] = benchrun::Percentile(picks, 0.5);
  state.counters["pick_p99_ms"] = benchrun::Percentile(picks, 0.99);
  state.counters["pick_ratio"] =
      benchrun::Percentile(picks, 0.5) / std::max(benchrun::Percentile(walks, 0.5), 1e-9);
  state.counters["left"] = f.list->GetEntryCount();
}
BENCHMARK(BM_Reclaim)->Iterations(kReclaims)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

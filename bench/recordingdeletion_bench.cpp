// Deleting made recordings from the recording list, 1,000 clips and 1,000
// anchors in all (each its own object): 20 recordings of 50 clips and 50
// anchors, a recording's most clips. The box's deletion steps through each
// list entry in chunks of up to 64, each chunk committed in its own
// transaction: a chunk for the clips and one for the anchors, and the
// recording list's update, 3 commits a recording. Beside it, the same 60
// commits with nothing in them, and 60 commits that each save one recording
// (the one object every chunk saves on top of its entries).
//
// Fresh recordings are stored before each iteration (not timed); per-run
// times give p50 and p99, and the ratios are our p50 over each peer's.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/runstats.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/fsfile.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;

constexpr int32_t kRecordings = 20;
constexpr int32_t kEntries = 50;
// A recording's save opens every clip it lists, and a transaction holds at
// most 59 object files: the clips are stored 8 a commit.
constexpr int32_t kClipsPerCommit = 8;
constexpr int32_t kCommits = 3 * kRecordings;
constexpr int kRounds = 10;
constexpr int32_t kDay = 12000;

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
  // Each round leaves 2,020 objects behind (the deleted ones wait for the
  // garbage collector).
  benchvolume::Volume volume{1u << 22, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  ref<DbRecordingList> list;
  DbObjId program = DbNullObjId, station = DbNullObjId;
  int32_t made = 0;

  Fixture() {
    if (!volume.ok) Fail("mount", 0);
    if (ZelStatus e = FsCreateRootDirectory()) Fail("root directory", e);
    if (ZelMempool::CreatePrivate("deletionbench", 64u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "deletionbench");
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    if (!manager) abort();
    ref<DbProgram> p;
    ref<DbStation> s;
    if (ZelStatus e = Commit([&]() -> ZelStatus {
          if (ZelStatus x = DbProgramBase::New(new (pool) ZelString("News"), &p)) return x;
          return DbStationBase::New(new (pool) ZelString("KXYZ"), new (pool) ZelString("Channel 9"), &s);
        }))
      Fail("program", e);
    program = p->GetObjectRef();
    station = s->GetObjectRef();
    Reload();
  }
  // The manager's list, brought up to date with what was stored.
  void Reload() {
    ref<DbCacheList> l;
    if (ZelStatus e = DbRetryJob(pool, [&]() { return manager->GetRecordingList(&l); })) Fail("list", e);
    list = static_cast<DbRecordingList*>(l.get());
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
  // A made recording with its anchors, then its clips in batches.
  DbObjId Recording() {
    int32_t second = (made++ % 48) * 1800;
    ref<DbRecording> r;
    if (ZelStatus e = Commit([&]() -> ZelStatus {
          if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 7, 2, 4, &r)) return s;
          ref<DbProgram> p;
          ref<DbStation> st;
          if (ZelStatus s = DbProgramBase::Fetch(program, &p)) return s;
          if (ZelStatus s = DbStationBase::Fetch(station, &st)) return s;
          ref<DbShowing> showing;
          if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 1800, p, st, second, &showing)) return s;
          r->SetShowing(showing.get());
          ref<DbRecordingBehavior> b;
          if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
          r->SetRecordingBehavior(b.get());
          ref<DbRecordingPart> part;
          if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
          r->AddPart(part.get());
          r->SetStartTime(At(kDay, second));
          r->SetStopTime(At(kDay, second + 1800));
          r->SetStreamFileSize(1 << 20);
          for (int32_t i = 0; i < kEntries; i++) {
            ref<DbAnchor> a;
            if (ZelStatus s = DbAnchorBase::New(i, &a)) return s;
            r->AddAnchors(a.get());
          }
          return kZelOk;
        }))
      Fail("recording", e);
    DbObjId id = r->GetObjectRef();
    for (int32_t at = 0; at < kEntries; at += kClipsPerCommit)
      if (ZelStatus e = Commit([&]() -> ZelStatus {
            ref<DbRecording> h;
            if (ZelStatus s = DbRecordingBase::Fetch(id, &h)) return s;
            for (int32_t i = at; i < at + kClipsPerCommit && i < kEntries; i++) {
              ref<DbClip> c;
              if (ZelStatus s = DbClipBase::New(0, &c)) return s;
              h->AddClips(c.get());
            }
            return kZelOk;
          }))
        Fail("clips", e);
    return id;
  }
  ref<DbRecording> Read(DbObjId id) {
    ref<DbRecording> r;
    if (DbRetryJob(pool, [&]() { return DbRecordingBase::Fetch(id, &r); })) return nullptr;
    return r;
  }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

bool FWhole(const DbRecording* r, int32_t state, int32_t entries) {
  return r && r->GetState() == state && r->GetClipsCount() == entries && r->GetAnchorsCount() == entries;
}

void BM_DeleteRecordings(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::vector<double> ours, empty, saves;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DbObjId> ids;
    for (int32_t i = 0; i < kRecordings; i++) ids.push_back(f.Recording());
    bool stored = true;
    for (DbObjId id : ids) stored = stored && FWhole(f.Read(id).get(), 4, kEntries);
    f.Reload();
    const int32_t entries = f.list->GetEntryCount();
    state.ResumeTiming();
    if (!stored || entries != kRecordings) {
      state.SkipWithError("the recordings were not stored whole");
      break;
    }
    ZelStatus s = kZelOk;
    auto a = Clock::now();
    for (DbObjId id : ids)
      if (ZelStatus e = TvDbUtil::DeleteRecording(f.pool, id, 12, nullptr, nullptr)) s = e;
    auto b = Clock::now();
    for (int32_t i = 0; i < kCommits; i++)
      DbRetryJob(f.pool, []() -> ZelStatus {
        DbTxnGuard guard;
        return guard.End(kZelOk);
      });
    auto c = Clock::now();
    for (int32_t i = 0; i < kCommits; i++)
      f.Commit([&]() -> ZelStatus {
        ref<DbRecording> h;
        ZelStatus e = DbRecordingBase::Fetch(ids[static_cast<size_t>(i) % ids.size()], &h);
        if (e == kZelOk) h->SetStreamFileSize(i);
        return e;
      });
    auto d = Clock::now();
    bool deleted = s == kZelOk && f.list->GetEntryCount() == 0;
    for (DbObjId id : ids) deleted = deleted && FWhole(f.Read(id).get(), 2, 0);
    if (!deleted) {
      fprintf(stderr, "deletion 0x%x\n", static_cast<unsigned>(s));
      state.SkipWithError("the recordings were not deleted whole");
      break;
    }
    ours.push_back(Ms(a, b));
    empty.push_back(Ms(b, c));
    saves.push_back(Ms(c, d));
  }
  benchrun::ReportAgainstPeer(state, ours, empty);
  state.counters["save_p50_ms"] = benchrun::Percentile(saves, 0.5);
  state.counters["save_ratio"] =
      benchrun::Percentile(ours, 0.5) / std::max(benchrun::Percentile(saves, 0.5), 1e-9);
  state.counters["us_per_entry"] = benchrun::Percentile(ours, 0.5) * 1000 / (2 * kRecordings * kEntries);
  state.counters["commits"] = kCommits;
}
BENCHMARK(BM_DeleteRecordings)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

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

#include "bench/recordingsetup.h"
#include "bench/runstats.h"
#include "db/core/dbidlist.h"
#include "events/evtpipe.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingpolicy.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;
using recbench::Fail;

constexpr int kRecordings = 2000;
constexpr int kReclaims = 100;
constexpr int kPerCommit = 50;
constexpr int32_t kDuration = 1800;

struct Fixture : recbench::RecordingVolume {
  ref<DbRecordingList> list;
  ref<EvtPipeControl> graph;
  ref<TvRecordingPolicy> policy;
  ref<TvRecorder> recorder;
  int32_t firstDay = 0;

  Fixture() : RecordingVolume(1u << 21, 1u << 20, 40000, "reclaimbench") {
    ZelTime now;
    now.SetNow();
    int32_t today = 0, second = 0;
    now.ToDaySeconds(&today, &second);
    // 48 a day, ending a fortnight ago.
    firstDay = today - 14 - kRecordings / 48;
    // Recording i: half an hour at slot i, expired a day after its showing.
    StoreRecordings(kRecordings, kPerCommit, [&](int i) {
      recbench::RecordingShape r;
      r.day = firstDay + i / 48;
      r.second = (i % 48) * kDuration;
      r.duration = kDuration;
      r.expirationDay = r.day + 1;
      r.expirationSecond = r.second;
      r.partition = kUserPartition;
      return r;
    });
    list = RecordingList();
    if (list->GetEntryCount() != kRecordings) Fail("list size", 0);
    policy = new (pool) TvKeluRecordingPolicy();
    graph = new (pool) EvtPipeControl();
    recorder = new (pool) TvRecorder(graph.get());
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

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

#include "bench/recordingsetup.h"
#include "bench/runstats.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbclip.h"
#include "pvr/recorder/tvdbutil.h"

namespace {

using benchrun::Clock;
using benchrun::Ms;
using recbench::Fail;

constexpr int32_t kRecordings = 20;
constexpr int32_t kEntries = 50;
// A recording's save opens every clip it lists, and a transaction holds at
// most 59 object files: the clips are stored 8 a commit.
constexpr int32_t kClipsPerCommit = 8;
constexpr int32_t kCommits = 3 * kRecordings;
constexpr int kRounds = 10;
constexpr int32_t kDay = 12000;

struct Fixture : recbench::RecordingVolume {
  ref<DbRecordingList> list;
  int32_t made = 0;

  // Each round leaves 2,020 objects behind (the deleted ones wait for the
  // garbage collector).
  Fixture() : RecordingVolume(1u << 22, 1u << 20, 40000, "deletionbench") {
    ProgramAndStation();
    Reload();
  }
  // The manager's list, brought up to date with what was stored.
  void Reload() { list = RecordingList(); }
  // A made recording with its anchors, then its clips in batches.
  DbObjId Recording() {
    int32_t second = (made++ % 48) * 1800;
    ref<DbRecording> r;
    if (ZelStatus e = Commit([&]() -> ZelStatus {
          recbench::RecordingShape shape;
          shape.expirationDay = kDay + 30;
          shape.day = kDay;
          shape.second = second;
          if (ZelStatus s = recbench::NewRecording(shape, program, station, &r)) return s;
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

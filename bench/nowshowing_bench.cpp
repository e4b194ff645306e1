// The recordings list (context 7) over 100, 500 and 2,000 finished
// recordings (the key and fetch benchmarks over 500; a node a recording, the
// volume sized for them):
// - its rebuild (`UpdateData`: the sorted list loaded and a row made of every
//   recording) beside a bare `NmScanNoTrans` of "/Recording/Active" and the
//   same fetches in one job (each recording, its behaviour and its showing);
// - DOWN from the key to the list drawn and pushed, beside the list's
//   region copied back from memory and pushed;
// - the sorted list's `FetchDataItem` beside a fetch by id.
// Per-run times give p50 and p99 counters; "ratio" is our p50 over the
// peer's.
//
// It runs inside one test of the recording screens' fixture (mounted
// database, texts and pictures, the simulated OSD, the context manager).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "graphics/osd.h"
#include "input/tvkeycode.h"
#include "mfs/nmscan.h"
#include "testing/kelutest.h"
#include "ui/framework/screenbase.h"
#include "ui/guide/nowshowingcontext.h"
#include "ui/recordings/sortablenowshowinglist.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int32_t kDay = 12000;

struct ListBench : rectest::RecBox {
  void TestBody() override {}
  uint32_t NodesWanted() const override { return 8192; }
  uint32_t AppSectors() const override { return 4 * kApp; }
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList | kDbCacheNowShowingByClassic | kDbCacheChannelList, 0, 0,
                           &manager);
    station = LineupStation("KABC", 4);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                if (ZelStatus s = DbProgramBase::New(Text("The Evening News"), &p)) return s;
                program = p->GetObjectRef();
                return kZelOk;
              }),
              0);
  }
  void TearDown() override {
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }
  // Finished recordings up to n, half an hour each, back to back.
  void Grow(int32_t n) {
    for (; made < n; made++) {
      const int32_t start = made * 1800;
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbProgram> p;
                  ref<DbStation> st;
                  ref<DbRecording> r;
                  if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                  if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                  if (ZelStatus s = DbRecordingBase::New(5000, kDay + 60, 0, 1, 6, 4, &r)) return s;
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay + start / 86400, 1800, p, st, start % 86400,
                                                         &showing))
                    return s;
                  r->SetShowing(showing.get());
                  ref<DbRecordingBehavior> b;
                  if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                  r->SetRecordingBehavior(b.get());
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                  r->AddPart(part.get());
                  ZelTime at;
                  at.FromDaySeconds(kDay + start / 86400, start % 86400);
                  r->SetStartTime(at);
                  at.FromDaySeconds(kDay + (start + 1800) / 86400, (start + 1800) % 86400);
                  r->SetStopTime(at);
                  return kZelOk;
                }),
                0);
      drain->Take();
    }
    manager->Flush();
  }
  NowShowingContext* Enter() {
    contexts->GotoContext(kProbeContext, 0, nullptr);
    contexts->GotoContext(kContextNowShowing, 0, nullptr);
    drain->Take();
    if (contexts->GetCurrentContextId() != kContextNowShowing) return nullptr;
    return dynamic_cast<NowShowingContext*>(contexts->GetCurrentContext());
  }

  DbObjId station = DbNullObjId, program = DbNullObjId;
  int32_t made = 0;
};

ListBench* gBenchG = nullptr;



// The directory's names and, in one job, every recording with the objects
// a row reads.
int32_t ScanAndFetch() {
  NmScanNoTrans scan(ListBench::pool, "/Recording/Active", nullptr, nullptr);
  std::vector<uint32_t> ids;
  for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
  int32_t fetched = 0;
  DbRetryJob(ListBench::pool, [&]() -> ZelStatus {
    fetched = 0;
    for (uint32_t id : ids) {
      ref<DbRecording> recording;
      if (ZelStatus s = DbRecordingBase::Fetch(DbObjId{id, -1}, &recording)) return s;
      ref<DbRecordingBehavior> behavior;
      if (ZelStatus s = recording->GetRecordingBehaviorObject(&behavior)) return s;
      ref<DbShowing> showing;
      if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
      fetched++;
    }
    return kZelOk;
  });
  return fetched;
}

void BM_RecordingsListRebuild(benchmark::State& state) {
  ListBench* f = gBenchG;
  const int32_t n = static_cast<int32_t>(state.range(0));
  f->Grow(n);
  NowShowingContext* list = f->Enter();
  if (::testing::Test::HasFatalFailure() || !list || list->GetRowCount() != n) {
    state.SkipWithError("no recordings list of every recording");
    return;
  }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    auto a = Clock::now();
    list->UpdateData();
    auto b = Clock::now();
    const int32_t fetched = ScanAndFetch();
    auto c = Clock::now();
    if (list->GetRowCount() != n || fetched != n) {
      state.SkipWithError("the rebuild or the scan lost recordings");
      break;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
    f->drain->Take();
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["recordings"] = n;
}
BENCHMARK(BM_RecordingsListRebuild)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(30);

// DOWN through the list, the list entered again at its end (not timed).
void BM_RecordingsListDownToScreen(benchmark::State& state) {
  ListBench* f = gBenchG;
  f->Grow(500);
  NowShowingContext* list = f->Enter();
  if (::testing::Test::HasFatalFailure() || !list || !list->GetMainRegion()) {
    state.SkipWithError("no recordings list");
    return;
  }
  OsdRegion* shown = list->GetMainRegion()->GetOsdRegion();
  const Rect area = shown->GetBounds();
  ref<OsdRegion> copy;
  Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
  shown->CopyTo(copy.get(), 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    if (list->GetSelection() >= list->GetRowCount() - 1) {
      state.PauseTiming();
      list->SetSelection(0);
      list->DisplayEverything(1, 0, 0);
      state.ResumeTiming();
    }
    auto a = Clock::now();
    list->OnRemoteEvent(0, kKeyDown, nullptr);
    if (list->GetDrawingScreen()) list->GetDrawingScreen()->Update();
    auto b = Clock::now();
    OsdRegion* target = list->GetMainRegion()->GetOsdRegion();
    copy->CopyTo(target, 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
    target->AddDirtyRect(Rect(0, 0, area.Width(), area.Height()));
    if (list->GetDrawingScreen()) list->GetDrawingScreen()->Update();
    auto c = Clock::now();
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
    f->drain->Take();
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
}
BENCHMARK(BM_RecordingsListDownToScreen)->Unit(benchmark::kMillisecond)->Iterations(200);

// The sorted list's `FetchDataItem` over every row, beside a fetch of the
// same recording by id, each in a job of its own as the screens run them.
void BM_FetchDataItem(benchmark::State& state) {
  ListBench* f = gBenchG;
  f->Grow(500);
  ZelMempool* pool = ListBench::pool;
  ref<SortableNowShowingList> list = new (pool) SortableNowShowingList();
  list->LoadSortOrder(0);
  int32_t count = 0;
  if (list->RefreshData(&count) != 0 || count < 1) {
    state.SkipWithError("no sorted list");
    return;
  }
  std::vector<DbObjId> ids(static_cast<size_t>(count), DbNullObjId);
  for (int32_t i = 0; i < count; i++) {
    ref<DbRecording> r;
    DbRetryJob(pool, [&]() { return list->FetchDataItem(i, &r); });
    if (r) ids[static_cast<size_t>(i)] = r->GetObjectRef();
  }
  std::vector<double> ours, theirs;
  int32_t i = 0;
  for (auto _ : state) {
    const int32_t index = i++ % count;
    ref<DbRecording> viaList, byId;
    auto a = Clock::now();
    const ZelStatus listed = DbRetryJob(pool, [&]() { return list->FetchDataItem(index, &viaList); });
    auto b = Clock::now();
    const ZelStatus fetched =
        DbRetryJob(pool, [&]() { return DbRecordingBase::Fetch(ids[static_cast<size_t>(index)], &byId); });
    auto c = Clock::now();
    if (listed || fetched || !viaList || !byId || !(viaList->GetObjectRef() == byId->GetObjectRef())) {
      state.SkipWithError("the list and the id disagree");
      break;
    }
    ours.push_back(1000 * Ms(a, b));
    theirs.push_back(1000 * Ms(b, c));
  }
  state.counters["p50_us"] = Percentile(ours, 0.5);
  state.counters["p99_us"] = Percentile(ours, 0.99);
  state.counters["peer_p50_us"] = Percentile(theirs, 0.5);
  state.counters["peer_p99_us"] = Percentile(theirs, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(theirs, 0.5), 1e-9);
}
BENCHMARK(BM_FetchDataItem)->Iterations(2000);
// Last: the list only grows.
BENCHMARK(BM_RecordingsListRebuild)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(30);

TEST(RecordingsListBench, Runs) {
  ListBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

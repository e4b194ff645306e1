// The grid guide over a lineup of many channels and days: CH+ (seven rows)
// and FORWARD (90 minutes) from the key to the last row drawn and pushed,
// and the first draw from entry; beside SQLite's indexed query of the same
// 8 channels x 90 minutes plus a plain redraw of the grid's rows (their
// pixels copied back from a memory region and pushed). The items the rows
// fetched are counted beside the fewest that cover each row's window. And
// RIGHT on a recording in the recordings list to its actions screen drawn,
// beside `CreateForRecording` plus a plain redraw of that screen. Per-key
// times give p50 and p99 counters; "ratio" is our p50 over the peer's.
//
// The lineup's size comes from KELU_GUIDE_BENCH_CHANNELS and
// KELU_GUIDE_BENCH_DAYS (default 300 x 1); the volume is sized for them (a
// node a station and a station day), 500 x 14 included. The queries run on
// the cache's task manager as on the box.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/guidelineup.h"
#include "bench/runstats.h"
#include "bench/sqlitepeer.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbquery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "graphics/osd.h"
#include "testing/kelutest.h"
#include "ui/framework/screenbase.h"
#include "ui/guide/findactionscontext.h"
#include "ui/guide/gridguideguts.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/slidein.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using benchrun::Percentile;
using benchrun::Ms;
using namespace guidebench;

using Clock = std::chrono::steady_clock;

// The fewest showings that cover [from, from + 90 min) of a day.
int32_t Covering(int32_t station, int32_t from) {
  int32_t n = 0;
  for (const auto& [start, length] : DayOf(station))
    if (start < from + 5400 && start + length > from) n++;
  return n;
}

class BenchGrid : public GridGuideGuts {
 public:
  using GridGuideGuts::GridGuideGuts;
  UiTime now;

 protected:
  UiTime Now() override { return now; }
  void PlaySound(int32_t) override {}
  void Refuse() override {}
  void ReadRecordingStatus(DbIdList* channels, DbIdList* showings) override {
    channels->Clear();
    showings->Clear();
  }
};

struct GuideBench : LineupBench {
  void SetUp() override {
    RecBox::SetUp();
    BuildLineup("guide");
    Reload();
    events = new (pool) QueryEvents(graph.get(), "gridbench");
    events->Subscribe(kDbQueryEventType);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(54, 42, 600, 394);
    guide.screen = screen.get();
    guide.region = region.get();
    BuildPeer();
  }
  void TearDown() override {
    Leave();
    guide.channel = nullptr;
    region = nullptr;
    events = nullptr;
    RemovePeer();
    RecBox::TearDown();
  }

  void Reload() {
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(
        pool, kDbCacheChannelList | kDbCachePollTask | kDbCacheRecordingList | kDbCacheNowShowingByClassic, 0, 1,
        &manager);
  }
  // The grid entered on the first channel at 10:07 of the first day, up to
  // the first draw pushed.
  bool Enter() {
    Leave();
    grid = new (pool) BenchGrid(&guide, contexts.get(), events.get());
    grid->now.seconds = static_cast<uint32_t>(kFirstDay) * 86400 + kTen + 420;
    guide.queryTime.seconds = static_cast<uint32_t>(kFirstDay) * 86400 + kTen;
    grid->Initialize(region.get());
    ref<DbChannelListItem> channel = ByNumber(kFirstNumber);
    if (!channel) return false;
    grid->EnterGuideMode(channel.get(), true);
    return SettleAndDraw();
  }
  void Leave() {
    if (grid) grid->ExitGuideMode(false);
    grid = nullptr;
  }
  bool Quiet() {
    if (!grid->FChannelListComplete()) return false;
    for (int32_t i = 0; i < grid->GetRowCount(); i++) {
      GridGuideRow* row = grid->GetRow(i);
      if (!row->fLoadedM || row->fIncompleteM) return false;
    }
    return true;
  }
  // Hands the query events to the grid until every row covers the window,
  // then draws and pushes. Bounded, for a busy machine.
  bool SettleAndDraw() {
    for (int32_t i = 0; i < 20000; i++) {
      while (events->PollEventNow() != NOEVENT) {
      }
      for (int32_t k = 0; k < events->count; k++) {
        const QueryEvents::Seen& s = events->seen[k];
        if (s.kind <= 1) grid->OnQuery(s.kind, static_cast<int32_t>(s.serial), s.index);
      }
      events->count = 0;
      if (Quiet()) {
        grid->Draw(region.get(), false);
        screen->Update();
        return true;
      }
      ZelTime wait(ZelTime::kNsPerSec / 1000);
      events->PollEvent(&wait);
    }
    return false;
  }

  // A finished recording of the first station's first program, for the
  // recordings list.
  DbObjId MakeRecording() {
    ref<DbRecording> r;
    DbObjId station = DbNullObjId;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<DbChannelListItem> c = ByNumber(kFirstNumber);
                if (c) station = c->GetStationRef();
                return kZelOk;
              }),
              0);
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus e = DbProgram::Fetch(programs[0], &p)) return e;
                if (ZelStatus e = DbStation::Fetch(station, &st)) return e;
                if (ZelStatus e = DbRecordingBase::New(5000, kFirstDay + 30, 0, 1, 6, 4, &r)) return e;
                ref<DbShowing> showing;
                if (ZelStatus e = DbShowingBase::NewIn(r.get(), kFirstDay, 1800, p, st, kTen, &showing)) return e;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus e = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return e;
                r->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus e = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return e;
                r->AddPart(part.get());
                ZelTime at;
                at.FromDaySeconds(kFirstDay, kTen);
                r->SetStartTime(at);
                at.FromDaySeconds(kFirstDay, kTen + 1800);
                r->SetStopTime(at);
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }

  void BuildPeer() {
    BuildPeerTable("guidebench");
    // Showings that began before the window and run into it: no showing is
    // longer than 90 minutes.
    query = peer->Prepare(
        "SELECT start, length, title FROM showing WHERE station = ? AND start > ? AND start < ? ORDER BY start");
    ASSERT_NE(query, nullptr);
  }

  ref<QueryEvents> events;
  ref<VxOsdRegion> region;
  BenchGuide guide;
  ref<BenchGrid> grid;
  sqlite3_stmt* query = nullptr;
};

GuideBench* gBenchG = nullptr;


// SQLite's 8 channels x 90 minutes from `first`, then the grid's rows
// copied back from memory and pushed.
class Peer {
 public:
  Peer() {
    VxOsdRegion* region = gBenchG->region.get();
    OsdRegion* shown = region->GetOsdRegion();
    area = Rect(0, GridGuideGuts::kRowsY, 600, GridGuideGuts::kRowsY + GridGuideGuts::kRows * GridGuideGuts::kRowPixels);
    Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
    shown->CopyTo(copy.get(), 0, 0, area.left, area.top, area.Width(), area.Height(), false, false, 0);
  }
  void Run(int32_t first, int64_t from) {
    sqlite3_stmt* q = gBenchG->query;
    for (int32_t c = 0; c < GridGuideGuts::kRows; c++) {
      sqlite3_bind_int(q, 1, (first + c) % gBenchG->channels);
      sqlite3_bind_int64(q, 2, from - 5400);
      sqlite3_bind_int64(q, 3, from + 5400);
      while (sqlite3_step(q) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int64(q, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(q, 2));
      }
      sqlite3_reset(q);
    }
    OsdRegion* shown = gBenchG->region->GetOsdRegion();
    copy->CopyTo(shown, area.left, area.top, 0, 0, area.Width(), area.Height(), false, false, 0);
    shown->AddDirtyRect(area);
    gBenchG->screen->Update();
  }

 private:
  ref<OsdRegion> copy;
  Rect area;
};

void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer) {
  benchrun::ReportAgainstPeer(state, ours, peer);
  state.counters["channels"] = gBenchG->channels;
  state.counters["days"] = gBenchG->days;
}

// One of the two engines as the key benchmarks drive it.
struct Engine {
  bool (*enter)();
  bool (*settle)();
  GuideGuts* (*guts)();
  // The first channel of the peer's eight and the window's start.
  int32_t (*first)();
};

const Engine kGrid = {
    [] { return gBenchG->Enter(); },
    [] { return gBenchG->SettleAndDraw(); },
    []() -> GuideGuts* { return gBenchG->grid.get(); },
    [] { return gBenchG->grid->GetChannelOffset() % gBenchG->channels; },
};
// One key to the engine, then its rows settled, drawn and pushed; entered
// again (not timed) every `reentry` keys when it is not 0.
void KeyToDrawn(benchmark::State& state, const Engine& engine, void (*key)(GuideGuts*), int32_t reentry) {
  if (!engine.enter()) {
    state.SkipWithError("the guide did not settle");
    return;
  }
  Peer peer;
  std::vector<double> ours, theirs;
  int32_t steps = 0;
  for (auto _ : state) {
    if (reentry && steps++ == reentry) {
      state.PauseTiming();
      engine.enter();
      steps = 1;
      state.ResumeTiming();
    }
    auto a = Clock::now();
    key(engine.guts());
    bool drawn = engine.settle();
    auto b = Clock::now();
    if (!drawn) {
      state.SkipWithError("the guide did not settle");
      break;
    }
    int64_t from = engine.guts()->GetQueryTime().seconds;
    auto c = Clock::now();
    peer.Run(engine.first(), from);
    auto d = Clock::now();
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(c, d));
    gBenchG->drain->Take();
  }
  Report(state, ours, theirs);
}

// FORWARD moves the window 90 minutes; entered again before the window
// leaves the lineup's days.
int32_t ForwardSteps(int32_t perDay) { return std::max(1, std::min(gBenchG->days * perDay - perDay / 2, 200)); }

void BM_GridChannelUpToDrawn(benchmark::State& state) {
  KeyToDrawn(state, kGrid, [](GuideGuts* g) { g->OnSurf(1); }, 0);
}
BENCHMARK(BM_GridChannelUpToDrawn)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GridForwardToDrawn(benchmark::State& state) {
  KeyToDrawn(state, kGrid, [](GuideGuts* g) { g->OnPlayDirection(1); }, ForwardSteps(16));
}
BENCHMARK(BM_GridForwardToDrawn)->Unit(benchmark::kMillisecond)->Iterations(200);

// From a fresh engine's entry to its first draw pushed.
void BM_GridFirstDraw(benchmark::State& state) {
  if (!gBenchG->Enter()) {
    state.SkipWithError("the grid did not settle");
    return;
  }
  Peer peer;
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    auto a = Clock::now();
    bool drawn = gBenchG->Enter();
    auto b = Clock::now();
    if (!drawn) {
      state.SkipWithError("the grid did not settle");
      break;
    }
    auto c = Clock::now();
    peer.Run(0, static_cast<int64_t>(gBenchG->grid->GetQueryTime().seconds));
    auto d = Clock::now();
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(c, d));
    gBenchG->drain->Take();
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_GridFirstDraw)->Unit(benchmark::kMillisecond)->Iterations(50);

// The items each row fetched for its window beside the fewest that cover
// it, over a run of CH+ pages.
void BM_GridItemsPerRow(benchmark::State& state) {
  if (!gBenchG->Enter()) {
    state.SkipWithError("the grid did not settle");
    return;
  }
  double fetched = 0, fewest = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    gBenchG->grid->OnSurf(1);
    if (!gBenchG->SettleAndDraw()) {
      state.SkipWithError("the grid did not settle");
      break;
    }
    BenchGrid* g = gBenchG->grid.get();
    int32_t from = static_cast<int32_t>(g->GetQueryTime().seconds % 86400);
    for (int32_t i = 0; i < g->GetRowCount(); i++) {
      GridGuideRow* row = g->GetRow(i);
      if (!row->channelM) continue;
      int32_t station = static_cast<int32_t>(row->channelM->GetNumber() & 0xFFFF) - kFirstNumber;
      fetched += row->nHighestM + 1;
      fewest += Covering(station, from);
      rows++;
    }
    gBenchG->drain->Take();
  }
  state.counters["fetched_per_row"] = rows ? fetched / static_cast<double>(rows) : 0;
  state.counters["fewest_per_row"] = rows ? fewest / static_cast<double>(rows) : 0;
  state.counters["excess"] = fewest > 0 ? fetched / fewest : 0;
}
BENCHMARK(BM_GridItemsPerRow)->Iterations(50);

// The OSD's own slide, timed: most of a slide-in is its paced frames.
double gSlideMs = 0;
void TimedSlide(VxOsdRegion* region, int32_t fromX, int32_t toX) {
  auto a = Clock::now();
  region->SlideHorizontal(fromX, toX);
  gSlideMs += Ms(a, Clock::now());
}

// RIGHT on a recording in the recordings list to its actions screen drawn
// and pushed; beside the info `CreateForRecording` makes in a job of its
// own plus a plain redraw of the actions screen's region. The list is
// entered again between keys (not timed). "slide_p50_ms" is the part of
// each key the slide-in's frames took.
void BM_RecordingRightToActions(benchmark::State& state) {
  GuideBench* f = gBenchG;
  f->Leave();
  DbObjId id = f->MakeRecording();
  ContextManager* contexts = f->contexts.get();
  auto toList = [&] {
    contexts->GotoContext(kContextNowShowing, 0, nullptr);
    return contexts->GetCurrentContextId() == kContextNowShowing;
  };
  if (id == DbNullObjId || !toList()) {
    state.SkipWithError("no recordings list");
    return;
  }
  contexts->GetCurrentContext()->OnRemoteEvent(0, kKeyRight, nullptr);
  auto* actions = dynamic_cast<BaseContext*>(contexts->GetCurrentContext());
  if (contexts->GetCurrentContextId() != 8 || !actions || !actions->GetMainRegion()) {
    state.SkipWithError("RIGHT did not open the actions");
    return;
  }
  // The actions' pixels, kept once.
  VxOsdRegion* main = actions->GetMainRegion();
  OsdRegion* shown = main->GetOsdRegion();
  Rect area = shown->GetBounds();
  ref<OsdRegion> copy;
  Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
  shown->CopyTo(copy.get(), 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
  f->drain->Take();
  std::vector<double> ours, theirs, slides;
  SetSlideMover(TimedSlide);
  for (auto _ : state) {
    state.PauseTiming();
    bool listed = toList();
    gSlideMs = 0;
    state.ResumeTiming();
    if (!listed) {
      state.SkipWithError("no recordings list");
      break;
    }
    auto a = Clock::now();
    contexts->GetCurrentContext()->OnRemoteEvent(0, kKeyRight, nullptr);
    auto* s = dynamic_cast<BaseContext*>(contexts->GetCurrentContext());
    if (s && s->GetDrawingScreen()) s->GetDrawingScreen()->Update();
    auto b = Clock::now();
    if (contexts->GetCurrentContextId() != 8 || !s) {
      state.SkipWithError("RIGHT did not open the actions");
      break;
    }
    VxOsdRegion* region = s->GetMainRegion();
    auto c = Clock::now();
    ref<FindActionsInfo> info;
    DbRetryJob(GuideBench::pool, [&]() -> ZelStatus {
      info = nullptr;
      ref<DbRecording> r;
      if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
      return FindActionsInfo::CreateForRecording(GuideBench::pool, r.get(), &info);
    });
    benchmark::DoNotOptimize(info.get());
    OsdRegion* target = region->GetOsdRegion();
    copy->CopyTo(target, 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
    target->AddDirtyRect(Rect(0, 0, area.Width(), area.Height()));
    if (s->GetDrawingScreen()) s->GetDrawingScreen()->Update();
    auto d = Clock::now();
    ours.push_back(Ms(a, b));
    slides.push_back(gSlideMs);
    theirs.push_back(Ms(c, d));
    f->drain->Take();
  }
  SetSlideMover(nullptr);
  Report(state, ours, theirs);
  std::sort(slides.begin(), slides.end());
  if (!slides.empty()) state.counters["slide_p50_ms"] = slides[slides.size() / 2];
}
BENCHMARK(BM_RecordingRightToActions)->Unit(benchmark::kMillisecond)->Iterations(10);

TEST(GuideBench, Runs) {
  GuideBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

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
// KELU_GUIDE_BENCH_DAYS (default 300 x 1). The tests' volume holds 1024
// nodes, a node a station and a station day: 300 x 1 or 40 x 14 fit. The
// queries run on the cache's task manager as on the box.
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
#include "ui/recordings/tests/recfixture.h"

namespace {

using benchrun::Percentile;
using benchrun::Ms;

using Clock = std::chrono::steady_clock;

constexpr int32_t kFirstDay = 12000;
constexpr int32_t kTen = 10 * 3600;
constexpr int32_t kFirstNumber = 2;

int32_t Setting(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// A station's showings of one day, back to back from midnight: lengths of
// 30, 60 and 90 minutes in a turn that differs per station.
std::vector<std::pair<int32_t, int32_t>> DayOf(int32_t station) {
  static constexpr int32_t kLengths[] = {1800, 3600, 5400, 1800, 1800, 3600};
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t t = 0, k = station; t < 86400; k++) {
    int32_t length = std::min(kLengths[k % 6], 86400 - t);
    out.push_back({t, length});
    t += length;
  }
  return out;
}

// The fewest showings that cover [from, from + 90 min) of a day.
int32_t Covering(int32_t station, int32_t from) {
  int32_t n = 0;
  for (const auto& [start, length] : DayOf(station))
    if (start < from + 5400 && start + length > from) n++;
  return n;
}

// Query events, kept inside the element (it lives in the shared pool).
class QueryEvents : public EvtPipeElem {
 public:
  struct Seen {
    uint16_t kind;
    uint32_t serial;
    int32_t index;
  };
  static constexpr int32_t kCapacity = 4096;
  explicit QueryEvents(EvtPipeControl* control) : EvtPipeElem(control, "gridbench") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    if (event.Type() == kDbQueryEventType && count < kCapacity)
      seen[count++] = {event.SubCode(), event.Word(1), static_cast<int32_t>(event.Word(2))};
    return CONSUMED;
  }
  Seen seen[kCapacity];
  int32_t count = 0;
};

// The guide screen around the engine: its region, channel and window.
class BenchGuide : public GuideScreenServices {
 public:
  VxOsdScreen* GuideOsdScreen() override { return screen; }
  VxOsdRegion* GuideRegion() override { return region; }
  void UpdateDisplay() override {}
  void UpdateDisplayFull() override {}
  DbChannelListItem* GetCurrentChannel() override { return channel.get(); }
  void SetCurrentChannel(DbChannelListItem* c) override { channel = c; }
  DbShowing* GetCurrentShowing() override { return nullptr; }
  void SetCurrentShowing(DbShowing*) override {}
  void ForgetCurrentShowing() override {}
  void QueryBannerForShowing(DbChannelListItem*, const UiTime&) override {}
  void ShowChannelBanner(DbChannelListItem*) override {}
  void ShowNoListingsMessage() override {}
  void HideNoListingsMessage() override {}
  void DrawNoListingsMessage(VxOsdRegion*) override {}
  int32_t GetGuideChannelSet() override { return 4; }
  void GetGenreFilter(int32_t* category, int32_t* subcategory) override {
    *category = -1;
    *subcategory = -1;
  }
  UiTime GetQueryTime() override { return queryTime; }
  void SetQueryTime(const UiTime& t) override { queryTime = t; }
  UiTime FloorToHalfHour(const UiTime& t) override {
    UiTime out;
    out.seconds = t.seconds / 1800 * 1800;
    return out;
  }
  void RequestUpdateAfterIdle() override {}
  void OnSelect() override {}

  VxOsdScreen* screen = nullptr;
  VxOsdRegion* region = nullptr;
  ref<DbChannelListItem> channel;
  UiTime queryTime;
};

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

struct GuideBench : rectest::RecBox {
  void TestBody() override {}
  void SetUp() override {
    RecBox::SetUp();
    channels = Setting("KELU_GUIDE_BENCH_CHANNELS", 300);
    days = Setting("KELU_GUIDE_BENCH_DAYS", 1);
    auto a = Clock::now();
    MakePrograms();
    for (int32_t c = 0; c < channels && !::testing::Test::HasFatalFailure(); c++) AddChannel(c);
    buildSeconds = std::chrono::duration<double>(Clock::now() - a).count();
    fprintf(stderr, "guide: %d channels x %d days built in %.1f s\n", channels, days, buildSeconds);
    Reload();
    events = new (pool) QueryEvents(graph.get());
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
    peer.reset();
    unlink(peerPath.c_str());
    unlink((peerPath + "-wal").c_str());
    unlink((peerPath + "-shm").c_str());
    RecBox::TearDown();
  }

  // The volume holds about a thousand nodes: the showings share a few
  // dozen programs, so the lineup costs a node per station and per day.
  void MakePrograms() {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                for (int32_t n = 0; n < kPrograms; n++) {
                  ref<DbProgram> program;
                  std::string title = "Program " + std::to_string(n) + " of the evening";
                  if (ZelStatus e = DbProgram::New(Text(title.c_str()).get(), &program)) return e;
                  programs.push_back(program->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
  }
  void AddChannel(int32_t c) {
    const std::string call = "S" + std::to_string(c);
    DbObjId station = LineupStation(call.c_str(), kFirstNumber + c);
    std::vector<std::pair<int32_t, int32_t>> day = DayOf(c);
    for (int32_t d = 0; d < days; d++) {
      Vouch vouch;
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbStation> s;
                  ref<DbStationDay> stationDay;
                  if (ZelStatus e = DbStation::Fetch(station, &s)) return e;
                  if (ZelStatus e = DbStationDay::New(kFirstDay + d, s, &stationDay)) return e;
                  stationDay->ReserveShowings(static_cast<int32_t>(day.size()));
                  size_t n = static_cast<size_t>(c);
                  for (const auto& [start, length] : day) {
                    ref<DbProgram> program;
                    if (ZelStatus e = DbProgram::Fetch(programs[n++ % programs.size()], &program)) return e;
                    ref<DbShowing> showing;
                    if (ZelStatus e =
                            DbShowing::NewIn(stationDay.get(), kFirstDay + d, length, program, s, start, &showing))
                      return e;
                    if (ZelStatus e = stationDay->AddShowing(showing->GetObjectRef(), start)) return e;
                  }
                  return kZelOk;
                }),
                0);
      drain->Take();
    }
  }
  void Reload() {
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(
        pool, kDbCacheChannelList | kDbCachePollTask | kDbCacheRecordingList | kDbCacheNowShowingByClassic, 0, 1,
        &manager);
  }
  static ref<DbChannelListItem> ByNumber(int32_t number) {
    ref<DbChannelListItem> item;
    Job([&]() -> ZelStatus {
      ref<DbChannelList> list;
      if (ZelStatus s = DbGetChannelList(&list)) return s;
      return list->GetChannelByNumber(static_cast<uint32_t>(number), -1, &item);
    });
    return item;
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

  // The peer's table: every showing of the lineup, indexed by station and
  // start, in a file beside the volume.
  void BuildPeer() {
    peerPath = "/tmp/kelu-guidebench-" + std::to_string(getpid()) + ".db";
    peer = std::make_unique<sqlitepeer::Db>(peerPath);
    ASSERT_TRUE(peer->Ok());
    ASSERT_TRUE(peer->Exec(
        "CREATE TABLE showing(station INTEGER, start INTEGER, length INTEGER, title TEXT);"
        "CREATE INDEX showing_at ON showing(station, start);"));
    ASSERT_TRUE(peer->Exec("BEGIN"));
    sqlite3_stmt* put = peer->Prepare("INSERT INTO showing VALUES(?, ?, ?, ?)");
    ASSERT_NE(put, nullptr);
    for (int32_t c = 0; c < channels; c++) {
      std::vector<std::pair<int32_t, int32_t>> day = DayOf(c);
      for (int32_t d = 0; d < days; d++) {
        int32_t n = c;
        for (const auto& [start, length] : day) {
          std::string title = "Program " + std::to_string(n++ % kPrograms) + " of the evening";
          sqlite3_bind_int(put, 1, c);
          sqlite3_bind_int64(put, 2, static_cast<int64_t>(kFirstDay + d) * 86400 + start);
          sqlite3_bind_int(put, 3, length);
          sqlite3_bind_text(put, 4, title.c_str(), -1, SQLITE_TRANSIENT);
          ASSERT_TRUE(sqlitepeer::Db::Run(put));
        }
      }
    }
    ASSERT_TRUE(peer->Exec("COMMIT"));
    // Showings that began before the window and run into it: no showing is
    // longer than 90 minutes.
    query = peer->Prepare(
        "SELECT start, length, title FROM showing WHERE station = ? AND start > ? AND start < ? ORDER BY start");
    ASSERT_NE(query, nullptr);
  }

  static constexpr int32_t kPrograms = 40;
  std::vector<DbObjId> programs;
  int32_t channels = 0, days = 0;
  double buildSeconds = 0;
  ref<QueryEvents> events;
  ref<VxOsdRegion> region;
  BenchGuide guide;
  ref<BenchGrid> grid;
  std::string peerPath;
  std::unique_ptr<sqlitepeer::Db> peer;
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
  state.counters["p50_ms"] = Percentile(ours, 0.5);
  state.counters["p99_ms"] = Percentile(ours, 0.99);
  state.counters["peer_p50_ms"] = Percentile(peer, 0.5);
  state.counters["peer_p99_ms"] = Percentile(peer, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(peer, 0.5), 1e-9);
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

// RIGHT on a recording in the recordings list to its actions screen drawn
// and pushed; beside the info `CreateForRecording` makes in a job of its
// own plus a plain redraw of the actions screen's region. The list is
// entered again between keys (not timed).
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
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    state.PauseTiming();
    bool listed = toList();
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
    theirs.push_back(Ms(c, d));
    f->drain->Take();
  }
  Report(state, ours, theirs);
}
BENCHMARK(BM_RecordingRightToActions)->Unit(benchmark::kMillisecond)->Iterations(10);

TEST(GuideBench, Runs) {
  GuideBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

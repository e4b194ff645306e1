// The list guide over a lineup of many channels: DOWN in the channel list,
// CH+ (a page of channels) and FORWARD (half an hour), each from the key to
// both lists settled, drawn and pushed; beside SQLite's indexed queries of
// the same screenful (the showing on at the query time on the eight
// channels shown, and the selected channel's next eight showings) plus a
// plain redraw of the guide's region (its pixels copied back from a memory
// region and pushed). Per-key times give p50 and p99 counters; "ratio" is
// our p50 over the peer's; "draw_p50_ms" is the engine's Draw alone, the
// rest of a key being its handling, the queries' work and the push.
//
// The lineup's size comes from KELU_GUIDE_BENCH_CHANNELS and
// KELU_GUIDE_BENCH_DAYS (default 300 x 1): the tests' volume holds about a
// thousand nodes, a node a station and a station day. The queries run on
// the cache's task manager as on the box.
//
// The store holds the stand-in artwork the box's runs store, and the
// faces are the box's.
//
// The background hold-off is off, as in the guide's and the To Do list's
// tests: this thread's transactions rank below the query task's, so for
// five seconds after each of the task's starts they are refused, and every
// picture the draw loads retried with backoffs of seconds, 64 times.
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

#include "bench/artwork.h"
#include "bench/fixturerun.h"
#include "bench/guidelineup.h"
#include "bench/runstats.h"
#include "bench/sqlitepeer.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbquery.h"
#include "db/query/dbwhatsonchannel.h"
#include "db/query/dbwhatsonnow.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "graphics/osd.h"
#include "testing/kelutest.h"
#include "ui/recordings/tests/recfixture.h"
#include "ui/watch/keluguideguts.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;
using namespace guidebench;

using Clock = std::chrono::steady_clock;

class BenchList : public KeluGuideGuts {
 public:
  BenchList(GuideScreenServices* screen, ContextManager* contexts, EvtPipeElem* listener, uint32_t highest)
      : KeluGuideGuts(screen, contexts), listenerM(listener), highestM(highest) {}
  UiTime now;
  int32_t bonks = 0;

 protected:
  void PlaySound(int32_t) override {}
  void Bonk() override { bonks++; }
  UiTime Now() override { return now; }
  int32_t FRemoteHasDelimiter() override { return 1; }
  uint32_t HighestChannelNumber() override { return highestM; }
  EvtPipeElem* QueryListener() override { return listenerM; }

 private:
  EvtPipeElem* listenerM;
  uint32_t highestM;
};

struct ListBench : LineupBench {
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    BuildLineup("list guide");
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCachePollTask | kDbCacheRecordingList, 0, 1, &manager);
    events = new (pool) QueryEvents(graph.get(), "listbench");
    events->Subscribe(kDbQueryEventType);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(54, 42, 600, 394);
    guide.screen = screen.get();
    guide.region = region.get();
    BuildPeer();
  }
  // The recording screens' groups with the artwork for every picture it has.
  Groups_t Groups() override {
    Groups_t groups = RecBox::Groups();
    for (auto& [number, items] : groups)
      for (rmtest::Item& item : items) {
        if (item.objectType != kRmImageType) continue;
        std::string art = benchart::Picture(RmMakeId(number, static_cast<uint32_t>(item.number)));
        if (!art.empty()) item.file = PutFile(art);
      }
    return groups;
  }
  void TearDown() override {
    Leave();
    guide.channel = nullptr;
    region = nullptr;
    events = nullptr;
    RemovePeer();
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }

  // The guide entered on the first channel at 10:07 of the first day, up
  // to both lists drawn and pushed.
  bool Enter() {
    Leave();
    list = new (pool) BenchList(&guide, contexts.get(), events.get(),
                                static_cast<uint32_t>(kFirstNumber + channels - 1));
    list->now.seconds = static_cast<uint32_t>(kFirstDay) * 86400 + kTen + 420;
    guide.queryTime.seconds = static_cast<uint32_t>(kFirstDay) * 86400 + kTen;
    list->Initialize(region.get());
    ref<DbChannelListItem> channel = ByNumber(kFirstNumber);
    if (!channel) return false;
    list->EnterGuideMode(channel.get(), true);
    return SettleAndDraw();
  }
  void Leave() {
    if (list) list->ExitGuideMode(false);
    list = nullptr;
  }
  static bool Settled(DbQuery* q) { return q && q->FActiveSettled() && q->completeM; }
  // Hands the query events to the engine until both lists' windows are
  // loaded and no event is left, then draws and pushes. Bounded, for a busy
  // machine.
  bool SettleAndDraw() {
    for (int32_t i = 0; i < 20000; i++) {
      bool ready = Settled(list->GetWhatsOnNowQuery()) && Settled(list->GetWhatsOnChannelQuery());
      while (events->PollEventNow() != NOEVENT) {
      }
      int32_t handled = events->count;
      for (int32_t k = 0; k < events->count; k++) {
        const QueryEvents::Seen& s = events->seen[k];
        list->OnQuery(s.kind, static_cast<int32_t>(s.serial), s.index);
      }
      events->count = 0;
      if (ready && handled == 0) {
        auto a = Clock::now();
        list->Draw(region.get(), false);
        drawMs = Ms(a, Clock::now());
        screen->Update();
        return true;
      }
      if (handled == 0) {
        ZelTime wait(ZelTime::kNsPerSec / 1000);
        events->PollEvent(&wait);
      }
    }
    return false;
  }

  void BuildPeer() {
    BuildPeerTable("listbench");
    onAt = peer->Prepare(
        "SELECT start, length, title FROM showing WHERE station = ? AND start <= ? ORDER BY start DESC LIMIT 1");
    schedule = peer->Prepare(
        "SELECT start, length, title FROM showing WHERE station = ? AND start + length > ? AND start > ? - 5400 "
        "ORDER BY start LIMIT 8");
    ASSERT_NE(onAt, nullptr);
    ASSERT_NE(schedule, nullptr);
  }

  ref<QueryEvents> events;
  ref<VxOsdRegion> region;
  BenchGuide guide;
  ref<BenchList> list;
  double drawMs = 0;  // the engine's Draw in the last SettleAndDraw
  sqlite3_stmt* onAt = nullptr;
  sqlite3_stmt* schedule = nullptr;
};

ListBench* gBenchG = nullptr;



// SQLite's screenful from the first channel shown and the selected one,
// then the guide's region copied back from memory and pushed.
class Peer {
 public:
  Peer() {
    OsdRegion* shown = gBenchG->region->GetOsdRegion();
    area = Rect(0, 0, 600, 394);
    Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
    shown->CopyTo(copy.get(), 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
  }
  void Run(int32_t first, int32_t selected, int64_t at) {
    ListBench* f = gBenchG;
    for (int32_t c = 0; c < KeluGuideGuts::kRows; c++) {
      sqlite3_bind_int(f->onAt, 1, ((first + c) % f->channels + f->channels) % f->channels);
      sqlite3_bind_int64(f->onAt, 2, at);
      while (sqlite3_step(f->onAt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(f->onAt, 2));
      sqlite3_reset(f->onAt);
    }
    sqlite3_bind_int(f->schedule, 1, selected);
    sqlite3_bind_int64(f->schedule, 2, at);
    sqlite3_bind_int64(f->schedule, 3, at);
    while (sqlite3_step(f->schedule) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(f->schedule, 2));
    sqlite3_reset(f->schedule);
    OsdRegion* shown = f->region->GetOsdRegion();
    copy->CopyTo(shown, area.left, area.top, 0, 0, area.Width(), area.Height(), false, false, 0);
    shown->AddDirtyRect(area);
    f->screen->Update();
  }

 private:
  ref<OsdRegion> copy;
  Rect area;
};

// One key, then both lists settled, drawn and pushed. A key the engine
// refuses (the lineup's end), and every `reentry` keys when it is not 0,
// enter again, not timed.
void KeyToDrawn(benchmark::State& state, void (*key)(BenchList*), int32_t reentry = 0) {
  ListBench* f = gBenchG;
  if (!f->Enter()) {
    state.SkipWithError("the guide did not settle");
    return;
  }
  Peer peer;
  std::vector<double> ours, theirs, draws;
  int32_t reentered = 0, steps = 0;
  for (auto _ : state) {
    if (reentry && steps++ == reentry) {
      state.PauseTiming();
      bool entered = f->Enter();
      steps = 1;
      state.ResumeTiming();
      if (!entered) {
        state.SkipWithError("the guide did not settle");
        break;
      }
    }
    int32_t bonks = f->list->bonks;
    auto a = Clock::now();
    key(f->list.get());
    bool drawn = f->SettleAndDraw();
    auto b = Clock::now();
    if (!drawn) {
      state.SkipWithError("the guide did not settle");
      break;
    }
    if (f->list->bonks != bonks) {
      state.PauseTiming();
      reentered++;
      drawn = f->Enter();
      state.ResumeTiming();
      if (!drawn) {
        state.SkipWithError("the guide did not settle");
        break;
      }
      continue;
    }
    int32_t first = f->list->GetList1Top();
    int32_t selected = first + f->list->GetSelectedRow(1);
    int64_t at = f->list->GetQueryTime().seconds;
    auto c = Clock::now();
    peer.Run(first, selected, at);
    auto d = Clock::now();
    ours.push_back(Ms(a, b));
    draws.push_back(f->drawMs);
    theirs.push_back(Ms(c, d));
    f->drain->Take();
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["reentered"] = reentered;
  if (!draws.empty()) state.counters["draw_p50_ms"] = Percentile(draws, 0.5);
  state.counters["channels"] = f->channels;
}

void BM_ListDownToDrawn(benchmark::State& state) {
  KeyToDrawn(state, [](BenchList* g) { g->OnUpDown(1); });
}
BENCHMARK(BM_ListDownToDrawn)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ListChannelUpToDrawn(benchmark::State& state) {
  KeyToDrawn(state, [](BenchList* g) { g->OnSurf(1); });
}
BENCHMARK(BM_ListChannelUpToDrawn)->Unit(benchmark::kMillisecond)->Iterations(200);

// FORWARD steps half an hour: entered again before the window leaves the
// lineup's days (the guide enters at 10:00 of the first).
void BM_ListForwardToDrawn(benchmark::State& state) {
  KeyToDrawn(state, [](BenchList* g) { g->OnPlayDirection(1); }, std::min(gBenchG->days * 48 - 24, 200));
}
BENCHMARK(BM_ListForwardToDrawn)->Unit(benchmark::kMillisecond)->Iterations(200);

TEST(ListGuideBench, Runs) {
  ListBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

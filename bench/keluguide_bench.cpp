// The list guide over a lineup of many channels: DOWN in the channel list,
// CH+ (a page of channels) and FORWARD (half an hour), each from the key to
// both lists settled, drawn and pushed; beside SQLite's indexed queries of
// the same screenful (the showing on at the query time on the eight
// channels shown, and the selected channel's next eight showings) plus a
// plain redraw of the guide's region (its pixels copied back from a memory
// region and pushed). Per-key times give p50 and p99 counters; "ratio" is
// our p50 over the peer's.
//
// The lineup's size comes from KELU_GUIDE_BENCH_CHANNELS and
// KELU_GUIDE_BENCH_DAYS (default 300 x 1): the tests' volume holds about a
// thousand nodes, a node a station and a station day. The queries run on
// the cache's task manager as on the box.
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

#include "bench/fixturerun.h"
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

using Clock = std::chrono::steady_clock;

constexpr int32_t kFirstDay = 12000;
constexpr int32_t kTen = 10 * 3600;
constexpr int32_t kFirstNumber = 2;
constexpr int32_t kPrograms = 40;

int32_t Setting(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// A station's day, back to back from midnight: 30, 60 and 90 minutes in a
// turn that differs per station.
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

std::string TitleOf(size_t n) { return "Program " + std::to_string(n % kPrograms) + " of the evening"; }

// Query events kept inside the element (it lives in the shared pool) and
// handed to the engine outside the pipe's dispatch.
class QueryEvents : public EvtPipeElem {
 public:
  struct Seen {
    uint16_t kind;
    uint32_t serial;
    int32_t index;
  };
  static constexpr int32_t kCapacity = 4096;
  explicit QueryEvents(EvtPipeControl* control) : EvtPipeElem(control, "listbench") {}
  int32_t Classify(EvtEvent) override { return QEVENT; }
  int32_t Handle(EvtEvent event) override {
    if (event.Type() == kDbQueryEventType && count < kCapacity)
      seen[count++] = {event.SubCode(), event.Word(1), static_cast<int32_t>(event.Word(2))};
    return CONSUMED;
  }
  Seen seen[kCapacity];
  int32_t count = 0;
};

// The guide screen around the engine.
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
  int32_t GetGuideChannelSet() override { return kGuideDefaultChannelSet; }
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

struct ListBench : rectest::RecBox {
  void TestBody() override {}
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    channels = Setting("KELU_GUIDE_BENCH_CHANNELS", 300);
    days = Setting("KELU_GUIDE_BENCH_DAYS", 1);
    auto a = Clock::now();
    MakePrograms();
    for (int32_t c = 0; c < channels && !::testing::Test::HasFatalFailure(); c++) AddChannel(c);
    fprintf(stderr, "list guide: %d channels x %d days built in %.1f s\n", channels, days,
            std::chrono::duration<double>(Clock::now() - a).count());
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCachePollTask | kDbCacheRecordingList, 0, 1, &manager);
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
    for (const char* end : {"", "-wal", "-shm"}) unlink((peerPath + end).c_str());
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }

  void MakePrograms() {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                programs.clear();
                for (int32_t n = 0; n < kPrograms; n++) {
                  ref<DbProgram> program;
                  if (ZelStatus e = DbProgram::New(Text(TitleOf(static_cast<size_t>(n)).c_str()).get(), &program))
                    return e;
                  programs.push_back(program->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
  }
  // A station on channel kFirstNumber + c with its days; the save checks
  // the showings' references, vouched for until the commit ends.
  void AddChannel(int32_t c) {
    std::string call = "S";
    call += std::to_string(c);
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
  static ref<DbChannelListItem> ByNumber(int32_t number) {
    ref<DbChannelListItem> item;
    Job([&]() -> ZelStatus {
      ref<DbChannelList> list;
      if (ZelStatus s = DbGetChannelList(&list)) return s;
      return list->GetChannelByNumber(static_cast<uint32_t>(number), -1, &item);
    });
    return item;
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
        list->Draw(region.get(), false);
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

  // The peer's table: every showing of the lineup, indexed by station and
  // start, in a file beside the volume.
  void BuildPeer() {
    peerPath = "/tmp/kelu-listbench-" + std::to_string(getpid()) + ".db";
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
        size_t n = static_cast<size_t>(c);
        for (const auto& [start, length] : day) {
          std::string title = TitleOf(n++);
          sqlite3_bind_int(put, 1, c);
          sqlite3_bind_int64(put, 2, static_cast<int64_t>(kFirstDay + d) * 86400 + start);
          sqlite3_bind_int(put, 3, length);
          sqlite3_bind_text(put, 4, title.c_str(), -1, SQLITE_TRANSIENT);
          ASSERT_TRUE(sqlitepeer::Db::Run(put));
        }
      }
    }
    ASSERT_TRUE(peer->Exec("COMMIT"));
    onAt = peer->Prepare(
        "SELECT start, length, title FROM showing WHERE station = ? AND start <= ? ORDER BY start DESC LIMIT 1");
    schedule = peer->Prepare(
        "SELECT start, length, title FROM showing WHERE station = ? AND start + length > ? AND start > ? - 5400 "
        "ORDER BY start LIMIT 8");
    ASSERT_NE(onAt, nullptr);
    ASSERT_NE(schedule, nullptr);
  }

  std::vector<DbObjId> programs;
  int32_t channels = 0, days = 0;
  ref<QueryEvents> events;
  ref<VxOsdRegion> region;
  BenchGuide guide;
  ref<BenchList> list;
  std::string peerPath;
  std::unique_ptr<sqlitepeer::Db> peer;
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
  std::vector<double> ours, theirs;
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
    theirs.push_back(Ms(c, d));
    f->drain->Take();
  }
  state.counters["p50_ms"] = Percentile(ours, 0.5);
  state.counters["p99_ms"] = Percentile(ours, 0.99);
  state.counters["peer_p50_ms"] = Percentile(theirs, 0.5);
  state.counters["peer_p99_ms"] = Percentile(theirs, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(theirs, 0.5), 1e-9);
  state.counters["reentered"] = reentered;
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

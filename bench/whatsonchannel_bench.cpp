// A what's-on-channel query from SetActive to settled on the cache's task
// manager thread, over "KELU_WHATSON_BENCH_STATIONS" stations (200 by
// default) with 14 days of hourly showings: the banner (one row and its
// neighbours) and a 7-row window. Beside it SQLite answers the same rows
// from an indexed table of the same showings, joined to each row's program
// for its title as the screen gets its program; the selects alone are
// reported too.
#include <sqlite3.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/sqlitepeer.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "db/query/dbwhatsonchannel.h"
#include "db/query/tests/queryfixture.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "events/evtpipe.h"
#include "mfs/fsfile.h"
#include "mfs/fslock.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zeltask.h"
#include "runtime/zelthread.h"

namespace {

int32_t Stations() {
  static const int32_t n = [] {
    const char* v = getenv("KELU_WHATSON_BENCH_STATIONS");
    int32_t want = v && *v ? atoi(v) : 200;
    return want > 0 ? want : 200;
  }();
  return n;
}
constexpr int32_t kDays = 14;
constexpr int32_t kFirstDay = 200;
constexpr int32_t kHour = 3600;
constexpr int32_t kPerDay = 24;

ZelTime At(int32_t day, int32_t seconds) {
  ZelTime t;
  t.FromDaySeconds(day, seconds);
  return t;
}

struct Guide {
  // A node per station, program and day, with room to spare.
  benchvolume::Volume volume{1u << 22, 1u << 20, 4096 + 48 * static_cast<uint32_t>(Stations())};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<EvtPipeControl> control;
  ref<querytest::Listener> listener;
  std::vector<DbObjId> stations;
  sqlitepeer::Db* peer = nullptr;

  Guide() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("wocbench", 64u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, kDbCachePollTask, 0, 1, &manager);
    for (int32_t s = 0; s < Stations(); s++) MakeStation(s);
    control = new (pool) EvtPipeControl();
    listener = new (pool) querytest::Listener(control.get());
    listener->Subscribe(kDbQueryEventType);
    MakePeer();
  }

  // One station, its programs and its days, in one job; the save checks the
  // showings' references against an exempt watch of this process.
  void MakeStation(int32_t s) {
    uint32_t owner = DbWatchTable()->NewOwnerId();
    DbWatchTable()->Watch(owner, 0);
    FsDibs::PushExempt(owner);
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      DbTxnGuard guard;
      std::string call = "S" + std::to_string(s);
      ref<DbStation> station;
      ZelStatus e = DbStation::New(ZelStringRef(call).get(), ZelStringRef("n").get(), &station);
      std::vector<ref<DbProgram>> programs(kPerDay);
      for (int32_t p = 0; e == kZelOk && p < kPerDay; p++)
        e = DbProgram::New(ZelStringRef("P" + std::to_string(p)).get(), &programs[p]);
      for (int32_t d = 0; e == kZelOk && d < kDays; d++) {
        ref<DbStationDay> day;
        if ((e = DbStationDay::New(kFirstDay + d, station, &day))) break;
        day->ReserveShowings(kPerDay);
        for (int32_t h = 0; e == kZelOk && h < kPerDay; h++) {
          ref<DbShowing> showing;
          e = DbShowing::NewIn(day.get(), kFirstDay + d, kHour, programs[h], station, h * kHour, &showing);
          if (e == kZelOk) e = day->AddShowing(showing->GetObjectRef(), h * kHour);
        }
      }
      if (e == kZelOk) e = DbJob::SaveAll();
      if (e == kZelOk) stations.push_back(station->GetObjectRef());
      return guard.End(e);
    });
    FsDibs::PopExempt();
    DbWatchTable()->Unwatch(owner, 0);
    DbWatchTable()->FreeOwnerId(owner);
    if (status != kZelOk) abort();
  }

  ~Guide() { delete peer; }

  ref<ZelString> ZelStringRef(const std::string& s) { return new (pool) ZelString(s.c_str()); }

  void MakePeer() {
    peer = new sqlitepeer::Db(volume.root + "/peer.db");
    if (!peer->Ok() ||
        !peer->Exec("CREATE TABLE showing(station INTEGER, start INTEGER, duration INTEGER, program INTEGER)") ||
        !peer->Exec("CREATE INDEX showing_at ON showing(station, start)") ||
        !peer->Exec("CREATE TABLE program(id INTEGER PRIMARY KEY, title TEXT)") || !peer->Exec("BEGIN"))
      abort();
    sqlite3_stmt* add = peer->Prepare("INSERT INTO showing VALUES(?, ?, ?, ?)");
    sqlite3_stmt* title = peer->Prepare("INSERT INTO program VALUES(?, ?)");
    for (int32_t s = 0; s < Stations(); s++)
      for (int32_t h = 0; h < kPerDay; h++) {
        // The titles the programs were made with.
        char text[16];
        snprintf(text, sizeof text, "P%d", h);
        sqlite3_bind_int(title, 1, s * kPerDay + h);
        sqlite3_bind_text(title, 2, text, -1, SQLITE_TRANSIENT);
        if (!sqlitepeer::Db::Run(title)) abort();
      }
    for (int32_t s = 0; s < Stations(); s++)
      for (int32_t d = 0; d < kDays; d++)
        for (int32_t h = 0; h < kPerDay; h++) {
          sqlite3_bind_int(add, 1, s);
          sqlite3_bind_int64(add, 2, int64_t{kFirstDay + d} * 86400 + h * kHour);
          sqlite3_bind_int(add, 3, kHour);
          sqlite3_bind_int(add, 4, s * kPerDay + h);
          if (!sqlitepeer::Db::Run(add)) abort();
        }
    if (!peer->Exec("COMMIT")) abort();
  }

  ref<DbChannelListItem> Channel(int32_t s) {
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, static_cast<uint32_t>(s + 2), 0, 0, stations[s].idFile, 0};
    return new (pool) DbChannelListItem(0, 1, words, nullptr);
  }
};

Guide* guideG = nullptr;

Guide& Shared() {
  if (!guideG) guideG = new Guide();
  return *guideG;
}

// The task manager's process's processor time so far, in seconds (0 when
// it cannot be read).
double ManagerCpuSeconds(Guide& g) {
  ref<ZelTaskManager> tasks;
  g.manager->GetTaskManager(&tasks);
  clockid_t clock;
  timespec ts{};
  if (!tasks || !tasks->Thread() || clock_getcpuclockid(tasks->Thread()->Pid(), &clock) != 0 ||
      clock_gettime(clock, &ts) != 0)
    return 0;
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// rows visible rows; the window holds them and one neighbour each side.
// The counter manager_us is the task manager's own processor time a query;
// kept is the object cache's evicted records kept aside at the end, and
// pool_free_mb what its pool has left.
void Query(benchmark::State& state, int32_t rows) {
  Guide& g = Shared();
  int32_t i = 0;
  double cpuBefore = ManagerCpuSeconds(g);
  for (auto _ : state) {
    int32_t s = i * 37 % Stations(), day = kFirstDay + 1 + i % (kDays - 2);
    i++;
    ref<DbChannelListItem> channel = g.Channel(s);
    ref<DbWhatsOnChannelUnfiltered> q = DbWhatsOnChannelUnfiltered::Create(
        g.pool, g.listener.get(), rows + 2, 1, 0, 1, 0, channel.get(), At(day, 10 * kHour + 600));
    g.listener->seen.count = 0;
    auto start = std::chrono::steady_clock::now();
    q->SetActive(0, rows);
    bool settled = g.listener->UntilSettled();
    auto end = std::chrono::steady_clock::now();
    q->Stop();
    if (!settled) state.SkipWithError("never settled");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  if (state.iterations() > 0)
    state.counters["manager_us"] = (ManagerCpuSeconds(g) - cpuBefore) * 1e6 / static_cast<double>(state.iterations());
  state.counters["kept"] = g.manager->KeptCount();
  state.counters["pool_free_mb"] = g.pool->FreeBytes() / double(1u << 20);
}

void BM_WhatsOnChannelBanner(benchmark::State& state) { Query(state, 1); }
void BM_WhatsOnChannelSevenRows(benchmark::State& state) { Query(state, 7); }

// The same rows from SQLite: the one on the air and the one before, then
// the rows below; joined, each row's title comes with it as the screen's
// program does, and its text is read.
void Peer(benchmark::State& state, int32_t rows, bool titles) {
  Guide& g = Shared();
  const char* beforeSql = titles ? "SELECT s.start, s.duration, p.title FROM showing s JOIN program p ON p.id = s.program "
                                   "WHERE s.station = ? AND s.start <= ? ORDER BY s.start DESC LIMIT 2"
                                 : "SELECT start, duration, program FROM showing WHERE station = ? AND start <= ? "
                                   "ORDER BY start DESC LIMIT 2";
  const char* afterSql = titles ? "SELECT s.start, s.duration, p.title FROM showing s JOIN program p ON p.id = s.program "
                                  "WHERE s.station = ? AND s.start > ? ORDER BY s.start LIMIT ?"
                                : "SELECT start, duration, program FROM showing WHERE station = ? AND start > ? "
                                  "ORDER BY start LIMIT ?";
  sqlite3_stmt* before = g.peer->Prepare(beforeSql);
  sqlite3_stmt* after = g.peer->Prepare(afterSql);
  int32_t i = 0;
  int64_t found = 0, letters = 0;
  auto take = [&](sqlite3_stmt* st) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      found++;
      if (titles) letters += sqlite3_column_bytes(st, 2) + (sqlite3_column_text(st, 2) ? 0 : 1);
    }
    sqlite3_reset(st);
  };
  for (auto _ : state) {
    int32_t s = i * 37 % Stations(), day = kFirstDay + 1 + i % (kDays - 2);
    i++;
    int64_t t = int64_t{day} * 86400 + 10 * kHour + 600;
    auto start = std::chrono::steady_clock::now();
    sqlite3_bind_int(before, 1, s);
    sqlite3_bind_int64(before, 2, t);
    take(before);
    sqlite3_bind_int(after, 1, s);
    sqlite3_bind_int64(after, 2, t);
    sqlite3_bind_int(after, 3, rows);
    take(after);
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  if (found != int64_t{rows + 2} * state.iterations()) state.SkipWithError("wrong row count");
  if (titles && letters < found * 2) state.SkipWithError("titles missing");
}

void BM_SqliteBanner(benchmark::State& state) { Peer(state, 1, true); }
void BM_SqliteSevenRows(benchmark::State& state) { Peer(state, 7, true); }
void BM_SqliteSelectsBanner(benchmark::State& state) { Peer(state, 1, false); }
void BM_SqliteSelectsSevenRows(benchmark::State& state) { Peer(state, 7, false); }

}  // namespace

BENCHMARK(BM_WhatsOnChannelBanner)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhatsOnChannelSevenRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteBanner)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSevenRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSelectsBanner)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSelectsSevenRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The cache's task manager is a process of its own: stop it before leaving.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // No fixture (a filter that matches nothing): no manager to stop.
  if (guideG) {
    DbCacheManager::Destroy();
    // The volume goes last, and with it the run's box root.
    delete guideG;
  }
  return 0;
}

// A what's-on-channel query from SetActive to settled on the cache's task
// manager thread, over 200 stations with 14 days of hourly showings: the
// banner (one row and its neighbours) and a 7-row window. Beside it SQLite
// answers the same rows from an indexed table of the same showings.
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

constexpr int32_t kStations = 200;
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
  benchvolume::Volume volume{1u << 22, 1u << 20, 20000};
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
    for (int32_t s = 0; s < kStations; s++) MakeStation(s);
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

  ref<ZelString> ZelStringRef(const std::string& s) { return new (pool) ZelString(s.c_str()); }

  void MakePeer() {
    peer = new sqlitepeer::Db(volume.root + "/peer.db");
    if (!peer->Ok() ||
        !peer->Exec("CREATE TABLE showing(station INTEGER, start INTEGER, duration INTEGER, program INTEGER)") ||
        !peer->Exec("CREATE INDEX showing_at ON showing(station, start)") || !peer->Exec("BEGIN"))
      abort();
    sqlite3_stmt* add = peer->Prepare("INSERT INTO showing VALUES(?, ?, ?, ?)");
    for (int32_t s = 0; s < kStations; s++)
      for (int32_t d = 0; d < kDays; d++)
        for (int32_t h = 0; h < kPerDay; h++) {
          sqlite3_bind_int(add, 1, s);
          sqlite3_bind_int64(add, 2, int64_t{kFirstDay + d} * 86400 + h * kHour);
          sqlite3_bind_int(add, 3, kHour);
          sqlite3_bind_int(add, 4, h);
          if (!sqlitepeer::Db::Run(add)) abort();
        }
    if (!peer->Exec("COMMIT")) abort();
  }

  ref<DbChannelListItem> Channel(int32_t s) {
    uint32_t words[kDbEntryWords] = {kDbEntryInGuide, static_cast<uint32_t>(s + 2), 0, 0, stations[s].idFile, 0};
    return new (pool) DbChannelListItem(0, 1, words, nullptr);
  }
};

bool madeG = false;

Guide& Shared() {
  static Guide* guide = new Guide();
  madeG = true;
  return *guide;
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
    int32_t s = i * 37 % kStations, day = kFirstDay + 1 + i % (kDays - 2);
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
// the rows below.
void Peer(benchmark::State& state, int32_t rows) {
  Guide& g = Shared();
  sqlite3_stmt* before = g.peer->Prepare(
      "SELECT start, duration, program FROM showing WHERE station = ? AND start <= ? ORDER BY start DESC LIMIT 2");
  sqlite3_stmt* after = g.peer->Prepare(
      "SELECT start, duration, program FROM showing WHERE station = ? AND start > ? ORDER BY start LIMIT ?");
  int32_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    int32_t s = i * 37 % kStations, day = kFirstDay + 1 + i % (kDays - 2);
    i++;
    int64_t t = int64_t{day} * 86400 + 10 * kHour + 600;
    auto start = std::chrono::steady_clock::now();
    sqlite3_bind_int(before, 1, s);
    sqlite3_bind_int64(before, 2, t);
    while (sqlite3_step(before) == SQLITE_ROW) found++;
    sqlite3_reset(before);
    sqlite3_bind_int(after, 1, s);
    sqlite3_bind_int64(after, 2, t);
    sqlite3_bind_int(after, 3, rows);
    while (sqlite3_step(after) == SQLITE_ROW) found++;
    sqlite3_reset(after);
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  if (found != int64_t{rows + 2} * state.iterations()) state.SkipWithError("wrong row count");
}

void BM_SqliteBanner(benchmark::State& state) { Peer(state, 1); }
void BM_SqliteSevenRows(benchmark::State& state) { Peer(state, 7); }

}  // namespace

BENCHMARK(BM_WhatsOnChannelBanner)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhatsOnChannelSevenRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteBanner)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteSevenRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The cache's task manager is a process of its own: stop it before leaving.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // No fixture (a filter that matches nothing): no manager to stop.
  if (madeG) DbCacheManager::Destroy();
  return 0;
}

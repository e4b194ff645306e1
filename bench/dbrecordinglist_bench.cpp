// The recording list over 2,000 stored recordings (200 finished, 1,800
// scheduled ten minutes apart): a reload from the names of
// "/Recording/Active", the first scheduled recording, and the recordings on
// the tuner in a two-hour window, beside DbCountDirectoryEntries of the same
// directory and SQLite holding the same keys in an indexed table (the
// reload's peer reads every key in order; the look-ups' peers use an index
// on state and start).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchcommit.h"
#include "bench/benchvolume.h"
#include "bench/sqlitepeer.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// Must be a multiple of kPerCommit, since Store fills whole batches without clamping the last:
// 2,000 / 50 makes 40 commits.
constexpr int kRecordings = 2000;
constexpr int kFinished = 200;
constexpr int kPerCommit = 50;
constexpr int32_t kDay = 12000;
constexpr int32_t kDuration = 1800;

ZelTime At(int32_t day, int32_t second) {
  ZelTime t;
  t.FromDaySeconds(day, second);
  return t;
}

struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<DbRecordingList> list;
  // Members are initialized in the order they are declared, so this must stay below volume, whose
  // root it reads.
  sqlitepeer::Db peer{volume.root + "/peer.db"};
  sqlite3_stmt* keys = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* range = nullptr;
  // The window runs from 10:00 (36000 s) to 12:00 (43200 s) on a day well inside the scheduled
  // stretch.
  ZelTime rangeStart = At(kDay + 6, 36000), rangeEnd = At(kDay + 6, 43200);

  // The order matters: the recordings are stored before the list is fetched, so that it finds all
  // 2,000, and Peer comes last because it copies its rows out of that list. Any failure on the way
  // aborts.
  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("reclistbench", 64u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    if (!manager || !peer.Ok()) abort();
    Store();
    ref<DbCacheList> l;
    if (DbRetryJob(pool, [&]() { return manager->GetRecordingList(&l); }) != kZelOk) abort();
    // The manager hands the list out as its base type; the cast gives back the type whose look-ups
    // the benchmarks call.
    list = static_cast<DbRecordingList*>(l.get());
    if (list->GetEntryCount() != kRecordings) abort();
    Peer();
  }
  // Recording i: finished ones first, on day kDay, then scheduled ones
  // every ten minutes from day kDay + 1.
  static int32_t Second(int i) { return (i < kFinished ? i : i - kFinished) * 600; }
  // Seconds past midnight carry into the day, 144 recordings to a day. Recording 199 is at 119,400
  // s, so day kDay + 1 at second 33,000. Recording 1999 is at 1,079,400 s, so day kDay + 13 at
  // second 42,600.
  static int32_t Day(int i) { return (i < kFinished ? kDay : kDay + 1) + Second(i) / 86400; }
  // Make tests for 4 to decide what a finished recording needs, and the peer's query for the first
  // scheduled one has 6 written into it, so these numbers must change together.
  static int32_t State(int i) { return i < kFinished ? 4 : 6; }
  // Runs inside a commit and returns the first error, which ends the batch. Program and station
  // come as ids and are fetched afresh for each recording. The showing, behavior and part are
  // created in the recording, so it must be made first.
  ZelStatus Make(int i, DbObjId program, DbObjId station) {
    int32_t day = Day(i), second = Second(i) % 86400;
    ref<DbRecording> r;
    if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, 7, 2, State(i), &r)) return s;
    ref<DbProgram> p;
    ref<DbStation> st;
    if (ZelStatus s = DbProgramBase::Fetch(program, &p)) return s;
    if (ZelStatus s = DbStationBase::Fetch(station, &st)) return s;
    ref<DbShowing> showing;
    if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, kDuration, p, st, second, &showing)) return s;
    r->SetShowing(showing.get());
    ref<DbRecordingBehavior> b;
    if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
    r->SetRecordingBehavior(b.get());
    // Only finished recordings get a part and actual start and stop times, the stop being
    // kDuration (1,800 s) after the start.
    if (State(i) == 4) {
      ref<DbRecordingPart> part;
      if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
      r->AddPart(part.get());
      r->SetStartTime(At(day, second));
      r->SetStopTime(At(day, second + kDuration));
    }
    return kZelOk;
  }
  template <class Body>
  ZelStatus Commit(Body body) {
    return benchdb::Commit(pool, body);
  }
  void Store() {
    ref<DbProgram> program;
    ref<DbStation> station;
    if (Commit([&]() -> ZelStatus {
          if (ZelStatus s = DbProgramBase::New(new (pool) ZelString("News"), &program)) return s;
          return DbStationBase::New(new (pool) ZelString("KXYZ"), new (pool) ZelString("Channel 9"), &station);
        }) != kZelOk)
      abort();
    // The program and station are committed on their own first, and every recording then refers to
    // the same pair by these ids.
    DbObjId p = program->GetObjectRef(), s = station->GetObjectRef();
    for (int done = 0; done < kRecordings; done += kPerCommit)
      if (Commit([&]() -> ZelStatus {
            for (int i = done; i < done + kPerCommit; i++)
              if (ZelStatus e = Make(i, p, s)) return e;
            return kZelOk;
          }) != kZelOk)
        abort();
  }
  // The same keys (the entries' own texts), states and padded intervals.
  void Peer() {
    // The primary key gives an index on key for reading in order. The second index holds the rows
    // of one state sorted by start, so the first scheduled row can be taken from it without a
    // sort.
    if (!peer.Exec("CREATE TABLE rec(key TEXT PRIMARY KEY, state INTEGER, start INTEGER, stop INTEGER, id INTEGER)") ||
        !peer.Exec("CREATE INDEX rec_state_start ON rec(state, start)") || !peer.Exec("BEGIN"))
      abort();
    sqlite3_stmt* insert = peer.Prepare("INSERT INTO rec VALUES(?1, ?2, ?3, ?4, ?5)");
    DbRetryJob(pool, [&]() -> ZelStatus {
      // Held over the whole copy, so that the count, the indexes and the entry references all
      // belong to the same state of the list.
      DbCacheListLock hold(list.get());
      for (int32_t i = 0; i < list->GetEntryCount(); i++) {
        // An entry's state and times are read only after it has been filled; a failure leaves the
        // job with that status.
        if (ZelStatus s = list->EnsureEntryFilled(i)) return s;
        const DbRecordingListEntry& e = list->EntryAt(i);
        ref<ZelString> key = list->GetEntryKey(e);
        sqlite3_bind_text(insert, 1, key->Utf8(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, e.state);
        sqlite3_bind_int64(insert, 3, e.PaddedStart().Value());
        sqlite3_bind_int64(insert, 4, e.PaddedEnd().Value());
        sqlite3_bind_int64(insert, 5, e.recordingId);
        if (!sqlitepeer::Db::Run(insert)) abort();
      }
      return kZelOk;
    });
    if (!peer.Exec("COMMIT")) abort();
    // The three queries are prepared once here, so the benchmarks time their running and not their
    // compiling.
    keys = peer.Prepare("SELECT key, id FROM rec ORDER BY key");
    first = peer.Prepare("SELECT id FROM rec WHERE state = 6 ORDER BY start LIMIT 1");
    // An overlap test: a recording counts if it starts by the window's end (?2) and stops no
    // earlier than its start (?1). Without padding that is starts from 09:30 to 12:00, which is 16
    // recordings.
    range = peer.Prepare("SELECT id FROM rec WHERE start <= ?2 AND stop >= ?1");
  }
};

Fixture& F() {
  static Fixture* f = new Fixture();  // lives for the whole program
  return *f;
}

void BM_RecordingListReload(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    // The fixture has already loaded the list, so each pass marks it changed before asking LoadNow
    // to load it again.
    if (f.list->MarkChanged() != kZelOk || f.list->LoadNow() != kZelOk) state.SkipWithError("reload failed");
  }
  state.SetItemsProcessed(state.iterations() * f.list->GetEntryCount());
}

void BM_CountDirectoryEntries(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    int32_t n = 0;
    // In a job of its own, as the list's LoadNow runs its reload.
    ZelStatus s = DbRetryJob(f.pool, [&]() { return DbCountDirectoryEntries(f.pool, "/Recording/Active", &n); });
    // A wrong count is an error as well, so a fast but incomplete read cannot pass as a result.
    if (s != kZelOk || n != kRecordings)
      state.SkipWithError("count failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecordings);
}

void BM_SqliteReadAllKeys(benchmark::State& state) {
  Fixture& f = F();
  std::vector<std::pair<std::string, int64_t>> out;
  for (auto _ : state) {
    // clear() keeps the vector's capacity, so only the first pass pays for growing it. Each key is
    // copied into a string because SQLite's text pointer is good only until the next step or
    // reset.
    out.clear();
    while (sqlite3_step(f.keys) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(f.keys, 0)), sqlite3_column_int64(f.keys, 1));
    // Puts the statement back to its start; the next pass then reads from the first key again.
    sqlite3_reset(f.keys);
    if (out.size() != kRecordings) state.SkipWithError("peer read failed");
  }
  state.SetItemsProcessed(state.iterations() * kRecordings);
}

void BM_GetFirstScheduled(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    ref<DbRecordingListItem> item;
    ZelStatus s = DbRetryJob(f.pool, [&]() { return f.list->GetFirstScheduled(&item); });
    // The 200 finished recordings take indexes 0 to 199, so the first scheduled one must be at
    // kFinished. The status is tested first, so item is not touched after a failure.
    if (s != kZelOk || item->GetIndex() != kFinished) state.SkipWithError("first scheduled failed");
  }
}

void BM_SqliteFirstScheduled(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    if (sqlite3_step(f.first) != SQLITE_ROW) state.SkipWithError("peer first failed");
    benchmark::DoNotOptimize(sqlite3_column_int64(f.first, 0));
    // The step stopped on a row, so the statement is still active until this reset.
    sqlite3_reset(f.first);
  }
}

void BM_GetRecordingsOnTunerInRange(benchmark::State& state) {
  Fixture& f = F();
  int found = 0;
  for (auto _ : state) {
    found = 0;
    DbRetryJob(f.pool, [&]() -> ZelStatus {
      // Cleared inside the job as well, so that a body run again would not add to the count of an
      // earlier try.
      found = 0;
      ref<DbRecordingList::Iterator> it = f.list->GetRecordingsOnTunerInRange(f.rangeStart, f.rangeEnd);
      for (; it->FValid(); it->Next()) found++;
      return kZelOk;
    });
  }
  // The count from the last pass, shown under the same name as the peer's so that the two can be
  // compared.
  state.counters["found"] = found;
}

void BM_SqliteRecordingsInRange(benchmark::State& state) {
  Fixture& f = F();
  int found = 0;
  for (auto _ : state) {
    found = 0;
    // The bounds are bound by number: ?1 is the window's start and ?2 its end, though the query's
    // text names ?2 first.
    sqlite3_bind_int64(f.range, 1, f.rangeStart.Value());
    sqlite3_bind_int64(f.range, 2, f.rangeEnd.Value());
    while (sqlite3_step(f.range) == SQLITE_ROW) found++;
    sqlite3_reset(f.range);
  }
  state.counters["found"] = found;
}

}  // namespace

// Wall-clock time is reported instead of the thread's CPU time, so waiting counts for both sides.
BENCHMARK(BM_RecordingListReload)->UseRealTime();
BENCHMARK(BM_CountDirectoryEntries)->UseRealTime();
BENCHMARK(BM_SqliteReadAllKeys)->UseRealTime();
BENCHMARK(BM_GetFirstScheduled)->UseRealTime();
BENCHMARK(BM_SqliteFirstScheduled)->UseRealTime();
BENCHMARK(BM_GetRecordingsOnTunerInRange)->UseRealTime();
BENCHMARK(BM_SqliteRecordingsInRange)->UseRealTime();

BENCHMARK_MAIN();

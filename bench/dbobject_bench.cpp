// Database objects on a mounted volume: creating and committing 10,000
// small objects (a Genre each, named by its value) in transactions of 50,
// and fetching an object by its name-space path, each against SQLite doing
// the equivalent in the same run: rows inserted in transactions of the same
// size into a file-backed table with an indexed path column (WAL, commits
// not forced to the platter, as the volume's log is not), and a prepared
// indexed look-up. The first 1,000 creates on a freshly formatted volume
// are timed too, each repetition in a new process of this program, beside
// 1,000 inserts into a new database file in a new process.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

// This and kFreshObjects must be multiples of kPerTransaction, because the loops step by whole
// transactions and do not clamp the last one. 10,000 / 50 makes 200 transactions a pass, and 1,000
// / 50 makes 20.
constexpr int kObjects = 10000;
constexpr int kPerTransaction = 50;
constexpr int kFreshObjects = 1000;
constexpr uint16_t kGenre = 53;
// The upper 16 bits are 0x35, the same number as kGenre (53).
constexpr DbAttrId kGenreValue = 0x350010;

struct Fixture {
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  sqlite3* db = nullptr;
  int nextValue = 0;  // every run names new objects
  // Any failure of the volume, the pool or the opening of the database aborts, since neither side
  // can be measured without them. The pool becomes the thread's current one before the thread's
  // database state is set up with it.
  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("dbbench", 16u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    if (sqlite3_open((volume.root + "/peer.db").c_str(), &db) != SQLITE_OK) abort();
    // UNIQUE on path gives SQLite the index that the look-ups use. It also makes a second insert
    // of the same path fail, so inserted paths must be new for the life of the file.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL;"
                 "PRAGMA synchronous=OFF;"
                 "CREATE TABLE genre(id INTEGER PRIMARY KEY, path TEXT UNIQUE, value INTEGER, version INTEGER);",
                 nullptr, nullptr, nullptr);
  }
  ~Fixture() {
    sqlite3_close(db);
    DbReleaseThreadDatabaseState();
  }
};

// Built on the first call, which each benchmark makes ahead of its timed loop, so the set-up is
// not measured. The child modes never call this and so never build it.
Fixture& F() {
  static Fixture* f = new Fixture();  // lives for the whole program
  return *f;
}

void BM_DbCreateAndCommit(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    for (int done = 0; done < kObjects; done += kPerTransaction) {
      // A non-zero status from the body ends the batch early and is handed to the retry helper.
      // Only what the helper finally returns counts as a failure here.
      ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
        for (int i = 0; i < kPerTransaction; i++) {
          ref<DbObject> o;
          ZelStatus s = DbDatabase::CreateObject(f.pool, kGenre, &o);
          if (s) return s;
          // The value depends on nextValue, done and i alone, not on a counter advanced in the
          // body, so running the body again would set the same 50 values.
          o->SetInt(kGenreValue, f.nextValue + done + i);
        }
        return kZelOk;
      });
      if (err) state.SkipWithError("commit failed");
    }
    // Moves on only after the whole pass, so the next pass starts at 10,000, then 20,000.
    // BM_DbFetchByPath also takes this as the number of objects it may ask for.
    f.nextValue += kObjects;
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_SqliteInsertInTransactions(benchmark::State& state) {
  Fixture& f = F();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(f.db, "INSERT INTO genre(path, value, version) VALUES(?, ?, 1)", -1, &insert, nullptr);
  // Static, because the function may be entered more than once in a process while the table keeps
  // its rows. Starting again at 0 would break the UNIQUE constraint on path.
  static int next = 0;
  char path[32];
  for (auto _ : state) {
    for (int done = 0; done < kObjects; done += kPerTransaction) {
      sqlite3_exec(f.db, "BEGIN", nullptr, nullptr, nullptr);
      for (int i = 0; i < kPerTransaction; i++) {
        snprintf(path, sizeof path, "/Genre/%d", next);
        sqlite3_bind_text(insert, 1, path, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, next++);
        if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
        // A stepped statement must be reset before it can be bound again for the next row.
        sqlite3_reset(insert);
      }
      sqlite3_exec(f.db, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_finalize(insert);
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_DbFetchByPath(benchmark::State& state) {
  Fixture& f = F();
  // The objects come from BM_DbCreateAndCommit, so that one must have run earlier in the same
  // process. The test also keeps the modulo below from dividing by zero.
  if (f.nextValue == 0) {
    state.SkipWithError("no objects yet");
    return;
  }
  char path[32];
  uint32_t k = 12345;
  int64_t sum = 0;
  for (auto _ : state) {
    // A fixed seed and 32-bit wrap-around give the same path sequence in every run. The first k is
    // 3554416254, which with 10,000 objects asks for "/Genre/6254".
    k = k * 1103515245u + 12345u;
    snprintf(path, sizeof path, "/Genre/%d", static_cast<int>(k % static_cast<uint32_t>(f.nextValue)));
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObject(f.pool, path, &o);
      if (!s) sum += o->GetInt(kGenreValue);
      return s;
    });
    if (err) state.SkipWithError("fetch failed");
  }
  benchmark::DoNotOptimize(sum);
}

void BM_SqliteIndexedLookup(benchmark::State& state) {
  Fixture& f = F();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT value FROM genre WHERE path = ?", -1, &select, nullptr);
  int rows = 0;
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT count(*) FROM genre", -1, &count, nullptr);
  // Counting the rows keeps every path asked for within those inserted. With as many rows as there
  // are objects, the seed and step shared with BM_DbFetchByPath give both sides the same sequence
  // of paths.
  if (sqlite3_step(count) == SQLITE_ROW) rows = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  if (rows == 0) {
    state.SkipWithError("no rows yet");
    return;
  }
  char path[32];
  uint32_t k = 12345;
  int64_t sum = 0;
  for (auto _ : state) {
    k = k * 1103515245u + 12345u;
    snprintf(path, sizeof path, "/Genre/%d", static_cast<int>(k % static_cast<uint32_t>(rows)));
    sqlite3_bind_text(select, 1, path, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 0);
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  benchmark::DoNotOptimize(sum);
}

// The steady clock never goes backwards, so a difference of two readings is a valid duration even
// if the system time is changed meanwhile.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Kept apart so that a profile of the fresh run can tell it from the format.
[[gnu::noinline]] int64_t TimedCreates(ZelMempool* pool) {
  const int64_t start = NowNs();
  for (int done = 0; done < kFreshObjects; done += kPerTransaction) {
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      for (int i = 0; i < kPerTransaction; i++) {
        ref<DbObject> o;
        ZelStatus s = DbDatabase::CreateObject(pool, kGenre, &o);
        if (s) return s;
        o->SetInt(kGenreValue, done + i);
      }
      return kZelOk;
    });
    // Real durations are not negative, so -1 can stand for failure, and FreshCreates tests for ns
    // < 0.
    if (err) return -1;
  }
  return NowNs() - start;
}

// In a new process: a new volume (or database file), then the creates
// timed alone; prints the nanoseconds.
int FreshCreates() {
  // Volume, pool and thread state are all ready before TimedCreates reads the clock. Standard
  // output carries just the one number that TimeFreshChild parses, and a failure prints nothing
  // and exits with 1.
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  if (!volume.ok || FsCreateRootDirectory() != 0) return 1;
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("dbbench", 16u << 20, nullptr, &pool) != 0) return 1;
  ZelThread::SetCurrentPool(pool);
  DbInitThreadDatabase(pool);
  const int64_t ns = TimedCreates(pool);
  if (ns < 0) return 1;
  printf("%lld\n", static_cast<long long>(ns));
  DbReleaseThreadDatabaseState();
  return 0;
}

int FreshInserts() {
  // Declared before the database handle is opened and destroyed after it is closed, as the file
  // lies under this path.
  kelutest::BoxRoot box{"b_"};
  sqlite3* db = nullptr;
  if (sqlite3_open((box.Path() + "/peer.db").c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL;"
               "PRAGMA synchronous=OFF;"
               "CREATE TABLE genre(id INTEGER PRIMARY KEY, path TEXT UNIQUE, value INTEGER, version INTEGER);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO genre(path, value, version) VALUES(?, ?, 1)", -1, &insert, nullptr);
  char path[32];
  int bad = 0;
  // The clock starts with the table made and the statement prepared, and stops before finalize and
  // close, so only the 20 insert transactions are counted.
  const int64_t start = NowNs();
  for (int done = 0; done < kFreshObjects; done += kPerTransaction) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = done; i < done + kPerTransaction; i++) {
      snprintf(path, sizeof path, "/Genre/%d", i);
      sqlite3_bind_text(insert, 1, path, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, i);
      if (sqlite3_step(insert) != SQLITE_DONE) bad = 1;
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  const int64_t ns = NowNs() - start;
  sqlite3_finalize(insert);
  sqlite3_close(db);
  // Tested after the clean-up, so a failed insert still closes the database but prints no time.
  if (bad) return 1;
  printf("%lld\n", static_cast<long long>(ns));
  return 0;
}

// Runs this program in the given mode and reads back its time.
void TimeFreshChild(benchmark::State& state, const char* mode) {
  char self[4096];
  // readlink does not terminate its result, so one byte is held back for the zero written at
  // self[n].
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    state.SkipWithError("no program path");
    return;
  }
  self[n] = 0;
  // popen passes the command to a shell; the quotes keep a path with spaces together as one word.
  const std::string command = std::string("'") + self + "' " + mode;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    long long ns = -1;
    if (!child || fscanf(child, "%lld", &ns) != 1) ns = -1;
    // pclose waits for the child and gives its exit status. A number alone is not enough: the
    // child must also have ended with 0.
    const int status = child ? pclose(child) : -1;
    if (ns < 0 || status != 0) {
      state.SkipWithError("fresh run failed");
      return;
    }
    // Manual time is given in seconds, so 25,000,000 ns becomes 0.025. Starting the process and
    // formatting the volume stay out of the result.
    state.SetIterationTime(static_cast<double>(ns) * 1e-9);
  }
  state.SetItemsProcessed(state.iterations() * kFreshObjects);
}

void BM_DbCreateFirstThousandFresh(benchmark::State& state) { TimeFreshChild(state, "--fresh-creates"); }
void BM_SqliteInsertFirstThousandFresh(benchmark::State& state) {
  TimeFreshChild(state, "--fresh-inserts");
}

// One iteration is already 10,000 objects. Benchmarks run in the order registered by default, so
// the two that fill the stores must stay ahead of the two that read them.
BENCHMARK(BM_DbCreateAndCommit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsertInTransactions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbFetchByPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteIndexedLookup)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_DbCreateFirstThousandFresh)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SqliteInsertFirstThousandFresh)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  // The child modes are handled before the benchmark library sees the arguments, since it would
  // report them as unrecognized.
  if (argc == 2 && strcmp(argv[1], "--fresh-creates") == 0) return FreshCreates();
  if (argc == 2 && strcmp(argv[1], "--fresh-inserts") == 0) return FreshInserts();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

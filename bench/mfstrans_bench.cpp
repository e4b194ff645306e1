// Transactions per second on a mounted volume over sparse image files:
// read-only ones (no log write), ones that log one small record (a commit
// record and a written log page each: the commit latency), against a plain
// pwrite of one sector of the same image, and with fdatasync. SQLite runs
// the same shapes in the same run: an empty transaction (BEGIN; COMMIT)
// beside our empty one, a read transaction that reads one row (the peer of
// a 4 KiB file read in a transaction, bench_mfsfile_bench), and a
// transaction that writes one small row.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/sqlitepeer.h"

#include "mfs/fsautodisk.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslog.h"
#include "mfs/fsvolume.h"
#include "mfs/tmobject.h"
#include "mfs/tmsystem.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "testing/boxroot.h"

namespace {

// A record that recovery skips (unknown tag), so the log can grow freely.
class BenchRecord : public TmLogRecord {
 public:
  BenchRecord(TmTransaction* t, uint32_t id) : TmLogRecord(t, id, "BenchRecord") {}
  ZelStatus Prepare() override {
    uint8_t rec[kTmLogHeaderBytes + 16] = {};
    TmBuildLogHeader(rec, pTransM, idM, 9);
    return pVolumeG->Globals()->pTranLogM->AppendRecord(rec, sizeof rec);
  }
  ZelStatus Commit() override { return 0; }
  ZelStatus Abort() override { return 0; }
};

struct Volume {
  kelutest::BoxRoot box{"b_"};
  std::string root = box.Path(), app;
  bool ok = false;
  Volume() {
    mkdir((root + "/img").c_str(), 0700);
    setenv("MFS_DEBUG", "0x200", 1);
    setenv("SILENT_LOG", "1", 1);
    app = root + "/img/hda10";
    std::string media = root + "/img/hda11";
    for (const std::string& p : {app, media}) {
      int fd = open(p.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      if (fd < 0 || ftruncate(fd, 64ll << 20) != 0) abort();
      close(fd);
    }
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    if (FsFormatVolume("/dev/hda10 /dev/hda11", p) != 0) return;
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(true);
    ok = FsInit() == 0;
  }
  ~Volume() {
    if (FsHeapAttached()) {
      FsHeap()->RemoveSegment();
      FsShutdown();
    }
  }
};

Volume& TheVolume() {
  static Volume volume;
  return volume;
}

void BM_ReadOnlyTransaction(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  for (auto _ : state) {
    TmTransaction t;
    if (t.Commit() != 0) state.SkipWithError("commit");
  }
  state.SetItemsProcessed(state.iterations());
}

// One logged record and the commit record, forced to disk: commit latency.
void BM_LoggedTransaction(benchmark::State& state) {
  if (!TheVolume().ok || !pVolumeG->Globals()->pTranLogM) return state.SkipWithError("mount");
  uint32_t id = 1;
  for (auto _ : state) {
    TmTransaction t;
    new (FsHeap()) BenchRecord(&t, id++);
    if (t.Commit() != 0) state.SkipWithError("commit");
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["syncs"] = TmSystem::Get() ? TmSystem::Get()->nSyncCountM : 0;
}

// Many records in one transaction: each costs the same however many came
// before it (the object list is appended to at its tail).
void BM_ManyRecordTransaction(benchmark::State& state) {
  if (!TheVolume().ok || !pVolumeG->Globals()->pTranLogM) return state.SkipWithError("mount");
  const int64_t n = state.range(0);
  uint32_t id = 1;
  for (auto _ : state) {
    TmTransaction t;
    for (int64_t i = 0; i < n; i++) new (FsHeap()) BenchRecord(&t, id++);
    if (t.Commit() != 0) state.SkipWithError("commit");
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The floor: one sector written and forced, as a commit forces its page.
void BM_PwriteSync(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  int fd = open(TheVolume().app.c_str(), O_RDWR);
  char sector[512];
  memset(sector, 'x', sizeof sector);
  uint32_t at = 0;
  for (auto _ : state) {
    // Far above the log and the header.
    off_t where = (static_cast<off_t>(40000) + at++ % 1000) * 512;
    if (pwrite(fd, sector, 512, where) != 512 || fdatasync(fd) != 0) state.SkipWithError("pwrite");
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

// One sector written without forcing: what a log page write costs through
// the seam, which forces nothing either.
void BM_Pwrite(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  int fd = open(TheVolume().app.c_str(), O_RDWR);
  char sector[512];
  memset(sector, 'x', sizeof sector);
  uint32_t at = 0;
  for (auto _ : state) {
    off_t where = (static_cast<off_t>(40000) + at++ % 1000) * 512;
    if (pwrite(fd, sector, 512, where) != 512) state.SkipWithError("pwrite");
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

sqlitepeer::Db& ThePeer() {
  static sqlitepeer::Db db(TheVolume().root + "/peer.db");
  return db;
}

// The peer of an empty transaction: BEGIN and COMMIT with nothing between.
void BM_SqliteEmptyTransaction(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  sqlite3_stmt* begin = db.Ok() ? db.Prepare("BEGIN") : nullptr;
  sqlite3_stmt* commit = db.Ok() ? db.Prepare("COMMIT") : nullptr;
  if (!begin || !commit) return state.SkipWithError("sqlite");
  for (auto _ : state) {
    if (!db.Run(begin) || !db.Run(commit)) state.SkipWithError("sqlite");
  }
  state.SetItemsProcessed(state.iterations());
}

// A read transaction that reads one row: the peer of a file read in a
// transaction of its own, not of an empty one.
void BM_SqliteReadOneRowTransaction(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  sqlite3_stmt* begin = db.Ok() ? db.Prepare("BEGIN") : nullptr;
  sqlite3_stmt* read = db.Ok() ? db.Prepare("SELECT v FROM t WHERE k = 1") : nullptr;
  sqlite3_stmt* commit = db.Ok() ? db.Prepare("COMMIT") : nullptr;
  if (!begin || !read || !commit) return state.SkipWithError("sqlite");
  for (auto _ : state) {
    if (!db.Run(begin) || !db.Run(read) || !db.Run(commit)) state.SkipWithError("sqlite");
  }
  state.SetItemsProcessed(state.iterations());
}

// The peer of a one-record transaction: one 16-byte row written and
// committed to the write-ahead log.
void BM_SqliteOneRecordTransaction(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  sqlite3_stmt* begin = db.Ok() ? db.Prepare("BEGIN") : nullptr;
  sqlite3_stmt* write = db.Ok() ? db.Prepare("INSERT OR REPLACE INTO t(k, v) VALUES(?, ?)") : nullptr;
  sqlite3_stmt* commit = db.Ok() ? db.Prepare("COMMIT") : nullptr;
  if (!begin || !write || !commit) return state.SkipWithError("sqlite");
  const uint8_t value[16] = {};
  int64_t key = 2;
  for (auto _ : state) {
    sqlite3_bind_int64(write, 1, key++ % 1000 + 2);
    sqlite3_bind_blob(write, 2, value, sizeof value, SQLITE_STATIC);
    if (!db.Run(begin) || !db.Run(write) || !db.Run(commit)) state.SkipWithError("sqlite");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadOnlyTransaction);
BENCHMARK(BM_SqliteEmptyTransaction);
BENCHMARK(BM_SqliteReadOneRowTransaction);
BENCHMARK(BM_Pwrite);
BENCHMARK(BM_LoggedTransaction)->UseRealTime();
BENCHMARK(BM_SqliteOneRecordTransaction)->UseRealTime();
BENCHMARK(BM_ManyRecordTransaction)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_PwriteSync)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Sequential file writes and reads through the file operations (a
// transaction each: activation, allocation, data transfer, node and run log
// records, commit) against plain pwrite/pread of the same image with the
// same sizes: what a file write or read costs over the system call; and
// against SQLite writing and reading a blob of the same size, a
// transaction each: through prepared statements (an UPDATE of the row, a
// SELECT of it), its ordinary path, and through the incremental blob
// interface, its slow path, for reference.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "bench/sqlitepeer.h"

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"

namespace {

constexpr uint64_t kAppSectors = 524288;    // 256 MiB
constexpr uint64_t kMediaSectors = 524288;  // 256 MiB

benchvolume::Volume& TheVolume() {
  static benchvolume::Volume volume(kAppSectors, kMediaSectors, 4096);
  return volume;
}

// A committed file of `bytes` with one reference.
uint32_t MakeFile(uint32_t bytes) {
  std::vector<char> data(bytes, 'f');
  TmTransaction t;
  uint32_t fsid = 0;
  ZelStatus err = FsFile::Put(&t, data.data(), bytes, &fsid);
  if (!err) err = FsFile::Ref(&t, fsid);
  if (err) {
    t.Abort(err);
    return 0;
  }
  return t.Commit() == 0 ? fsid : 0;
}

void BM_FileSet(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  uint32_t fsid = MakeFile(bytes);
  if (!fsid) return state.SkipWithError("create");
  std::vector<char> data(bytes, 'w');
  for (auto _ : state) {
    TmTransaction t;
    ZelStatus err = FsFile::Set(&t, FsFile::tyFile, fsid, data.data(), bytes);
    if (err) {
      t.Abort(err);
      state.SkipWithError("set");
      break;
    }
    if (t.Commit() != 0) {
      state.SkipWithError("commit");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_FileGet(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  uint32_t fsid = MakeFile(bytes);
  if (!fsid) return state.SkipWithError("create");
  std::vector<char> data(bytes);
  for (auto _ : state) {
    TmTransaction t;
    uint32_t got = 0, size = 0;
    ZelStatus err = FsFile::GetFile(&t, fsid, data.data(), bytes, &got, &size);
    if (err || got != bytes) {
      t.Abort(err ? err : 0x10002);
      state.SkipWithError("get");
      break;
    }
    t.Commit();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The same sizes straight to the application image, sequentially.
void BM_Pwrite(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  int fd = open(TheVolume().app.c_str(), O_RDWR);
  std::vector<char> data(bytes, 'w');
  uint64_t at = 0, limit = kAppSectors * 512 / 2;
  for (auto _ : state) {
    if (at + bytes > limit) at = 0;
    if (pwrite(fd, data.data(), bytes, static_cast<off_t>(limit + at)) != static_cast<ssize_t>(bytes))
      state.SkipWithError("pwrite");
    at += (bytes + 511) / 512 * 512;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_Pread(benchmark::State& state) {
  if (!TheVolume().ok) return state.SkipWithError("mount");
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  int fd = open(TheVolume().app.c_str(), O_RDONLY);
  std::vector<char> data(bytes);
  uint64_t at = 0, limit = kAppSectors * 512 / 2;
  for (auto _ : state) {
    if (at + bytes > limit) at = 0;
    if (pread(fd, data.data(), bytes, static_cast<off_t>(limit + at)) != static_cast<ssize_t>(bytes))
      state.SkipWithError("pread");
    at += (bytes + 511) / 512 * 512;
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

sqlitepeer::Db& ThePeer() {
  static sqlitepeer::Db db(TheVolume().root + "/peer.db");
  return db;
}

// One row per size, keyed by it, holding a blob of that size.
bool MakeBlob(sqlitepeer::Db& db, uint32_t bytes) {
  sqlite3_stmt* s = db.Prepare("INSERT OR REPLACE INTO b(k, v) VALUES(?, zeroblob(?))");
  if (!s) return false;
  sqlite3_bind_int64(s, 1, bytes);
  sqlite3_bind_int64(s, 2, bytes);
  return db.Run(s);
}

// The row's blob replaced by a prepared UPDATE, in autocommit mode (a
// transaction each).
void BM_SqliteUpdate(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  if (!db.Ok() || !MakeBlob(db, bytes)) return state.SkipWithError("sqlite");
  sqlite3_stmt* update = db.Prepare("UPDATE b SET v = ? WHERE k = ?");
  if (!update) return state.SkipWithError("sqlite");
  std::vector<char> data(bytes, 'w');
  for (auto _ : state) {
    sqlite3_bind_blob(update, 1, data.data(), static_cast<int>(bytes), SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, bytes);
    if (!db.Run(update)) {
      state.SkipWithError("update");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The row's blob read by a prepared SELECT and copied out, a transaction
// each.
void BM_SqliteSelect(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  if (!db.Ok() || !MakeBlob(db, bytes)) return state.SkipWithError("sqlite");
  sqlite3_stmt* select = db.Prepare("SELECT v FROM b WHERE k = ?");
  if (!select) return state.SkipWithError("sqlite");
  std::vector<char> data(bytes);
  for (auto _ : state) {
    sqlite3_bind_int64(select, 1, bytes);
    if (sqlite3_step(select) != SQLITE_ROW ||
        static_cast<uint32_t>(sqlite3_column_bytes(select, 0)) != bytes) {
      sqlite3_reset(select);
      state.SkipWithError("select");
      break;
    }
    memcpy(data.data(), sqlite3_column_blob(select, 0), bytes);
    sqlite3_reset(select);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The blob written whole through the incremental blob interface; in
// autocommit mode the handle's write transaction commits when it closes.
void BM_SqliteBlobWrite(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  if (!db.Ok() || !MakeBlob(db, bytes)) return state.SkipWithError("sqlite");
  std::vector<char> data(bytes, 'w');
  for (auto _ : state) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db.Handle(), "main", "b", "v", bytes, 1, &blob) != SQLITE_OK ||
        sqlite3_blob_write(blob, data.data(), static_cast<int>(bytes), 0) != SQLITE_OK) {
      sqlite3_blob_close(blob);
      state.SkipWithError("blob write");
      break;
    }
    if (sqlite3_blob_close(blob) != SQLITE_OK) state.SkipWithError("blob commit");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_SqliteBlobRead(benchmark::State& state) {
  sqlitepeer::Db& db = ThePeer();
  uint32_t bytes = static_cast<uint32_t>(state.range(0));
  if (!db.Ok() || !MakeBlob(db, bytes)) return state.SkipWithError("sqlite");
  std::vector<char> data(bytes);
  for (auto _ : state) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db.Handle(), "main", "b", "v", bytes, 0, &blob) != SQLITE_OK ||
        sqlite3_blob_read(blob, data.data(), static_cast<int>(bytes), 0) != SQLITE_OK) {
      sqlite3_blob_close(blob);
      state.SkipWithError("blob read");
      break;
    }
    sqlite3_blob_close(blob);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

#define SIZES Arg(4096)->Arg(65536)->Arg(1 << 20)
BENCHMARK(BM_FileSet)->SIZES;
BENCHMARK(BM_Pwrite)->SIZES;
BENCHMARK(BM_FileGet)->SIZES;
BENCHMARK(BM_Pread)->SIZES;
BENCHMARK(BM_SqliteUpdate)->SIZES;
BENCHMARK(BM_SqliteSelect)->SIZES;
BENCHMARK(BM_SqliteBlobWrite)->SIZES;
BENCHMARK(BM_SqliteBlobRead)->SIZES;

}  // namespace

BENCHMARK_MAIN();

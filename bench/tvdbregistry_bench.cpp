// The registry's Set and Get of a 99-byte value (kept inline in the object)
// and of a 100-byte one (a file of its own), each write a transaction,
// beside SQLite's table keyed by client and path doing the same: INSERT OR
// REPLACE of a blob in a transaction of its own, and the keyed SELECT.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchvolume.h"
#include "bench/sqlitepeer.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/config/tvdbregistry.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// One box, made on first use, holds the volume with its registry and an SQLite database under the
// same root, so both stores work in the same place. The Set benchmarks overwrite a single key per
// value size; the Get benchmarks write their value first and then read it over and over. The
// SQLite benchmarks share two statements prepared with the box, so each use binds its parameters
// afresh. An operation that fails marks its benchmark as failed through SkipWithError.
constexpr const char* kClient = "bench";

struct RegistryBox {
  benchvolume::Volume volume{1u << 20, 1u << 20, 4000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<TvDbRegistry> registry;
  // Its path comes from volume.root, so volume must stay declared before it.
  sqlitepeer::Db peer{volume.root + "/peer.db"};
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* get = nullptr;

  RegistryBox() {
    if (!volume.ok || FsCreateRootDirectory() != 0 || !peer.Ok()) abort();
    // The thread, the cache manager and the registry below are all given this pool, so it has to
    // exist first.
    if (ZelMempool::CreatePrivate("regbench", 16u << 20, nullptr, &pool) != 0) abort();
    ZelThread::CreateMainThread(pool, "regbench");
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    registry = new (pool) TvDbRegistry(pool);
    DbSetSettingsRegistry(registry.get());
    // The primary key over client and path is what makes INSERT OR REPLACE overwrite. Without it
    // each pass would add a row and the table would grow during the run.
    if (!peer.Exec("CREATE TABLE IF NOT EXISTS reg(client TEXT, path TEXT, v BLOB, PRIMARY KEY(client, path))"))
      abort();
    // Prepared once, so the loops time the execution and not the parsing of the SQL.
    put = peer.Prepare("INSERT OR REPLACE INTO reg(client, path, v) VALUES(?, ?, ?)");
    get = peer.Prepare("SELECT v FROM reg WHERE client = ? AND path = ?");
    if (!put || !get) abort();
  }
};

RegistryBox& Box() {
  static RegistryBox* box = new RegistryBox();  // lives for the whole program
  return *box;
}

// A path per size, so the 99- and 100-byte runs keep their own values.
std::string PathFor(int64_t size) { return "/Values/Size" + std::to_string(size); }

void BM_RegistrySet(benchmark::State& state) {
  RegistryBox& box = Box();
  std::vector<uint8_t> value(static_cast<size_t>(state.range(0)), 'v');
  std::string path = PathFor(state.range(0));
  for (auto _ : state) {
    // Changes the contents on each pass, so no write repeats the one before it. The byte is
    // unsigned and wraps from 255 to 0.
    value[0]++;
    if (box.registry->Set(kClient, path.c_str(), value.data(), static_cast<int32_t>(value.size())) != kZelOk)
      state.SkipWithError("set failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegistrySet)->Arg(99)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_RegistryGet(benchmark::State& state) {
  RegistryBox& box = Box();
  std::vector<uint8_t> value(static_cast<size_t>(state.range(0)), 'g');
  std::string path = PathFor(state.range(0));
  // Stores the value here so that the benchmark also works when it is run alone, without
  // BM_RegistrySet.
  if (box.registry->Set(kClient, path.c_str(), value.data(), static_cast<int32_t>(value.size())) != kZelOk) {
    state.SkipWithError("set failed");
    return;
  }
  for (auto _ : state) {
    // Declared inside the loop, so releasing the result is part of each timed pass.
    ref<ZelByteString> out;
    if (box.registry->Get(kClient, path.c_str(), &out) != kZelOk || out->Size() != state.range(0))
      state.SkipWithError("get failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RegistryGet)->Arg(99)->Arg(100)->Unit(benchmark::kMicrosecond);

// Client and path are parameters 1 and 2 in both statements, which lets one helper serve both; the
// blob is then parameter 3 of the insert. The client is a literal and needs no copy, while
// SQLITE_TRANSIENT makes SQLite take its own copy of the path.
void BindKey(sqlite3_stmt* s, const std::string& path) {
  sqlite3_bind_text(s, 1, kClient, -1, SQLITE_STATIC);
  sqlite3_bind_text(s, 2, path.c_str(), -1, SQLITE_TRANSIENT);
}

void BM_SqliteSet(benchmark::State& state) {
  RegistryBox& box = Box();
  std::vector<uint8_t> value(static_cast<size_t>(state.range(0)), 'v');
  std::string path = PathFor(state.range(0));
  for (auto _ : state) {
    value[0]++;
    BindKey(box.put, path);
    // SQLITE_STATIC makes no copy: SQLite reads straight from value, which must stay alive and
    // unchanged until the insert has run.
    sqlite3_bind_blob(box.put, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    if (!sqlitepeer::Db::Run(box.put)) state.SkipWithError("insert failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteSet)->Arg(99)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SqliteGet(benchmark::State& state) {
  RegistryBox& box = Box();
  std::string path = PathFor(state.range(0));
  std::vector<uint8_t> value(static_cast<size_t>(state.range(0)), 'g');
  BindKey(box.put, path);
  sqlite3_bind_blob(box.put, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
  if (!sqlitepeer::Db::Run(box.put)) {
    state.SkipWithError("insert failed");
    return;
  }
  int64_t sum = 0;
  for (auto _ : state) {
    BindKey(box.get, path);
    if (sqlite3_step(box.get) == SQLITE_ROW) {
      // The column's memory belongs to the statement and is valid only until the next step or
      // reset, so the bytes are copied out before the reset below.
      std::vector<uint8_t> copy(static_cast<const uint8_t*>(sqlite3_column_blob(box.get, 0)),
                                static_cast<const uint8_t*>(sqlite3_column_blob(box.get, 0)) +
                                    sqlite3_column_bytes(box.get, 0));
      sum += static_cast<int64_t>(copy.size());
    } else {
      state.SkipWithError("select failed");
    }
    // Needed on each pass: SQLite refuses to bind to a statement that has been stepped and not
    // reset.
    sqlite3_reset(box.get);
  }
  // Using the summed sizes keeps the copies from looking like dead code.
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteGet)->Arg(99)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

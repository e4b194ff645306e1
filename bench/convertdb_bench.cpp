// convert-db's cost per object: DbUpgrader::UpgradeObject on a menu item
// (open by id, the version-4 touch, the schema check, the rewrite and the
// commit, in a transaction of its own) beside an empty retried transaction,
// the floor that every object pays.
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "db/maintenance/dbupgrader.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

constexpr int kObjects = 2000;

struct Box {
  benchvolume::Volume volume{1u << 21, 1u << 20, 8000};
  ZelMempool* pool = nullptr;
  std::vector<uint32_t> items;
  ref<DbUpgrader> upgrader;
  Box() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("convertbench", 32u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    DbSetIgnoreSchema(true);
    for (int i = 0; i < kObjects; i++) {
      ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
        ref<DbObject> o;
        ZelStatus e = DbDatabase::CreateObject(pool, 121, &o);
        if (!e) items.push_back(o->GetFsId());
        return e;
      });
      if (s != kZelOk) abort();
    }
    DbSetIgnoreSchema(false);
    upgrader = new (pool) DbUpgrader(pool);
  }
};

Box& Shared() {
  static Box* box = new Box();
  return *box;
}

void BM_UpgradeObjectTouch(benchmark::State& state) {
  Box& box = Shared();
  static const uint16_t kNone[] = {0};
  size_t i = 0;
  for (auto _ : state) {
    box.upgrader->UpgradeObject(121, DbObjId{box.items[i++ % box.items.size()], -1}, 3, 4, kNone);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpgradeObjectTouch);

void BM_EmptyTransaction(benchmark::State& state) {
  Shared();
  for (auto _ : state) {
    ZelStatus s = DbRetriedTransaction([](TmTransaction*) { return kZelOk; });
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyTransaction);

}  // namespace

BENCHMARK_MAIN();

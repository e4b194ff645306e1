// The ident's database sources over 1,000 data sets and 50 software
// systems, beside bare name scans of "/DataSet" and "/SwSystem": each source
// reads the directory's names and every object they name, so its cost is
// the scan plus one record read per name.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/benchvolume.h"
#include "comm/commglobals.h"
#include "comm/identsources.h"
#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbdataset.h"
#include "db/schema/dbswsystem.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// The volume comes first among the members, so it is constructed before the constructor's body
// creates the root directory and the database on it.
struct IdentBox {
  benchvolume::Volume volume{1u << 21, 1u << 20, 8000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;

  // Creates one object in a transaction of its own and lets fill set its attributes. If the
  // transaction is run again, the body starts over with a new object, so fill must set the same
  // values each time. When CreateObject fails, fill is skipped and the status goes back to the
  // transaction.
  template <class Fill>
  void Make(uint16_t type, Fill fill) {
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::CreateObject(pool, type, &o);
      if (s == 0) fill(o.get());
      return s;
    });
  }

  IdentBox() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("identbench", 32u << 20, nullptr, &pool) != 0) abort();
    ZelThread::CreateMainThread(pool, "identbench");
    ZelThread::SetCurrentPool(pool);
    ZelSetLogMin(priwarn);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    CommGlobals::Init(pool);
    // Data sets and software systems come from the service: its loader writes them.
    DbSetIgnoreSchema(true);
    // The prefixes are taken in turn by i % 6, so set 0 is SC_0000 and set 7 is CR_0007. As 1000 =
    // 6 * 166 + 4, the first four prefixes get 167 sets and the last two 166. The number keeps
    // each name unique.
    static const char* const kPrefixes[] = {"SC_", "CR_", "MI_", "CP_", "SI_", "XX_"};
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      snprintf(name, sizeof name, "%s%04d", kPrefixes[i % 6], i);
      Make(DbDataSet::kTypeCode, [&](DbObject* o) {
        o->SetStringUtf8(DbDataSetBaseData::kAttrName, name);
        o->SetInt(DbDataSetBaseData::kAttrServerVersion, i);
        o->SetInt(DbDataSetBaseData::kAttrDate, 20000);
      });
    }
    // Names run from sys00 to sys49, and the same text serves as the server id.
    for (int i = 0; i < 50; ++i) {
      char name[32];
      snprintf(name, sizeof name, "sys%02d", i);
      Make(DbSwSystem::kTypeCode, [&](DbObject* o) {
        o->SetStringUtf8(DbSwSystemBaseData::kAttrName, name);
        o->SetStringUtf8(DbSwSystemBaseData::kAttrServerId, name);
        o->SetInt(DbSwSystemBaseData::kAttrServerVersion, i);
      });
    }
    // Turned off again once the objects are made, so the benchmarks do not run with the schema
    // ignored.
    DbSetIgnoreSchema(false);
  }
};

IdentBox& Box() {
  static IdentBox* box = new IdentBox();  // lives for the whole program
  return *box;
}

// Walks the names without opening the objects. FValid is tested before the first count, so an
// empty directory gives 0.
int32_t Scan(const char* dir) {
  int32_t n = 0;
  NmScanNoTrans scan(Box().pool, dir, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) ++n;
  return n;
}

void BM_DataSetIndex(benchmark::State& state) {
  IdentBox& box = Box();
  for (auto _ : state) {
    // Nothing but the constructor is called, so building the index is the work measured, along
    // with its destruction at the end of each pass.
    DataSetIndex sets(box.pool);
    benchmark::DoNotOptimize(sets.otherDatasets.get());
  }
}
BENCHMARK(BM_DataSetIndex)->Unit(benchmark::kMillisecond);

void BM_ScanDataSet(benchmark::State& state) {
  // Builds the box before the timed loop. Scan calls Box() itself, so if this benchmark ran first
  // without this line, its first pass would include creating all 1,050 objects.
  Box();
  for (auto _ : state) benchmark::DoNotOptimize(Scan("/DataSet"));
}
BENCHMARK(BM_ScanDataSet)->Unit(benchmark::kMillisecond);

void BM_SoftwareDesc(benchmark::State& state) {
  IdentBox& box = Box();
  for (auto _ : state) {
    // A new object for each pass, so a description kept inside an earlier one cannot shorten the
    // work.
    ref<SoftwareDesc> desc = new (box.pool) SoftwareDesc(1);
    benchmark::DoNotOptimize(desc->GetDescription());
  }
}
BENCHMARK(BM_SoftwareDesc)->Unit(benchmark::kMillisecond);

void BM_ScanSwSystem(benchmark::State& state) {
  Box();
  for (auto _ : state) benchmark::DoNotOptimize(Scan("/SwSystem"));
}
BENCHMARK(BM_ScanSwSystem)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

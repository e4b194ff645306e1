// A configuration getter beside a bare hit in the object cache: the sound
// volume through GetSoundVolume (a retried job, the process's kept reference
// and a fetch by it), the ServiceConfig accessor (a look-up by path at every
// call), and Fetch of the same AvConfig while a handle keeps it cached,
// inside one open job and in a job of its own.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

// Made once: a process has one main thread and one volume.
struct ConfigBox {
  benchvolume::Volume volume{1u << 20, 1u << 20, 4000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<DbAvConfig> held;  // keeps the object in the cache
  DbObjId id = DbNullObjId;

  ConfigBox() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("configbench", 16u << 20, nullptr, &pool) != 0) abort();
    ZelThread::CreateMainThread(pool, "configbench");
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    GetAvConfig(&held);
    ref<DbServiceConfig> service;
    GetServiceConfig(&service);
    if (!held || !service) abort();
    id = held->GetObjectId();
  }
};

ConfigBox& Box() {
  static ConfigBox* box = new ConfigBox();  // lives for the whole program
  return *box;
}

void BM_GetSoundVolume(benchmark::State& state) {
  Box();
  int64_t sum = 0;
  for (auto _ : state) sum += GetSoundVolume();
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_GetSoundVolume);

void BM_GetServiceConfig(benchmark::State& state) {
  Box();
  for (auto _ : state) {
    ref<DbServiceConfig> h;
    GetServiceConfig(&h);
    benchmark::DoNotOptimize(h.get());
  }
}
BENCHMARK(BM_GetServiceConfig);

// The peer: the cache hit alone, every fetch inside one job.
void BM_CachedFetchInOpenJob(benchmark::State& state) {
  ConfigBox& box = Box();
  int64_t sum = 0;
  ZelStatus s = DbRetryJob(box.pool, [&]() -> ZelStatus {
    for (auto _ : state) {
      ref<DbAvConfig> h;
      if (ZelStatus e = DbAvConfig::Fetch(box.id, &h)) return e;
      sum += h->GetSoundVolume();
    }
    return kZelOk;
  });
  if (s != kZelOk) state.SkipWithError("fetch failed");
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CachedFetchInOpenJob);

// The hit with the job a getter pays for.
void BM_CachedFetchInOwnJob(benchmark::State& state) {
  ConfigBox& box = Box();
  int64_t sum = 0;
  for (auto _ : state) {
    ZelStatus s = DbRetryJob(box.pool, [&]() -> ZelStatus {
      ref<DbAvConfig> h;
      ZelStatus e = DbAvConfig::Fetch(box.id, &h);
      if (e == kZelOk) sum += h->GetSoundVolume();
      return e;
    });
    if (s != kZelOk) state.SkipWithError("fetch failed");
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CachedFetchInOwnJob);

}  // namespace

BENCHMARK_MAIN();

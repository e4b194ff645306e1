// The satellite genre mapper's rebuild of a 1,024-label category tree (one
// root system) beside 1,024 bare fetches of the same labels in one job, and
// a genre look-up while the table stands (the lock is held only for the
// swap and the look-up).
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchcommit.h"
#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "ui/satellite/apggenremapper.h"

namespace {

constexpr int kLabels = 1024;

struct Fixture {
  // 2^21 and 2^20 sectors of 512 bytes make sparse files of 1 GiB and 512 MiB, with 40,000 nodes
  // asked for. As the first member it is formatted and mounted before the constructor body runs,
  // which the root directory and the store need.
  benchvolume::Volume volume{1u << 21, 1u << 20, 40000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  ref<ApgGenreMapper> mapper;
  DbObjId root{};
  std::vector<DbObjId> labels;

  Fixture() {
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("genrebench", 64u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
    if (!manager) abort();
    Store();
    mapper = new (pool) ApgGenreMapper();
  }
  template <class Body>
  ZelStatus Commit(Body body) {
    return benchdb::Commit(pool, body);
  }
  void Store() {
    // The system, its labels and the boot object are saved in one transaction. Commit may run this
    // body more than once, so whatever it leaves outside must be right after a rerun.
    if (Commit([&]() -> ZelStatus {
          ref<DbApgCategorySystem> system;
          ref<ZelString> title = new (pool) ZelString("root");
          if (ZelStatus s = DbApgCategorySystem::New(title.get(), &system)) return s;
          // A retried attempt would otherwise append its ids after those of the attempt that
          // failed.
          labels.clear();
          for (int i = 0; i < kLabels; i++) {
            ref<DbApgCategoryLabel> label;
            char name[24];
            snprintf(name, sizeof name, "g%d", i);  // 1,024 names within the 8,704 bytes
            ref<ZelString> text = new (pool) ZelString(name);
            // The number given is i + 1, so 1 to 1,024 and not zero, the same range BM_LookUp
            // walks.
            if (ZelStatus s = DbApgCategoryLabel::NewIn(system.get(), i % 3 == 0, i + 1, text.get(), &label))
              return s;
            system->AddLabels(label.get());
            labels.push_back(label->GetObjectRef());
          }
          ref<DbApgBoot> boot;
          if (ZelStatus s = DbApgBoot::New(&boot)) return s;
          boot->SetRootCategorySystem(system.get());
          root = system->GetObjectRef();
          return kZelOk;
        }) != kZelOk)
      abort();
  }
};

Fixture& F() {
  // Built on the first call, which each benchmark makes before its timed loop. It is never
  // deleted, so the volume's destructor does not run and the exit handler in benchvolume removes
  // the heap segment.
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void BM_Rebuild(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    DbJobBegin(f.pool, 0);
    ZelStatus s = f.mapper->Rebuild();
    DbJobEnd();
    // Checked after the job has ended; a rebuild that came up short would make the time per label
    // meaningless.
    if (s != kZelOk || f.mapper->GetCount() != kLabels) abort();
  }
  // Counting labels rather than rebuilds gives a per-label rate that compares directly with
  // BM_BareFetches.
  state.SetItemsProcessed(int64_t(state.iterations()) * kLabels);
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// The same labels fetched through the system in one job, nothing kept.
void BM_BareFetches(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    DbJobBegin(f.pool, 0);
    ref<DbApgCategorySystem> system;
    // The system is fetched anew in each pass, so its own fetch is part of the time.
    if (DbApgCategorySystem::Fetch(f.root, &system) != kZelOk) abort();
    for (int32_t i = 0; i < system->GetLabelsCount(); i++) {
      ref<DbApgCategoryLabel> label;
      if (system->GetLabelsObject(i, &label) != kZelOk || !label) abort();
      benchmark::DoNotOptimize(label->GetIndex());
    }
    DbJobEnd();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLabels);
}
BENCHMARK(BM_BareFetches)->Unit(benchmark::kMillisecond);

void BM_LookUp(benchmark::State& state) {
  Fixture& f = F();
  // The table is built once, untimed, and the job is closed before the look-ups start.
  DbJobBegin(f.pool, 0);
  f.mapper->Rebuild();
  DbJobEnd();
  int32_t code = 1;
  for (auto _ : state) {
    ref<UniversalGenre> genre;
    f.mapper->GetGenre(&genre, code);
    benchmark::DoNotOptimize(genre.get());
    // Steps through 1 to 1,024 and wraps: 1,023 gives 1,024, then 1,024 % 1,024 + 1 gives 1.
    code = code % kLabels + 1;
  }
}
BENCHMARK(BM_LookUp);

}  // namespace

BENCHMARK_MAIN();

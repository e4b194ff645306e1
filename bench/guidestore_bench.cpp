// The slice benchmark's guide (500 channels, 14 days) as a guide stream,
// unthrottled, through the file source, the sorter, the reader and the
// writer onto a fresh image: objects stored per second; then the same
// stream again, every object held by the id-information cache; and the
// audit of what the cache holds. Compare with bench/dbslice_bench's load
// and bench/guideparse_bench's parse of the same guide.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/apgwriter.h"
#include "satellite/guide/objclasses.h"
#include "testing/guideenc/generate.h"

namespace {

using guideenc::Bytes;

// The volume is declared first, so it is ready before the constructor's body runs and is destroyed
// last, after the manager's reference is dropped.
struct Database {
  benchvolume::Volume volume{1u << 22, 1u << 20, 80000};
  ZelMempool* pool = nullptr;
  ref<DbCacheManager> manager;
  Database() {
    // Without a volume and its root directory nothing later can work, so a failure ends the
    // process instead of giving a figure.
    if (!volume.ok || FsCreateRootDirectory() != 0) abort();
    if (ZelMempool::CreatePrivate("storebench", 64u << 20, nullptr, &pool) != 0) abort();
    ZelThread::SetCurrentPool(pool);
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
  }
};

// The writer drains the runlet after every put, on the reader's thread.
class WritingRunlet : public ApgRunletQueue {
 public:
  using ApgRunletQueue::ApgRunletQueue;
  // The item is queued by the base class first, then passes run until the queue is empty, so
  // storing is part of the time of the read. The comparison binds before the +=, so each pass that
  // does not return kZelOk adds 1 to failed. The status returned is that of the queueing, not of
  // the writing. With no writer set, items just stay queued.
  ZelStatus AddItem(ApgRunletItem* item, uint32_t id, uint8_t version, uint8_t type) override {
    ZelStatus s = ApgRunletQueue::AddItem(item, id, version, type);
    while (writer && !IsEmpty()) failed += writer->Pass(0) != kZelOk;
    return s;
  }
  // A plain pointer that keeps nothing alive: the benchmark holds the reference and clears this
  // field before dropping it.
  ApgWriter* writer = nullptr;
  int failed = 0;
};

// Takes the bytes by value because fmemopen wants a non-const buffer. The object classes must be
// registered before the call. With a WritingRunlet whose writer is set, each put has been drained
// by the time its AddItem returns, so no separate flush follows Run.
uint32_t Read(ZelMempool* pool, ApgRunlet* runlet, Bytes bytes) {
  FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
  ref<ApgFileFrameIter> source = new (pool) ApgFileFrameIter(f);
  source->AddFilter(0x100, 1, 0xFF);
  for (uint32_t t = kApgTypeFirst; t <= kApgTypeLast; t++) source->AddInterestedType(t);
  ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
  ref<ApgReader> reader = new (pool) ApgReader(runlet, source.get(), sorter.get());
  reader->Run();
  uint32_t n = reader->ObjectCount();
  reader = nullptr;
  sorter = nullptr;
  source = nullptr;
  fclose(f);
  return n;
}

void BM_StoreGeneratedGuide(benchmark::State& state) {
  static size_t objects = 0;
  static const Bytes bytes = guideenc::GenerateGuide(500, 14, 1000000000, 18, &objects);
  setenv("APG_NEVER_SET_TIME", "1", 1);
  ApgUtil::ForgetNeverSetTime();
  // Holds the latest error found and is reported after the loop, so a failed check does not cut
  // short the rest of the pass or its release of the writer and runlet.
  const char* error = nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    // A new database for each iteration, made while the timer is paused, so the first read always
    // stores into an empty volume.
    auto db = std::make_unique<Database>();
    ApgRegisterGuideObjectClasses();
    ref<WritingRunlet> runlet = new (db->pool) WritingRunlet(db->pool);
    ref<ApgWriter> writer = new (db->pool) ApgWriter(runlet.get());
    runlet->writer = writer.get();
    if (writer->InitSetup() != kZelOk) error = "no setup";
    state.ResumeTiming();
    // The benchmark's own timer spans both reads and the audit, so each phase is measured
    // separately for its counter.
    auto start = std::chrono::steady_clock::now();
    if (Read(db->pool, runlet.get(), bytes) != objects) error = "objects lost";
    double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    // The runlet is the one from the first read, so what it learned then still applies; a new
    // runlet here would measure something else.
    Read(db->pool, runlet.get(), bytes);
    double second = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    int32_t held = runlet->AuditCache();
    double audit = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (runlet->failed) error = "clumps failed";
    state.counters["stored_objects/s"] = static_cast<double>(objects) / first;
    // Megabytes are decimal: 50,000,000 bytes in 4 seconds would give 12.5.
    state.counters["stored_MB/s"] = static_cast<double>(bytes.size()) / first / 1e6;
    state.counters["held_objects/s"] = static_cast<double>(objects) / second;
    state.counters["audit_s"] = audit;
    state.counters["audit_passed"] = held;
    // The runlet's pointer is cleared before the writer goes, and both references are dropped
    // before db, which holds the pool they were allocated from, is destroyed at the end of the
    // body.
    runlet->writer = nullptr;
    writer = nullptr;
    runlet = nullptr;
    state.ResumeTiming();
  }
  if (error) state.SkipWithError(error);
}
// The counters are assigned, not summed, so they describe a single pass, and one iteration is all
// that is run. Real time also counts waiting, which CPU time would leave out.
BENCHMARK(BM_StoreGeneratedGuide)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

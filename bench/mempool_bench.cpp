// Pool allocation against the C library's, and counted references against a
// bare atomic increment.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "runtime/mempool.h"
#include "runtime/zelcore.h"

namespace {

// Times alloc/free pairs on one shared pool and on malloc, then a Ref/Unref pair and the same pair
// on a plain atomic. The pool benchmarks draw on the pool BenchPool formats, so each hands its
// blocks back before it ends.
constexpr uint32_t kPoolSize = 0xfff000;

ZelMempool* BenchPool() {
  // Formatted once, on the first call. aligned_alloc wants a size that is a multiple of the
  // alignment: 0xfff000 is 4095 * 4096.
  static ZelMempool* pool = ZelMempool::Format(aligned_alloc(4096, kPoolSize), kPoolSize, "bench");
  return pool;
}

void BM_PoolAllocFree(benchmark::State& state) {
  ZelMempool* pool = BenchPool();
  uint32_t size = static_cast<uint32_t>(state.range(0));
  // A neighbour keeps the freed block on the free lists rather than merging
  // it back into one ever-growing block.
  void* keep = pool->Alloc(size, kOwnerZel);
  for (auto _ : state) {
    void* p = pool->Alloc(size, kOwnerZel);
    benchmark::DoNotOptimize(p);
    pool->Free(p);
  }
  pool->Free(keep);
  state.SetItemsProcessed(state.iterations());
}
// Sizes run 16, 64, 256 and so on up to 65536, matching the malloc runs.
BENCHMARK(BM_PoolAllocFree)->RangeMultiplier(4)->Range(16, 64 << 10);

void BM_MallocFree(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  void* keep = malloc(size);
  for (auto _ : state) {
    void* p = malloc(size);
    benchmark::DoNotOptimize(p);
    static_cast<char*>(p)[0] = 1;
    free(p);
  }
  free(keep);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->RangeMultiplier(4)->Range(16, 64 << 10);

// Many live blocks of mixed sizes: the search over the free lists.
void BM_PoolMixedWorkingSet(benchmark::State& state) {
  ZelMempool* pool = BenchPool();
  constexpr int kLive = 1024;
  void* live[kLive];
  uint32_t seed = 1;
  // Unsigned wraparound is intended, and the shift drops the weak low bits. The fixed seed repeats
  // the same sequence: the first value is 16838, giving a block of 16 + 838 = 854 bytes.
  auto next = [&] { return (seed = seed * 1103515245 + 12345) >> 16; };
  for (int i = 0; i < kLive; i++) live[i] = pool->Alloc(16 + next() % 2000, kOwnerZel);
  for (auto _ : state) {
    int i = static_cast<int>(next() % kLive);
    pool->Free(live[i]);
    live[i] = pool->Alloc(16 + next() % 2000, kOwnerZel);
  }
  for (void* p : live) pool->Free(p);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolMixedWorkingSet);

void BM_RefUnref(benchmark::State& state) {
  // Held across the loop, so the Unref below never drops the last reference.
  ref<ZelCore> object(new (BenchPool()) ZelCore(kOwnerZel));
  ZelCore* o = object.get();
  for (auto _ : state) {
    ZelCore::Ref(o);
    ZelCore::Unref(o);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefUnref);

void BM_BareAtomicIncDec(benchmark::State& state) {
  std::atomic<int32_t> count{1};
  for (auto _ : state) {
    count.fetch_add(1, std::memory_order_relaxed);
    // The count goes from 1 to 2 and back, never reaching zero.
    count.fetch_sub(1, std::memory_order_acq_rel);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareAtomicIncDec);

}  // namespace

BENCHMARK_MAIN();

// One shared pool used by several processes at once: allocation and release
// under the pool's spin lock, and Ref/Unref on one shared object.
//
// Each iteration forks the worker processes, releases them together and
// times until the last one is done (manual time), so the figures are
// operations per second of the whole group.
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelcore.h"
#include "testing/boxroot.h"

namespace {

void* const kPoolAddress = reinterpret_cast<void*>(0x60000000);
constexpr uint32_t kPoolSize = 0x800000;
constexpr long kAllocPairs = 200000;
constexpr long kLockRounds = 200000;
constexpr long kRefPairs = 1000000;

// Forks n workers that each run `work` once the group is released, and
// answers the seconds from the release until the last one exits.
template <class Work>
double RunGroup(int n, Work work) {
  int go[2];
  if (pipe(go) != 0) abort();
  std::vector<pid_t> pids;
  for (int i = 0; i < n; i++) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(1);  // closed: released
      work(i);
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  auto start = std::chrono::steady_clock::now();
  close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) abort();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ZelMempool* MakePool() {
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreateShared("bench", kPoolSize, kPoolAddress, &pool) != 0) {
    fprintf(stderr, "cannot create the shared pool\n");
    abort();
  }
  return pool;
}

int64_t NowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void BM_SharedPoolAllocFree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ZelMempool* pool = MakePool();
  // Each worker's slowest allocation, where the others can read it.
  int64_t* slowest = static_cast<int64_t*>(pool->AllocZero(8 * sizeof(int64_t), kOwnerZel));
  int64_t worst = 0;
  for (auto _ : state) {
    double seconds = RunGroup(n, [pool, slowest](int worker) {
      void* held[8];
      int64_t max = 0;
      for (long i = 0; i < kAllocPairs; i++) {
        // A few live blocks of mixed sizes, as a thread's working set.
        int slot = static_cast<int>(i & 7);
        int64_t t0 = NowNs();
        if (i >= 8) pool->Free(held[slot]);
        held[slot] = pool->Alloc(static_cast<uint32_t>(16 + ((i + worker) & 7) * 24), kOwnerZel);
        int64_t t = NowNs() - t0;
        if (t > max) max = t;
      }
      for (int s = 0; s < 8; s++) pool->Free(held[s]);
      slowest[worker] = max;
    });
    state.SetIterationTime(seconds);
    for (int w = 0; w < n; w++) worst = slowest[w] > worst ? slowest[w] : worst;
  }
  state.SetItemsProcessed(state.iterations() * n * kAllocPairs);
  state.counters["worst_pair_us"] = static_cast<double>(worst) / 1000.0;
  pool->Free(slowest);
  pool->~ZelMempool();
}
BENCHMARK(BM_SharedPoolAllocFree)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SharedRefUnref(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ZelMempool* pool = MakePool();
  ZelCore* object = new (pool) ZelCore(kOwnerZel);
  ZelCore::Ref(object);
  for (auto _ : state) {
    double seconds = RunGroup(n, [object](int) {
      for (long i = 0; i < kRefPairs; i++) {
        ZelCore::Ref(object);
        ZelCore::Unref(object);
      }
    });
    state.SetIterationTime(seconds);
  }
  if (object->RefCount() != 1) state.SkipWithError("count changed");
  state.SetItemsProcessed(state.iterations() * n * kRefPairs);
  object->nRefsM = 0;
  ZelFreeToPool(object);
  pool->~ZelMempool();
}
BENCHMARK(BM_SharedRefUnref)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pool lock on its own, against a lock that spins briefly before it
// sleeps: what the sleep on a miss costs a short critical section.
void SpinThenSleepLock(volatile int32_t* word) {
  for (int i = 0; i < 200; i++) {
    if (ZelSpinLock::TryLock(word)) return;
    __builtin_ia32_pause();
  }
  ZelSpinLock::Lock(word);
}

template <bool kSpinFirst>
void BM_SharedLockRounds(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ZelMempool* pool = MakePool();
  volatile int32_t* word = static_cast<volatile int32_t*>(pool->AllocZero(64, kOwnerZel));
  volatile int32_t* counter = word + 8;
  int64_t* slowest = static_cast<int64_t*>(pool->AllocZero(8 * sizeof(int64_t), kOwnerZel));
  int64_t worst = 0;
  for (auto _ : state) {
    double seconds = RunGroup(n, [word, counter, slowest](int worker) {
      int64_t max = 0;
      for (long i = 0; i < kLockRounds; i++) {
        int64_t t0 = NowNs();
        if (kSpinFirst) SpinThenSleepLock(word); else ZelSpinLock::Lock(word);
        int64_t t = NowNs() - t0;
        *counter = *counter + 1;
        ZelSpinLock::Unlock(word);
        if (t > max) max = t;
      }
      slowest[worker] = max;
    });
    state.SetIterationTime(seconds);
    for (int w = 0; w < n; w++) worst = slowest[w] > worst ? slowest[w] : worst;
  }
  state.SetItemsProcessed(state.iterations() * n * kLockRounds);
  state.counters["worst_wait_us"] = static_cast<double>(worst) / 1000.0;
  pool->Free(slowest);
  pool->Free(const_cast<int32_t*>(word));
  pool->~ZelMempool();
}
BENCHMARK_TEMPLATE(BM_SharedLockRounds, false)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SharedLockRounds, true)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A box root of its own, so the key file never meets a real box's.
  kelutest::BoxRoot root("bench_");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#include "runtime/spinlock.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

int32_t ZelSpinLock::TryLock(volatile int32_t* word) {
  return __atomic_exchange_n(word, 1, __ATOMIC_ACQUIRE) == 0 ? 1 : 0;
}

void ZelSpinLock::Lock(volatile int32_t* word) {
  // Holders keep the word for a few stores only, so a miss sleeps rather
  // than burning the processor the holder may need.
  while (!TryLock(word)) {
    struct timespec ts = {0, 5000000};
    nanosleep(&ts, nullptr);
  }
}

namespace {

bool ManyProcessors() {
  static const bool many = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return many;
}

int64_t MonotonicNs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How long a waiter goes on yielding, with other processors, before it
// sleeps: a pool allocation that walks a long free list holds the lock for
// tens to hundreds of microseconds, which would otherwise cost 5 ms.
constexpr int64_t kYieldNs = 2000000;

}  // namespace

void ZelSpinLock::LockYielding(volatile int32_t* word) {
  for (int i = 0; i < 200; i++) {
    if (TryLock(word)) return;
    __builtin_ia32_pause();
  }
  for (int i = 0; i < 100; i++) {
    if (TryLock(word)) return;
    sched_yield();
  }
  // With one processor a holder still running after these yields ranks
  // below us and only the sleep lets it finish; with more, it is running
  // elsewhere or about to, and yielding longer keeps us close behind it.
  if (ManyProcessors()) {
    int64_t until = MonotonicNs() + kYieldNs;
    do {
      if (TryLock(word)) return;
      sched_yield();
    } while (MonotonicNs() < until);
  }
  Lock(word);
}

void ZelSpinLock::Unlock(volatile int32_t* word) { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }

int32_t ZelAtomicAdd(volatile int32_t* word, int32_t n) {
  return __atomic_fetch_add(word, n, __ATOMIC_ACQ_REL);
}

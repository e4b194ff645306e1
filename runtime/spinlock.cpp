#include "runtime/spinlock.h"

#include <sched.h>
#include <time.h>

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

void ZelSpinLock::LockYielding(volatile int32_t* word) {
  for (int i = 0; i < 200; i++) {
    if (TryLock(word)) return;
    __builtin_ia32_pause();
  }
  for (int i = 0; i < 100; i++) {
    if (TryLock(word)) return;
    sched_yield();
  }
  Lock(word);
}

void ZelSpinLock::Unlock(volatile int32_t* word) { __atomic_store_n(word, 0, __ATOMIC_RELEASE); }

int32_t ZelAtomicAdd(volatile int32_t* word, int32_t n) {
  return __atomic_fetch_add(word, n, __ATOMIC_ACQ_REL);
}

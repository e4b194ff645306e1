#pragma once
// A test-and-set word in shared memory, and the atomic add on such words.
#include <cstdint>

struct ZelSpinLock {
  // 1 when acquired.
  static int32_t TryLock(volatile int32_t* word);
  // Spins, sleeping between attempts, until acquired.
  static void Lock(volatile int32_t* word);
  // Spins briefly, then yields to let the holder finish (for up to 2 ms
  // when there are other processors), before Lock's 5 ms sleeps: for
  // locks that a waiting person's path takes.
  static void LockYielding(volatile int32_t* word);
  static void Unlock(volatile int32_t* word);
};

// Atomic fetch-and-add on a shared 32-bit word; returns the old value.
int32_t ZelAtomicAdd(volatile int32_t* word, int32_t n);

// Holds a spin lock for a scope (yielding: taken with LockYielding).
class ZelSpinGuard {
 public:
  explicit ZelSpinGuard(volatile int32_t* word, bool yielding = false) : pWordM(word) {
    if (yielding) {
      ZelSpinLock::LockYielding(word);
    } else {
      ZelSpinLock::Lock(word);
    }
  }
  ~ZelSpinGuard() { ZelSpinLock::Unlock(pWordM); }
  ZelSpinGuard(const ZelSpinGuard&) = delete;
  ZelSpinGuard& operator=(const ZelSpinGuard&) = delete;

 private:
  volatile int32_t* pWordM;
};

#pragma once
// A test-and-set word in shared memory, and the atomic add on such words.
#include <cstdint>

struct ZelSpinLock {
  // 1 when acquired.
  static int32_t TryLock(volatile int32_t* word);
  // Spins, sleeping between attempts, until acquired.
  static void Lock(volatile int32_t* word);
  static void Unlock(volatile int32_t* word);
};

// Atomic fetch-and-add on a shared 32-bit word; returns the old value.
int32_t ZelAtomicAdd(volatile int32_t* word, int32_t n);

// Holds a spin lock for a scope.
class ZelSpinGuard {
 public:
  explicit ZelSpinGuard(volatile int32_t* word) : pWordM(word) { ZelSpinLock::Lock(word); }
  ~ZelSpinGuard() { ZelSpinLock::Unlock(pWordM); }
  ZelSpinGuard(const ZelSpinGuard&) = delete;
  ZelSpinGuard& operator=(const ZelSpinGuard&) = delete;

 private:
  volatile int32_t* pWordM;
};

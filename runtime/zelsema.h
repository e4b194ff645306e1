#pragma once
// Counting semaphores and the locks built on them, shared between the thread
// processes of a program through pool memory.
//
// A waiter that also watches descriptors sleeps in pselect() with SIGUSR1
// unblocked only inside the call; a waker takes the waiter's block off the
// queue under the semaphore's lock and sends SIGUSR1. Any other waiter sleeps
// on a futex word in its wait block, which the waker sets and wakes after it
// has released the lock. Whether a waiter owns the semaphore is decided under
// the lock by whether its block is still queued, never by how it was woken.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelFdSet;
class ZelTime;
struct ZelQBlock;

// Wait results.
enum : int32_t {
  kZelWaitAcquired = 0,
  kZelWaitSlept = 1,
  kZelWaitTimeout = -1,
  kZelWaitReady = -2,
};

class ZelSema : public ZelVirtualSeed {
 public:
  // Make with operator new(size, pool).
  explicit ZelSema(int32_t count);
  // Waiters still queued: assertion failure named ZelSema.
  ~ZelSema() override;

  // timeout: an interval, or null for none; sets may be null.
  int32_t Wait(const ZelTime* timeout, ZelFdSet* readSet = nullptr, ZelFdSet* writeSet = nullptr);
  void Down() { Wait(nullptr, nullptr, nullptr); }
  // The count before the call when it was above 0 (then lowered), else 0.
  int32_t TryDown();
  // Takes this semaphore's lock, lowers the count, releases the caller's,
  // then waits: a holder of the caller's lock sees the waiter in Count().
  int32_t WaitUnlocking(volatile int32_t* callerLock, const ZelTime* timeout,
                        ZelFdSet* readSet = nullptr, ZelFdSet* writeSet = nullptr);
  void Up();
  // Posts `posts` times under one hold of the lock: every waiter it frees
  // is woken once the lock is released, none twice for the one post.
  void Up(int32_t posts);
  // Posts `post` and waits on `wait`, both locks taken first (post's first).
  static int32_t SignalAndWait(ZelSema* wait, ZelSema* post, const ZelTime* timeout);
  // Posts only when a process waits (count negative); for one-shot wakes.
  void UpIfWaiting();
  // Wakes the first waiter and releases the lock; called with it held.
  void _unblock_();
  // Posts once for every waiter and wakes them all. The semaphore is not
  // touched once its lock is released, so a woken waiter may destroy it.
  void UpAll();

  int32_t Count() const { return __atomic_load_n(&nCountM, __ATOMIC_ACQUIRE); }
  int32_t Waiters();

  // The calling thread's next futex wait spins, at most boundNs, while
  // *busy is nonzero and its wake has not come, before it sleeps: for a
  // reply from a thread known to be running on another processor, whose
  // wake is then a store instead of a system call and a wake-up. One wait
  // takes it; null clears it. Never spins on a single processor. The word
  // must stay mapped (pool memory); a stale one costs only the spin.
  static constexpr int64_t kSpinNs = 200000;
  static void SpinNextWaitWhile(const volatile int32_t* busy, int64_t boundNs = kSpinNs);
  // Whether, since the calling thread last asked, it woke a waiter that was
  // still spinning or was itself woken in a spin: either way the other side
  // was running a moment ago and may call again at once.
  static bool TakeWokeSpinner();

  volatile int32_t nCountM;
  ZelQBlock* pWaitersM;
  volatile int32_t nLockM;

 protected:
  // Called with the lock held and the count already lowered below 0.
  int32_t Block(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet);
  int32_t BlockOnFutex(const ZelTime* timeout);
  int32_t BlockOnSignal(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet);
  // Takes the first waiter off the queue with the lock held; answers the
  // futex word to wake once the lock is released, or null.
  uint32_t* HandOverFirst();
  // Lowers the count with the lock held; releases it unless it must block.
  int32_t WaitLocked(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet);
};

// True for a SIGUSR1 that lands while this process sleeps on a futex wait:
// a stray that the caller's handler must drop instead of treating as fatal.
// Async-signal-safe.
bool ZelSemaStrayWake(int signal);

// Mutual exclusion: a semaphore made with count 1.
class ZelLockUnshared : public ZelSema {
 public:
  // How long a taker that finds the lock held spins before it queues.
  static constexpr int64_t kLockSpinNs = 50000;
  ZelLockUnshared() : ZelSema(1) {}
  // Blocks until held. With several processors a taker that finds it held
  // spins up to kLockSpinNs before it queues: holders keep it for a few
  // stores, while a queued taker is handed the lock and every taker after
  // it then waits out a wake-up, so two busy takers would hand it back and
  // forth a wake-up at a time. A spinner never gets ahead of a queued one.
  void Lock();
  void Unlock() { Up(); }
};

// Readers share, a writer excludes. The base semaphore is the mutex.
class ZelLockShared : public ZelSema {
 public:
  ZelLockShared();
  ~ZelLockShared() override;
  int32_t LockShared(const ZelTime* timeout);
  void UnlockShared();
  // Answers holding the mutex with no readers: the first wait's result, 1
  // when it waited for readers, -1 when a wait timed out or failed (the
  // mutex is then not held).
  int32_t LockExclusive(const ZelTime* timeout);
  void UnlockExclusive() { Up(); }
  int32_t Readers() const { return nReadersM; }

  ZelSema* pWriterGateM;
  volatile int16_t nReadersM;
};

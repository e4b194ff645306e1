#include "runtime/zelsema.h"

#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelfdset.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

// Set by the wake handler; the queue, read under the semaphore's lock, is
// what decides whether the wait was granted.
volatile sig_atomic_t fWokenG = 0;

void WakeHandler(int) { fWokenG = 1; }

// Set while this process sleeps on a wait block's futex: a SIGUSR1 that
// arrives then is a stray and must not reach the outside disposition.
volatile sig_atomic_t fFutexWaitG = 0;

// The words live in pool memory mapped by several processes: shared futexes.
int FutexWait(uint32_t* word, uint32_t expected, const timespec* deadline) {
  return static_cast<int>(syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                                  FUTEX_BITSET_MATCH_ANY));
}
void FutexWake(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

// The semaphore's lock is held across a wake signal's kill() or a
// signal-mask change, a few microseconds; a waiter woken that way often
// preempts its waker on the waker's processor while the waker still holds the
// lock. Spin briefly, then yield to let the holder finish, before the spin
// lock's 5 ms sleeps.
void LockSema(volatile int32_t* word) { ZelSpinLock::LockYielding(word); }

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The word the calling thread's next futex wait spins on (see
// SpinNextWaitWhile).
thread_local const volatile int32_t* spinBusyG = nullptr;
thread_local int64_t spinBoundG = 0;
// Whether this thread woke a waiter that was still spinning, so running.
thread_local bool wokeSpinnerG = false;
// Whether this thread's last spinning wait was woken during its spin: its
// waker was running then.
thread_local bool wokenSpinningG = false;

// Asked at each spinning wait: a process held to one processor (as the
// board is) would only keep the other side from running.
bool SeveralProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

// Spins on `mine` while it shows kQBlockSpinning, *busy is nonzero, and
// neither the bound nor the deadline (0: none) has passed; then leaves the
// spinning state, to sleeping unless a waker came first (noted).
void SpinThenSettle(ZelQBlock* mine, const volatile int32_t* busy, int64_t boundNs, int64_t deadlineNs) {
  int64_t until = MonotonicNs() + boundNs;
  if (deadlineNs && deadlineNs < until) until = deadlineNs;
  for (uint32_t i = 1; __atomic_load_n(&mine->wake, __ATOMIC_ACQUIRE) == kQBlockSpinning; i++) {
    if (__atomic_load_n(busy, __ATOMIC_RELAXED) == 0) break;
    if ((i & 63) == 0 && MonotonicNs() >= until) break;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  uint32_t expected = kQBlockSpinning;
  if (!__atomic_compare_exchange_n(&mine->wake, &expected, kQBlockSleeping, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE))
    wokenSpinningG = true;
}

// Takes `mine` off the queue; false when a waker took it already.
bool Unlink(ZelSema* sema, ZelQBlock* mine) {
  for (ZelQBlock** link = &sema->pWaitersM; *link; link = &(*link)->next) {
    if (*link == mine) {
      *link = mine->next;
      return true;
    }
  }
  return false;
}

// Takes this process's block off the queue; false when a waker took it.
bool RemoveOwnBlock(ZelSema* sema, int32_t groupId, int32_t pid) {
  ZelQBlock** link = &sema->pWaitersM;
  while (*link) {
    ZelQBlock* b = *link;
    if (b->groupId == groupId && b->pid == pid) {
      *link = b->next;
      ZelMempool::ReturnQBlock(sema->Pool()->GetQBlockList(), b);
      return true;
    }
    link = &b->next;
  }
  return false;
}

bool OwnBlockQueued(ZelSema* sema, int32_t groupId, int32_t pid) {
  for (ZelQBlock* b = sema->pWaitersM; b; b = b->next)
    if (b->groupId == groupId && b->pid == pid) return true;
  return false;
}

// Consumes a wake signal that is still pending (SIGUSR1 blocked), so it
// cannot reach the disposition the process has outside waits.
void DrainWakeSignal() {
  sigset_t pending;
  sigpending(&pending);
  if (!sigismember(&pending, SIGUSR1)) return;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGUSR1);
  timespec zero = {0, 0};
  while (sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool ZelSemaStrayWake(int signal) { return signal == SIGUSR1 && fFutexWaitG; }

void ZelSema::SpinNextWaitWhile(const volatile int32_t* busy, int64_t boundNs) {
  spinBusyG = busy;
  spinBoundG = boundNs;
}

bool ZelSema::TakeWokeSpinner() {
  bool woke = wokeSpinnerG || wokenSpinningG;
  wokeSpinnerG = wokenSpinningG = false;
  return woke;
}

ZelSema::ZelSema(int32_t count) : ZelVirtualSeed(kOwnerZel), nCountM(count), pWaitersM(nullptr), nLockM(0) {}

ZelSema::~ZelSema() { ZelRtAssert(pWaitersM == nullptr, "ZelSema"); }

int32_t ZelSema::Waiters() {
  LockSema(&nLockM);
  int32_t n = 0;
  for (ZelQBlock* b = pWaitersM; b; b = b->next) n++;
  ZelSpinLock::Unlock(&nLockM);
  return n;
}

int32_t ZelSema::Wait(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet) {
  LockSema(&nLockM);
  return WaitLocked(timeout, readSet, writeSet);
}

int32_t ZelSema::WaitLocked(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet) {
  nCountM = nCountM - 1;
  if (nCountM >= 0) {
    ZelSpinLock::Unlock(&nLockM);
    return kZelWaitAcquired;
  }
  return Block(timeout, readSet, writeSet);
}

void ZelLockUnshared::Lock() {
  if (TryDown()) return;
  if (SeveralProcessors()) {
    const int64_t until = MonotonicNs() + kLockSpinNs;
    for (uint32_t i = 1;; i++) {
      if (__atomic_load_n(&nCountM, __ATOMIC_RELAXED) > 0 && TryDown()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if ((i & 63) == 0 && MonotonicNs() >= until) break;
    }
  }
  Down();
}

int32_t ZelSema::TryDown() {
  LockSema(&nLockM);
  int32_t before = nCountM;
  if (before > 0)
    nCountM = before - 1;
  else
    before = 0;
  ZelSpinLock::Unlock(&nLockM);
  return before;
}

int32_t ZelSema::WaitUnlocking(volatile int32_t* callerLock, const ZelTime* timeout,
                               ZelFdSet* readSet, ZelFdSet* writeSet) {
  LockSema(&nLockM);
  // The count goes down before the caller's lock goes: a waker that holds
  // that lock sees every waiter in Count() without taking this one.
  nCountM = nCountM - 1;
  ZelSpinLock::Unlock(callerLock);
  if (nCountM >= 0) {
    ZelSpinLock::Unlock(&nLockM);
    return kZelWaitAcquired;
  }
  return Block(timeout, readSet, writeSet);
}

void ZelSema::Up() {
  LockSema(&nLockM);
  int32_t old = nCountM;
  nCountM = old + 1;
  if (old < 0)
    _unblock_();
  else
    ZelSpinLock::Unlock(&nLockM);
}

void ZelSema::Up(int32_t posts) {
  uint32_t* words[ZelQBlockList::kBlocks];
  int32_t n = 0;
  LockSema(&nLockM);
  // Every waiter holds one of the pool's wait blocks: no more words than those.
  for (int32_t i = 0; i < posts; i++) {
    int32_t old = nCountM;
    nCountM = old + 1;
    if (old < 0 && n < ZelQBlockList::kBlocks)
      if (uint32_t* word = HandOverFirst()) words[n++] = word;
  }
  // Like UpAll: nothing of the semaphore is touched once the lock goes.
  ZelSpinLock::Unlock(&nLockM);
  for (int32_t i = 0; i < n; i++) FutexWake(words[i]);
}

void ZelSema::UpIfWaiting() {
  LockSema(&nLockM);
  if (nCountM < 0) {
    nCountM = nCountM + 1;
    _unblock_();
  } else {
    ZelSpinLock::Unlock(&nLockM);
  }
}

int32_t ZelSema::SignalAndWait(ZelSema* wait, ZelSema* post, const ZelTime* timeout) {
  LockSema(&post->nLockM);
  LockSema(&wait->nLockM);
  int32_t old = post->nCountM;
  post->nCountM = old + 1;
  if (old < 0)
    post->_unblock_();
  else
    ZelSpinLock::Unlock(&post->nLockM);
  return wait->WaitLocked(timeout, nullptr, nullptr);
}

// Takes the first waiter off the queue, the lock held. A signalled waiter is
// sent its signal now, before the lock goes, so that once it sees its block
// gone (under the lock) the signal is already pending for it. A sleeping one
// is marked woken; its word is answered, to be woken once the lock is
// released: from the mark on the waiter owns its block and may read the word,
// give the block back and have it reused before that wake, which then wakes
// nobody or makes a later waiter look again.
uint32_t* ZelSema::HandOverFirst() {
  ZelQBlock* b = pWaitersM;
  int32_t pid = b ? b->pid : 0;
  if (b) pWaitersM = b->next;
  if (b && pid > 0) {
    uint32_t state = __atomic_load_n(&b->wake, __ATOMIC_ACQUIRE);
    if (state == kQBlockSleeping || state == kQBlockSpinning) {
      // A spinner may go to sleep meanwhile: the exchange tells whether it
      // still needs the system call.
      uint32_t was = __atomic_exchange_n(&b->wake, kQBlockWoken, __ATOMIC_ACQ_REL);
      if (was == kQBlockSpinning) wokeSpinnerG = true;
      return was == kQBlockSleeping ? &b->wake : nullptr;
    }
  }
  if (b) ZelMempool::ReturnQBlock(Pool()->GetQBlockList(), b);
  if (pid <= 0) {
    ZelSpinLock::Unlock(&nLockM);
    ZelRtAssert(false, "_unblock_");
  }
  kill(pid, SIGUSR1);
  return nullptr;
}

void ZelSema::_unblock_() {
  // The lock goes before the futex wake, so the woken waiter never preempts
  // its waker only to spin on it.
  uint32_t* word = HandOverFirst();
  ZelSpinLock::Unlock(&nLockM);
  if (word) FutexWake(word);
}

void ZelSema::UpAll() {
  // A woken waiter may destroy the semaphore at once: every waiter is taken
  // off under one hold of the lock, and only the wait blocks' words are
  // touched after it is released.
  uint32_t* words[ZelQBlockList::kBlocks];
  int32_t n = 0;
  LockSema(&nLockM);
  while (nCountM < 0 && n < ZelQBlockList::kBlocks) {
    nCountM = nCountM + 1;
    if (uint32_t* word = HandOverFirst()) words[n++] = word;
  }
  ZelSpinLock::Unlock(&nLockM);
  for (int32_t i = 0; i < n; i++) FutexWake(words[i]);
}

namespace {

// Puts `mine` behind every waiter of its class or a higher one.
void Enqueue(ZelSema* sema, ZelQBlock* mine) {
  ZelQBlock** link = &sema->pWaitersM;
  while (*link && (*link)->rtClass >= mine->rtClass) link = &(*link)->next;
  mine->next = *link;
  *link = mine;
}

int32_t FdCount(const ZelFdSet* readSet, const ZelFdSet* writeSet) {
  int nfds = 0;
  if (readSet && readSet->fdMaxM > nfds) nfds = readSet->fdMaxM;
  if (writeSet && writeSet->fdMaxM > nfds) nfds = writeSet->fdMaxM;
  return nfds;
}

// Sleeps in pselect() with `waitMask` until a descriptor is ready (-2), the
// time-out passes (-1) or an interruption finds the block taken (1).
int32_t SelectUntilWoken(ZelSema* sema, int32_t groupId, int32_t pid, const ZelTime* timeout,
                         ZelFdSet* readSet, ZelFdSet* writeSet, const sigset_t* waitMask) {
  const int nfds = FdCount(readSet, writeSet);
  int64_t deadline = 0;
  if (timeout) deadline = MonotonicNs() + (timeout->Value() > 0 ? timeout->Value() : 0);
  fd_set rs, ws;
  while (true) {
    if (readSet) memcpy(&rs, readSet->AsFdSet(), sizeof rs);
    if (writeSet) memcpy(&ws, writeSet->AsFdSet(), sizeof ws);
    timespec ts, *tsp = nullptr;
    if (timeout) {
      int64_t left = deadline - MonotonicNs();
      if (left < 0) left = 0;
      ts.tv_sec = static_cast<time_t>(left / 1000000000LL);
      ts.tv_nsec = static_cast<long>(left % 1000000000LL);
      tsp = &ts;
    }
    int n = pselect(nfds, readSet ? &rs : nullptr, writeSet ? &ws : nullptr, nullptr, tsp, waitMask);
    if (n == 0) return kZelWaitTimeout;
    if (n > 0 || errno != EINTR) {
      if (n > 0) {
        if (readSet) memcpy(readSet->AsFdSet(), &rs, sizeof rs);
        if (writeSet) memcpy(writeSet->AsFdSet(), &ws, sizeof ws);
      }
      return kZelWaitReady;
    }
    // Interrupted: granted only when a waker took our block.
    LockSema(&sema->nLockM);
    bool queued = OwnBlockQueued(sema, groupId, pid);
    ZelSpinLock::Unlock(&sema->nLockM);
    if (!queued) return kZelWaitSlept;
  }
}

}  // namespace

int32_t ZelSema::Block(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet) {
  if (FdCount(readSet, writeSet) == 0) return BlockOnFutex(timeout);
  return BlockOnSignal(timeout, readSet, writeSet);
}

int32_t ZelSema::BlockOnFutex(const ZelTime* timeout) {
  if (timeout && timeout->Value() <= 0) {
    // Nobody can have been handed the count while the lock is held.
    nCountM = nCountM + 1;
    ZelSpinLock::Unlock(&nLockM);
    return kZelWaitTimeout;
  }
  const volatile int32_t* busy = spinBusyG;
  spinBusyG = nullptr;
  const bool spin = busy && SeveralProcessors();
  ZelQBlockList* blocks = Pool()->GetQBlockList();
  ZelQBlock* mine = ZelMempool::GetQBlock(blocks);
  mine->wake = spin ? kQBlockSpinning : kQBlockSleeping;
  Enqueue(this, mine);
  ZelSpinLock::Unlock(&nLockM);
  // Whoever this thread left unwoken may be what it waits for.
  ZelMessageQ::WakeDeferred();

  timespec deadline, *deadlinep = nullptr;
  int64_t at = 0;
  if (timeout) {
    at = MonotonicNs() + timeout->Value();
    deadline.tv_sec = static_cast<time_t>(at / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(at % 1000000000LL);
    deadlinep = &deadline;
  }
  int32_t result = kZelWaitSlept;
  fFutexWaitG = 1;
  if (spin) SpinThenSettle(mine, busy, spinBoundG, at);
  while (__atomic_load_n(&mine->wake, __ATOMIC_ACQUIRE) == kQBlockSleeping) {
    // EINTR (a stray signal) and EAGAIN (woken already) only mean: look again.
    if (FutexWait(&mine->wake, kQBlockSleeping, deadlinep) != 0 && errno == ETIMEDOUT) {
      result = kZelWaitTimeout;
      break;
    }
  }
  fFutexWaitG = 0;
  if (result == kZelWaitTimeout) {
    LockSema(&nLockM);
    if (Unlink(this, mine))
      nCountM = nCountM + 1;
    else
      result = kZelWaitSlept;  // a waker handed us the count in the meantime
    ZelSpinLock::Unlock(&nLockM);
  }
  ZelMempool::ReturnQBlock(blocks, mine);
  return result;
}

int32_t ZelSema::BlockOnSignal(const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet) {
  // SIGUSR1 stays blocked for the whole wait except inside pselect(), so a
  // wake-up that lands early is kept pending rather than lost, and one that
  // lands late is drained below instead of reaching the outside disposition.
  spinBusyG = nullptr;  // spins only on the futex
  sigset_t usr1, oldMask, waitMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &oldMask);
  struct sigaction wake {}, oldAction {};
  wake.sa_handler = WakeHandler;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  sigaction(SIGUSR1, &wake, &oldAction);
  waitMask = oldMask;
  sigdelset(&waitMask, SIGUSR1);

  ZelQBlock* mine = ZelMempool::GetQBlock(Pool()->GetQBlockList());
  const int32_t groupId = mine->groupId;
  const int32_t pid = mine->pid;
  Enqueue(this, mine);
  fWokenG = 0;
  ZelSpinLock::Unlock(&nLockM);
  ZelMessageQ::WakeDeferred();

  int32_t result = SelectUntilWoken(this, groupId, pid, timeout, readSet, writeSet, &waitMask);

  if (result != kZelWaitSlept) {
    LockSema(&nLockM);
    if (RemoveOwnBlock(this, groupId, pid))
      nCountM = nCountM + 1;
    else
      result = kZelWaitSlept;  // a waker handed us the count in the meantime
    ZelSpinLock::Unlock(&nLockM);
  }
  DrainWakeSignal();
  sigaction(SIGUSR1, &oldAction, nullptr);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  return result;
}

// ---------------------------------------------------------------------------
// ZelLockShared.

ZelLockShared::ZelLockShared() : ZelSema(1), pWriterGateM(nullptr), nReadersM(0) {
  pWriterGateM = new (Pool()) ZelSema(0);
}

ZelLockShared::~ZelLockShared() {
  ZelSema* gate = pWriterGateM;
  pWriterGateM = nullptr;
  delete gate;
}

int32_t ZelLockShared::LockShared(const ZelTime* timeout) {
  int32_t r = Wait(timeout);
  if (r < 0) return kZelWaitTimeout;
  nReadersM = static_cast<int16_t>(nReadersM + 1);
  Up();
  return r;
}

void ZelLockShared::UnlockShared() {
  Down();
  nReadersM = static_cast<int16_t>(nReadersM - 1);
  if (nReadersM == 0) pWriterGateM->UpIfWaiting();
  Up();
}

int32_t ZelLockShared::LockExclusive(const ZelTime* timeout) {
  const uint64_t start = ZelReadTimeBase();
  auto remaining = [&](ZelTime* out) -> const ZelTime* {
    if (!timeout) return nullptr;
    int64_t left = timeout->Value() - ZelTimeBaseInterval(ZelReadTimeBase() - start).Value();
    *out = ZelTime(left > 0 ? left : 0);
    return out;
  };
  int32_t first = Wait(timeout);
  if (first < 0) return kZelWaitTimeout;
  bool waited = false;
  while (nReadersM >= 1) {
    waited = true;
    ZelTime left;
    if (SignalAndWait(pWriterGateM, this, remaining(&left)) < 0) return kZelWaitTimeout;
    if (Wait(remaining(&left)) < 0) return kZelWaitTimeout;
  }
  return waited ? kZelWaitSlept : first;
}

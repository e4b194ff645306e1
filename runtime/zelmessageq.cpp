/*
 * Carries fixed-size messages between threads through mailboxes that a registry keeps in a linked
 * list under its own lock. Message operations find their mailbox by key, take a counted reference
 * and let the registry's lock go before taking the mailbox's, so a removal can't free a mailbox in
 * use. Records come from the registry's free list or the pool on a send and go back after a
 * receive or a drop. A receiver sleeps on the mailbox's semaphore, which a send raises at once or,
 * while its thread defers wakes, leaves to WakeDeferred.
 */
#include "runtime/zelmessageq.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/backtrace.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zeltime.h"

// Every send, receive and poll takes the registry's lock and then the
// mailbox's. A live cache's producer and push threads meet on them for every
// hand-over, so a miss spins and yields before the spin lock's 5 ms sleeps:
// those sleeps held a recording's producer back by whole milliseconds.
namespace {

// Receive measures its deadline on this clock because setting the wall clock does not move it.
int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Registry lock held.
ZelMessageQ* FindLocked(ZelMessageQueues* registry, int32_t key) {
  for (ZelMessageQ* q = registry->pMailboxesM; q; q = q->pNextM)
    if (q->nKeyM == key) return q;
  return nullptr;
}

// A new reference to the mailbox of `key`, or null.
ref<ZelMessageQ> Find(ZelMessageQueues* registry, int32_t key) {
  // The result is built before the guard lets go, so the mailbox can't lose the registry's
  // reference between being found and being held.
  ZelSpinGuard guard(&registry->nLockM, true);
  return ref<ZelMessageQ>(FindLocked(registry, key));
}

// Registry lock held. The caller's reference passes to the registry, and Remove drops it.
void AppendLocked(ZelMessageQueues* registry, ZelMessageQ* q) {
  ZelMessageQ** link = &registry->pMailboxesM;
  while (*link) link = &(*link)->pNextM;
  q->pNextM = nullptr;
  *link = q;
}

// Allocates only after unlocking, so pool work does not lengthen the time the registry is locked.
// A reused record still holds its former message until the caller overwrites the words.
ZelMessageRecord* TakeRecord(ZelMessageQueues* registry) {
  ZelSpinLock::LockYielding(&registry->nLockM);
  ZelMessageRecord* r = registry->pFreeM;
  if (r) {
    registry->pFreeM = r->next;
    registry->nFreeM--;
  }
  ZelSpinLock::Unlock(&registry->nLockM);
  if (!r)
    r = static_cast<ZelMessageRecord*>(registry->Pool()->Alloc(sizeof(ZelMessageRecord), kOwnerZelevent));
  r->next = nullptr;
  return r;
}

// Keeps at most nBoundM records for reuse. If r is still set after the unlock, the list was full
// and the pool takes the record: with a bound of 2 and two free records, a third is freed.
void GiveBack(ZelMessageQueues* registry, ZelMessageRecord* r) {
  ZelSpinLock::LockYielding(&registry->nLockM);
  if (registry->nFreeM < registry->nBoundM) {
    r->next = registry->pFreeM;
    registry->pFreeM = r;
    registry->nFreeM++;
    r = nullptr;
  }
  ZelSpinLock::Unlock(&registry->nLockM);
  if (r) registry->Pool()->Free(r);
}

void GiveBackList(ZelMessageQueues* registry, ZelMessageRecord* list) {
  while (list) {
    // Read first, since GiveBack overwrites next or frees the record.
    ZelMessageRecord* next = list->next;
    GiveBack(registry, list);
    list = next;
  }
}

// Runs without the mailbox's lock, so it works from copied values and the sender's own message;
// the queued record may already have been received and reused.
void ReportOverLimit(int32_t queued, int32_t key, const char* poolName, const ZelMessage* m,
                     int32_t firstType, int32_t secondType) {
  ZelLog(0, priinfo, "ZelMessage", "message count is over the limit: %d for %d %s", queued, key,
         poolName);
  // Six words of eight hex digits and a terminator make 49. Each word's terminator is overwritten
  // by the first digit of the next.
  char hex[49];
  for (int i = 0; i < 6; i++) {
    uint32_t w = static_cast<uint32_t>(m->words[1 + i]);
    snprintf(hex + 8 * i, 9, "%08x", w);
  }
  hex[48] = '\0';
  ZelLog(0, priinfo, "ZelMessage", "message[%d].type = %ld, data = %s first %ld, second %ld ", queued,
         static_cast<long>(m->words[0]), hex, static_cast<long>(firstType),
         static_cast<long>(secondType));
  uintptr_t addresses[16];
  ZelBacktrace(0, 16, addresses);
  // An address takes at most 16 hex digits and a space, so 16 of them need 272 characters of the
  // 321 here and used stays below the size.
  char trace[16 * 20 + 1];
  size_t used = 0;
  trace[0] = '\0';
  for (int i = 0; i < 16 && addresses[i]; i++)
    used += snprintf(trace + used, sizeof trace - used, "%lx ", static_cast<unsigned long>(addresses[i]));
  ZelLog(0, priinfo, "ZelMessage", "bactrace is %s\n", trace);
}

// The calling thread's wakes left for later: a mailbox held once for each
// receiver, with the number of sends it was not woken for.
struct DeferredWake {
  // A counted reference, taken in DeferWake and dropped in WakeDeferred, so the mailbox outlives a
  // removal in between.
  ZelMessageQ* q;
  int32_t sends;
};
constexpr int32_t kDeferredMax = 8;
// This state belongs to one thread, so it needs no lock.
thread_local bool deferringG = false;
thread_local int32_t deferredCountG = 0;
thread_local uint64_t deferredSinceG = 0;
thread_local DeferredWake deferredG[kDeferredMax];

// Whether the wake of q is left for later (then counted).
bool DeferWake(ZelMessageQ* q) {
  if (!deferringG) return false;
  for (int32_t i = 0; i < deferredCountG; i++)
    if (deferredG[i].q == q) {
      deferredG[i].sends++;
      return true;
    }
  // With eight mailboxes noted, a ninth is not deferred: the false answer makes Send wake its
  // receiver at once.
  if (deferredCountG == kDeferredMax) return false;
  // Only the first entry sets the time, which makes it the age of the oldest wake left.
  if (deferredCountG == 0) deferredSinceG = ZelReadTimeBase();
  deferredG[deferredCountG++] = {static_cast<ZelMessageQ*>(ZelCore::Ref(q)), 1};
  return true;
}

}  // namespace

void ZelMessageQ::DeferWakes(bool on) { deferringG = on; }

uint64_t ZelMessageQ::DeferredSince() { return deferredCountG ? deferredSinceG : 0; }

void ZelMessageQ::WakeDeferred() {
  // Taken off first, in the order of the sends.
  int32_t n = deferredCountG;
  DeferredWake wakes[kDeferredMax];
  for (int32_t i = 0; i < n; i++) wakes[i] = deferredG[i];
  // Cleared before the first wake, so the list is already empty for anything that comes back to it
  // and no reference is dropped twice.
  deferredCountG = 0;
  for (int32_t i = 0; i < n; i++) {
    // Three deferred sends to a mailbox make three calls here, as many as they would have made
    // undeferred.
    for (int32_t k = 0; k < wakes[i].sends; k++) wakes[i].q->pReceiveSemaM->UpIfWaiting();
    ZelCore::Unref(wakes[i].q);
  }
}

ZelMessageQ::ZelMessageQ(int32_t key)
    : ZelCore(kOwnerZelevent),
      pHeadM(nullptr),
      pTailM(nullptr),
      nKeyM(key),
      nLockM(0),
      pReceiveSemaM(nullptr),
      pNextM(nullptr),
      nQueuedM(0),
      nReportStampM(0) {
  pReceiveSemaM = new (Pool()) ZelSema(0);
}

// Runs once the last reference is gone, so it takes no lock. Records still queued go straight to
// the pool, as a mailbox has no pointer to the registry and its free list.
ZelMessageQ::~ZelMessageQ() {
  ZelMessageRecord* r = pHeadM;
  pHeadM = pTailM = nullptr;
  while (r) {
    ZelMessageRecord* next = r->next;
    Pool()->Free(r);
    r = next;
  }
  nQueuedM = 0;
  ZelSema* sema = pReceiveSemaM;
  pReceiveSemaM = nullptr;
  delete sema;
}

void ZelMessageQ::Query(void* interfaceId, ref<ZelCore>* out) { ZelCore::Query(interfaceId, out); }

int32_t ZelMessageQ::CreateWithKey(ZelMessageQueues* registry, int32_t key) {
  // Made outside the registry's lock: the pool has its own.
  ZelMessageQ* q = static_cast<ZelMessageQ*>(ZelCore::Ref(new (registry->Pool()) ZelMessageQ(key)));
  ZelSpinLock::LockYielding(&registry->nLockM);
  // Check and append share one hold of the lock, so two threads creating the same key can't both
  // succeed.
  if (FindLocked(registry, key)) {
    ZelSpinLock::Unlock(&registry->nLockM);
    // Unlocked first, because dropping the reference can run the destructor, which works on the
    // pool.
    ZelCore::Unref(q);
    return kZelMsgKeyUsed;
  }
  AppendLocked(registry, q);
  ZelSpinLock::Unlock(&registry->nLockM);
  return kZelMsgOk;
}

// The key is chosen and the mailbox appended under one lock, so the placeholder key 0 is not seen
// by lookups. With nNextKeyM at 7 and keys 7 and 8 in use, the mailbox gets 9 and the next search
// starts at 10.
int32_t ZelMessageQ::CreateWithNewKey(ZelMessageQueues* registry) {
  ZelMessageQ* q = static_cast<ZelMessageQ*>(ZelCore::Ref(new (registry->Pool()) ZelMessageQ(0)));
  ZelSpinGuard guard(&registry->nLockM, true);
  int32_t key = registry->nNextKeyM++;
  while (FindLocked(registry, key)) key = registry->nNextKeyM++;
  q->nKeyM = key;
  AppendLocked(registry, q);
  return key;
}

// Only unlinks the mailbox: a thread that found it earlier goes on using it through its own
// reference. The registry's reference is dropped after the unlock, which keeps a destructor out of
// the locked stretch.
int32_t ZelMessageQ::Remove(ZelMessageQueues* registry, int32_t key) {
  ZelSpinLock::LockYielding(&registry->nLockM);
  ZelMessageQ** link = &registry->pMailboxesM;
  while (*link && (*link)->nKeyM != key) link = &(*link)->pNextM;
  ZelMessageQ* q = *link;
  if (q) {
    *link = q->pNextM;
    q->pNextM = nullptr;
  }
  ZelSpinLock::Unlock(&registry->nLockM);
  if (!q) return kZelMsgKeyUsed;
  ZelCore::Unref(q);
  return kZelMsgOk;
}

int32_t ZelMessageQ::Send(ZelMessageQueues* registry, int32_t key, const ZelMessage* message) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return kZelMsgNoMailbox;
  // Taken and filled before the mailbox is locked, so the lock covers little more than the
  // linking.
  ZelMessageRecord* r = TakeRecord(registry);
  memcpy(r->words, message->words, sizeof r->words);

  ZelSpinLock::LockYielding(&q->nLockM);
  // pTailM is null exactly when the queue is empty; whatever changes the queue has to keep that
  // true.
  if (q->pTailM)
    q->pTailM->next = r;
  else
    q->pHeadM = r;
  q->pTailM = r;
  int32_t queued = ++q->nQueuedM;
  bool report = false;
  int32_t firstType = 0, secondType = 0;
  if (queued > kReportLimit) {
    uint64_t now = ZelReadTimeBase();
    if (q->nReportStampM == 0 || ZelTimeBaseSeconds(now - q->nReportStampM) > kReportSeconds) {
      // A stamp of 0 means no report yet, so a time base reading of 0 is stored as 1.
      q->nReportStampM = now ? now : 1;
      report = true;
      // Copied under the lock, since a receiver may take these records as soon as it is released.
      if (q->pHeadM) firstType = q->pHeadM->words[0];
      if (q->pHeadM && q->pHeadM->next) secondType = q->pHeadM->next->words[0];
    }
  }
  ZelSpinLock::Unlock(&q->nLockM);
  // Logged after the mailbox is unlocked: a log write may take a while.
  if (report) ReportOverLimit(queued, key, registry->Pool()->Name(), message, firstType, secondType);
  // Done after the unlock, so a woken receiver does not run straight into a lock its sender still
  // holds.
  if (!DeferWake(q.get())) q->pReceiveSemaM->UpIfWaiting();
  return kZelMsgOk;
}

int32_t ZelMessageQ::Receive(ZelMessageQueues* registry, int32_t key, ZelMessage* out,
                             const ZelTime* timeout, ZelFdSet* readSet, ZelFdSet* writeSet) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return kZelMsgNoMailbox;
  // A wake whose message another receiver of the mailbox took waits again
  // only for what is left: with the whole time-out each round, a steady
  // stream taken by others would keep this receiver past its limit for good.
  const int64_t deadline = timeout ? MonotonicNs() + (timeout->Value() > 0 ? timeout->Value() : 0) : 0;
  ZelTime left;
  while (true) {
    // The queue is looked at before the time, so a zero or negative time-out still takes a message
    // that is already there.
    ZelSpinLock::LockYielding(&q->nLockM);
    if (ZelMessageRecord* r = q->pHeadM) {
      q->pHeadM = r->next;
      // Without this the next send would link its message to a record that has been given back.
      if (!q->pHeadM) q->pTailM = nullptr;
      q->nQueuedM--;
      // Once unlinked, the record belongs to this thread alone and can be copied without the lock.
      ZelSpinLock::Unlock(&q->nLockM);
      memcpy(out->words, r->words, sizeof out->words);
      GiveBack(registry, r);
      return kZelMsgOk;
    }
    if (timeout) {
      const int64_t now = MonotonicNs();
      // With 50 ms asked for and a wake after 30 ms that finds the queue empty, the next wait gets
      // 20 ms; past the deadline it gets 0.
      left = ZelTime(deadline > now ? deadline - now : 0);
    }
    // The lock is handed over still held, so that a send can't slip in unnoticed between the empty
    // check and the wait. Results other than time-out and ready go round again to lock and look.
    int32_t w = q->pReceiveSemaM->WaitUnlocking(&q->nLockM, timeout ? &left : nullptr, readSet, writeSet);
    if (w == kZelWaitTimeout) return kZelMsgTimeout;
    if (w == kZelWaitReady) return kZelMsgReady;
  }
}

void ZelMessageQ::Flush(ZelMessageQueues* registry, int32_t key) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return;
  ZelSpinLock::LockYielding(&q->nLockM);
  // The whole list is detached in one step, and its records are given back after the unlock, so
  // senders are not held up by a long queue.
  ZelMessageRecord* list = q->pHeadM;
  q->pHeadM = q->pTailM = nullptr;
  q->nQueuedM = 0;
  ZelSpinLock::Unlock(&q->nLockM);
  GiveBackList(registry, list);
}

void ZelMessageQ::RemoveMatching(ZelMessageQueues* registry, int32_t key, Predicate predicate,
                                 void* userData) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return;
  ZelMessageRecord* dropped = nullptr;
  ZelSpinLock::LockYielding(&q->nLockM);
  // Points at the pointer leading to the current record, so dropping the head needs no case of its
  // own.
  ZelMessageRecord** link = &q->pHeadM;
  ZelMessageRecord* last = nullptr;
  while (ZelMessageRecord* r = *link) {
    if (predicate(reinterpret_cast<const ZelMessage*>(r->words), userData)) {
      *link = r->next;
      // Must follow the unlinking, as it overwrites the pointer to the rest of the queue.
      r->next = dropped;
      dropped = r;
      q->nQueuedM--;
    } else {
      last = r;
      link = &r->next;
    }
  }
  // The last message kept, or null when none is. Dropping B and C from A, B, C leaves A as the
  // tail, where the next send links on.
  q->pTailM = last;
  ZelSpinLock::Unlock(&q->nLockM);
  GiveBackList(registry, dropped);
}

// The answer describes the moment of the lock; other threads may change the queue before the
// caller acts on it. The same goes for NextIsType and Count.
int32_t ZelMessageQ::HasType(ZelMessageQueues* registry, int32_t key, int32_t type) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return 0;
  ZelSpinGuard guard(&q->nLockM, true);
  for (ZelMessageRecord* r = q->pHeadM; r; r = r->next)
    if (r->words[0] == type) return 1;
  return 0;
}

int32_t ZelMessageQ::NextIsType(ZelMessageQueues* registry, int32_t key, int32_t type) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return 0;
  ZelSpinGuard guard(&q->nLockM, true);
  return q->pHeadM && q->pHeadM->words[0] == type ? 1 : 0;
}

int32_t ZelMessageQ::Count(ZelMessageQueues* registry, int32_t key) {
  ref<ZelMessageQ> q = Find(registry, key);
  if (!q) return 0;
  ZelSpinGuard guard(&q->nLockM, true);
  return q->nQueuedM;
}

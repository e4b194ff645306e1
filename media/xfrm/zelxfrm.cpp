// The transform element's buffer queue and its counters.
#include "media/xfrm/zelxfrm.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"

// Passes buffers from producer to consumer through a linked queue guarded by one spin lock, with a
// semaphore for a consumer that finds it empty. push appends at the tail and wakes a waiter. next
// and nextUnlocking take the lock and leave the rest to TakeLocked, which unlinks the head or
// waits, and releases the lock itself. cancelNext raises a flag that makes a waiting TakeLocked
// give up with null. dump prints the counters gathered on the way.
ZelXfrm::ZelXfrm(EvtPipeControl* graph, const char* name)
    : EvtPipeElem(graph, name), aUdataM{static_cast<int32_t>(0xdeadbeef), static_cast<int32_t>(0xdeadbeef)},
      nAllocM(0), nReleaseM(0), nPushM(0), nNextM(0), nAllocWaitM(0), nNextWaitM(0), nCancelM(0),
      nTimeoutM(0), pNextSemaM(nullptr), nLockM(0), fCancelNextPendingM(0), fInNextM(0),
      fCancelAllocPendingM(0), fInAllocM(0), tCreatedM(0) {
  ZelCalibrateTimeBase();
  tCreatedM = ZelReadTimeBase();
  // Creates the first semaphore. pNextSemaM must already be null here, since Reset wakes and
  // deletes whatever it finds there.
  Reset();
}

ZelXfrm::ZelXfrm(EvtPipeControl* graph) : ZelXfrm(graph, "transform") {}

ZelXfrm::~ZelXfrm() {
  if (pNextSemaM) {
    pNextSemaM->UpAll();
    delete pNextSemaM;
  }
  pHeadM = nullptr;
  pTailM = nullptr;
}

int32_t ZelXfrm::Classify(EvtEvent) { return PROPAGATE; }
int32_t ZelXfrm::Handle(EvtEvent) { return PROPAGATE; }

void ZelXfrm::Reset() {
  for (volatile int32_t* w : {&nAllocM, &nReleaseM, &nPushM, &nNextM, &nAllocWaitM, &nNextWaitM,
                              &nCancelM, &nTimeoutM, &fCancelNextPendingM, &fInNextM,
                              &fCancelAllocPendingM, &fInAllocM})
    *w = 0;
  // Each queued buffer holds the reference to its successor, so letting go of head and tail lets
  // go of the whole chain.
  pHeadM = nullptr;
  pTailM = nullptr;
  // A reset while a next waits would strand it on the old semaphore.
  if (pNextSemaM) {
    pNextSemaM->UpAll();
    delete pNextSemaM;
  }
  pNextSemaM = new (Pool()) ZelSema(0);
}

ZelStatus ZelXfrm::allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime*) {
  fInAllocM = 1;
  ref<ZelXfrmBuf> buffer(new (Pool()) ZelXfrmBuf(kOwnerMom));
  *out = buffer;
  fInAllocM = 0;
  ZelAtomicAdd(&nAllocM, 1);
  return 0;
}

ZelStatus ZelXfrm::push(ZelXfrmBuf* buffer) {
  ref<ZelXfrmBuf> held(buffer);
  // The new tail must have no successor; a link left from earlier use would splice other buffers
  // into the queue.
  buffer->pNextBufM = nullptr;
  ZelAtomicAdd(&nPushM, 1);
  ZelSpinLock::Lock(&nLockM);
  // Head and tail are null together, so a null tail means the queue is empty and the buffer
  // becomes the head too.
  if (pTailM)
    pTailM->pNextBufM = held;
  else
    pHeadM = held;
  pTailM = held;
  // No credit is left behind: a waiter re-checks the queue.
  pNextSemaM->UpIfWaiting();
  ZelSpinLock::Unlock(&nLockM);
  return 0;
}

ZelXfrmBuf* ZelXfrm::TakeLocked(const ZelTime* timeout) {
  // Set under the lock, so cancelNext can tell that a consumer is inside.
  fInNextM = 1;
  for (;;) {
    if (ZelXfrmBuf* head = pHeadM.get()) {
      // Keeps the head alive while pHeadM moves on; the queue's reference may be the last one.
      ref<ZelXfrmBuf> taken(head);
      pHeadM = head->pNextBufM;
      head->pNextBufM = nullptr;
      // A tail left pointing at the taken buffer would make the next push link behind it, with
      // pHeadM still null.
      if (!pHeadM) pTailM = nullptr;
      fInNextM = 0;
      ZelSpinLock::Unlock(&nLockM);
      ZelAtomicAdd(&nNextM, 1);
      // The reference in `taken` goes to the caller, which adopts it without counting again.
      return taken.Detach();
    }
    if (fCancelNextPendingM) break;
    int32_t w = pNextSemaM->WaitUnlocking(&nLockM, timeout);
    ZelSpinLock::Lock(&nLockM);
    // After a wait, a cancel or a failed wait wins even if a buffer arrived meanwhile; that buffer
    // stays queued for a later call.
    if (w < 0 || fCancelNextPendingM) break;
  }
  // The cancel is used up here, so the following next waits normally. This exit serves time-outs
  // too.
  fCancelNextPendingM = 0;
  fInNextM = 0;
  ZelSpinLock::Unlock(&nLockM);
  ZelAtomicAdd(&nCancelM, 1);
  return nullptr;
}

ZelStatus ZelXfrm::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  ZelSpinLock::Lock(&nLockM);
  out->Adopt(TakeLocked(timeout));
  return 0;
}

ZelStatus ZelXfrm::nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                                 const ZelTime* timeout) {
  ZelSpinLock::Lock(&nLockM);
  // The element lock is already held, so a cancelNext arriving once the caller's lock is free
  // finds fInNextM set instead of missing this consumer.
  ZelSpinLock::Unlock(callerLock);
  out->Adopt(TakeLocked(timeout));
  return 0;
}

ZelStatus ZelXfrm::releaseEmptyBuf(ZelXfrmBuf*) {
  ZelAtomicAdd(&nReleaseM, 1);
  return 0;
}

int32_t ZelXfrm::cancelNext() {
  ZelSpinGuard guard(&nLockM);
  // With nobody inside no flag is left behind, which would otherwise abort some later next.
  if (!fInNextM) return 0;
  fCancelNextPendingM = 1;
  pNextSemaM->UpIfWaiting();
  return 1;
}

int32_t ZelXfrm::cancelAlloc() { return 0; }

ZelStatus ZelXfrm::getTime(ZelTime* out, int32_t) {
  *out = ZelTime(-1, 0xffffffffu);
  return 0;
}

uint32_t ZelXfrm::getStreamId() { return 0; }

void ZelXfrm::dump() {
  Trace("udata = %ld:%ld", static_cast<long>(aUdataM[0]), static_cast<long>(aUdataM[1]));
  Trace("nalloc = %d, nrelease = %d, npush = %d, nnext = %dnallocwait = %d, nnextwait = %d, "
        "ncancel = %d, ntimeout = %d",
        nAllocM, nReleaseM, nPushM, nNextM, nAllocWaitM, nNextWaitM, nCancelM, nTimeoutM);
  Trace("cancelNextPending = %d, inNext = %d, cancelAllocPending = %dinAlloc = %d",
        fCancelNextPendingM, fInNextM, fCancelAllocPendingM, fInAllocM);
}

void ZelXfrm::PostTransformEvent(int32_t success, int32_t sequence) {
  EvtPipeControl* graph = Control();
  if (!graph) return;
  EvtEvent e = EvtEvent::Make(8);
  // The words are stored in the opposite order to the arguments: sequence first, then success.
  e.SetWord(1, static_cast<uint32_t>(sequence));
  e.SetWord(2, static_cast<uint32_t>(success));
  // Elements live in pools below 0x80000000: the address fits a word.
  e.SetWord(3, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  graph->SendToMaster(e);
}

void ZelXfrm::Trace(const char* format, ...) {
  const char* ident = DisplayName();
  va_list args;
  va_start(args, format);
  ZelLogV(0, priinfo, ident, format, args);
  va_end(args);
}

// Change notices queued per subscriber in the shared heap.
#include "mfs/fsnotifier.h"

#include <unistd.h>

#include <cstring>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

// Delivers change notices from the process that makes a change to the subscribers on the volume's
// list, each with a ring buffer, lock and semaphore of its own. NotifyNodeChange builds a notice,
// NotifyAll walks the list under the list lock, and PostNotification filters and copies it into a
// ring, then raises the semaphore. AwaitNotification and PollNotification first pass that
// semaphore and then call Take, so the semaphore's count has to stay in step with the queue's.
// Init must succeed before a notifier can post, wait or clear.
FsNotifier::FsNotifier()
    : ZelSeed(kFsOwner),
      pNextM(nullptr),
      pPrevM(nullptr),
      queueDepthM(0),
      kindMaskM(0),
      nObjectTypeFilterM(0),
      aObjectTypeFilterM{0, 0, 0, 0},
      fIncludeOwnM(0),
      initializedM(0),
      ownerPidM(0),
      queueCountM(0),
      queueHeadM(0),
      pQueueM(nullptr),
      pSemaM(nullptr),
      pLockM(nullptr) {}

FsNotifier* FsNotifier::Create() {
  FsGimme gimme;
  FsNotifier* n = new (FsHeap()) FsNotifier();
  n->ownerPidM = ZelThread::CurrentPid();
  return n;
}

FsNotifier::~FsNotifier() {
  FsGimme gimme;
  FsAssertText(ownerPidM == ZelThread::CurrentPid(), "ownerPidM == (pCurrentThreadG->GetId())");
  // Only a notifier whose Init succeeded is on the list; after an Init that ran out of memory
  // there is nothing to unlink.
  if (initializedM) {
    FsVolumeGlobals* g = pVolumeG->Globals();
    FsLockGuard list(g->pNotifierLockM);
    if (pPrevM)
      pPrevM->pNextM = pNextM;
    else
      __atomic_store_n(&g->pNotifierHeadM, pNextM, __ATOMIC_RELEASE);
    if (pNextM) pNextM->pPrevM = pPrevM;
  }
  // Freed after the unlinking above, so a walk of the list can no longer reach this queue.
  FsFree(pQueueM);
  delete pSemaM;
  delete pLockM;
}

ZelStatus FsNotifier::Init(uint32_t kindMask, uint32_t depth, bool includeOwn) {
  FsGimme gimme;
  FsAssertText(!initializedM, "!initializedM");
  // With a depth of 1 every notice would fill the last place and lose its fsid to the overflow
  // mark.
  FsAssertText(depth > 1, "queueDepth > 1");
  queueDepthM = depth;
  kindMaskM = kindMask;
  fIncludeOwnM = includeOwn ? 1 : 0;
  nObjectTypeFilterM = 0;
  pVolumeG->FreeMemory();
  // Retries as long as scavenging reports success, and gives up at the first false.
  for (;;) {
    pQueueM = static_cast<MfsNotification*>(FsAlloc(depth * sizeof(MfsNotification)));
    if (pQueueM) break;
    if (!pVolumeG->ScavengeBuffers()) return errFsNoMemory;
  }
  pSemaM = new (FsHeap()) ZelSema(0);
  pLockM = new (FsHeap()) FsLock(0);
  FsVolumeGlobals* g = pVolumeG->Globals();
  {
    FsLockGuard list(g->pNotifierLockM);
    pPrevM = nullptr;
    pNextM = g->pNotifierHeadM;
    if (pNextM) pNextM->pPrevM = this;
    // Stored last, with release order, so that a new head is seen with its links, queue, semaphore
    // and lock already set.
    __atomic_store_n(&g->pNotifierHeadM, this, __ATOMIC_RELEASE);
  }
  initializedM = 1;
  return kZelOk;
}

void FsNotifier::AddObjectTypeToFilter(uint32_t type) {
  FsGimme gimme;
  FsAssertText(nObjectTypeFilterM < MAX_OBJECT_TYPE_FILTERS,
               "nObjectTypeFilterM < MAX_OBJECT_TYPE_FILTERS");
  aObjectTypeFilterM[nObjectTypeFilterM++] = type;
}

ZelStatus FsNotifier::PostNotification(const MfsNotification& notice) {
  FsGimme gimme;
  FsAssertText(initializedM, "initializedM");
  // One shared bit is enough: mask 6 lets kind 4 through and drops kind 1.
  if (!(notice.kindM & kindMaskM)) return kZelOk;
  if (notice.pidM == static_cast<uint32_t>(ownerPidM) && !fIncludeOwnM) return kZelOk;
  // With no types added the loop finds no match, so object-level notices are all dropped whatever
  // kindMaskM says.
  if (notice.kindM & kMfsNoticeObjectKinds) {
    bool wanted = false;
    for (uint32_t i = 0; i < nObjectTypeFilterM; i++)
      if (aObjectTypeFilterM[i] == notice.objectTypeM) wanted = true;
    if (!wanted) return kZelOk;
  }
  {
    FsLockGuard lock(pLockM);
    FsAssertText(queueHeadM < queueDepthM, "queueHeadM >= 0 && queueHeadM < queueDepthM");
    FsAssertText(queueCountM <= queueDepthM, "queueCountM >= 0 && queueCountM <= queueDepthM");
    if (queueCountM >= queueDepthM) return errFsNoMemory;
    // The first free place, wrapping round: depth 4, head 3 and count 2 give (3 + 2) % 4 = 1.
    MfsNotification& slot = pQueueM[(queueHeadM + queueCountM) % queueDepthM];
    slot = notice;
    // At depth 4 the fourth waiting notice gets the mark, whether or not a later one is refused;
    // only its fsid is overwritten.
    if (queueCountM + 1 == queueDepthM) slot.fsidM = kMfsNoticeLostMark;
    queueCountM++;
  }
  // Raised after the notice is counted, so whoever passes the semaphore finds the queueCountM > 0
  // that Take asserts.
  pSemaM->Up();
  return kZelOk;
}

ZelStatus FsNotifier::NotifyAll(const MfsNotification& notice) {
  FsVolumeGlobals* g = pVolumeG->Globals();
  // Every node read comes here: with nobody listening the list's lock is
  // not taken. A listener joining meanwhile sees the changes after its Init.
  if (!__atomic_load_n(&g->pNotifierHeadM, __ATOMIC_ACQUIRE)) return kZelOk;
  FsGimme gimme;
  // Held for the whole walk: a destructor needs the same lock to unlink, so no node vanishes under
  // the loop.
  FsLockGuard list(g->pNotifierLockM);
  ZelStatus first = kZelOk;
  for (FsNotifier* n = g->pNotifierHeadM; n; n = n->pNextM) {
    ZelStatus s = n->PostNotification(notice);
    // A full queue does not end the walk; the later subscribers still get the notice.
    if (first == kZelOk) first = s;
  }
  return first;
}

ZelStatus FsNotifier::NotifyNodeChange(uint32_t fsid, uint32_t cRef, uint32_t modDate, uint8_t type,
                                       uint32_t kind) {
  MfsNotification n{};
  n.fsidM = fsid;
  n.cRefM = cRef;
  n.modDateM = modDate;
  n.typeWordM = static_cast<uint32_t>(type) << 24;
  n.pidM = static_cast<uint32_t>(ZelThread::CurrentPid());
  n.kindM = kind;
  return NotifyAll(n);
}

ZelStatus FsNotifier::AwaitNotification(MfsNotification* notice, const ZelTime* timeout) {
  FsAssertText(initializedM, "initializedM");
  // Outside the gate: the wait may be long and holds nothing.
  if (pSemaM->Wait(timeout) < 0) return errFsTimedOut;
  return Take(notice);
}

ZelStatus FsNotifier::PollNotification(MfsNotification* notice) {
  FsAssertText(initializedM, "initializedM");
  if (pSemaM->TryDown() <= 0) return errFsTimedOut;
  return Take(notice);
}

ZelStatus FsNotifier::Take(MfsNotification* notice) {
  FsGimme gimme;
  FsLockGuard lock(pLockM);
  FsAssertText(queueHeadM < queueDepthM, "queueHeadM >= 0 && queueHeadM < queueDepthM");
  FsAssertText(queueCountM > 0 && queueCountM <= queueDepthM,
               "queueCountM > 0 && queueCountM <= queueDepthM");
  *notice = pQueueM[queueHeadM];
  queueCountM--;
  queueHeadM = (queueHeadM + 1) % queueDepthM;
  // The marked notice has been removed and copied out like the others, so its remaining fields are
  // usable.
  return notice->fsidM == kMfsNoticeLostMark ? static_cast<ZelStatus>(errFsNoticesLost)
                                             : static_cast<ZelStatus>(kZelOk);
}

uint32_t FsNotifier::GetNotificationCount() {
  FsGimme gimme;
  FsAssertText(initializedM, "initializedM");
  FsLockGuard lock(pLockM);
  return queueCountM;
}

bool FsNotifier::FOverflowed() {
  FsGimme gimme;
  FsAssertText(initializedM, "initializedM");
  FsLockGuard lock(pLockM);
  // Turns false again after one Take, even while the marked notice is still queued.
  return queueCountM >= queueDepthM;
}

void FsNotifier::ClearQueue() {
  FsGimme gimme;
  FsAssertText(initializedM, "initializedM");
  FsLockGuard lock(pLockM);
  queueCountM = 0;
  queueHeadM = 0;
  // The semaphore's count is reset along with the queue; a leftover count would let a later wait
  // through to Take with nothing queued.
  ZelSpinLock::Lock(&pSemaM->nLockM);
  bool waiters = pSemaM->nCountM < 0;
  if (!waiters) pSemaM->nCountM = 0;
  ZelSpinLock::Unlock(&pSemaM->nLockM);
  ZelRtAssert(!waiters, "setsema");
}

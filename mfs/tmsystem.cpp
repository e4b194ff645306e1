// TmSystem: the count of running thread transactions, the gate around
// volume syncs, the sync decision from the log's fill, and the daemon.
#include "mfs/tmsystem.h"

#include <unistd.h>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelassert.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {
// Transactions pass a gate semaphore and are counted; the first one in takes the idle semaphore
// and the last one out gives it back. A sync closes the gate, waits for idle, syncs the volume and
// reopens. Commits set the required flag; a departing transaction or the daemon then claims the
// sync by setting the in-progress flag under pLockM, which keeps syncs from overlapping.
TmSystem* systemG = nullptr;
int32_t daemonPeriodG = 60;
}  // namespace

TmSystem::TmSystem()
    : ZelSeed(kFsOwner),
      pGateM(nullptr),
      pIdleM(nullptr),
      pWakeM(nullptr),
      pLockM(nullptr),
      cTransactionInProgressM(0),
      fSyncRequiredM(0),
      fSyncInProgressM(0),
      fPokedM(0),
      nDaemonPidM(0),
      nSyncCountM(0) {}

TmSystem::~TmSystem() {
  delete pGateM;
  delete pIdleM;
  delete pWakeM;
  delete pLockM;
}

ZelStatus TmSystem::Start(bool created) {
  ZelMempool* heap = FsHeap();
  if (!heap) return errTmNoMemory;
  if (!created) {
    systemG = static_cast<TmSystem*>(heap->GetRegistry()->Lookup(kTmKeySystem));
    return systemG ? kZelOk : errTmNoMemory;
  }
  ZelStatus st = kZelOk;
  TmSystem* s = FsNew<TmSystem>(&st);
  if (!s) return errTmNoMemory;
  s->pGateM = FsNew<ZelSema>(&st, 1);
  s->pIdleM = FsNew<ZelSema>(&st, 1);
  s->pWakeM = FsNew<ZelSema>(&st, 0);
  s->pLockM = FsNew<FsLock>(&st, 502);
  if (!s->pGateM || !s->pIdleM || !s->pWakeM || !s->pLockM) {
    delete s;
    return errTmNoMemory;
  }
  // Registered last, so a process that looks the key up finds an object whose semaphores and lock
  // exist.
  int32_t stored = heap->GetRegistry()->Register(kTmKeySystem, s);
  ZelRtAssert(stored, "MakeMempoolItem");
  systemG = s;
  return kZelOk;
}

TmSystem* TmSystem::Get() { return systemG; }
void TmSystem::Forget() { systemG = nullptr; }
void TmSystem::SetDaemonPeriod(int32_t seconds) { daemonPeriodG = seconds; }

void TmSystem::Enter() {
  TmSystem* s = systemG;
  if (!s) return;
  s->pGateM->Down();
  {
    FsLockGuard lock(s->pLockM);
    // Does not wait while pLockM is held: a sync that holds pIdleM also holds the gate, and Leave
    // gives pIdleM back in the same lock hold that takes the count to 0.
    if (++s->cTransactionInProgressM == 1) s->pIdleM->Down();
  }
  s->pGateM->Up();
}

void TmSystem::Leave() {
  TmSystem* s = systemG;
  if (!s) return;
  bool sync;
  {
    // The count and the sync's claim under one hold of the lock.
    FsLockGuard lock(s->pLockM);
    if (--s->cTransactionInProgressM == 0) s->pIdleM->Up();
    sync = s->ClaimSyncLocked();
  }
  // Runs after the count is dropped and pLockM released: CloseGate would otherwise wait for this
  // very transaction, and RunSync takes the lock itself.
  if (sync) s->FinishSync();
}

void TmSystem::CloseGate() {
  TmSystem* s = systemG;
  s->pGateM->Down();
  s->pIdleM->Down();  // every running transaction has ended
  FsAssertText(s->cTransactionInProgressM == 0, "! cTransactionInProgressM");
}

void TmSystem::OpenGate() {
  TmSystem* s = systemG;
  FsAssertText(s->cTransactionInProgressM == 0, "! cTransactionInProgressM");
  s->pIdleM->Up();
  s->pGateM->Up();
}

void TmSystem::SetSyncRequired() {
  TmSystem* s = systemG;
  if (!s) return;
  // Already asked: a sync clears it only once every transaction has left
  // the gate, so it cannot be cleared before the committer leaves.
  if (__atomic_load_n(&s->fSyncRequiredM, __ATOMIC_ACQUIRE)) return;
  FsLockGuard lock(s->pLockM);
  s->fSyncRequiredM = 1;
}

ZelStatus TmSystem::RunSync() {
  CloseGate();
  ZelStatus err = pVolumeG->Sync();
  {
    FsLockGuard lock(pLockM);
    FsAssertText(fSyncInProgressM && fSyncRequiredM, "fSyncInProgressM && fSyncRequiredM");
    // Cleared even when Sync failed, and before the gate opens: a readmitted transaction may set
    // fSyncRequiredM again, and a later clear would lose that request.
    fSyncInProgressM = 0;
    fSyncRequiredM = 0;
    nSyncCountM++;
  }
  OpenGate();
  return err;
}

bool TmSystem::ClaimSyncLocked() {
  if (!pVolumeG || !fSyncRequiredM || fSyncInProgressM) return false;
  int32_t level = pVolumeG->LogPressure();
  if (level == 2 && nDaemonPidM) {
    // The daemon syncs soon enough; wake it once.
    if (!fPokedM) {
      fPokedM = 1;
      pWakeM->Up();
    }
    // fSyncRequiredM stays set, so the daemon still finds the request when it wakes.
    return false;
  }
  if (level < 2) return false;
  // Reached at level 3 even with a daemon, and at level 2 without one. Later claimants get false
  // until RunSync clears the flag.
  fSyncInProgressM = 1;
  return true;
}

void TmSystem::FinishSync() {
  ZelStatus err = RunSync();
  if (err != kZelOk) MfsTrace("tmsystem::sync failed, err = %d", static_cast<int>(err));
}

// The caller must not be counted in the gate itself, or CloseGate would wait for it for ever.
void TmSystem::Sync() {
  TmSystem* s = systemG;
  if (!s || !pVolumeG) return;
  bool sync;
  {
    FsLockGuard lock(s->pLockM);
    sync = s->ClaimSyncLocked();
  }
  if (sync) s->FinishSync();
}

ZelStatus TmSystem::Daemon() {
  FsGimme gimme;
  TmSystem* s = systemG;
  if (!s) return errTmNoMemory;
  {
    FsLockGuard lock(s->pLockM);
    if (s->nDaemonPidM) return errTmDaemonRunning;
    s->nDaemonPidM = ZelThread::CurrentPid();
  }
  for (;;) {
    s->fPokedM = 0;
    bool run = false;
    {
      FsLockGuard lock(s->pLockM);
      // Unlike ClaimSyncLocked, this ignores the log's pressure: a pending request is enough.
      if (s->fSyncRequiredM && !s->fSyncInProgressM) {
        s->fSyncInProgressM = 1;
        run = true;
      }
    }
    if (run) {
      ZelStatus err = s->RunSync();
      if (err != kZelOk) MfsTrace("tmsystem::daemon sync failed, err = %d", static_cast<int>(err));
    }
    ZelTime period(static_cast<int64_t>(daemonPeriodG) * ZelTime::kNsPerSec);
    s->pWakeM->Wait(&period);
  }
}

// How full the transaction log is: 3 past 90 %, 2 past half (or until the
// first complete sync), 1 with anything unsynced, else 0.
int32_t FsVolume::LogPressure() {
  FsVolumeGlobals* g = pVolumeGlobalsG;
  FsLog* log = g->pTranLogM;
  uint32_t pages = log ? log->CPages() : g->hdrM.tranLogSizeM;
  // Integer division lowers the limits a little: with 64 pages a tenth is 6, so level 3 starts at
  // 55 used pages and level 2 at 31. Without a log, used is 0 and only fSyncPendingM can raise the
  // level.
  uint32_t tenth = pages / 10;
  uint32_t used = log ? log->CurrentPage() - g->hdrM.tranLogSyncM : 0;
  if (used > 9 * tenth) return 3;
  if (used > 5 * tenth || g->fSyncPendingM) return 2;
  if (used != 0) return 1;
  return 0;
}

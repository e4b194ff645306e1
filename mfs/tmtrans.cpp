// Transactions: begin, the two-phase commit, abort, the object list, the
// hold-off of background threads and the retry back-off.
#include "mfs/tmtrans.h"

#include "mfs/fsbandwidth.h"  // streams: CheckScope

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fsvolume.h"
#include "mfs/tmactive.h"
#include "mfs/tmobject.h"
#include "mfs/tmsystem.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zelwaitcap.h"

namespace {

TmHoldoff* holdoffG = nullptr;
// The current transaction of a process without a runtime thread (tools,
// tests); a thread keeps it in its own context.
TmTransaction* currentG = nullptr;

TmTransaction* CurrentSlot() {
  if (ZelThread* t = ZelThread::Current()) return static_cast<TmTransaction*>(t->CurrentTransaction());
  return currentG;
}

void SetCurrentSlot(TmTransaction* trans) {
  if (ZelThread* t = ZelThread::Current())
    t->SetCurrentTransaction(trans);
  else
    currentG = trans;
}

uint32_t UserFlag() {
  ZelThread* t = ZelThread::Current();
  return t ? t->GetUserFlag() : 0;
}

int32_t RtClass() {
  ZelThread* t = ZelThread::Current();
  return t ? t->RtClass() : ZelThread::CurrentRtClass();
}

// Ticks of the monotonic clock: the board's tick counter.
uint32_t NowTicks() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t ns = static_cast<int64_t>(ts.tv_sec) * ZelTime::kNsPerSec + ts.tv_nsec;
  return static_cast<uint32_t>(ns / ZelTime::kNsPerTick);
}

FsLog* TranLog() {
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  return g ? g->pTranLogM : nullptr;
}

FsLog* SysLog() {
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  return g ? g->pSysLogM : nullptr;
}

// The commit lock; without a started module (tools building the volume by
// hand) there is nothing to serialise against.
class CommitHold {
 public:
  CommitHold() : pLockM(holdoffG ? holdoffG->pCommitLockM : nullptr) {
    if (pLockM) pLockM->Acquire();
  }
  ~CommitHold() {
    if (pLockM) pLockM->Release();
  }
  CommitHold(const CommitHold&) = delete;
  CommitHold& operator=(const CommitHold&) = delete;

 private:
  FsLock* pLockM;
};

void NodeTableCommit() {
  if (FsNodeTable* table = FsTheNodeTable()) table->Commit();
}

void SyncBothLogs() {
  if (FsLog* log = TranLog()) {
    ZelStatus err = log->Sync();
    FsAssertText(err == kZelOk, "! err");
  }
  if (FsLog* log = SysLog()) {
    ZelStatus err = log->Sync();
    FsAssertText(err == kZelOk, "! err");
  }
}

}  // namespace

// --- the transaction ---

TmTransaction::TmTransaction()
    : errM(0), pHeadM(nullptr), pTailM(nullptr), tyStateM(tyActive), tidM{0, 0}, cCreatedRefM(0),
      fSystemM(false), fInGateM(false), fLoggedM(false) {
  Begin(false);
}

TmTransaction::TmTransaction(bool system)
    : errM(0), pHeadM(nullptr), pTailM(nullptr), tyStateM(tyActive), tidM{0, 0}, cCreatedRefM(0),
      fSystemM(false), fInGateM(false), fLoggedM(false) {
  FsAssertText(system, "fSystem");
  Begin(true);
}

void TmTransaction::Begin(bool system) {
  FsGimme gimme;
  pHeadM = pTailM = nullptr;
  tidM = pVolumeG->NextTranId();
  tyStateM = tyActive;
  cCreatedRefM = 0;
  fInGateM = false;
  fLoggedM = false;
  errM = 0;
  fSystemM = system;

  // Keep room for the records of the transactions already running.
  while (FsLog* log = TranLog()) {
    if (!log->FTooFull()) break;
    ZelLog(0, priinfo, "TmTransaction", "Stall TmTransaction::Begin because log is too full");
    fflush(stdout);
    ZelSleepTicks(30);
  }

  if (system) return;
  // The window's setting is read only where a hold-off may apply: a
  // setting look-up is a walk of the environment at every transaction.
  bool mayHold = UserFlag() == 1 && holdoffG && RtClass() < holdoffG->rtClassM;
  if (!mayHold || TmHoldoffAllows(ZelWaitCap("MFS_HOLDOFF_SECONDS", kTmHoldoffSeconds)))
    TmHoldoffRecordStart();
  else
    Abort(errTmBackgroundHoldoff);

  ZelRtAssert(CurrentSlot() == nullptr, "TmTransaction");
  SetCurrentSlot(this);
  if (errM == 0 && TmSystem::Get()) {
    TmSystem::Enter();
    fInGateM = true;
  }
}

TmTransaction::~TmTransaction() {
  FsGimme gimme;
  if (tyStateM == tyActive) {
    // Work must be committed or aborted by its owner; only a system
    // transaction commits by going out of scope.
    ZelRtAssert(fSystemM, "TmTransaction");
    Commit();
  }
  // streams: a stream opened under this transaction and not stopped is logged.
  FsBandwidth::CheckScope(this);
  // What this transaction appended is forced out here. Every record of a
  // transaction is built on its header, which marks it logged: one that only
  // read (its objects activated for reading) has nothing of its own to force.
  bool wrote = fLoggedM;
  ReleaseComponents();
  if (!fSystemM) {
    ZelRtAssert(CurrentSlot() == this, "TmTransaction");
    SetCurrentSlot(nullptr);
    if (wrote) SyncBothLogs();
    if (fInGateM) {
      fInGateM = false;
      TmSystem::Leave();
    }
  } else if (errM == 0) {
    // The volume's commit step: the node table's hook, then the disk.
    NodeTableCommit();
    if (pVolumeG && pVolumeG->FirstDisk()) pVolumeG->FirstDisk()->Sync();
    SyncBothLogs();
  }
}

TmTransaction* TmTransaction::Current() {
  TmTransaction* trans = CurrentSlot();
  ZelRtAssert(trans != nullptr, "Current");
  return trans;
}

bool TmTransaction::FCurrent() { return CurrentSlot() != nullptr; }

bool TmTransaction::BeginIfNone() {
  if (FCurrent()) return false;
  new TmTransaction();
  return true;
}

void TmTransaction::CommitOrLeave(bool began) {
  if (!began) return;
  TmTransaction* trans = Current();
  // One already aborted (a lock conflict, the background hold-off) has told
  // its caller through the operation that failed; the volume is healthy.
  if (trans->State() != tyAbort) {
    ZelStatus err = trans->Commit();
    FsAssertText(err == kZelOk, "!err");
  }
  delete trans;
}

void TmTransaction::AbortOrDelete(ZelStatus status, bool fDelete) {
  TmTransaction* trans = Current();
  ZelStatus aerr = trans->Abort(status);
  FsAssertText(aerr == kZelOk, "!aerr");
  if (fDelete) delete trans;
}

ZelStatus TmTransaction::AbortCurrent(ZelStatus status) { return Current()->Abort(status); }

ZelStatus TmTransaction::CommitOrAbort(TmTransaction* trans, ZelStatus status) {
  if (status == kZelOk) return trans->Commit();
  // Let the holder of the object finish before the caller retries.
  if (status == errTmActiveLockConflict) usleep(50000);
  trans->Abort(status);
  return status;
}

ZelStatus TmTransaction::Commit() {
  FsGimme gimme;
  if (tyStateM == tyAbort) return errM;
  if (tyStateM != tyActive) return errTmNotActive;
  FsAssertText(errM == kZelOk, "! Status ()");
  // Nothing to prepare or log: no other commit can be in its way.
  if (!pHeadM && !fLoggedM) {
    tyStateM = tyCommit;
    if (!fSystemM) TmSystem::SetSyncRequired();
    return kZelOk;
  }
  CommitHold hold;
  tyStateM = tyPrepare;
  // Objects that a Prepare appends (its log records) are reached by the
  // same walk.
  for (TmObject* o = pHeadM; o && errM == kZelOk; o = o->pNextM) {
    ZelStatus err = o->Prepare();
    if (err != kZelOk) Abort(err);
  }
  if (errM == kZelOk) {
    ZelStatus err = LogCommit();
    FsAssertText(err == kZelOk, "! err");
  }
  return errM;
}

ZelStatus TmTransaction::LogEnd(uint32_t tag) {
  FsLog* log = TranLog();
  if (!log) return kZelOk;
  uint8_t record[kTmLogHeaderBytes];
  TmBuildVolumeLogHeader(record, tidM, tag);
  ZelStatus err = log->AppendRecord(record, kTmLogHeaderBytes);
  if (err == kZelOk) err = log->Sync();
  return err;
}

ZelStatus TmTransaction::LogCommit() {
  FsAssertText(tyStateM == tyPrepare, "tyStateM == tyPrepare");
  if (fLoggedM) {
    ZelStatus err = LogEnd(tmLogCommit);
    if (err != kZelOk) return err;
  }
  tyStateM = tyCommit;
  if (!fSystemM) TmSystem::SetSyncRequired();
  return kZelOk;
}

ZelStatus TmTransaction::LogAbort() {
  FsAssertText(tyStateM == tyActive || tyStateM == tyPrepare,
               "tyStateM == tyActive || tyStateM == tyPrepare");
  ZelStatus err = fLoggedM ? LogEnd(tmLogAbort) : kZelOk;
  tyStateM = tyAbort;
  return err;
}

ZelStatus TmTransaction::Abort(ZelStatus status) {
  if (errM != kZelOk) return kZelOk;
  switch (tyStateM) {
    case tyActive:
    case tyPrepare: {
      FsGimme gimme;
      errM = status;
      ZelStatus err = LogAbort();
      FsAssertText(err == kZelOk, "! err");
      return kZelOk;
    }
    case tyCommit:
      return errTmAlreadyCommitted;
    default:
      FsAssertText(false, "tyStateM == tyActive || tyStateM == tyPrepare");
  }
  return kZelOk;
}

ZelStatus TmTransaction::ReadyForActivation() const {
  switch (tyStateM) {
    case tyActive:
    case tyPrepare:
    case tyAbort:
      return errM;
    default:
      return errTmAlreadyCommitted;
  }
}

void TmTransaction::Append(TmObject* object) {
  object->pNextM = nullptr;
  if (!pHeadM) {
    pHeadM = pTailM = object;
    return;
  }
  if (object->nPriorityM > pHeadM->nPriorityM) {
    object->pNextM = pHeadM;
    pHeadM = object;
    return;
  }
  // The list runs from high to low priority, so when the tail's is not
  // lower the tail is that last object: log records, appended by the
  // hundred in one commit, never walk the list.
  if (pTailM->nPriorityM >= object->nPriorityM) {
    pTailM->pNextM = object;
    pTailM = object;
    return;
  }
  // After the last object whose priority is not lower than its own.
  TmObject* pPrev = nullptr;
  for (TmObject* o = pHeadM; o && o->nPriorityM >= object->nPriorityM; o = o->pNextM) pPrev = o;
  FsAssertText(pPrev != nullptr, "pPrev != __null");
  ZelRtAssert(!pPrev->pNextM || pPrev->pNextM->nPriorityM < object->nPriorityM, "Append");
  object->pNextM = pPrev->pNextM;
  pPrev->pNextM = object;
  if (pPrev == pTailM) pTailM = object;
}

void TmTransaction::Remove(TmObject* object) {
  TmObject** ppTmo = &pHeadM;
  TmObject* prev = nullptr;
  while (*ppTmo && *ppTmo != object) {
    prev = *ppTmo;
    ppTmo = &(*ppTmo)->pNextM;
  }
  FsAssertText(*ppTmo, "*ppTmo");
  *ppTmo = object->pNextM;
  if (pTailM == object) pTailM = prev;
  object->pNextM = nullptr;
}

void TmTransaction::ReleaseComponents() {
  FsGimme gimme;
  FsAssertText(tyStateM == tyCommit || tyStateM == tyAbort,
               "tyStateM == tyCommit || tyStateM == tyAbort");
  // With no object there is nothing to finish and the node table's hook
  // writes nothing, so no other commit can be in the way.
  if (!pHeadM) {
    tyStateM = tyFinish;
    pTailM = nullptr;
    return;
  }
  CommitHold hold;
  bool committed = tyStateM == tyCommit;
  FsNodeWriteBack dates;
  for (TmObject* o = pHeadM; o; o = o->pNextM) {
    if (committed)
      o->Commit();
    else
      o->Abort();
  }
  NodeTableCommit();
  tyStateM = tyFinish;
  // Each active object leaves the table of active objects as it goes: the
  // table's lock is held once for them all (its own takes are re-entrant).
  // The destructors take only the pools' spin locks under it.
  FsLock* table = TmActive::Table() ? TmActive::TableLock() : nullptr;
  if (table) table->Acquire();
  while (pHeadM) delete pHeadM;  // each leaves the list
  if (table) table->Release();
  pTailM = nullptr;
}

void TmAbortTransactionLink(TmTransaction* trans, ZelStatus status) {
  if (trans) trans->Abort(status);
}

// --- record headers ---

void TmBuildLogHeader(uint8_t out[kTmLogHeaderBytes], TmTransaction* trans, uint32_t fsid,
                      uint32_t tag) {
  TranId id = trans->Id();
  TmLogHeader h{0, id.generationM, id.tranCountM, fsid, tag, 0};
  h.Encode(out);
  trans->SetLogged();
}

void TmBuildVolumeLogHeader(uint8_t out[kTmLogHeaderBytes], TranId id, uint32_t tag) {
  TmLogHeader h{0, id.generationM, id.tranCountM, 0, tag, 0};
  h.Encode(out);
}

// --- hold-off ---

TmHoldoff::TmHoldoff() : ZelSeed(kFsOwner), pCommitLockM(nullptr), rtClassM(0), startM(), pidM(0) {}
TmHoldoff::~TmHoldoff() {}

ZelStatus TmHoldoffStart(bool created) {
  ZelMempool* heap = FsHeap();
  if (!heap) return errTmNoMemory;
  if (created) {
    ZelStatus st = kZelOk;
    TmHoldoff* h = FsNew<TmHoldoff>(&st);
    if (!h) return errTmNoMemory;
    h->pCommitLockM = FsNew<FsLock>(&st, 501);
    if (!h->pCommitLockM) {
      delete h;
      return errTmNoMemory;
    }
    int32_t stored = heap->GetRegistry()->Register(kTmKeyHoldoff, h);
    ZelRtAssert(stored, "MakeMempoolItem");
    holdoffG = h;
    return kZelOk;
  }
  holdoffG = static_cast<TmHoldoff*>(heap->GetRegistry()->Lookup(kTmKeyHoldoff));
  return holdoffG ? kZelOk : errTmNoMemory;
}

TmHoldoff* TmHoldoffRecord() { return holdoffG; }

bool TmHoldoffAllows(int32_t windowSeconds) {
  if (UserFlag() != 1 || !holdoffG) return true;
  if (RtClass() >= holdoffG->rtClassM) return true;
  ZelTime now;
  now.Now();
  int64_t seconds = (now - holdoffG->startM).Value() / ZelTime::kNsPerSec;
  return !(seconds >= 0 && seconds < windowSeconds);
}

void TmHoldoffRecordStart() {
  if (!holdoffG) return;
  // Read and written without a lock: a stale value only moves one hold-off.
  int32_t cls = RtClass();
  // A standard-class start over a standard-class record holds nobody off
  // (no class is below it), whenever it was: the clock read is left out.
  if (cls <= 0 && holdoffG->rtClassM <= 0) {
    holdoffG->pidM = ZelThread::CurrentPid();
    holdoffG->rtClassM = cls;
    return;
  }
  ZelTime now;
  now.Now();
  holdoffG->startM = now;
  holdoffG->pidM = ZelThread::CurrentPid();
  holdoffG->rtClassM = cls >= 2 ? 1 : cls;
}

int32_t TmTicksSinceLastStart() {
  if (!holdoffG) return 0;
  ZelTime now;
  now.Now();
  return static_cast<int32_t>((now - holdoffG->startM).Value() / ZelTime::kNsPerTick);
}

int32_t TmRetryBackoffTicks(uint32_t nowTicks, int32_t pid, uint32_t userFlag, int32_t rtClass) {
  uint32_t r = (nowTicks + static_cast<uint32_t>(pid)) & 0x7FFFFFFFu;
  if (!userFlag) return static_cast<int32_t>(6 + r % 4);
  if (rtClass > 0) return static_cast<int32_t>(6 + r % 5);
  return static_cast<int32_t>(180 + r % 300);
}

void TmRetryBackoff() {
  int32_t ticks = TmRetryBackoffTicks(NowTicks(), ZelThread::CurrentPid(), UserFlag(), RtClass());
  ZelSleepTicks(ZelWaitCap("MFS_RETRY_BACKOFF_TICKS", ticks));
}

void TmForgetShared() {
  holdoffG = nullptr;
  currentG = nullptr;
  TmSystem::Forget();
  TmActive::ForgetTable();
  FsBandwidth::ForgetTable();
}

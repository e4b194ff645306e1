// The shared stream table: admission by user count, the open protocol with
// its own system transaction, and the lookups any thread makes.
#include "mfs/fsbandwidth.h"

#include <unistd.h>

#include <cstring>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

FsBandwidthHeader::FsBandwidthHeader(uint32_t total, int32_t count)
    : ZelSeed(kFsOwner), cKbpsBandwidthMaxM(total), pLockM(nullptr), nStreamMaxM(count) {}
FsBandwidthHeader::~FsBandwidthHeader() {}
FsBandwidthArray::FsBandwidthArray(FsBandwidth** records)
    : ZelSeed(kFsOwner), ppRecordM(records) {}
FsBandwidthArray::~FsBandwidthArray() {}

namespace {

struct Table {
  FsBandwidthHeader* header;
  FsBandwidth** records;
};

// Looked up each time: the heap of a process can be made anew (tests, tools).
bool GetTable(Table* t) {
  ZelMempool* heap = FsHeap();
  if (!heap) return false;
  auto* h = static_cast<FsBandwidthHeader*>(heap->GetRegistry()->Lookup(kFsKeyStreamHeader));
  auto* a = static_cast<FsBandwidthArray*>(heap->GetRegistry()->Lookup(kFsKeyStreamArray));
  // Nothing at volume start makes the table, so the first process of the
  // box to need it does, under a volume lock so two cannot both make it.
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  if (!h && g && g->pStreamTrackLockM) {
    FsLockGuard lock(g->pStreamTrackLockM);
    if (!heap->GetRegistry()->Lookup(kFsKeyStreamHeader) &&
        FsBandwidth::Init(static_cast<int32_t>(fsInitParamsG.maxStreamsM),
                          fsInitParamsG.maxStreamsM * fsInitParamsG.bandwidthPerStreamM,
                          true) != kZelOk)
      return false;
    h = static_cast<FsBandwidthHeader*>(heap->GetRegistry()->Lookup(kFsKeyStreamHeader));
    a = static_cast<FsBandwidthArray*>(heap->GetRegistry()->Lookup(kFsKeyStreamArray));
  }
  if (!h || !a) return false;
  t->header = h;
  t->records = a->ppRecordM;
  return true;
}

void SleepTicks(int ticks) { usleep(static_cast<useconds_t>(ticks) * 1000000 / 60); }

FsBandwidth* FindOwn(const Table& t, uint32_t fsid) {
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) {
    FsBandwidth* r = t.records[i];
    if (r->cUserM && r->fsidM == fsid && r->pidM == ZelThread::CurrentGroupId()) return r;
  }
  return nullptr;
}

}  // namespace

ZelStatus FsBandwidth::Init(int32_t nStreams, uint32_t total, bool create) {
  FsAssertText(total && nStreams, "cKbpsBandwidthMax && nStreamMax");
  ZelMempool* heap = FsHeap();
  ZelRtAssert(heap != nullptr, "Init");
  if (!create) {
    ZelRtAssert(heap->GetRegistry()->Lookup(kFsKeyStreamHeader) &&
                    heap->GetRegistry()->Lookup(kFsKeyStreamArray),
                "Init");
    return kZelOk;
  }
  if (heap->GetRegistry()->Lookup(kFsKeyStreamHeader)) return kZelOk;
  ZelStatus err = kZelOk;
  auto** records = static_cast<FsBandwidth**>(FsAlloc(sizeof(FsBandwidth*) * nStreams, &err));
  if (!records) return err;
  for (int32_t i = 0; i < nStreams; i++) {
    records[i] = static_cast<FsBandwidth*>(FsAlloc(sizeof(FsBandwidth), &err));
    if (!records[i]) return err;
    memset(static_cast<void*>(records[i]), 0, sizeof(FsBandwidth));
  }
  MakeMempoolItem<FsBandwidthArray>(heap, kFsKeyStreamArray, records);
  // Published with its lock: another process may use it at once.
  auto* h = new (heap) FsBandwidthHeader(total, nStreams);
  h->pLockM = new (heap) FsLock(500);
  int32_t stored = heap->GetRegistry()->Register(kFsKeyStreamHeader, h);
  ZelRtAssert(stored, "MakeMempoolItem");
  return kZelOk;
}

ZelStatus FsBandwidth::Open(TmTransaction* trans, uint32_t fsid, uint8_t mode, uint32_t sRecMax,
                            uint32_t tag) {
  Table t;
  if (!GetTable(&t)) return errFsNoBandwidth;
  FsBandwidth* mine = nullptr;
  for (;;) {
    t.header->pLockM->Acquire();
    int32_t users = 0;
    FsBandwidth* holder = nullptr;
    FsBandwidth* free = nullptr;
    for (int32_t i = 0; i < t.header->nStreamMaxM; i++) {
      FsBandwidth* r = t.records[i];
      users += r->cUserM;
      if (r->cUserM && r->fsidM == fsid) holder = r;
      if (!r->cUserM && !free) free = r;
    }
    if (users >= t.header->nStreamMaxM) {
      t.header->pLockM->Release();
      return errFsNoBandwidth;
    }
    if (holder) {
      if (!holder->fCompleteM) {
        t.header->pLockM->Release();
        SleepTicks(5);
        continue;
      }
      ZelStatus err = kZelOk;
      if (holder->pidM == ZelThread::CurrentGroupId()) {
        // One whose transaction ended unstopped must be stopped before reuse.
        if (holder->pActiveM)
          holder->cUserM++;
        else
          err = errFsStreamNotOpen;
      } else {
        err = holder->fOwnTransM ? errTmSystemTransLockConflict : errTmActiveLockConflict;
      }
      t.header->pLockM->Release();
      return err;
    }
    if (!free) {
      t.header->pLockM->Release();
      return errFsNoBandwidth;
    }
    free->pTransM = trans;
    free->fOwnTransM = trans == nullptr;
    free->pActiveM = nullptr;
    free->fsidM = fsid;
    free->cUserM = 1;
    free->tagM = tag;
    free->pidM = ZelThread::CurrentGroupId();
    free->threadPidM = ZelThread::CurrentPid();
    free->fCompleteM = false;
    free->modeM = mode;
    mine = free;
    t.header->pLockM->Release();
    break;
  }
  TmTransaction* own = nullptr;
  if (!trans) trans = own = new TmTransaction(true);
  FsActive* active = nullptr;
  ZelStatus err = FsActive::Activate(TmActive::tyStream, trans, fsid, mode, &active);
  if (!err && active->hdrM.sRecMaxM > sRecMax) err = errFsActiveBadArgument;
  if (err) {
    if (own) {
      own->Abort(err);
      delete own;
    }
    FsLockGuard g(t.header->pLockM);
    memset(static_cast<void*>(mine), 0, sizeof(FsBandwidth));
    return err;
  }
  FsLockGuard g(t.header->pLockM);
  mine->pTransM = trans;
  mine->pActiveM = active;
  mine->fCompleteM = true;
  return kZelOk;
}

ZelStatus FsBandwidth::OpenRetry(TmTransaction* trans, uint32_t fsid, uint8_t mode,
                                 uint32_t sRecMax, uint32_t tag) {
  ZelStatus err = kZelOk;
  for (int i = 0; i < 5; i++) {
    err = Open(trans, fsid, mode, sRecMax, tag);
    if (err != errTmActiveLockConflict && err != errTmBackgroundHoldoff &&
        err != errTmSystemTransLockConflict)
      return err;
    sleep(1);
  }
  return err;
}

ZelStatus FsBandwidth::Find(uint32_t fsid, int32_t flag, FsActive** active) {
  ZelRtAssert(flag != 0, "Find");
  *active = nullptr;
  Table t;
  if (!GetTable(&t)) return errFsStreamNotOpen;
  FsLockGuard g(t.header->pLockM);
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) {
    FsBandwidth* r = t.records[i];
    if (r->cUserM && r->fCompleteM && r->fsidM == fsid) {
      if (!r->pActiveM) return errFsStreamNotOpen;  // its transaction ended (CheckScope)
      *active = r->pActiveM;
      return kZelOk;
    }
  }
  return errFsStreamNotOpen;
}

// Writes reach the active object only for the process that opened the
// stream for recording: a player elsewhere must not change its records.
ZelStatus FsBandwidth::FindForWrite(uint32_t fsid, FsActive** active) {
  *active = nullptr;
  Table t;
  if (!GetTable(&t)) return errFsStreamNotOpen;
  FsLockGuard g(t.header->pLockM);
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) {
    FsBandwidth* r = t.records[i];
    if (r->cUserM && r->fCompleteM && r->fsidM == fsid) {
      if (r->pidM != ZelThread::CurrentGroupId() || !(r->modeM & TmActive::kModeWrite)) return errFsActiveNotWritable;
      if (!r->pActiveM) return errFsStreamNotOpen;
      *active = r->pActiveM;
      return kZelOk;
    }
  }
  return errFsStreamNotOpen;
}

ZelStatus FsBandwidth::Free(uint32_t fsid) {
  Table t;
  if (!GetTable(&t)) return errFsNoBandwidth;
  for (;;) {
    t.header->pLockM->Acquire();
    FsBandwidth* r = FindOwn(t, fsid);
    if (!r) {
      t.header->pLockM->Release();
      return errFsNoBandwidth;
    }
    if (!r->fCompleteM) {
      t.header->pLockM->Release();
      SleepTicks(5);
      continue;
    }
    FsAssertText(r->cUserM, "pBandwidth->cUserM");
    bool last = r->cUserM == 1;
    if (last) {
      r->fCompleteM = false;
    } else {
      r->cUserM--;
    }
    t.header->pLockM->Release();
    return last ? Release(r) : kZelOk;
  }
}

ZelStatus FsBandwidth::Release(FsBandwidth* record) {
  Table t;
  if (!GetTable(&t)) return errFsNoBandwidth;
  ZelStatus err = kZelOk;
  if (record->fOwnTransM) {
    // The system transaction lives in the opening thread's memory.
    ZelRtAssert(record->pidM == ZelThread::CurrentGroupId() &&
                    record->threadPidM == ZelThread::CurrentPid(),
                "Release");
    // Committing makes the recorded count durable; a failed commit is the
    // stop's result, not a silent loss.
    err = record->pTransM->Commit();
    delete record->pTransM;
  }
  FsLockGuard g(t.header->pLockM);
  memset(static_cast<void*>(record), 0, sizeof(FsBandwidth));
  return err;
}

void FsBandwidth::CheckScope(TmTransaction* trans) {
  ZelMempool* heap = FsHeap();
  if (!heap || !heap->GetRegistry()->Lookup(kFsKeyStreamHeader)) return;
  Table t;
  if (!GetTable(&t)) return;
  FsLockGuard g(t.header->pLockM);
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) {
    FsBandwidth* r = t.records[i];
    // Another thread of the group may hold a transaction at the same address.
    if (r->cUserM && r->pidM == ZelThread::CurrentGroupId() &&
        r->threadPidM == ZelThread::CurrentPid() && r->pTransM == trans && !r->fOwnTransM) {
      ZelLog(0, 3, "FsBandwidth::CheckScope", "Process failed to stop stream on FsId %ld",
             static_cast<long>(static_cast<int32_t>(r->fsidM)));
      // The transaction takes its active object with it: the record stays
      // until stopped, but nothing may reach the freed object through it.
      r->pActiveM = nullptr;
      r->pTransM = nullptr;
    }
  }
}

int32_t FsBandwidth::Users() {
  Table t;
  if (!GetTable(&t)) return 0;
  FsLockGuard g(t.header->pLockM);
  int32_t n = 0;
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) n += t.records[i]->cUserM;
  return n;
}

// The shared stream table: admission by user count, the open protocol with
// its own system transaction, and the lookups any thread makes.
#include "mfs/fsbandwidth.h"

#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <vector>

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
    : ZelSeed(kFsOwner),
      cKbpsBandwidthMaxM(total),
      pLockM(nullptr),
      nStreamMaxM(count),
      nSeqM(0),
      nCallerTransM(0) {}
FsBandwidthHeader::~FsBandwidthHeader() {}
FsBandwidthArray::FsBandwidthArray(FsBandwidth** records)
    : ZelSeed(kFsOwner), ppRecordM(records) {}
FsBandwidthArray::~FsBandwidthArray() {}

namespace {

struct Table {
  FsBandwidthHeader* header;
  FsBandwidth** records;
};

// The table as this process found it, for the heap it found it in: every
// record I/O needs it, and the registry is searched under a spin lock. The
// heap's detach forgets it (FsBandwidth::ForgetTable).
Table cachedG = {nullptr, nullptr};
ZelMempool* cachedHeapG = nullptr;

bool LookupTable(ZelMempool* heap, Table* t) {
  auto* h = static_cast<FsBandwidthHeader*>(heap->GetRegistry()->Lookup(kFsKeyStreamHeader));
  if (!h) return false;
  auto* a = static_cast<FsBandwidthArray*>(heap->GetRegistry()->Lookup(kFsKeyStreamArray));
  if (!a) return false;
  *t = Table{h, a->ppRecordM};
  cachedG = *t;
  cachedHeapG = heap;
  return true;
}

// The table, made by the first process of the box that needs it when
// `make` is set; false when there is none.
bool GetTable(Table* t, bool make = true) {
  ZelMempool* heap = FsHeap();
  if (!heap) return false;
  if (heap == cachedHeapG && cachedG.header) {
    *t = cachedG;
    return true;
  }
  if (LookupTable(heap, t)) return true;
  // Nothing at volume start makes the table, so the first process of the
  // box to need it does, under a volume lock so two cannot both make it.
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  if (!make || !g || !g->pStreamTrackLockM) return false;
  FsLockGuard lock(g->pStreamTrackLockM);
  if (!heap->GetRegistry()->Lookup(kFsKeyStreamHeader) &&
      FsBandwidth::Init(static_cast<int32_t>(fsInitParamsG.maxStreamsM),
                        fsInitParamsG.maxStreamsM * fsInitParamsG.bandwidthPerStreamM,
                        true) != kZelOk)
    return false;
  return LookupTable(heap, t);
}

// A change to records, made under the table's lock: the sequence word is
// odd for its length, so lock-free readers see that it moved.
class TableChange {
 public:
  explicit TableChange(const Table& t) : pHeaderM(t.header) {
    uint32_t s = pHeaderM->nSeqM;
    __atomic_store_n(&pHeaderM->nSeqM, s + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
  }
  ~TableChange() { __atomic_store_n(&pHeaderM->nSeqM, pHeaderM->nSeqM + 1, __ATOMIC_RELEASE); }
  TableChange(const TableChange&) = delete;
  TableChange& operator=(const TableChange&) = delete;

 private:
  FsBandwidthHeader* pHeaderM;
};

template <typename T>
T Peek(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

// REQUIRES: the table's lock and a change under way.
void Clear(const Table& t, FsBandwidth* record) {
  if (record->cUserM && !record->fOwnTransM) t.header->nCallerTransM--;
  memset(static_cast<void*>(record), 0, sizeof(FsBandwidth));
}

// What a look-up of one fsid saw of its open record.
struct Seen {
  bool found;
  int32_t pid;
  uint8_t mode;
  FsActive* active;
  FsBandwidth* record;
};

// Where this process last found a stream: its recorders and players ask
// for the same few records again and again.
int32_t hintG = 0;

// The complete record of `fsid`, read field by field (at most one record
// holds an fsid, so the scan may start anywhere).
void Scan(const Table& t, uint32_t fsid, Seen* seen) {
  *seen = Seen{false, 0, 0, nullptr, nullptr};
  int32_t n = t.header->nStreamMaxM;
  int32_t start = hintG < n ? hintG : 0;
  for (int32_t k = 0; k < n; k++) {
    int32_t i = (start + k) % n;
    FsBandwidth* r = t.records[i];
    if (Peek(r->cUserM) && Peek(r->fCompleteM) && Peek(r->fsidM) == fsid) {
      *seen = Seen{true, Peek(r->pidM), Peek(r->modeM), Peek(r->pActiveM), r};
      hintG = i;
      return;
    }
  }
}

bool Usable(const Seen& seen) { return seen.found && seen.active; }

// A scan without the lock; false when a writer moved while it ran. With
// `pin` a usable record found counts a reader before the sequence word is
// checked again: a stream's end either moved the word, so the pin is given
// back, or sees the pin after its change (WaitForReaders).
bool ScanStill(const Table& t, uint32_t fsid, Seen* seen, bool pin) {
  uint32_t before = __atomic_load_n(&t.header->nSeqM, __ATOMIC_ACQUIRE);
  if (before & 1) return false;
  Scan(t, fsid, seen);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  bool pinned = pin && Usable(*seen);
  if (pinned) __atomic_add_fetch(&seen->record->cReaderM, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&t.header->nSeqM, pinned ? __ATOMIC_SEQ_CST : __ATOMIC_RELAXED) == before)
    return true;
  if (pinned) FsBandwidth::Unpin(seen->record);
  return false;
}

// Twice without the lock, then under it: a writer preempted inside its
// change (one CPU) is waited for on the lock, never spun on.
void Look(const Table& t, uint32_t fsid, Seen* seen, bool pin = false) {
  if (ScanStill(t, fsid, seen, pin) || ScanStill(t, fsid, seen, pin)) return;
  FsLockGuard g(t.header->pLockM);
  Scan(t, fsid, seen);
  if (pin && Usable(*seen)) __atomic_add_fetch(&seen->record->cReaderM, 1, __ATOMIC_SEQ_CST);
}

// A reader elsewhere may be inside the active object a stream's end is
// about to free: its record no longer lets new readers in, so wait for
// those inside to leave. They stay for one record's I/O; one that stays
// past the bound died holding it, and is said.
void WaitForReaders(FsBandwidth* record) {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  for (int i = 0; __atomic_load_n(&record->cReaderM, __ATOMIC_ACQUIRE) > 0; i++) {
    if (i == 10100) {
      ZelLog(0, 3, "FsBandwidth::Release", "Readers of FsId %ld did not leave",
             static_cast<long>(static_cast<int32_t>(record->fsidM)));
      return;
    }
    if (i < 100)
      sched_yield();
    else
      usleep(1000);
  }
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

namespace {

// One look at the records under the lock (steps 1 to 4 of the open): one
// more user of a stream the process has open, a free record reserved in
// *mine, or the status that refuses the open; *busy while another opener is
// still opening the stream.
ZelStatus ReserveOnce(const Table& t, TmTransaction* trans, uint32_t fsid, uint8_t mode,
                      uint32_t tag, FsBandwidth** mine, bool* busy) {
  FsLockGuard g(t.header->pLockM);
  int32_t users = 0;
  FsBandwidth* holder = nullptr;
  FsBandwidth* free = nullptr;
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) {
    FsBandwidth* r = t.records[i];
    users += r->cUserM;
    if (r->cUserM && r->fsidM == fsid) holder = r;
    if (!r->cUserM && !free) free = r;
  }
  if (users >= t.header->nStreamMaxM) return errFsNoBandwidth;
  if (holder && !holder->fCompleteM) {
    *busy = true;
    return kZelOk;
  }
  if (holder) {
    if (holder->pidM != ZelThread::CurrentGroupId())
      return holder->fOwnTransM ? errTmSystemTransLockConflict : errTmActiveLockConflict;
    // One whose transaction ended unstopped must be stopped before reuse.
    if (!holder->pActiveM) return errFsStreamNotOpen;
    TableChange change(t);
    holder->cUserM++;
    return kZelOk;
  }
  if (!free) return errFsNoBandwidth;
  int32_t group = ZelThread::CurrentGroupId();
  int32_t thread = ZelThread::CurrentPid();
  TableChange change(t);
  free->pTransM = trans;
  free->fOwnTransM = trans == nullptr;
  free->pActiveM = nullptr;
  free->fsidM = fsid;
  free->cUserM = 1;
  free->tagM = tag;
  free->pidM = group;
  free->threadPidM = thread;
  free->fCompleteM = false;
  free->modeM = mode;
  if (trans) t.header->nCallerTransM++;
  *mine = free;
  return kZelOk;
}

// *mine is the reserved record, or null when an open record gained a user.
ZelStatus Reserve(const Table& t, TmTransaction* trans, uint32_t fsid, uint8_t mode, uint32_t tag,
                  FsBandwidth** mine) {
  for (;;) {
    *mine = nullptr;
    bool busy = false;
    ZelStatus err = ReserveOnce(t, trans, fsid, mode, tag, mine, &busy);
    if (!busy) return err;
    SleepTicks(5);  // the other opener finishes without the lock
  }
}

}  // namespace

ZelStatus FsBandwidth::Open(TmTransaction* trans, uint32_t fsid, uint8_t mode, uint32_t sRecMax,
                            uint32_t tag) {
  Table t;
  if (!GetTable(&t)) return errFsNoBandwidth;
  FsBandwidth* mine = nullptr;
  ZelStatus reserved = Reserve(t, trans, fsid, mode, tag, &mine);
  if (reserved || !mine) return reserved;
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
    TableChange change(t);
    Clear(t, mine);
    return err;
  }
  FsLockGuard g(t.header->pLockM);
  TableChange change(t);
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
  Seen seen;
  Look(t, fsid, &seen);
  // No active object: its transaction ended (CheckScope).
  if (!Usable(seen)) return errFsStreamNotOpen;
  *active = seen.active;
  return kZelOk;
}

ZelStatus FsBandwidth::FindPinned(uint32_t fsid, FsActive** active, FsBandwidth** pinned) {
  *active = nullptr;
  *pinned = nullptr;
  Table t;
  if (!GetTable(&t)) return errFsStreamNotOpen;
  Seen seen;
  Look(t, fsid, &seen, true);
  if (!Usable(seen)) return errFsStreamNotOpen;
  *active = seen.active;
  *pinned = seen.record;
  return kZelOk;
}

void FsBandwidth::Unpin(FsBandwidth* record) {
  __atomic_sub_fetch(&record->cReaderM, 1, __ATOMIC_RELEASE);
}

// Writes reach the active object only for the process that opened the
// stream for recording: a player elsewhere must not change its records.
ZelStatus FsBandwidth::FindForWrite(uint32_t fsid, FsActive** active) {
  *active = nullptr;
  Table t;
  if (!GetTable(&t)) return errFsStreamNotOpen;
  Seen seen;
  Look(t, fsid, &seen);
  if (!seen.found) return errFsStreamNotOpen;
  if (seen.pid != ZelThread::CurrentGroupId() || !(seen.mode & TmActive::kModeWrite))
    return errFsActiveNotWritable;
  if (!seen.active) return errFsStreamNotOpen;
  *active = seen.active;
  return kZelOk;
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
    {
      TableChange change(t);
      if (last)
        r->fCompleteM = false;
      else
        r->cUserM--;
    }
    t.header->pLockM->Release();
    return last ? Release(r) : kZelOk;
  }
}

ZelStatus FsBandwidth::Release(FsBandwidth* record) {
  Table t;
  if (!GetTable(&t)) return errFsNoBandwidth;
  // Marked not complete by the caller: no new reader finds it.
  WaitForReaders(record);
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
  TableChange change(t);
  Clear(t, record);
  return err;
}

namespace {

// Whether a record may hold `trans` for its opener. Only the opening thread
// puts its transaction into a record, and it is the one ending it now, so a
// still read that finds none needs no lock.
bool MayHoldTransaction(const Table& t, TmTransaction* trans) {
  for (int attempt = 0; attempt < 2; attempt++) {
    uint32_t before = __atomic_load_n(&t.header->nSeqM, __ATOMIC_ACQUIRE);
    if (before & 1) continue;
    bool any = false;
    for (int32_t i = 0; i < t.header->nStreamMaxM && !any; i++) {
      const FsBandwidth* r = t.records[i];
      any = Peek(r->cUserM) && Peek(r->pTransM) == trans && !Peek(r->fOwnTransM);
    }
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (__atomic_load_n(&t.header->nSeqM, __ATOMIC_RELAXED) == before) return any;
  }
  return true;
}

}  // namespace

void FsBandwidth::CheckScope(TmTransaction* trans) {
  Table t;
  // A box that never opened a stream has no table, and ending a
  // transaction does not make one.
  if (!GetTable(&t, false) || __atomic_load_n(&t.header->nCallerTransM, __ATOMIC_ACQUIRE) == 0 ||
      !MayHoldTransaction(t, trans))
    return;
  std::vector<FsBandwidth*> left;
  {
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
        TableChange change(t);
        r->pActiveM = nullptr;
        r->pTransM = nullptr;
        left.push_back(r);
      }
    }
  }
  for (FsBandwidth* r : left) WaitForReaders(r);
}

int32_t FsBandwidth::Users() {
  Table t;
  if (!GetTable(&t)) return 0;
  FsLockGuard g(t.header->pLockM);
  int32_t n = 0;
  for (int32_t i = 0; i < t.header->nStreamMaxM; i++) n += t.records[i]->cUserM;
  return n;
}

void FsBandwidth::ForgetTable() {
  cachedG = Table{nullptr, nullptr};
  cachedHeapG = nullptr;
  hintG = 0;
}

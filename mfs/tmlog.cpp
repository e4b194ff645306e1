// Roll-forward and dump of the transaction log, and volume-event records.
#include "mfs/tmlog.h"

#include <cstddef>
#include <cstring>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsregion.h"
#include "mfs/fsrun.h"
#include "mfs/tmtrans.h"
#include "runtime/zellog.h"

namespace {

constexpr uint32_t kTraceRecovery = 0x10;

// A record waiting for its transaction's end. The image's link word stays
// as read; the chain is kept beside it.
struct Pending {
  Pending* pNextM;
  uint32_t cbM;
  alignas(8) uint8_t bytesM[kFsLogRecordMax];
};

struct PendingList {
  Pending* pHeadM = nullptr;
  Pending* pTailM = nullptr;

  void Append(Pending* p) {
    p->pNextM = nullptr;
    if (pTailM)
      pTailM->pNextM = p;
    else
      pHeadM = p;
    pTailM = p;
  }
  // Unlinks every record of the id, in order, and hands each to fn, which
  // frees it.
  template <class Fn>
  void Take(uint32_t generation, uint32_t count, Fn fn) {
    Pending* prev = nullptr;
    for (Pending* p = pHeadM; p;) {
      Pending* next = p->pNextM;
      if (FsGet32(p->bytesM + kTmLogGeneration) == generation &&
          FsGet32(p->bytesM + kTmLogTranCount) == count) {
        if (prev)
          prev->pNextM = next;
        else
          pHeadM = next;
        if (pTailM == p) pTailM = prev;
        fn(p);
      } else {
        prev = p;
      }
      p = next;
    }
  }
};

// Applies one committed record; its status.
ZelStatus Replay(const Pending* p) {
  TmLogHeader h;
  h.Decode(p->bytesM);
  if (h.tagM == tmLogRun) {
    MfsTraceLevel(kTraceRecovery, "update a run!");
    if (p->cbM < kTmRunRecordBytes) return errFsLogDamaged;
    RunLogEntry entry = RunLogEntry::Decode(p->bytesM + kTmRunAction);
    return FsRegion::ReplayRunRecord(h.fsidM, h.logPageM, entry);
  }
  FsAssertText(h.tagM == tmLogNode, "pEntry->tag == 1");
  MfsTraceLevel(kTraceRecovery, "update an inode!");
  FsNodeTable* table = FsTheNodeTable();
  if (!table) {
    MfsLog("Log roll-forward found no node table for file %ld", static_cast<long>(h.fsidM));
    return errFsLogDamaged;
  }
  return table->ProcessLoggedNode(p->bytesM, p->cbM);
}

void TraceCommitted(const Pending* p) {
  TmLogHeader h;
  h.Decode(p->bytesM);
  if (h.tagM == tmLogNode) {
    MfsTraceLevel(kTraceRecovery, "Update inode %ld!", static_cast<long>(h.fsidM));
    return;
  }
  if (p->cbM < kTmRunRecordBytes) return;
  RunLogEntry e = RunLogEntry::Decode(p->bytesM + kTmRunAction);
  if (e.actionM == fsRunAllocate)
    MfsTraceLevel(kTraceRecovery, "Allocate run of %ld blocks at %ld for %ld",
                  static_cast<long>(e.cPageM), static_cast<long>(e.iPageM),
                  static_cast<long>(h.fsidM));
  else if (e.actionM == fsRunFree)
    MfsTraceLevel(kTraceRecovery, "Free run of %ld blocks at %ld for %ld",
                  static_cast<long>(e.cPageM), static_cast<long>(e.iPageM),
                  static_cast<long>(h.fsidM));
  else
    MfsTraceLevel(kTraceRecovery, "Unknown action on %ld blocks at %ld",
                  static_cast<long>(e.cPageM), static_cast<long>(e.iPageM));
}

// Opens the transaction log for reading from `start`. Answers kZelOk with
// a null `*log` when the log holds nothing to walk.
ZelStatus OpenLog(FsVolume* volume, uint32_t start, bool apply, FsLog** log) {
  const FsVolumeHeader& hdr = volume->pVolumeGlobalsG->hdrM;
  *log = nullptr;
  ZelStatus status = kZelOk;
  ZelStatus allocStatus = kZelOk;
  FsLog* opened = FsNew<FsLog>(&allocStatus, hdr.tranLogStartM, hdr.tranLogSizeM, start,
                               static_cast<uint8_t>(FsLog::kModeRead), false, &status);
  if (!opened) return allocStatus;
  if (status == errFsLogEnd) {
    if (apply)
      MfsTraceLevel(kTraceRecovery, "The filesystem log appears to be fully up to date!");
    else
      MfsTraceLevel(kTraceRecovery, "End-of-log encountered while doing initial scan??");
    delete opened;
    return kZelOk;
  }
  if (status != kZelOk) {
    MfsTraceLevel(kTraceRecovery, "Could not open filesystem log!");
    delete opened;
    return status;
  }
  *log = opened;
  return kZelOk;
}

// The next record into `area`; `*end` at the log's end. A size the log
// claims beyond the largest record, or below a header, is damage.
ZelStatus NextRecord(FsLog* log, bool apply, uint8_t* area, uint32_t* size, bool* end) {
  *end = false;
  *size = 0;
  log->PeekRecordLength(size);
  if (*size > kFsLogRecordMax) {
    MfsTraceLevel(kTraceRecovery, "UGH!  LogTm says it has a record of size %d!",
                  static_cast<int>(*size));
    return errFsLogDamaged;
  }
  ZelStatus err = log->GetRecord(area, *size);
  if (err == errFsLogEnd) {
    *end = true;
    return kZelOk;
  }
  if (err != kZelOk) {
    MfsTraceLevel(kTraceRecovery, apply ? "UGH!  Could not read lo record!"
                                        : "UGH!  Could not read log record!");
    return err;
  }
  // Every record starts with its header; a shorter one is no record.
  if (*size != 0 && *size < kTmLogHeaderBytes) return errFsLogDamaged;
  return kZelOk;
}

// Keeps a run or node record until its transaction ends.
ZelStatus QueueRecord(FsLog* log, const TmLogHeader& h, uint8_t* area, uint32_t size,
                      PendingList* pending) {
  MfsTraceLevel(kTraceRecovery,
                h.tagM == tmLogRun ? "Queue run allocation for file %ld transaction %ld.%ld"
                                   : "Queue inode update for file %ld transaction %ld.%ld",
                static_cast<long>(h.fsidM), static_cast<long>(h.generationM),
                static_cast<long>(h.tranCountM));
  FsPut32(area + kTmLogPage, log->CurrentPage());
  // Only the record's own bytes: a long log may queue many.
  uint32_t bytes = static_cast<uint32_t>(offsetof(Pending, bytesM)) + ((size + 7) & ~7u);
  ZelStatus err = kZelOk;
  Pending* p = static_cast<Pending*>(FsAlloc(bytes, &err));
  if (!p) return err;
  p->cbM = size;
  memcpy(p->bytesM, area, size);
  pending->Append(p);
  return kZelOk;
}

bool IsNodeRecord(const Pending* p) { return FsGet32(p->bytesM + kTmLogTag) == tmLogNode; }
uint32_t FsidOf(const Pending* p) { return FsGet32(p->bytesM + kTmLogFsid); }

// Drops the waiting node record of the fsid: a later record holds the
// whole node again.
void DropDeferred(PendingList* deferred, uint32_t fsid) {
  Pending* prev = nullptr;
  for (Pending* p = deferred->pHeadM; p; prev = p, p = p->pNextM) {
    if (FsidOf(p) != fsid) continue;
    if (prev)
      prev->pNextM = p->pNextM;
    else
      deferred->pHeadM = p->pNextM;
    if (deferred->pTailM == p) deferred->pTailM = prev;
    FsFree(p);
    return;
  }
}

// A commit: its transaction's records are applied (or traced) and freed.
// A new node that finds the table full waits in `deferred`: the disk may
// already hold a later state in which a node the log still creates was
// deleted again and its slot reused. A later record of the fsid replaces it.
ZelStatus CommitRecords(const TmLogHeader& h, bool apply, PendingList* pending,
                        PendingList* deferred) {
  ZelStatus result = kZelOk;
  MfsTraceLevel(kTraceRecovery, "Commit transaction %ld.%ld", static_cast<long>(h.generationM),
                static_cast<long>(h.tranCountM));
  pending->Take(h.generationM, h.tranCountM, [&](Pending* p) {
    if (apply) {
      // The first failure is kept; the rest of the log is not applied
      // over it, and the mount fails with it.
      if (result == kZelOk) {
        if (IsNodeRecord(p)) DropDeferred(deferred, FsidOf(p));
        ZelStatus replayed = Replay(p);
        if (replayed == errFsNodeTableFull && IsNodeRecord(p)) {
          deferred->Append(p);
          return;
        }
        if (replayed != kZelOk) {
          MfsLog("Log roll-forward of transaction %ld.%ld failed: 0x%x",
                 static_cast<long>(h.generationM), static_cast<long>(h.tranCountM),
                 static_cast<unsigned>(replayed));
          result = replayed;
        }
      }
    } else {
      TraceCommitted(p);
    }
    FsFree(p);
  });
  return result;
}

// One record of `size` bytes in `area`, by its tag.
ZelStatus HandleRecord(FsVolume* volume, FsLog* log, uint8_t* area, uint32_t size, bool apply,
                       PendingList* pending, PendingList* deferred) {
  TmLogHeader h;
  h.Decode(area);
  MfsTraceLevel(kTraceRecovery, "TmLog: page %ld size %d tid %ld.%ld fsid %ld tag %d - ",
                static_cast<long>(log->CurrentPage()), static_cast<int>(size),
                static_cast<long>(h.generationM), static_cast<long>(h.tranCountM),
                static_cast<long>(h.fsidM), static_cast<int>(h.tagM));
  volume->NoteTranId(TranId{h.generationM, h.tranCountM});
  switch (h.tagM) {
    case tmLogRun:
    case tmLogNode:
      return QueueRecord(log, h, area, size, pending);
    case tmLogCommit:
      return CommitRecords(h, apply, pending, deferred);
    case tmLogAbort:
      MfsTraceLevel(kTraceRecovery, "Abort transaction %ld.%ld", static_cast<long>(h.generationM),
                    static_cast<long>(h.tranCountM));
      pending->Take(h.generationM, h.tranCountM, [](Pending* p) { FsFree(p); });
      break;
    case tmLogSync:
      MfsTraceLevel(kTraceRecovery, "Filesystem sync at %ld.%ld", static_cast<long>(h.generationM),
                    static_cast<long>(h.tranCountM));
      break;
    case tmLogMount:
      MfsTraceLevel(kTraceRecovery, "Filesystem mount at %ld.%ld",
                    static_cast<long>(h.generationM), static_cast<long>(h.tranCountM));
      break;
    case tmLogRepair:
      MfsTraceLevel(kTraceRecovery, "Filesystem repair at %ld.%ld",
                    static_cast<long>(h.generationM), static_cast<long>(h.tranCountM));
      break;
    default:
      MfsTraceLevel(kTraceRecovery, "UGH - unrecognized tag!");
      break;
  }
  return kZelOk;
}

// The new nodes that waited for a slot, once the whole log is applied.
ZelStatus PlaceDeferred(PendingList* deferred, ZelStatus result) {
  while (Pending* p = deferred->pHeadM) {
    deferred->pHeadM = p->pNextM;
    if (result == kZelOk) {
      result = Replay(p);
      if (result != kZelOk)
        MfsLog("Log roll-forward found no node slot for file %lu: 0x%x",
               static_cast<unsigned long>(FsidOf(p)), static_cast<unsigned>(result));
    }
    FsFree(p);
  }
  deferred->pTailM = nullptr;
  return result;
}

// Records whose transaction never ended are dropped.
void CancelOrphans(PendingList* pending) {
  while (Pending* p = pending->pHeadM) {
    pending->pHeadM = p->pNextM;
    MfsTraceLevel(kTraceRecovery, "Cancel orphaned log entry for transaction %ld.%ld",
                  static_cast<long>(FsGet32(p->bytesM + kTmLogGeneration)),
                  static_cast<long>(FsGet32(p->bytesM + kTmLogTranCount)));
    FsFree(p);
  }
}

// Walks the transaction log from `start`. apply: roll forward; otherwise
// only trace what committed transactions did.
ZelStatus WalkLog(FsVolume* volume, uint32_t start, bool apply) {
  FsLog* log = nullptr;
  ZelStatus opened = OpenLog(volume, start, apply, &log);
  if (!log) return opened;

  PendingList pending, deferred;
  alignas(8) uint8_t area[kFsLogRecordMax];
  ZelStatus result = kZelOk;
  for (;;) {
    uint32_t size = 0;
    bool end = false;
    result = NextRecord(log, apply, area, &size, &end);
    if (result != kZelOk || end) break;
    if (size == 0) continue;
    result = HandleRecord(volume, log, area, size, apply, &pending, &deferred);
    if (result != kZelOk) break;
  }
  result = PlaceDeferred(&deferred, result);
  if (apply && result != kZelOk) volume->NoteLogCut(log->CurrentPage(), result);
  CancelOrphans(&pending);
  MfsTraceLevel(kTraceRecovery, apply ? "Rollforward complete" : "End of log dump");
  delete log;
  return result;
}

}  // namespace

ZelStatus FsVolume::ProcessTransactionLog() {
  MfsTraceLevel(kTraceRecovery, "Starting log recovery");
  return WalkLog(this, pVolumeGlobalsG->hdrM.tranLogSyncM, true);
}

ZelStatus FsVolume::DumpOldLog() {
  MfsTraceLevel(kTraceRecovery, "Starting log dump");
  const FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  uint32_t back = hdr.tranLogSizeM / 10;
  uint32_t start = hdr.tranLogSyncM > back ? hdr.tranLogSyncM - back : 0;
  return WalkLog(this, start, false);
}

ZelStatus TmLogVolumeEvent(FsLog* log, uint32_t tag) {
  alignas(8) uint8_t record[kTmLogHeaderBytes];
  TmBuildVolumeLogHeader(record, pVolumeG->NextTranId(), tag);
  return log->AppendRecord(record, kTmLogHeaderBytes);
}

// --- the volume's log steps ---

ZelStatus FsVolume::MakeEmptyLogs() {
  FsVolumeGlobals* g = pVolumeGlobalsG;
  FsVolumeHeader& hdr = g->hdrM;
  hdr.tranLogSyncM = 0;
  hdr.sysLogSyncM = 0;
  ZelStatus status = kZelOk, made = kZelOk;
  g->pTranLogM = FsNew<FsLog>(&status, hdr.tranLogStartM, hdr.tranLogSizeM, 0u,
                              static_cast<uint8_t>(FsLog::kModeAppend), true, &made);
  if (!g->pTranLogM) return status;
  if (made != kZelOk) return made;
  g->pSysLogM = FsNew<FsLog>(&status, hdr.sysLogStartM, hdr.sysLogSizeM, 0u,
                             static_cast<uint8_t>(FsLog::kModeAppend), true, &made);
  if (!g->pSysLogM) return status;
  return made;
}

ZelStatus FsVolume::OpenLogs(int32_t repairLevel) {
  FsVolumeGlobals* g = pVolumeGlobalsG;
  FsVolumeHeader& hdr = g->hdrM;
  ZelStatus status = kZelOk;
  struct Which {
    FsLog** log;
    uint32_t start, size;
    uint32_t* sync;
    const char* remade;
  } logs[2] = {
      {&g->pTranLogM, hdr.tranLogStartM, hdr.tranLogSizeM, &hdr.tranLogSyncM,
       "Log reinitialized (Alas, poor Yorick!)"},
      {&g->pSysLogM, hdr.sysLogStartM, hdr.sysLogSizeM, &hdr.sysLogSyncM,
       "Log reinitialized)"},
  };
  for (Which& w : logs) {
    ZelStatus opened = kZelOk, alloc = kZelOk;
    FsLog* log = FsNew<FsLog>(&alloc, w.start, w.size, *w.sync,
                              static_cast<uint8_t>(FsLog::kModeAppend), false, &opened);
    if (!log) return alloc;
    *w.log = log;
    // A heap too short for the log's buffer says nothing about the disk.
    if (opened == errFsNoMemory) return opened;
    if (opened != kZelOk) {
      if (w.log == &g->pTranLogM)
        MfsLog("Transaction log IS BADLY DAMAGED: %x", static_cast<unsigned>(opened));
      else
        MfsLog("System log IS BADLY DAMAGED");
      FsAssertText(repairLevel != NORMAL_MOUNT, "repairlevel != NORMAL_MOUNT");
      opened = log->MakeLog();
      // The re-made log begins again at page 0; recovery starts there.
      *w.sync = 0;
      MfsLog("%s", w.remade);
    }
    if (status == kZelOk) status = opened;
  }
  return status;
}

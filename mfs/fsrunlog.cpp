/*
 * Ties the zones' run changes to the outcome of a transaction. FsRunLogRecordRun, reached through
 * fsZoneLinksG, makes a record for a run; Prepare writes it to the transaction log, and Commit or
 * Abort then either returns the sectors through ReturnRun or leaves the zone as it is. The factory
 * rebuilds a record from its logged bytes.
 */
#include "mfs/fsrunlog.h"

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslog.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/tmtrans.h"

TmLogFactory fsRunLogFactoryG(FsRunLogRecord::kFactoryName, FsRunLogRecord::NewFsRunLogRecord);

void FsRunLogRegister() { TmLogFactory::Register(&fsRunLogFactoryG); }

namespace {
// Every process that links the file system records its runs through here.
struct WireRunLog {
  // Runs during static initialization. The factory object is defined above in the same source
  // file, so it is already constructed when it is registered here.
  WireRunLog() {
    FsRunLogRegister();
    fsZoneLinksG.recordRun = FsRunLogRecordRun;
  }
} wireRunLogG;
}  // namespace

void* FsRunLogRecord::operator new(size_t s) noexcept {
  return FsAlloc(static_cast<uint32_t>(s));
}
void FsRunLogRecord::operator delete(void* p) noexcept { FsFree(p); }

FsRunLogRecord::FsRunLogRecord(TmTransaction* trans, uint32_t fsid, uint32_t action,
                               uint32_t iPage, uint32_t cPage, uint32_t fSplit)
    : TmLogRecord(trans, fsid, kFactoryName),
      actionM(action),
      iPageM(iPage),
      cPageM(cPage),
      fSplitM(fSplit) {}

TmLogRecord* FsRunLogRecord::NewFsRunLogRecord(TmTransaction* trans, uint32_t fsid,
                                               const void* data, uint32_t size) {
  // The entry is decoded from big-endian words at fixed offsets, so any other length is refused
  // before a byte is read.
  FsAssertText(data && size == RunLogEntry::kBytes, "pData && sData == sizeof (RunLogEntry)");
  const RunLogEntry e = RunLogEntry::Decode(static_cast<const uint8_t*>(data));
  return new FsRunLogRecord(trans, fsid, e.actionM, e.iPageM, e.cPageM, e.fSplitM);
}

void FsRunLogRecord::BuildRecord(uint8_t out[kRecordBytes]) {
  // The header fills the first 24 bytes and the entry the next 16, which makes the 40 of
  // kRecordBytes.
  TmBuildLogHeader(out, pTransM, idM, 0);
  Entry().Encode(out + kTmLogHeaderBytes);
}

ZelStatus FsRunLogRecord::Prepare() {
  uint8_t record[kRecordBytes];
  BuildRecord(record);
  return WriteLog(record, kRecordBytes);
}

ZelStatus FsRunLogRecord::WriteLog(const void* data, uint32_t size) {
  FsAssertText(data && size, "p && c");
  FsLog* log = pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pTranLogM : nullptr;
  FsAssertText(log != nullptr, "pVolumeGlobalsG->pTranLogM");
  return log->AppendRecord(data, size);
}

void FsRunLogRecord::ReturnRun() {
  FsZone* zone = pVolumeG->FindZone(iPageM);
  ZelStatus err = zone->FreeRun(iPageM, cPageM);
  FsAssertText(err == kZelOk, "err == 0x00000000");
}

// An allocation needs no work here, because the zone already counts its sectors as taken. Abort is
// the mirror image: there a free needs none, because its sectors were never handed back.
ZelStatus FsRunLogRecord::Commit() {
  if (actionM == fsRunFree)
    ReturnRun();
  else
    FsAssertText(actionM == fsRunAllocate, "false");
  return kZelOk;
}

ZelStatus FsRunLogRecord::Abort() {
  if (actionM == fsRunAllocate)
    ReturnRun();
  else
    FsAssertText(actionM == fsRunFree, "false");
  return kZelOk;
}

void FsRunLogRecordRun(TmTransaction* trans, uint32_t fsid, uint32_t action, uint32_t iPage,
                       uint32_t cPage, uint32_t fSplit) {
  // Without a transaction nothing will commit or abort later, so a free goes straight to the zone
  // and an allocation simply stands.
  if (!trans) {
    if (action == fsRunFree) pVolumeG->FindZone(iPage)->FreeRun(iPage, cPage);
    return;
  }
  FsRunLogRecord* record = nullptr;
  for (;;) {
    record = new FsRunLogRecord(trans, fsid, action, iPage, cPage, fSplit);
    // The pointer can be dropped because the constructor has joined the record to the
    // transaction's object list.
    if (record) return;
    // A full heap is retried for as long as scavenging buffers reports success; without a volume
    // there is nothing to scavenge.
    if (!pVolumeG || !pVolumeG->ScavengeBuffers()) break;
  }
  // No record can be kept: the transaction cannot commit. The run stays
  // allocated in its zone (lost space the repair tool finds) rather than
  // being handed out while its fate is unknown.
  MfsLog("No heap memory for a run-log record (%u sectors at %u)\n", cPage, iPage);
  if (fsZoneLinksG.abortTransaction) fsZoneLinksG.abortTransaction(trans, errFsNoMemory);
}

// Node log records: the node change of an active object, logged at prepare
// and written to the node table at commit.
#include "mfs/fsnodelog.h"

#include <cstring>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslog.h"
#include "mfs/fsrun.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/zellog.h"

// A record's life runs from Prepare to exactly one of Commit or Abort. Prepare reserves a table
// slot if the node has none, has BuildRecord serialize the node with its content or run list, and
// appends the bytes to the transaction log through WriteLog, which does not sync them. Commit
// writes the same node and data to the node table; both endings give the reservation back and
// clear pNodeM, so neither BuildRecord nor Commit may run afterwards.
TmLogFactory fsNodeLogFactoryG(FsNodeLogRecord::kFactoryName, FsNodeLogRecord::NewFsNodeLogRecord);

void FsNodeLogRegister() { TmLogFactory::Register(&fsNodeLogFactoryG); }

namespace {
// Statics of one source file are constructed in order of definition, so the factory above exists
// before this registers it.
struct WireNodeLog {
  WireNodeLog() { FsNodeLogRegister(); }
} wireNodeLogG;
}  // namespace

FsNodeLogRecord::FsNodeLogRecord(TmTransaction* trans, uint32_t fsid, FsNode* node,
                                 FsRunList* runList, FsDataBuffer* content)
    : TmLogRecord(trans, fsid, kFactoryName), pNodeM(node), pRunListM(runList), pContentM(content) {}

TmLogRecord* FsNodeLogRecord::NewFsNodeLogRecord(TmTransaction*, uint32_t, const void*, uint32_t) {
  FsAssertText(false, "NewFsNodeLogRecord");
}

uint32_t FsNodeLogRecord::BuildRecord(uint8_t* out, uint32_t room) {
  FsAssertText(room >= kFsNodeLogFixedBytes + kFsNodePageBytes, "room");
  // Only the fixed part is cleared; with neither content nor runs the data flag stays 0 and the
  // length becomes 0, as for an empty run list.
  memset(out, 0, kFsNodeLogFixedBytes);
  TmBuildLogHeader(out, pTransM, idM, tmLogNode);
  pNodeM->Encode(out + kNodeLogNode);
  uint32_t cLen = 0;
  if (pContentM) {
    cLen = pNodeM->sizeM;
    FsAssertText(cLen < 512, "cLen<512");
    uint32_t copy = cLen < kFsNodeInlineBytes ? cLen : kFsNodeInlineBytes;
    memcpy(out + kNodeLogContent, pContentM->Data(), copy);
    // The log gets no stack bytes past the content.
    memset(out + kNodeLogContent + copy, 0, cLen - copy);
    FsPut32(out + kNodeLogDataFlag, 1);
  } else if (pRunListM) {
    uint32_t n = pRunListM->NRuns();
    if (n > kFsNodeMaxRuns) {
      ZelLog(0, prierr, "MFS", "Tried to write a file with %d (0x%X) runs!\n", static_cast<int>(n), n);
      FsAssertText(false, "nRunsM <= 56");
    }
    cLen = n * kFsRunEntryBytes;
    FsAssertText(cLen < 512, "cLen<512");
    uint8_t* at = out + kNodeLogContent;
    uint32_t left = cLen;
    const FsRun* run = pRunListM->First();
    // Each run takes two 32-bit words, first page then page count, so with 8-byte entries 3 runs
    // fill 24 bytes.
    for (; run && left; run = run->pNextM, left -= kFsRunEntryBytes, at += kFsRunEntryBytes) {
      FsPut32(at, run->iPageM);
      FsPut32(at + 4, run->cPageM);
    }
    // Catches a run count that disagrees with the chain: a short chain leaves bytes over, a long
    // one leaves a run.
    FsAssertText(run == nullptr && left == 0, "run == (0) && cLen == 0");
    FsPut32(out + kNodeLogDataFlag, 0);
  }
  FsPut32(out + kNodeLogContentBytes, cLen);
  return kFsNodeLogFixedBytes + cLen;
}

ZelStatus FsNodeLogRecord::Prepare() {
  // A new node gets its slot before the record is logged: once the commit
  // record is on disk the write may not fail, nor may its replay.
  if (pNodeM->iPageM == 0xFFFFFFFFu && reservedM == 0xFFFFFFFFu) {
    ZelStatus err = FsTheNodeTable()->Reserve(idM, &reservedM);
    if (err) {
      ZelLog(0, priwarn, "FsNodeTable", "No slot for new node %lu: 0x%x",
             static_cast<unsigned long>(idM), static_cast<unsigned>(err));
      return err;
    }
  }
  alignas(8) uint8_t record[kFsNodeLogFixedBytes + kFsNodePageBytes];
  uint32_t bytes = BuildRecord(record, sizeof record);
  return WriteLog(record, bytes);
}

ZelStatus FsNodeLogRecord::WriteLog(const void* data, uint32_t size) {
  FsAssertText(data && size, "p && c");
  FsLog* log = pVolumeG && pVolumeG->Globals() ? pVolumeG->Globals()->pTranLogM : nullptr;
  FsAssertText(log != nullptr, "pVolumeGlobalsG->pTranLogM");
  return log->AppendRecord(data, size);
}

ZelStatus FsNodeLogRecord::Commit() {
  TranId tid = pTransM->Id();
  FsAssertText(pNodeM->idTransM.tranCountM == tid.tranCountM,
               "pNodeM->idTransM.tranCountM == tidM.Id ().tranCountM");
  // Content wins over the run list, the same choice BuildRecord made, so table and log agree. The
  // slot is released only after this write has used it.
  ZelStatus err = FsTheNodeTable()->WriteNode(tid, idM, *pNodeM, pContentM ? nullptr : pRunListM,
                                              pContentM, reservedM);
  FsAssertText(err == kZelOk, "!err");
  Release();
  pNodeM = nullptr;
  return kZelOk;
}

ZelStatus FsNodeLogRecord::Abort() {
  Release();
  pNodeM = nullptr;
  return kZelOk;
}

// Harmless to repeat: the all-ones value means no reservation, and it is restored even when there
// is no table.
void FsNodeLogRecord::Release() {
  if (reservedM == 0xFFFFFFFFu) return;
  if (FsNodeTable* table = FsTheNodeTable()) table->Unreserve(reservedM);
  reservedM = 0xFFFFFFFFu;
}

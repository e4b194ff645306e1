/*
 * Walks the nodes of the volume in two independent ways. ScanMfsExtended copies node headers in
 * batches, one transaction per batch, reads contents where wanted and passes both to the
 * operations; a failure ends the process. FsNodeScanner reads the node table into the caller's
 * buffer, where Next steps over primary and secondary sector pairs and calls Refill when the
 * buffer is used up. Its errors are kept in flags for the caller to ask about.
 */
#include "mfs/fsscan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mfs/fscrc.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsregion.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr uint32_t kBatch = 64;
constexpr int32_t kScanChunkOwner = 9;

[[noreturn]] void ScanFailed(const char* step, ZelStatus err) {
  MfsTrace("%s failed -- %s", step, ZelErrorName(err));
  exit(1);
}

// A node whose reference count is zero is treated as a free slot.
bool InUse(const uint8_t* sector) { return FsGet32(sector + kNodeRefCount) != 0; }

bool CrcGood(const uint8_t* sector) {
  return FsGet32(sector + kNodePageCrc) == FsCrcOf(sector, kFsNodePageBytes, kNodePageCrc);
}

}  // namespace

uint8_t* FsScanReadContents(ZelMempool* pool, const FsNode* header) {
  if (header->typeM == FsFile::tyFile || header->typeM == FsFile::tyStream) return nullptr;
  // A chunk of at least one byte, so an empty file still has contents.
  uint32_t size = header->sizeM;
  uint8_t* chunk = static_cast<uint8_t*>(pool->Alloc(size ? size : 1, kScanChunkOwner));
  if (!chunk) {
    MfsTrace("Could not get chunk to hold file %ld", static_cast<long>(header->idM));
    exit(1);
  }
  uint32_t got = 0, stored = 0;
  // Reads in the calling thread's current transaction, which ScanMfsExtended has opened for the
  // batch.
  ZelStatus err = FsFile::Get(TmTransaction::Current(), header->typeM, header->idM, chunk, size,
                              &got, &stored);
  if (err != kZelOk) ScanFailed("FsFile::Get", err);
  // The size comes from the header copied earlier, so both the bytes read and the stored size must
  // still agree with it.
  FsAssertText(got == header->sizeM && stored == header->sizeM,
               "bytesRead == size && fileSize == size");
  return chunk;
}

void ScanMfsExtended(int32_t count, FsScanOp** operations) {
  ZelRtAssert(FsHeapAttached(), "ScanMfs");
  FsGimme gimme;
  ZelMempool* pool = nullptr;
  ZelStatus err = ZelMempool::CreatePrivate("ScanMfs", 0x100000, nullptr, &pool);
  if (err != kZelOk || !pool) ScanFailed("ZelMempool::Allocate", err ? err : errFsNoMemory);
  FsNode* headers = static_cast<FsNode*>(pool->Alloc(sizeof(FsNode) * kBatch, kScanChunkOwner));
  if (!headers) ScanFailed("ZelMempool::Allocate", errFsNoMemory);

  // Before runs ahead of the first transaction and After follows the last commit, so neither runs
  // inside a transaction of the scan.
  for (int32_t i = 0; i < count; i++) operations[i]->Before();
  uint32_t cursor = 0;
  for (;;) {
    TmTransaction* t = new TmTransaction();
    const uint32_t first = cursor;
    // Set again for each batch: it goes in as the room in the header array and comes back as the
    // number of headers copied.
    uint32_t taken = kBatch;
    err = pVolumeG->Scan(&cursor, headers, &taken);
    // The normal end of the scan, not a failure. The transaction opened for this empty batch still
    // has to be finished before After is called.
    if (err == errFsNoNodesCopied) {
      err = t->Commit();
      if (err != kZelOk) ScanFailed("Commit", err);
      delete t;
      for (int32_t i = 0; i < count; i++) operations[i]->After();
      pool->~ZelMempool();
      return;
    }
    if (err != kZelOk) ScanFailed("FsVolume::Scan", err);
    for (uint32_t n = 0; n < taken; n++) {
      uint8_t* contents = FsScanReadContents(pool, &headers[n]);
      // The index is the cursor from before the batch plus the place in it: with a cursor of 64,
      // the third header gets 66. The contents are freed right after this loop, so an operation
      // must copy what it wants to keep.
      for (int32_t i = 0; i < count; i++) operations[i]->During(&headers[n], contents, first + n);
      if (contents) pool->Free(contents);
    }
    err = TmTransaction::CommitOrAbort(t, kZelOk);
    if (err != kZelOk) ScanFailed("TmTransactino::Finish", err);
    delete t;
  }
}

void ScanMfs(int32_t count, FsScanOp** operations) { ScanMfsExtended(count, operations); }

// --- FsNodeScanner ---

FsNodeScanner::FsNodeScanner(void* buffer, uint32_t bytes, bool stopAfterOneRead)
    : ZelCore(kOwnerFile),
      pBufferM(static_cast<uint8_t*>(buffer)),
      fMoreM(true),
      fFirstM(true),
      fOnNodeM(false),
      fGoodM(true),
      fFailedM(false),
      fStopAfterOneM(stopAfterOneRead),
      iPositionM(0),
      // Whole primary/secondary pairs, so every read starts on a primary.
      cPerReadM(2 * (bytes / 1024)),
      cInBufferM(0),
      iCurrentM(-1),
      cRefillsM(0) {
  // The minimum size guarantees at least one sector pair per read; 5000 bytes give 2 * (5000 /
  // 1024) = 8 sectors. A refused buffer is never touched, because Next returns at once when fMoreM
  // is false.
  if (!buffer || bytes < kMinBuffer || (reinterpret_cast<uintptr_t>(buffer) & 3) != 0) {
    fFailedM = true;
    fMoreM = false;
  }
}

FsNodeScanner::~FsNodeScanner() { FsGimme gimme; }

// The constructor reads nothing; the first node is found here. Call this before the first Next, or
// the pending first advance would skip a node.
bool FsNodeScanner::Valid() {
  if (fFirstM) {
    fFirstM = false;
    Next();
  }
  return fMoreM;
}

// Points into the caller's buffer, which a later Next may refill, so the image must be used or
// copied before moving on.
const uint8_t* FsNodeScanner::Current() const {
  return fOnNodeM ? pBufferM + static_cast<uint32_t>(iCurrentM) * kFsNodePageBytes : nullptr;
}

// Two sectors make one node: at position 128 with 1000 nodes and divisor 10, this gives 6 of 100.
// The position counts sectors already read, so it can run ahead of the current node.
void FsNodeScanner::Progress(uint32_t divisor, uint32_t* done, uint32_t* total) const {
  if (divisor == 0) divisor = 1;
  FsNodeTable* table = FsTheNodeTable();
  *total = (table ? table->Size() : 0) / divisor;
  *done = iPositionM / 2 / divisor;
  if (*done > *total) *done = *total;
}

bool FsNodeScanner::Refill() {
  if (fStopAfterOneM && cRefillsM >= 1) return false;
  FsNodeTable* table = FsTheNodeTable();
  const uint32_t tableSectors = table ? 2 * table->Size() : 0;
  if (iPositionM >= tableSectors) return false;  // past the table
  // One read must stay inside the table, the zone and the disk partition, so the smallest limit
  // wins. With 8 wanted, 6 left in the table and 5 in the zone, it becomes 5 and is then rounded
  // down to 4.
  uint32_t want = cPerReadM;
  if (want > tableSectors - iPositionM) want = tableSectors - iPositionM;
  uint32_t extent = 0;
  const uint32_t sector = pVolumeG->Globals()->nodeRegionM.FromRegionRelative(iPositionM, &extent);
  if (extent && want > extent) want = extent;
  uint32_t partPage = 0, left = 0;
  if (pVolumeG->FindDisk(sector, &partPage, &left) && left && want > left) want = left;
  // Keep reads on pair boundaries where more than one sector is read.
  if (want > 1) want &= ~1u;
  ZelStatus err = pVolumeG->Read(sector, pBufferM, want * kFsNodePageBytes);
  cRefillsM++;
  // Reaching the end of the partition ends the scan without marking it failed, unlike the errors
  // below.
  if (err == errFsPastPartition) return false;
  if (err != kZelOk) {
    ZelLog(0, 3, "FsNodeScanner", "Scanner got I/O error 0x%X", static_cast<unsigned>(err));
    // The scan ends here: reading the same sectors again would fail again.
    fGoodM = false;
    fFailedM = true;
    return false;
  }
  iPositionM += want;
  cInBufferM = want;
  iCurrentM = 0;
  return true;
}

void FsNodeScanner::Next() {
  fOnNodeM = false;
  if (!fMoreM) return;
  // Past the node last stood on, to the next primary.
  if (iCurrentM < 0) {
    // Before the first read the buffer count is 0, so the loop below goes straight to Refill.
    iCurrentM = static_cast<int32_t>(cInBufferM);
  } else {
    // Moves from an even index to the next even one, as from 4 to 6.
    iCurrentM = (iCurrentM + 2) & ~1;
  }
  for (;;) {
    while (static_cast<uint32_t>(iCurrentM) < cInBufferM) {
      uint8_t* primary = pBufferM + static_cast<uint32_t>(iCurrentM) * kFsNodePageBytes;
      // A primary with a bad CRC is overwritten by the sector behind it before the in-use test.
      // Only the buffer changes; nothing is written to disk.
      if (!CrcGood(primary) && static_cast<uint32_t>(iCurrentM) + 1 < cInBufferM) {
        uint8_t* secondary = primary + kFsNodePageBytes;
        if (!CrcGood(secondary)) {
          ZelLog(0, 3, "FsNodeScanner", "Scanner hit inode with bad primary and secondary CRCs");
        } else {
          ZelLog(0, 3, "FsNodeScanner", "Scanner hit inode with bad primary and no secondary");
        }
        // The caller sees the node at the current index.
        memcpy(primary, secondary, kFsNodePageBytes);
      }
      if (InUse(primary)) {
        fOnNodeM = true;
        return;
      }
      iCurrentM += 2;
    }
    // Clears fMoreM for good, so later calls return at once. Failed tells an error from the end of
    // the table.
    if (!Refill()) {
      fMoreM = false;
      return;
    }
  }
}

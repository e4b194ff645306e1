// The log ring: page sealing and checks, the scan, appending, reading and
// syncing.
#include "mfs/fslog.h"

#include <cstdio>
#include <cstring>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "runtime/zellog.h"

namespace {

// Zone maps are stamped with the transaction log's page at their sync.
struct WireZoneStamp {
  WireZoneStamp() { fsZoneLinksG.currentLogPage = FsCurrentLogPage; }
} wireZoneStampG;

constexpr uint32_t kNoCursor = 0xFFFFFFFF;

}  // namespace

uint32_t FsCurrentLogPage() {
  if (!pVolumeG || !pVolumeG->pVolumeGlobalsG || !pVolumeG->pVolumeGlobalsG->pTranLogM) return 0;
  FsLog* log = pVolumeG->pVolumeGlobalsG->pTranLogM;
  FsLockGuard lock(log->pLockM);
  return log->CurrentPage();
}

FsLog::FsLog(uint32_t iPageFirst, uint32_t cPages, uint32_t iPageStart, uint8_t mode, bool format,
             ZelStatus* status)
    : ZelSeed(kFsOwner),
      pLockM(nullptr),
      iPageFirstM(iPageFirst),
      cPagesM(cPages),
      iPageSyncedM(iPageStart),
      cReserveM(kReserve),
      modeM(mode),
      iReadM(kNoCursor),
      iPageCurrent(0),
      fNewPageM(0),
      bufM(nullptr),
      pHdrM(nullptr),
      pDataM(nullptr),
      fAtEndM(0),
      cbCarryM(0) {
  *status = kZelOk;
  FsAssertText(mode == kModeRead || mode == kModeAppend, "mode == 1 || mode == 2");
  FsAssertText(cPages > 3, "cPagesM > 3");
  pLockM = new (FsHeap()) FsLock(504);
  FsLockGuard lock(pLockM);
  // Not waiting: at mount nobody else could give a buffer back, and a heap
  // too short for the cache is a status the starter reports.
  bufM = TakeBuffer(true);
  if (!bufM) {
    *status = errFsNoMemory;
    return;
  }
  if (format) {
    ZelStatus err = MakeLog();
    if (err != kZelOk) {
      *status = err;
      return;
    }
  }
  uint32_t head = 0, tail = 0;
  ZelStatus err = Scan(iPageStart, &head, &tail);
  if (err != kZelOk) {
    *status = err;
    return;
  }
  if (mode == kModeRead) {
    iReadM = kNoCursor;
    iPageCurrent = head;
    for (;;) {
      err = ReadLogicalPage(iPageCurrent);
      if (err != kZelOk) break;
      iReadM = HdrWord(kLogPageOverflow);
      if (iReadM <= HdrWord(kLogPageCbPage)) break;
      // The whole page is the middle of a record begun earlier.
      iPageCurrent++;
    }
    *status = err;
  } else {
    // The scanned page is not ours to append to.
    pHdrM = nullptr;
    pDataM = nullptr;
    iPageCurrent = tail;
    fNewPageM = 1;
  }
}

FsLog::~FsLog() {
  if (pLockM) pLockM->Acquire();
  while (FsBuffer* b = pendingM.Head()) {
    pendingM.Unlink(b);
    b->fDirtyM = 0;
    b->Release();
  }
  if (bufM) {
    bufM->fDirtyM = 0;
    bufM->Release();
    bufM = nullptr;
  }
  pHdrM = pDataM = nullptr;
  if (pLockM) {
    pLockM->Release();
    delete pLockM;
    pLockM = nullptr;
  }
}

FsBuffer* FsLog::TakeBuffer(bool noWait) {
  FsBuffer* b = pVolumeG->GetFreeBuffer(noWait);
  if (!b) return nullptr;
  FsAssertText(!b->IsDirty(), "!bufM->IsDirty()");
  // One copy, and private: log pages never sit in the cache's buckets.
  b->SetKind(BUFFER_NORMAL);
  b->SetCached(false);
  return b;
}

void FsLog::Seal() {
  if (!bufM || bufM->Page() == kFsNoPage || !pHdrM) return;
  FsLogPageSeal(pHdrM);
}

ZelStatus FsLog::CheckPage(const uint8_t* page) const {
  if (FsLogPageValid(page)) return kZelOk;
  MfsTraceLevel(8, "Log page CRC error, new CRC calculated to %ld!",
                static_cast<long>(FsCrcOf(page, kFsLogPageBytes, kLogPageCrc)));
  return errFsLogDamaged;
}

ZelStatus FsLog::MakeLog() {
  FsLockGuard lock(pLockM);
  iPageCurrent = 0;
  alignas(8) uint8_t page[kFsLogPageBytes];
  for (uint32_t i = 0; i < cPagesM; i++) {
    memset(page, 0, sizeof page);
    FsLogPageHeader hdr{i == 0 ? 0 : kFsLogPageUnwritten, 0, 0, i == 0 ? 2u : 0u};
    hdr.Encode(page);
    FsLogPageSeal(page);
    ZelStatus err = pVolumeG->Write(iPageFirstM + i, page, kFsLogPageBytes);
    if (err != kZelOk) return err;
  }
  // The buffer may hold a sector just rewritten.
  if (bufM && !bufM->IsDirty()) bufM->iPageM = kFsNoPage;
  pHdrM = pDataM = nullptr;
  // A re-made log starts over: page 0 is its tail and nothing before it is
  // needed any more.
  iPageSyncedM = 0;
  fNewPageM = 1;
  iReadM = kNoCursor;
  fAtEndM = 0;
  cbCarryM = 0;
  return kZelOk;
}

ZelStatus FsLog::Scan(uint32_t start, uint32_t* head, uint32_t* tail) {
  FsLockGuard lock(pLockM);
  MfsTraceLevel(8, "Start log scan");
  for (uint32_t probe = start;; probe++) {
    MfsTraceLevel(8, "Probe logical page %ld", static_cast<long>(probe));
    ZelStatus err = bufM->ReadPage(Sector(probe));
    if (err != kZelOk) return err;
    pHdrM = bufM->Data();
    pDataM = pHdrM + kFsLogPageHeaderBytes;
    err = CheckPage(pHdrM);
    if (err != kZelOk) return err;
    uint32_t held = HdrWord(kLogPageIPage);
    if (held == probe) continue;
    if (held == kFsLogPageUnwritten || (probe >= cPagesM && held == probe - cPagesM)) {
      *tail = probe == 0 ? 0 : probe - 1;
      *head = start;
      MfsTraceLevel(8, "Log analysis: head is %ld, tail is %ld", static_cast<long>(*head),
                    static_cast<long>(*tail));
      return kZelOk;
    }
    MfsTraceLevel(8, "Hit unexpected log page %ld looking for %ld", static_cast<long>(held),
                  static_cast<long>(probe));
    return errFsLogDamaged;
  }
}

ZelStatus FsLog::ReadLogicalPage(uint32_t page) {
  FsLockGuard lock(pLockM);
  MfsTraceLevel(8, "Read log page %ld phys %ld", static_cast<long>(page),
                static_cast<long>(Sector(page)));
  pHdrM = pDataM = nullptr;
  ZelStatus err = bufM->ReadPage(Sector(page));
  if (err != kZelOk) return err;
  pHdrM = bufM->Data();
  pDataM = pHdrM + kFsLogPageHeaderBytes;
  MfsTraceLevel(8, "Got logical page %ld CRC %ld", static_cast<long>(HdrWord(kLogPageIPage)),
                static_cast<long>(HdrWord(kLogPageCrc)));
  if (CheckPage(pHdrM) != kZelOk) {
    ZelLog(0, prierr, "Mfs", "Log page CRC mismatch!");
    return errFsLogDamaged;
  }
  FsAssertText(HdrWord(kLogPageCbPage) <= cbPageMaxG, "pHdrM->cbPageM <= cbPageMaxG");
  uint32_t held = HdrWord(kLogPageIPage);
  if (held == page) return kZelOk;
  if (held == kFsLogPageUnwritten || (held < page && (page - held) % cPagesM == 0))
    return errFsLogEnd;
  return errFsLogDamaged;
}

ZelStatus FsLog::PeekRecordLength(uint32_t* length) {
  FsLockGuard lock(pLockM);
  // No slot can start at 495 or 496: the two bytes would lie past the page.
  // Past the bytes in use there is no record either.
  if (!pHdrM || fAtEndM || iReadM == kNoCursor || iReadM + 2 > HdrWord(kLogPageCbPage))
    *length = 0;
  else
    *length = FsGet16(pDataM + iReadM);
  return kZelOk;
}

ZelStatus FsLog::GetRecord(void* dest, uint32_t size) {
  FsLockGuard lock(pLockM);
  if (fAtEndM) return size == 0 ? errFsLogEnd : errFsLogSizeMismatch;
  uint32_t stored = 0;
  PeekRecordLength(&stored);
  if (stored != size) return errFsLogSizeMismatch;
  if (size == 0) {
    MfsTraceLevel(8, "Reading zero-length record at end of page %ld",
                  static_cast<long>(iPageCurrent));
    iPageCurrent++;
    ZelStatus err = ReadLogicalPage(iPageCurrent);
    if (err == kZelOk) {
      FsAssertText(HdrWord(kLogPageOverflow) == 0, "pHdrM->cbOverflowM == 0");
      iReadM = 0;
      MfsTraceLevel(8, "Got next page, return to caller");
    }
    return err;
  }
  uint8_t* out = static_cast<uint8_t*>(dest);
  uint32_t pos = iReadM + 2;
  uint32_t remaining = size;
  for (;;) {
    uint32_t cbPage = HdrWord(kLogPageCbPage);
    uint32_t take = pos < cbPage ? cbPage - pos : 0;
    if (take > remaining) take = remaining;
    memcpy(out, pDataM + pos, take);
    MfsTraceLevel(8, "Read back %d bytes from buffer %p to %p, crc = %ld", static_cast<int>(take),
                  static_cast<void*>(pDataM + pos), static_cast<void*>(out), 0L);
    out += take;
    pos += take;
    remaining -= take;
    if (pos < cbPage) break;
    MfsTraceLevel(8, "Hit fragmented record at end of page %ld", static_cast<long>(iPageCurrent));
    iPageCurrent++;
    ZelStatus err = ReadLogicalPage(iPageCurrent);
    if (err != kZelOk) {
      if (remaining == 0 && err == errFsLogEnd) {
        // The record is whole; the log simply ends behind it.
        fAtEndM = 1;
        return kZelOk;
      }
      return err;
    }
    uint32_t overflow = HdrWord(kLogPageOverflow);
    if (overflow != remaining) {
      fprintf(stderr, "pHdrM->cbOverflowM (%d) != cbDest (%d)\n", static_cast<int>(overflow),
              static_cast<int>(remaining));
      ZelLog(0, prierr, "Mfs", "Overflow size in second fragment page doesn't equal residue!");
      FsAssertText(overflow == remaining, "pHdrM->cbOverflowM == cbDest");
    }
    pos = 0;
    if (remaining == 0) break;
  }
  iReadM = pos;
  return kZelOk;
}

namespace {
// Where `bytes` more record bytes leave the writer at (*page, *cb): a page
// with fewer than sRecMinG bytes left is given up for the next one.
void AdvanceOver(uint32_t bytes, uint32_t* page, uint32_t* cb) {
  while (bytes) {
    uint32_t take = bytes < cbPageMaxG - *cb ? bytes : cbPageMaxG - *cb;
    *cb += take;
    bytes -= take;
    if (*cb + sRecMinG > cbPageMaxG - 1) {
      ++*page;
      *cb = 0;
    }
  }
}
}  // namespace

bool FsLog::WouldOverflow(bool fresh, uint32_t size) const {
  uint32_t page = iPageCurrent, cb = fresh ? 0 : HdrWord(kLogPageCbPage);
  if (fresh) {
    page++;
    AdvanceOver(cbCarryM, &page, &cb);
    cb += 2;
  }
  AdvanceOver(size, &page, &cb);
  return page != iPageCurrent && page >= iPageSyncedM + cPagesM - 2;
}

ZelStatus FsLog::OpenNextPage() {
  ZelStatus err = ClearLogicalPage(iPageCurrent + 1);
  if (!pHdrM) {
    fNewPageM = 1;
    return err;
  }
  iPageCurrent++;
  fNewPageM = 0;
  SetHdrWord(kLogPageCbPage, 0);
  if (cbCarryM) {
    // The rest of a record whose next page could not be had: it goes first,
    // so the record stays whole and nothing after it is cut off.
    uint32_t carried = cbCarryM;
    cbCarryM = 0;
    SetHdrWord(kLogPageOverflow, carried);
    MfsTraceLevel(4, "Set overflow count to %d", static_cast<int>(carried));
    ZelStatus stored = StoreBytes(carryM, carried);
    if (err == kZelOk) err = stored;
    if (!pHdrM) return err;
  }
  uint32_t cbPage = HdrWord(kLogPageCbPage);
  FsAssertText(cbPage + sRecMinG <= cbPageMaxG - 1, "pHdrM->cbPageM + sRecMinG <= cbPageMaxG - 1");
  FsPut16(pDataM + cbPage, 0);
  SetHdrWord(kLogPageCbPage, cbPage + 2);
  return err;
}

ZelStatus FsLog::StoreBytes(const uint8_t* in, uint32_t left) {
  ZelStatus result = kZelOk;
  uint32_t cbPage = HdrWord(kLogPageCbPage);
  while (left) {
    uint32_t take = left < cbPageMaxG - cbPage ? left : cbPageMaxG - cbPage;
    memcpy(pDataM + cbPage, in, take);
    MfsTraceLevel(4, "Store %d bytes from data loc %p to %p, crc = %ld", static_cast<int>(take),
                  static_cast<const void*>(in), static_cast<void*>(pDataM + cbPage), 0L);
    in += take;
    left -= take;
    cbPage += take;
    SetHdrWord(kLogPageCbPage, cbPage);
    bufM->Dirty();
    if (cbPage + sRecMinG > cbPageMaxG - 1) {
      ZelStatus err = ClearLogicalPage(iPageCurrent + 1);
      if (err != kZelOk && result == kZelOk) result = err;
      if (!pHdrM) {
        // No buffer for the next page: its number is not taken, and the
        // outstanding bytes wait for whoever opens it (they may be the
        // carried bytes themselves).
        memmove(carryM, in, left);
        cbCarryM = left;
        return result;
      }
      iPageCurrent++;
      cbPage = HdrWord(kLogPageCbPage);
      FsAssertText(cbPage == 0, "pHdrM->cbPageM == 0");
      SetHdrWord(kLogPageOverflow, left);
      MfsTraceLevel(4, "Set overflow count to %d", static_cast<int>(left));
      bufM->Dirty();
    }
  }
  return result;
}

ZelStatus FsLog::AppendRecord(const void* data, uint32_t size) {
  FsLockGuard lock(pLockM);
  MfsTraceLevel(4, "FsLog::AppendRecord on %p, page %ld", static_cast<void*>(this),
                static_cast<long>(iPageCurrent));
  FsAssertText(size > 0 && size <= kFsLogRecordMax, "size > 0 && size <= 1560");
  const bool fresh = fNewPageM || !pHdrM;
  // Refuse the whole record before a byte of it is stored: a record cut off
  // after its first page would leave a log that no reader can pass.
  if (WouldOverflow(fresh, size)) {
    ZelLog(0, prierr, "Mfs", "Log overflow!");
    return errFsLogOverflow;
  }
  ZelStatus result = kZelOk;
  if (fresh) {
    result = OpenNextPage();
    if (!pHdrM) return result != kZelOk ? result : errFsNoMemory;
  }
  uint32_t cbPage = HdrWord(kLogPageCbPage);
  FsAssertText(cbPage + sRecMinG <= cbPageMaxG + 2, "pHdrM->cbPageM + sRecMinG <= cbPageMaxG + 2");
  FsAssertText(cbPage >= 2, "pHdrM->cbPageM >= 2");
  FsPut16(pDataM + cbPage - 2, static_cast<uint16_t>(size));
  bufM->Dirty();
  FsAssertText(cbPage < cbPageMaxG, "pHdrM->cbPageM < cbPageMaxG");

  ZelStatus err = StoreBytes(static_cast<const uint8_t*>(data), size);
  if (result == kZelOk) result = err;
  // Only a missing page stops the record; a failed write of an older page
  // is reported, but the framing stays whole.
  if (!pHdrM) return result != kZelOk ? result : errFsNoMemory;
  cbPage = HdrWord(kLogPageCbPage);
  FsAssertText(cbPage + sRecMinG <= cbPageMaxG - 1, "pHdrM->cbPageM + sRecMinG <= cbPageMaxG - 1");
  FsPut16(pDataM + cbPage, 0);
  SetHdrWord(kLogPageCbPage, cbPage + 2);
  return result;
}

ZelStatus FsLog::ClearLogicalPage(uint32_t page) {
  FsLockGuard lock(pLockM);
  // Checked first, so a refused page leaves the current one as it was.
  if (page >= iPageSyncedM + cPagesM - 2) {
    ZelLog(0, prierr, "Mfs", "Log overflow!");
    return errFsLogOverflow;
  }
  ZelStatus result = kZelOk;
  if (pHdrM && bufM) {
    MfsTraceLevel(4, "Done with log page %ld", static_cast<long>(HdrWord(kLogPageIPage)));
    Seal();
    pendingM.InsertTail(bufM);
    bufM = nullptr;
    pHdrM = pDataM = nullptr;
    if (pendingM.Count() > kMaxPending) result = pendingM.FlushMembers(false);
  }
  if (!bufM) {
    bufM = TakeBuffer(true);
    if (!bufM) {
      ZelStatus err = pendingM.FlushMembers(true);
      if (result == kZelOk) result = err;
      bufM = TakeBuffer(false);
      // The heap cannot give even one buffer: the page stays unopened.
      if (!bufM) return result != kZelOk ? result : errFsNoMemory;
    }
  }
  FsAssertText(!bufM->IsDirty(), "!bufM->IsDirty()");
  ZelStatus err = bufM->ClearPage(Sector(page));
  if (err != kZelOk) return result != kZelOk ? result : err;
  // ClearPage keeps the data of a buffer that already names the sector.
  memset(bufM->Data(), 0, kFsLogPageBytes);
  MfsTraceLevel(4, "Clear log page %ld", static_cast<long>(page));
  pHdrM = bufM->Data();
  pDataM = pHdrM + kFsLogPageHeaderBytes;
  SetHdrWord(kLogPageIPage, page);
  SetHdrWord(kLogPageCbPage, 0);
  SetHdrWord(kLogPageOverflow, 0);
  bufM->Dirty();
  return result;
}

ZelStatus FsLog::Sync() {
  FsLockGuard lock(pLockM);
  MfsTraceLevel(4, "FsLog::Sync()");
  bool queued = false;
  if (bufM && bufM->IsDirty() && pHdrM) {
    Seal();
    MfsTraceLevel(4, "Sync log %p page %ld CRC %ld", static_cast<void*>(this),
                  static_cast<long>(iPageCurrent), static_cast<long>(HdrWord(kLogPageCrc)));
    pendingM.InsertTail(bufM);
    bufM = nullptr;
    pHdrM = pDataM = nullptr;
    queued = true;
  }
  if (!queued && pendingM.IsEmpty()) return kZelOk;
  ZelStatus err = pendingM.FlushMembers(true);
  // Without a buffer now the next page takes one when it is opened.
  if (!bufM) bufM = TakeBuffer(false);
  MfsTraceLevel(4, "iPageCurrent at %p is %ld", static_cast<void*>(&iPageCurrent),
                static_cast<long>(iPageCurrent));
  if (err == kZelOk)
    fNewPageM = 1;
  else
    MfsTraceLevel(4, "Log flush failed!");
  return err;
}

ZelStatus FsLog::SetSyncedPage(uint32_t page) {
  FsLockGuard lock(pLockM);
  if (page > iPageSyncedM) {
    iPageSyncedM = page;
    MfsTraceLevel(4, "Log synced through page %ld", static_cast<long>(page));
  }
  return kZelOk;
}

bool FsLog::FTooFull() {
  // Asked at every transaction start: two words read without the lock, a
  // page stale at most, which moves one stall by one transaction.
  const uint32_t current = __atomic_load_n(&iPageCurrent, __ATOMIC_RELAXED);
  const uint32_t synced = __atomic_load_n(&iPageSyncedM, __ATOMIC_RELAXED);
  int64_t used = static_cast<int64_t>(current) - static_cast<int64_t>(synced);
  return static_cast<int64_t>(cPagesM) - used <= static_cast<int64_t>(cReserveM);
}

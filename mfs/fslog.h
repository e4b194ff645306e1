#pragma once
// FsLog: a ring of 512-byte log pages on the volume (page format in
// common/include/mfs/fslogpage.h). Logical page n lives in sector
// first + n mod cPages. A mounted volume has two in its globals: the
// transaction log (pTranLogM) and the system log (pSysLogM). The object and
// its buffers live in the shared file-system heap; every operation runs
// under the log's own lock (504), so any process of the volume may append.
#include <cstdint>

#include "mfs/fsbuffer.h"
#include "mfs/fslogpage.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsLock;

enum : ZelStatus {
  errFsLogSizeMismatch = 0x10002,  // GetRecord with a size other than the stored length
  errFsLogDamaged = 0x11027,       // bad CRC, unexpected page number, oversized record
  errFsLogEnd = 0x11030,           // unwritten page or one from an older lap
  errFsLogOverflow = 0x11035,      // the next page would reach pages recovery needs
};

class FsLog : public ZelSeed {
 public:
  enum : uint8_t { kModeRead = 1, kModeAppend = 2 };
  static constexpr uint32_t kReserve = 10;
  // Retired pages that may wait before a batch is written.
  static constexpr int32_t kMaxPending = 39;

  // Made in the shared heap: FsNew<FsLog>(&st, first, cPages, start, mode,
  // format, &status). With format, MakeLog first. Scans the ring from
  // iPageStart (the header's synced-through page) and stands, in read mode,
  // before the first record that begins on or after the head page; in
  // append mode on the tail with the next append opening a fresh page.
  // REQUIRES: mode kModeRead or kModeAppend (else a file-system assertion).
  FsLog(uint32_t iPageFirst, uint32_t cPages, uint32_t iPageStart, uint8_t mode, bool format,
        ZelStatus* status);
  // Gives the buffers back; pages not yet synced are dropped, as at a crash.
  ~FsLog();

  // Writes page 0 (an empty record slot) and every other sector as an
  // unwritten page; stops at the first write error.
  ZelStatus MakeLog();
  // The length in the slot at the read cursor (0 past the data); result 0.
  ZelStatus PeekRecordLength(uint32_t* length);
  // REQUIRES: size equals the stored length (else errFsLogSizeMismatch and
  // nothing read). 0, errFsLogEnd, errFsLogDamaged or a read error. A zero
  // size only moves on to the next page.
  ZelStatus GetRecord(void* dest, uint32_t size);
  // Appends one whole record of at most kFsLogRecordMax bytes. When the
  // cache gives no buffer for a page the record reaches, the rest waits in
  // the log object and the next append puts it first on that page
  // (the status says the record is not yet whole: errFsNoMemory or the
  // write error).
  // REQUIRES: append mode, 0 < size <= kFsLogRecordMax (else an assertion);
  // errFsLogOverflow refuses the whole record before a byte is stored.
  ZelStatus AppendRecord(const void* data, uint32_t size);
  // Retires the current page and opens the given logical page zeroed.
  // errFsLogOverflow, changing nothing, for a page recovery still needs.
  ZelStatus ClearLogicalPage(uint32_t page);
  // Writes every retired page and the current one and waits; the next
  // append opens a fresh page.
  ZelStatus Sync();
  // Raises (never lowers) the synced-through page; result 0.
  ZelStatus SetSyncedPage(uint32_t page);
  // True while appending could reach pages recovery still needs.
  bool FTooFull();
  // Reads and checks one page for the reader: 0, errFsLogEnd,
  // errFsLogDamaged or the read error.
  ZelStatus ReadLogicalPage(uint32_t page);
  // Probes pages upward from start; head = start, tail = last valid page.
  // errFsLogDamaged for a bad page or a page number out of sequence.
  ZelStatus Scan(uint32_t start, uint32_t* head, uint32_t* tail);

  uint32_t CurrentPage() const { return iPageCurrent; }
  uint32_t SyncedPage() const { return iPageSyncedM; }
  uint32_t CPages() const { return cPagesM; }
  uint32_t FirstSector() const { return iPageFirstM; }

  // Fields, in the order of the log object.
  FsLock* pLockM;
  uint32_t iPageFirstM;
  uint32_t cPagesM;
  uint32_t iPageSyncedM;
  uint32_t cReserveM;
  uint8_t modeM;
  uint32_t iReadM;  // read cursor: data offset of the next length slot
  uint32_t iPageCurrent;
  uint32_t fNewPageM;
  FsBuffer* bufM;
  FsBufferList pendingM;
  uint8_t* pHdrM;
  uint8_t* pDataM;
  // Reader: the last record ended the page and the log ends behind it.
  uint32_t fAtEndM;
  // Writer: bytes of the last record still to go at the start of the next
  // page, which could not be opened when the record reached it.
  uint32_t cbCarryM;
  uint8_t carryM[kFsLogRecordMax];

 private:
  uint32_t Sector(uint32_t page) const { return iPageFirstM + page % cPagesM; }
  uint32_t HdrWord(uint32_t off) const { return FsGet32(pHdrM + off); }
  void SetHdrWord(uint32_t off, uint32_t v) { FsPut32(pHdrM + off, v); }
  // A buffer for the writer: clean, normal kind; waits unless noWait.
  FsBuffer* TakeBuffer(bool noWait);
  void Seal();
  ZelStatus CheckPage(const uint8_t* page) const;
  // Whether appending size bytes would open a page recovery still needs.
  bool WouldOverflow(bool fresh, uint32_t size) const;
  // Opens the page after the current one: carried bytes, then an empty
  // slot. Without a buffer the page number stays where it was.
  ZelStatus OpenNextPage();
  // Copies record bytes at the end of the current page, opening pages as
  // they fill; what a missing page stops is carried.
  ZelStatus StoreBytes(const uint8_t* in, uint32_t left);
};

// The transaction log's current logical page of the process's volume
// (what zone maps are stamped with); 0 without a mounted log.
uint32_t FsCurrentLogPage();

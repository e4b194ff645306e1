// Active file objects: activation under the table of active objects, byte
// access of plain files (inline or over runs), record access of streams,
// allocation, truncation and the object's part in commit and abort.
#include "mfs/fsactive.h"

#include "mfs/fsstreamtrack.h"  // streams: Untrack on abort

#include <cstdlib>
#include <cstring>
#include <new>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsnodelog.h"
#include "mfs/fsregion.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

// Keeps one file or stream for a transaction: data goes to its sectors at once, while header, run
// list and inline content change in memory until Prepare hands them to a log record. Activate
// finds or builds the object under the table lock. Plain files switch between inline content and
// runs, and their sector transfers pass through MappedRead or MappedWrite to MappedIo. Streams
// hold fixed-size records; their calls meet in RecordIo, which finds the sectors with
// MapIRecToRun. Sectors come from and return to pRegionM, so the region has to be chosen before
// anything is allocated.
constexpr uint32_t kPage = FsActive::kPage;

// The id the TmActive part is built with: a new one for id 0.
uint32_t IdFor(uint32_t id) { return id ? id : FsIdNext(); }

// streams: a stream made in an aborted transaction leaves the tracking table.
ZelStatus FsStreamTrackUntrack(uint32_t fsid) { return FsStreamTrack::Untrack(fsid); }

bool Aligned4(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

// Sectors a run list covers, in bytes.
uint64_t RunBytes(const FsRunList* list) {
  uint64_t total = 0;
  // Summed in 64 bits, because 8388608 pages already make 4 GiB.
  for (FsRun* r = list ? list->First() : nullptr; r; r = r->pNextM) total += uint64_t{r->cPageM} * kPage;
  return total;
}

// One vectored transfer per run, directly into the caller's buffer but for
// the last 0..3 bytes and the sector padding. REQUIRES: buffer and offset
// 4-aligned (reads), a sector-aligned offset (writes).
ZelStatus MappedIo(bool write, FsRunList* runList, uint32_t offset, uint8_t* buffer,
                   uint32_t length) {
  alignas(8) static uint8_t scratch[kPage];  // lead and filler; never returned
  alignas(8) uint8_t bounce[4];
  uint32_t remaining = length;
  uint8_t* at = buffer;
  ZelStatus err = kZelOk;
  for (FsRun* run = runList ? runList->First() : nullptr; run && remaining && !err;
       run = run->pNextM) {
    uint64_t runBytes = uint64_t{run->cPageM} * kPage;
    // The offset becomes relative to the next run: 1536 past a run of 2 pages is 512 in the one
    // after it.
    if (offset >= runBytes) {
      offset -= static_cast<uint32_t>(runBytes);
      continue;
    }
    uint32_t n = static_cast<uint32_t>(
        remaining < runBytes - offset ? remaining : runBytes - offset);
    if (write) FsAssertText(n != 0, "cbWrite");
    // Four entries suffice: lead, body, bounce and filler.
    FsIovec vector[4];
    int32_t entries = 0;
    // Transfers cover whole sectors, so a read starting inside one first passes over the lead.
    // Reading 10 bytes at offset 516 gives lead 4, body 8, bounce 4 and filler 496: one sector,
    // the second of the run.
    uint32_t lead = offset % kPage;
    if (write) ZelRtAssert(lead == 0, "MappedWrite");
    if (lead) vector[entries++] = FsIovec{scratch, lead};
    uint32_t body = n & ~3u;
    if (body) vector[entries++] = FsIovec{at, body};
    // Only the last piece can have a tail: from a 4-aligned offset to the end of a run is a
    // multiple of 4, which also keeps the buffer position aligned for the next run.
    uint32_t tail = n & 3u;
    if (tail) {
      memset(bounce, 0, sizeof bounce);
      if (write) memcpy(bounce, at + body, tail);
      vector[entries++] = FsIovec{bounce, 4};
    }
    uint32_t total = lead + body + (tail ? 4 : 0);
    // The outer remainder turns a full 512 into 0 when the total already ends on a sector.
    uint32_t filler = (kPage - total % kPage) % kPage;
    if (filler) {
      if (write) memset(scratch, 0, filler);
      vector[entries++] = FsIovec{scratch, filler};
    }
    uint32_t sectors = (total + filler) / kPage;
    uint32_t first = run->iPageM + offset / kPage;
    err = write ? pVolumeG->Writev(first, sectors, vector, entries, 0)
                : pVolumeG->Readv(first, sectors, vector, entries, 0);
    // Copies just the 1 to 3 bytes asked for, so nothing is written past the end of the caller's
    // buffer.
    if (!err && !write && tail) memcpy(at + body, bounce, tail);
    at += n;
    remaining -= n;
    // Later runs continue from their first sector.
    offset = 0;
  }
  FsAssertText(err || remaining == 0, "err || cb == 0");
  return err;
}

}  // namespace

// --- activation ---

FsActive::FsActive(TmTransaction* trans, uint32_t id, uint8_t mode, uint8_t type)
    : TmActive(trans, IdFor(id), type, 0),
      hdrM(),
      pRegionM(nullptr),
      pRunListM(nullptr),
      pDataBufferM(nullptr),
      fNewM(id == 0) {
  hdrM.idM = idM;
  // A new object starts without references; unless Ref is called before Prepare, it is dropped
  // there.
  hdrM.cRefM = 0;
  hdrM.idTransM = trans->Id();
  // Marks a node that has no page yet. Prepare tests this value to recognize an object that was
  // never stored.
  hdrM.iPageM = 0xFFFFFFFF;
  hdrM.typeM = type;
  hdrM.regionM = 2;
  if (fNewM) {
    // A constructor cannot return a status, so failures stay in errM, where Activate picks them up
    // and deletes the object.
    if (pVolumeG->Globals()->nNodeAlertConditionM == 3) errM = errFsActiveNodesRed;
  } else {
    ZelStatus err = FsTheNodeTable()->ReadNode(trans->Id(), idM, hdrM, &pRunListM, &pDataBufferM);
    if (err) {
      errM = err;
    } else {
      FsAssertText(hdrM.idM == idM, "hdrM.idM == idM");
      FsAssertText(hdrM.iPageM != 0xFFFFFFFFu, "hdrM.iPageM != ((unsigned int) (-1))");
      idStoredM = hdrM.idTransM;
      hdrM.idTransM = trans->Id();
      // The stored type replaces the requested one, which lets Activate compare them afterwards
      // and lets tyAny end up as the real type.
      SetType(hdrM.typeM);
    }
  }
  if (!errM) {
    AddMode(mode);
    ChooseRegion();
  }
}

void FsActive::ChooseRegion() {
  FsVolumeGlobals* g = pVolumeG->Globals();
  pRegionM = hdrM.regionM == 1 ? &g->mediaRegionM : &g->appRegionM;
}

ZelStatus FsActive::Activate(uint8_t type, TmTransaction* trans, uint32_t id, uint8_t mode,
                             FsActive** object) {
  *object = nullptr;
  if (!pVolumeG || !FsStarted()) return errFsActiveNoVolume;
  pVolumeG->FreeMemory();
  FsGimme gimme;
  FsLockGuard lock(TmActive::TableLock());
  ZelStatus err = trans->ReadyForActivation();
  if (err) return err;
  if (id) {
    TmActive* found = nullptr;
    err = TmActive::Find(trans, id, &found);
    if (err) return err;
    if (found) {
      FsActive* active = static_cast<FsActive*>(found);
      if (type != tyAny && active->Type() != type) return errFsActiveWrongType;
      // Modes are only added, never taken away: asking for 3 on an object opened with 1 adds 2.
      uint8_t more = static_cast<uint8_t>(mode & ~active->Mode());
      if (more) active->AddMode(more);
      *object = active;
      return kZelOk;
    }
  }
  void* block = FsAlloc(static_cast<uint32_t>(sizeof(FsActive)), &err);
  if (!block) return err ? err : errFsActiveNoMemory;
  FsActive* active = ::new (block) FsActive(trans, id, mode, type);
  // For an existing id the constructor has loaded the type from the node, so a mismatch shows only
  // now.
  if (!active->errM && type != tyAny && active->Type() != type) active->errM = errFsActiveWrongType;
  if (active->errM) {
    err = active->errM;
    delete active;
    return err;
  }
  *object = active;
  return kZelOk;
}

// --- plain files ---

ZelStatus FsActive::GetPart(uint32_t offset, void* buffer, uint32_t length, uint32_t* bytesRead,
                            uint32_t* size) {
  *bytesRead = 0;
  *size = hdrM.sizeM;
  // A stream read through the any-type call is the caller's mistake.
  if (hdrM.sRecMaxM > 1) return errFsActiveWrongType;
  uint32_t n = 0;
  // Reads are cut at the end of the file: at size 1000, 200 bytes from offset 900 give 100. At or
  // past the end the call succeeds with 0 bytes.
  if (offset < hdrM.sizeM) n = hdrM.sizeM - offset < length ? hdrM.sizeM - offset : length;
  if (n == 0) return kZelOk;
  if (pDataBufferM) {
    // A size past the inline limit comes from a damaged page: refuse it.
    if (uint64_t{offset} + n > kInlineMax) return errFsActiveBeyondRuns;
    *bytesRead = FsNodeTable::CopyOut(pDataBufferM, offset, buffer, n);
    return kZelOk;
  }
  if (!pRunListM) return errFsActiveBeyondRuns;
  ZelStatus err = MappedRead(pRunListM, offset, buffer, n);
  if (!err) *bytesRead = n;
  return err;
}

// Writes at a sector-aligned offset and makes the end of the write the new file size, so a shorter
// write also shortens the file. With allocate the data goes to new sectors, otherwise to those the
// file already has.
ZelStatus FsActive::SetPart(uint32_t offset, const void* data, uint32_t length, bool allocate) {
  // A caller's offset, not a broken volume.
  if (offset % kPage) return errFsActiveBadArgument;
  if (!(Mode() & kModeWrite)) return errFsActiveNotWritable;
  ZelStatus err = kZelOk;
  uint64_t end = uint64_t{offset} + length;
  // Sizes are kept in 32 bits, so an end beyond them is refused before anything changes.
  if (end > 0xFFFFFFFFu) return errFsActiveBadArgument;
  // As the offset is a multiple of 512, only writes at offset 0 can be this small.
  if (end <= kInlineMax) {
    if (!pDataBufferM) {
      pDataBufferM = FsDataBuffer::Create(&err);
      if (!pDataBufferM) return errFsActiveNoMemory;
    }
    uint32_t n = FsNodeTable::CopyIn(pDataBufferM, offset, data, length);
    // The content is in the inline buffer by now, so the old sectors can go.
    if (pRunListM) {
      err = pRegionM->Free(pTransM, idM, &pRunListM);
      if (err) return err;
    }
    hdrM.sizeM = offset + n;
    return n < length ? ZelStatus{errFsActiveShortInline} : ZelStatus{kZelOk};
  }
  // Without allocation the bytes must lie inside the sectors the file has.
  if (!allocate && (!pRunListM || RunBytes(pRunListM) < end)) return errFsActiveBeyondRuns;
  // The inline content goes only once the data is on its sectors: a failed
  // write leaves the object as it was.
  if (!allocate) {
    err = MappedWrite(pRunListM, offset, data, length);
    if (err) return err;
    hdrM.sizeM = static_cast<uint32_t>(end);
    delete pDataBufferM;
    pDataBufferM = nullptr;
    return kZelOk;
  }
  // Pages from the start of the file to the end of the write: offset 512 with length 1000 gives 1
  // + 1 + 1 = 3.
  uint32_t cPage = offset / kPage + length / kPage + (length % kPage ? 1 : 0);
  FsRunList* list = nullptr;
  uint32_t got = 0;
  err = pRegionM->Alloc(pTransM, idM, cPage, 1, &list, &got);
  if (err) return err;
  // pRunListM still names the old runs during this write. If it fails, only the new sectors are
  // given back and the object keeps its former content.
  err = MappedWrite(list, offset, data, length);
  if (err) {
    pRegionM->Free(pTransM, idM, &list);
    return err;
  }
  hdrM.sizeM = static_cast<uint32_t>(end);
  FsAssertText(hdrM.sRecMaxM <= 1, "hdrM.sRecMaxM <= 1");
  if (pRunListM) {
    err = pRegionM->Free(pTransM, idM, &pRunListM);
    if (err) {
      delete list;
      return err;
    }
  }
  pRunListM = list;
  delete pDataBufferM;
  pDataBufferM = nullptr;
  return kZelOk;
}

ZelStatus FsActive::MappedRead(FsRunList* runList, uint32_t offset, void* buffer, uint32_t length) {
  if (length == 0) return kZelOk;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (Aligned4(out) && (offset & 3) == 0) return MappedIo(false, runList, offset, out, length);
  // The raw vector wants 4-byte elements: read through an aligned copy.
  uint32_t skew = offset & 3;
  // Starts the read at the 4-byte boundary below the offset: 10 bytes at offset 5 become 11 bytes
  // at offset 4, copied out from the second byte on.
  uint8_t* tmp = static_cast<uint8_t*>(malloc(length + skew + 4));
  if (!tmp) return errFsActiveNoMemory;
  ZelStatus err = MappedIo(false, runList, offset - skew, tmp, length + skew);
  if (!err) memcpy(out, tmp + skew, length);
  free(tmp);
  return err;
}

ZelStatus FsActive::MappedWrite(FsRunList* runList, uint32_t offset, const void* data,
                                uint32_t length) {
  if (length == 0) return kZelOk;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // The cast only serves the shared signature; MappedIo stores into the buffer on reads alone.
  if (Aligned4(in)) return MappedIo(true, runList, offset, const_cast<uint8_t*>(in), length);
  uint8_t* tmp = static_cast<uint8_t*>(malloc(length + 4));
  if (!tmp) return errFsActiveNoMemory;
  memcpy(tmp, in, length);
  ZelStatus err = MappedIo(true, runList, offset, tmp, length);
  free(tmp);
  return err;
}

// A node stored without data reads back with an empty run list: that is
// no runs, and the allocation makes the list anew.
bool FsActive::DropEmptyRunList() {
  // Real runs make this answer false, which the allocating callers turn into errFsActiveHasSpace.
  if (pRunListM && pRunListM->NRuns()) return false;
  delete pRunListM;
  pRunListM = nullptr;
  return true;
}

ZelStatus FsActive::Allocate(uint32_t size) {
  if (hdrM.sizeM || !DropEmptyRunList()) return errFsActiveHasSpace;
  if (size == 0) return kZelOk;
  // Rounds up to whole pages: 513 bytes take 2.
  uint32_t cPage = size / kPage + (size % kPage ? 1 : 0);
  uint32_t got = 0;
  ZelStatus err = pRegionM->Alloc(pTransM, idM, cPage, 1, &pRunListM, &got);
  if (err) return err;
  hdrM.sizeM = size;
  // An empty inline file (size 0) may hold a content buffer: runs or
  // content, never both, or the node would log the content at this size.
  delete pDataBufferM;
  pDataBufferM = nullptr;
  return kZelOk;
}

// --- streams ---

ZelStatus FsActive::Alloc(uint32_t sRec, uint32_t* cRec) {
  if (hdrM.sizeM || !DropEmptyRunList()) return errFsActiveHasSpace;
  if (sRec < kPage) return errFsActiveBadArgument;
  // Must come before the region is asked for sectors, because it switches pRegionM to the media
  // region and fixes the record size used below.
  ZelStatus err = SetSRec(sRec);
  if (err) return err;
  uint32_t p = hdrM.sRecInUseM / kPage;
  // Multiplied in 64 bits so that a large record count cannot wrap to a small page count.
  uint64_t want = uint64_t{*cRec} * p;
  if (want > 0xFFFFFFFFu) return errFsActiveBadArgument;
  // A count of 0 succeeds without sectors, but the object is a stream with a set record size from
  // here on.
  if (want == 0) {
    *cRec = 0;
    return kZelOk;
  }
  FsRunList* list = nullptr;
  uint32_t got = 0;
  err = pRegionM->Alloc(pTransM, idM, static_cast<uint32_t>(want), p, &list, &got);
  if (err) return err;
  // Only whole records count: at 256 pages a record, 2600 pages obtained make 10. From here sizeM
  // counts records and not bytes.
  pRunListM = list;
  *cRec = got / p;
  hdrM.sizeM = got / p;
  return kZelOk;
}

ZelStatus FsActive::SetSRec(uint32_t sRec) {
  // The record size can be set once, and only while the object has no size; changing it later
  // would move the borders of existing records.
  if (hdrM.sRecMaxM || hdrM.sizeM) return errFsActiveBadArgument;
  if (sRec < kPage) return errFsActiveBadArgument;
  FsAssertText(!hdrM.cRecRecordedM, "! hdrM.cRecRecordedM");
  hdrM.regionM = 1;
  ChooseRegion();
  hdrM.typeM = tyStream;
  SetType(tyStream);
  hdrM.sRecMaxM = sRec;
  hdrM.sRecInUseM = FsRegion::SectorFloor(sRec);
  return kZelOk;
}

uint32_t FsActive::GetSRec(uint32_t iRec) {
  ZelRtAssert(iRec < hdrM.sizeM, "GetSRec");
  return hdrM.sRecInUseM;
}

ZelStatus FsActive::MapIRecToRun(uint32_t iRec, uint32_t* iPage, uint32_t* cPagePerRec,
                                 uint32_t* cPageLeft) {
  uint32_t p = hdrM.sRecInUseM / kPage;
  FsAssertText(hdrM.sRecInUseM >= kPage && p, "sRecActual && cPageRec");
  uint32_t before = 0;
  for (FsRun* run = pRunListM ? pRunListM->First() : nullptr; run; run = run->pNextM) {
    // Records do not cross runs; pages left over at the end of a run are skipped. With 4 pages a
    // record and runs of 10 and 8 pages, each run holds 2 records, and record 3 starts 4 pages
    // into the second run with 4 pages left.
    uint32_t inRun = run->cPageM / p;
    if (iRec < before + inRun) {
      uint32_t skip = p * (iRec - before);
      *iPage = run->iPageM + skip;
      *cPagePerRec = p;
      *cPageLeft = run->cPageM - skip;
      return kZelOk;
    }
    before += inRun;
  }
  *iPage = 0xFFFFFFFF;
  *cPagePerRec = 0xFFFFFFFF;
  *cPageLeft = 0xFFFFFFFF;
  return errFsActiveBeyondRuns;
}

// Common path of the four record calls. The count is both input and output: where it is too large
// it is lowered to what is possible and an error returned without a transfer, so the caller can
// ask again with the lowered count.
ZelStatus FsActive::RecordIo(bool write, uint32_t iRec, uint32_t* cRec, const FsIovec* vector,
                             int32_t entries) {
  uint32_t iPage = 0, p = 0, left = 0;
  ZelStatus err = MapIRecToRun(iRec, &iPage, &p, &left);
  if (err) {
    if (!write) *cRec = 0;
    return err;
  }
  if (!write) {
    if (iRec >= hdrM.cRecRecordedM) {
      *cRec = 0;
      return errFsActiveNotRecorded;
    }
    // Only recorded records may be read: with 10 recorded, asking for 5 from record 8 lowers the
    // count to 2.
    if (*cRec > hdrM.cRecRecordedM - iRec) {
      *cRec = hdrM.cRecRecordedM - iRec;
      return errFsActiveNotRecorded;
    }
  }
  // One call transfers within one run. If 5 records are asked and 3 remain in the run, the count
  // becomes 3.
  uint32_t inRun = left / p;
  if (inRun < *cRec) {
    *cRec = inRun;
    return errFsActiveRunEnd;
  }
  uint64_t total = 0;
  for (int32_t i = 0; i < entries; i++) {
    if (!Aligned4(vector[i].address)) return errFsActiveVectorAlign;
    if (vector[i].length & 3) return errFsActiveVectorLength;
    total += vector[i].length;
  }
  // The vector has to match the records exactly: 2 records of 4 pages need 4096 bytes.
  if (total != uint64_t{*cRec} * p * kPage) return errFsActiveBadArgument;
  // Refuse a gap before any sector is touched.
  if (write && iRec > hdrM.cRecRecordedM) return errFsActiveRecordGap;
  uint32_t sectors = *cRec * p;
  if (sectors == 0) return kZelOk;
  err = write ? pVolumeG->Writev(iPage, sectors, vector, entries, 0)
              : pVolumeG->Readv(iPage, sectors, vector, entries, 0);
  if (err) return err;
  // Raised only after the transfer succeeded, and not by rewriting earlier records, so the count
  // covers just what reached the volume.
  if (write && iRec + *cRec > hdrM.cRecRecordedM) hdrM.cRecRecordedM = iRec + *cRec;
  return kZelOk;
}

// The length must equal the record size in use; a shorter buffer is refused, not filled in part.
ZelStatus FsActive::ReadRecord(uint32_t iRec, void* buffer, uint32_t length) {
  uint32_t count = 1;
  FsIovec v{buffer, length};
  return RecordIo(false, iRec, &count, &v, 1);
}

ZelStatus FsActive::WriteRecord(uint32_t iRec, const void* buffer, uint32_t length) {
  uint32_t count = 1;
  FsIovec v{const_cast<void*>(buffer), length};
  return RecordIo(true, iRec, &count, &v, 1);
}

ZelStatus FsActive::ReadRecords(uint32_t iRec, uint32_t* cRec, const FsIovec* vector,
                                int32_t entries) {
  return RecordIo(false, iRec, cRec, vector, entries);
}

ZelStatus FsActive::WriteRecords(uint32_t iRec, uint32_t* cRec, const FsIovec* vector,
                                 int32_t entries) {
  return RecordIo(true, iRec, cRec, vector, entries);
}

ZelStatus FsActive::SetCRecRecorded(uint32_t cRec) {
  if (!(Mode() & kModeWrite)) return errFsActiveNotWritable;
  // The count may go down or up, but not past the records that have sectors.
  if (cRec > hdrM.sizeM) return errFsActiveBeyondRuns;
  hdrM.cRecRecordedM = cRec;
  return kZelOk;
}

// Gives back sectors behind the recorded part of a stream. Whole runs after the last kept record
// go first, then the last run is halved repeatedly until the rest is small enough or cannot be
// divided.
ZelStatus FsActive::Truncate() {
  uint32_t p = hdrM.sRecInUseM / kPage;
  if (hdrM.sRecMaxM <= 1 || p == 0) return errFsActiveWrongType;  // not a stream
  // An empty stream keeps room for one record.
  uint32_t k = hdrM.cRecRecordedM ? hdrM.cRecRecordedM : 1;
  ZelStatus err = kZelOk;
  // The run in which the k-th record ends.
  uint32_t before = 0;
  FsRun* last = nullptr;
  for (FsRun* run = pRunListM ? pRunListM->First() : nullptr; run; run = run->pNextM) {
    uint32_t inRun = run->cPageM / p;
    if (before + inRun >= k) {
      last = run;
      break;
    }
    before += inRun;
  }
  if (last) {
    if (last->pNextM) {
      FsRunList* tail = pRunListM->SplitAt(last->pNextM, &err);
      if (!tail) return err ? err : errFsActiveNoMemory;
      err = pRegionM->Free(pTransM, idM, &tail);
      if (err) return err;
    }
    // Pages the kept records take in this run. With 4 pages a record, k of 100 and 90 records
    // before the run, that is 40.
    uint32_t needed = p * (k - before);
    uint32_t slack = p * (k / 33);
    // The tolerated excess is the smaller of about 3 percent of the kept records and a tenth of
    // the needed pages: for those numbers 12 against 4, so 4.
    if (needed / 10 < slack) slack = needed / 10;
    FsRun* run = last;
    for (;;) {
      FsZone* zone = pVolumeG->FindZone(run->iPageM);
      uint32_t zmin = zone ? zone->CPageBlock() : 1;
      uint32_t half = run->cPageM / 2;
      // Stops when a half would be smaller than the zone's block size, or when the unneeded pages
      // are fewer than the slack.
      if (half < zmin || run->cPageM - needed < slack) break;
      // With 40 needed in a run of 128 and a block size of 1, the upper 64 are freed. Of the
      // remaining 64, the lower 32 stay and the upper 32 become a run with 8 needed. That run
      // shrinks to 16 and then to 8, leaving 32 + 8.
      if (half >= needed) {
        // The upper half lies wholly after the needed pages: give it back.
        FsRunList* upper = new FsRunList;
        if (!upper) return errFsActiveNoMemory;
        err = upper->Append(run->iPageM + half, run->cPageM - half);
        if (err) {
          delete upper;
          return err;
        }
        run->cPageM = half;
        err = pRegionM->Free(pTransM, idM, &upper);
        if (err) return err;
      } else if (half % p == 0 && pRunListM->NRuns() < FsRunList::kMaxRuns) {
        // The half must be a multiple of the record size, or a record would be torn between two
        // runs. Appending before shrinking means a failed append leaves the run with all its
        // pages.
        err = pRunListM->Append(run->iPageM + half, run->cPageM - half);
        if (err) return err;
        run->cPageM = half;
        needed -= half;
        run = pRunListM->Last();
      } else {
        break;
      }
    }
  }
  // Counted anew per run, since splitting and freeing have changed the list.
  uint32_t allocated = 0;
  for (FsRun* run = pRunListM ? pRunListM->First() : nullptr; run; run = run->pNextM)
    allocated += run->cPageM / p;
  // A stream that never had k records loses none here: only a cut that ate
  // a kept record is the assertion.
  ZelRtAssert(allocated >= k || !last, "Truncate");
  hdrM.sizeM = allocated;
  return kZelOk;
}

// --- references ---

ZelStatus FsActive::Ref() {
  // A directory can have one reference at most; other types are not limited here.
  if (hdrM.typeM == tyDir && hdrM.cRefM >= 1) return errFsActiveDirRef;
  hdrM.cRefM++;
  return kZelOk;
}

ZelStatus FsActive::Deref() {
  // Refused at 0, where the unsigned count would wrap. Reaching 0 releases nothing yet; Prepare
  // acts on it.
  if (hdrM.cRefM == 0) return errFsActiveNoRef;
  hdrM.cRefM--;
  return kZelOk;
}

ZelStatus FsActive::Deactivate() {
  // An object opened for writing has to stay until Prepare, which may log its node.
  if (Mode() & (kModeWrite | kModeLogged)) return errFsActiveWriteActive;
  FsGimme gimme;
  // The guard is a local, so the table stays locked until the object is destroyed.
  FsLockGuard lock(TmActive::TableLock());
  errM = errFsActiveDeactivated;
  delete this;
  return kZelOk;
}

// --- transaction steps ---

ZelStatus FsActive::Prepare() {
  ZelStatus err = kZelOk;
  // Made and dropped in this transaction: nothing of it is on disk but the
  // sectors, which go back; no node is written for it.
  bool neverStored = hdrM.cRefM == 0 && hdrM.iPageM == 0xFFFFFFFFu;
  if (hdrM.cRefM == 0) {
    // An id of 0 in the header marks the node as dropped. The object's own idM keeps the id, which
    // the calls below still need.
    hdrM.idM = 0;
    if (pRunListM) err = pRegionM->Free(pTransM, idM, &pRunListM);
    if (!neverStored) {
      FsVolumeGlobals* g = pVolumeG->Globals();
      FsLockGuard lock(g->pIdLockM);
      // Each dropped node that was stored counts down once. The test for more than 0 comes first,
      // so the alarm is cleared and logged only on the step from 1 to 0.
      if (g->nNodeAlertCountdownM > 0 && --g->nNodeAlertCountdownM == 0) {
        g->nNodeAlertConditionM = 0;
        ZelLog(0, priwarn, "FsActive", "Condition green");
      }
    }
  } else if (fNewM) {
    pTransM->AddCreatedRef();
  }
  // Read-only activations log nothing, and neither does an object whose sectors could not be given
  // back.
  if (!err && !neverStored && (Mode() & (kModeWrite | kModeLogged))) {
    void* block = FsAlloc(static_cast<uint32_t>(sizeof(FsNodeLogRecord)), &err);
    if (!block) return err ? err : errFsActiveNoMemory;
    ::new (block) FsNodeLogRecord(pTransM, idM, &hdrM, pRunListM, pDataBufferM);
  }
  return err;
}

// Nothing is left to do here: the data is already on its sectors and Prepare has made the log
// record.
ZelStatus FsActive::Commit() { return kZelOk; }

ZelStatus FsActive::Abort() { return fNewM ? FsStreamTrackUntrack(idM) : kZelOk; }

// Releases the copies in memory only; the sectors of a file that lives on stay allocated.
FsActive::~FsActive() {
  delete pRunListM;
  pRunListM = nullptr;
  delete pDataBufferM;
  pDataBufferM = nullptr;
}

// Clip files: writing PES lists as data records, rewriting the header and
// closing the stream.
#include <cstring>

#include "media/xfrm/zelclipfile.h"
#include "media/xfrm/zelclipformat.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbufpeslist.h"
#include "mfs/fsfile.h"
#include "mfs/fsstream.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

constexpr const char* kTrace = "ZelTransform::Trace";
constexpr const char* kIdent = "ZelClipFile";
constexpr ZelStatus errMalformed = 0x10002;
constexpr ZelStatus errBusy = 0x21004;

// Every buffer of the list must pass the lenient check: a bad one here
// would put garbage on disk.
void ValidateForPut(ZelXfrmBufPesList* list) {
  for (int32_t b = 0; b < list->nWriteCountM; b++) {
    ZelXfrmBufPes* buf = list->aBuffersM[b].get();
    ZelRtAssert(buf->cSegmentsM >= 0, "putbuf");
    const char* text = buf->validate(0);
    if (!text) continue;
    ZelLog(0, prialert, kIdent, "Put Validate failed: %s", text);
    int32_t sum = 0;
    for (int32_t i = 0; i < buf->cSegmentsM && i < ZelXfrmBufPes::kMaxSegments; i++) {
      const ZelPesSegment* s = buf->Segment(i);
      sum += static_cast<int32_t>(s->Length());
      ZelLog(0, prialert, kIdent, "%d %ld %ld %ld SUM:%d", i, static_cast<long>(s->Length()),
             static_cast<long>(s->StreamId()), static_cast<long>(s->Kind()), sum);
    }
    ZelRtAssert(false, "putbuf");
  }
}

// Every record's padding up to a record's size comes from here. Never
// written, its pages are the one zero page in every process: a write reads
// it from the cache instead of zeroing and filling a block of the pool.
// The write runs in the writing process, so process memory will do.
constexpr uint32_t kZeroPadBytes = 0x20000;
alignas(64) uint8_t zeroPadG[kZeroPadBytes];

// The scratch of one write: per list a header block and the descriptor
// copy, a zero block for every list's padding when it is larger than the
// kept one, and the gather list.
struct PutScratch {
  ZelMempool* pool;
  uint8_t* zero = nullptr;
  FsIovec* gather = nullptr;
  uint8_t* blocks[128] = {};
  int32_t nBlocks = 0;
  ~PutScratch() {
    for (int32_t i = 0; i < nBlocks; i++) pool->Free(blocks[i]);
    if (zero && zero != zeroPadG) pool->Free(zero);
    if (gather) pool->Free(gather);
  }
  uint8_t* Block(uint32_t size) {
    uint8_t* p = static_cast<uint8_t*>(pool->AllocZero(size ? size : 4, kOwnerMom));
    blocks[nBlocks++] = p;
    return p;
  }
};

// The bytes of one list's record before its padding: the reserved header,
// the segment table and the segments' data.
uint32_t RecordUsed(ZelXfrmBufPesList* list) {
  uint32_t used = list->sReservedM + zelclip::kSegmentBytes * static_cast<uint32_t>(list->cSegmentsM);
  for (int32_t b = 0; b < list->nWriteCountM; b++) {
    ZelXfrmBufPes* buf = list->aBuffersM[b].get();
    for (int32_t i = 0; i < buf->cSegmentsM; i++) used += buf->Segment(i)->Length();
  }
  return used;
}

// Appends one list's record to the gather list; answers the entries added.
int32_t GatherList(ZelXfrmBufPesList* list, PutScratch* scratch, FsIovec* out) {
  int32_t n = 0;
  uint32_t reserved = list->sReservedM;
  ZelRtAssert(reserved >= zelclip::kRecordHeaderBytes, "putbuf");
  uint8_t* head = scratch->Block(reserved);
  zelclip::PutRecordHeader(head, list->cSegmentsM, list->nITimeSegmentM);
  out[n++] = FsIovec{head, reserved};
  uint32_t tableBytes = zelclip::kSegmentBytes * static_cast<uint32_t>(list->cSegmentsM);
  uint8_t* table = scratch->Block(tableBytes);
  out[n++] = FsIovec{table, tableBytes};
  uint32_t used = reserved + tableBytes;
  ZelPesSegment* copy = reinterpret_cast<ZelPesSegment*>(table);
  for (int32_t b = 0; b < list->nWriteCountM; b++) {
    ZelXfrmBufPes* buf = list->aBuffersM[b].get();
    for (int32_t i = 0; i < buf->cSegmentsM; i++, copy++) {
      const ZelPesSegment* s = buf->Segment(i);
      *copy = *s;
      // Addresses mean nothing on disk; readers recompute them.
      copy->SetAddressWord(0);
      if (copy->Kind() != kPesKindData) copy->SetDropped(false);
      uint32_t length = copy->Length();
      if (length == 0) continue;
      ZelRtAssert(length % 4 == 0 && s->AddressWord() % 4 == 0, "putbuf");
      out[n++] = FsIovec{s->Data(), length};
      used += length;
    }
  }
  ZelRtAssert(used <= list->sListNetM, "putbuf");
  if (used < list->sListNetM) out[n++] = FsIovec{scratch->zero, list->sListNetM - used};
  return n;
}

}  // namespace

ZelStatus ZelClipFile::putbuf(ZelXfrmBufPesList** lists, int32_t first, int32_t count) {
  ZelRtAssert(fOpenM && count >= 1 && count <= 64, "putbuf");
  PutScratch scratch{pPoolM};
  uint32_t zeroBytes = 4;
  int32_t entries = 0;
  for (int32_t l = 0; l < count; l++) {
    ValidateForPut(lists[l]);
    // The padding follows the bytes the record holds, not its buffers' net
    // sizes: those add up to the whole record when the list is full.
    uint32_t used = RecordUsed(lists[l]);
    if (lists[l]->sListNetM > used && lists[l]->sListNetM - used > zeroBytes) zeroBytes = lists[l]->sListNetM - used;
    entries += 3 + lists[l]->cSegmentsM;
  }
  scratch.zero = zeroBytes <= kZeroPadBytes ? zeroPadG : static_cast<uint8_t*>(pPoolM->AllocZero(zeroBytes, kOwnerMom));
  scratch.gather = static_cast<FsIovec*>(pPoolM->Alloc(sizeof(FsIovec) * static_cast<uint32_t>(entries), kOwnerMom));
  int32_t at[65];
  int32_t n = 0;
  for (int32_t l = 0; l < count; l++) {
    at[l] = n;
    n += GatherList(lists[l], &scratch, scratch.gather + n);
  }
  at[count] = n;

  // The file system's record calls take no deadline; the write time is
  // kept for the next write's pacing all the same.
  uint32_t done = static_cast<uint32_t>(count);
  ZelStatus err = FsStream::WriteRecords(nStreamM, static_cast<uint32_t>(first + 1), &done, scratch.gather, n);
  if (err == errMalformed) {
    for (int32_t i = 0; i < n; i++)
      ZelLog(0, prierr, kTrace, "SEGMENT:%d BUF:%p COUNT:%d", i, scratch.gather[i].address,
             static_cast<int32_t>(scratch.gather[i].length));
    ZelRtAssert(false, "putbuf");
  }
  if (err && count == 1) {
    ZelLog(0, priinfo, kIdent, "O[%s, %ld] write buffer at %d failed, err=%s", aNameM,
           static_cast<long>(nStreamM), first, ZelErrorName(err));
    return err;
  }
  if (err) {
    int32_t index = first;
    for (int32_t l = 0; l < count; l++) {
      err = FsStream::WriteRecordV(nStreamM, static_cast<uint32_t>(index + 1), scratch.gather + at[l],
                                   at[l + 1] - at[l]);
      if (err) {
        ZelLog(0, prierr, kIdent, "O[%s, %ld] write buffer at %d failed, err=%s", aNameM,
               static_cast<long>(nStreamM), index, ZelErrorName(err));
        return err;
      }
      index = index + 1 > cRecordsM - 2 ? 0 : index + 1;
    }
  }
  ZelTime now;
  now.SetNow();
  now.ToSecondsUs(&nLastWriteSecM, &nLastWriteUsM);
  return 0;
}

ZelStatus ZelClipFile::WriteHeader(ZelXfrmBufPes* header) {
  int32_t recorded = 0;
  ZelStatus err = FsStream::GetCRecRecorded(nStreamM, &recorded);
  if (err) return err;
  int32_t size = RecordSize();
  if (size <= 0) return errXfrmNoSize;
  ZelAnchorTimelist* list = pAnchorsM.get();
  int32_t used = list->UsedBytes();
  ZelRtAssert(static_cast<uint32_t>(size) <= header->sChunkM &&
                  used <= size - static_cast<int32_t>(zelclip::kOffTable),
              "Close");
  uint8_t* h = header->pChunkM;
  memset(h, 0, static_cast<size_t>(size));
  ZelPutBe32(h + zelclip::kOffMagic, zelclip::kMagic);
  ZelPutBe32(h + zelclip::kOffKind, zelclip::kKindClip);
  ZelPutBe32(h + zelclip::kOffSizeWord, zelclip::kSizeWord);
  ZelPutBe32(h + zelclip::kOffCountVersion, static_cast<uint32_t>(recorded) * 256 + zelclip::kVersion);
  ZelPutBe32(h + zelclip::kOffTimeBytes, static_cast<uint32_t>(list->TimeBytes()));
  ZelPutBe32(h + zelclip::kOffBitmapBytes, static_cast<uint32_t>(list->BitmapBytes()));
  ZelPutBe32(h + zelclip::kOffUnits, static_cast<uint32_t>(list->Units()));
  ZelPutBe32(h + zelclip::kOffTableBytes, static_cast<uint32_t>(used));
  memcpy(h + zelclip::kOffTable, list->Table(), static_cast<size_t>(used));
  err = FsStream::Write(nStreamM, 0, h, static_cast<uint32_t>(size));
  if (err) ZelLog(0, prierr, kTrace, "write failed -- %s", ZelErrorName(err));
  return err;
}

void ZelClipFile::Truncate() {
  ZelStatus err = 0;
  int32_t tries = 0;
  while (tries < kTruncateTries) {
    tries++;
    err = TmRetried(
        [this] {
          TmTransaction t;
          return TmTransaction::CommitOrAbort(&t, FsFile::Truncate(&t, nStreamM));
        },
        0x10001);
    if (err != errBusy) break;
    ZelSleepTicks(3);  // 50 ms: the stream is still being stopped
  }
  if (err) ZelLog(0, prierr, kIdent, "truncate failed after %d tries -- %s", tries, ZelErrorName(err));
}

ZelStatus ZelClipFile::Close(ZelXfrmBufPes* header, int32_t syncOnly) {
  ZelStatus err = 0;
  bool wrote = false;
  if (header && pAnchorsM) {
    err = WriteHeader(header);
    if (syncOnly) return err;
    wrote = err == 0;
  }
  FsMpStream::Stop(nStreamM, true);
  if (wrote) Truncate();
  pAnchorsM = nullptr;
  fOpenM = 0;
  return err;
}

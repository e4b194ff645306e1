// Clip files: header, data records and the stream's life.
#include "media/xfrm/zelclipfile.h"

#include <cstring>

#include "media/xfrm/zelclipformat.h"
#include "media/xfrm/zelrecordcachelink.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "mfs/fsstream.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"

namespace {

// Opens a clip stream for writing or reading and keeps what later calls need: the record size, the
// record count and the anchor list. Open stores the pool and the stream, then either starts
// recording and writes a fresh header record, or starts playing and checks the header found on
// disk. Both ways build the anchor list and set fOpenM last, which sizebuf and putbuf assert.
// Reads go through the record cache, so a stream reset has to clear that cache's slots as well.
constexpr const char* kTrace = "ZelTransform::Trace";
constexpr ZelStatus errMalformed = 0x10002;

bool Transient(ZelStatus s) { return s == 0x21001 || s == 0x21005; }

}  // namespace

ZelClipFile::ZelClipFile()
    : fOpenM(0), nLastWriteSecM(0), nLastWriteUsM(0), sRecordM(0), aNameM{}, cRecordsM(0),
      nVersionM(0), nStreamM(0), pPoolM(nullptr), nSpareM(0) {
  SetName("unknown");
}

// Drops the list but does not stop the stream: the owner calls Close first, as ZelClipReader's
// destructor does.
ZelClipFile::~ZelClipFile() { pAnchorsM = nullptr; }

void ZelClipFile::SetName(const char* name) {
  // strncpy leaves no terminator when the name fills the space, hence the explicit zero; at most
  // 15 characters are kept.
  strncpy(aNameM, name, kNameBytes - 1);
  aNameM[kNameBytes - 1] = 0;
}

int32_t ZelClipFile::RecordSize() {
  if (sRecordM == 0) {
    int32_t s = 0;
    // A failed query leaves sRecordM at 0, so the next call asks the stream again instead of
    // keeping the failure.
    if (FsStream::GetSRec(nStreamM, 0, &s) == 0 && s > 0) sRecordM = s;
  }
  return sRecordM;
}

int32_t ZelClipFile::sizebuf() {
  ZelRtAssert(fOpenM, "sizebuf");
  return RecordSize();
}

ZelStatus ZelClipFile::Open(ZelMempool* pool, uint32_t stream, uint32_t mode, ZelXfrmBufPes* header,
                            int32_t create, int32_t cache) {
  ZelRtAssert(header && header->pChunkM, "Open");
  pPoolM = pool;
  nStreamM = stream;
  // Forgets the size of a stream opened earlier; RecordSize would otherwise go on answering it for
  // the new one.
  sRecordM = 0;
  return create ? OpenForWriting(mode, header, cache) : OpenForReading(mode, header);
}

ZelStatus ZelClipFile::OpenForWriting(uint32_t mode, ZelXfrmBufPes* header, int32_t cache) {
  ZelStatus err = FsMpStream::Record(nStreamM, mode, 0);
  if (err) return err;
  int32_t allocated = 0;
  if ((err = FsStream::GetCRecAllocated(nStreamM, &allocated)) != 0) return err;
  int32_t size = RecordSize();
  if (size <= 0) return errXfrmNoSize;
  // The whole record goes from the header chunk.
  if (static_cast<uint32_t>(size) > header->sChunkM) return errMalformed;
  uint8_t* h = header->pChunkM;
  memset(h, 0, static_cast<size_t>(size));
  // 16 bytes per group of 64 records, as many as fit behind the header.
  int64_t groups = (static_cast<int64_t>(allocated) + 63) / 64;
  int64_t room = (size - zelclip::kOffTable - zelclip::kTimeBytes) / 16;
  // 1000 allocated records make 16 groups, so 256 bytes; a 0x20000-byte record has room for 8189
  // groups, which caps larger streams.
  int32_t tableBytes = static_cast<int32_t>(16 * (groups < room ? groups : room));
  ZelPutBe32(h + zelclip::kOffMagic, zelclip::kMagic);
  ZelPutBe32(h + zelclip::kOffKind, cache ? zelclip::kKindCache : zelclip::kKindClip);
  ZelPutBe32(h + zelclip::kOffSizeWord, mode);
  // The recorded count in the upper 24 bits stays 0 here; WriteHeader fills it in.
  ZelPutBe32(h + zelclip::kOffCountVersion, zelclip::kVersion);
  ZelPutBe32(h + zelclip::kOffTimeBytes, zelclip::kTimeBytes);
  ZelPutBe32(h + zelclip::kOffBitmapBytes, zelclip::kBitmapBytes);
  ZelPutBe32(h + zelclip::kOffUnits, zelclip::kUnits);
  ZelPutBe32(h + zelclip::kOffTableBytes, static_cast<uint32_t>(tableBytes));
  SetName(cache ? "cachefile" : "clipwriterfile");
  ref<ZelAnchorTimelist> list(new (pPoolM) ZelAnchorTimelist());
  if (list->Init(zelclip::kTimeBytes, zelclip::kBitmapBytes, zelclip::kUnits, tableBytes, nullptr))
    return 1;
  // The list is kept even if the write below fails. That is why a failed open must be closed
  // without a header buffer: with one, Close would see the list and rewrite the header.
  pAnchorsM = list;
  if ((err = FsStream::Write(nStreamM, 0, h, static_cast<uint32_t>(size))) != 0) return err;
  // While writing this is the allocated count, header included, and putbuf wraps by it: with 101
  // records the positions run from 0 to 99. OpenForReading stores the recorded count instead.
  cRecordsM = allocated;
  nSpareM = 0;
  fOpenM = 1;
  nVersionM = zelclip::kVersion;
  return 0;
}

ZelStatus ZelClipFile::OpenForReading(uint32_t mode, ZelXfrmBufPes* header) {
  ZelStatus err = FsMpStream::Play(nStreamM, mode, 0);
  if (err) return err;
  int32_t recorded = 0;
  if ((err = FsStream::GetCRecRecorded(nStreamM, &recorded)) != 0) return err;
  if (recorded == 0) {
    // A cache that never recorded a record: open it for recording so its
    // header record counts.
    FsMpStream::Stop(nStreamM, true);
    do err = FsMpStream::Record(nStreamM, mode, 0);
    while (Transient(err));
    if (err) return err;
    // Counting record 0 as recorded comes before the read of the header below; the real count is
    // put back from the header afterwards.
    if ((err = FsStream::SetCRecRecorded(nStreamM, 1)) != 0) return err;
  }
  int32_t size = RecordSize();
  if (size <= 0) return errXfrmNoSize;
  if (static_cast<uint32_t>(size) > header->sChunkM) return errXfrmBadFile;
  uint8_t* h = header->pChunkM;
  memset(h, 0, zelclip::kHeaderClearBytes);
  if ((err = FsStream::Read(nStreamM, 0, h, static_cast<uint32_t>(size))) != 0) return err;
  // The magic is tested before the count word is used, or arbitrary bytes could become the
  // stream's recorded count.
  if (ZelGetBe32(h + zelclip::kOffMagic) != zelclip::kMagic) return errXfrmBadFile;
  uint32_t countWord = ZelGetBe32(h + zelclip::kOffCountVersion);
  // The word is count x 256 + version: 300 records at version 4 give 76804, and the shift by 8
  // gives back 300.
  if (recorded == 0 && (err = FsStream::SetCRecRecorded(nStreamM, countWord >> 8)) != 0) return err;
  // A live cache whose header was not rewritten since its creation still has kKindCache and is
  // refused here.
  if (ZelGetBe32(h + zelclip::kOffKind) != zelclip::kKindClip) return errXfrmBadFile;
  // Asked again because the recovery above may have changed the count. A count of 1 is the header
  // alone, with nothing to play.
  if ((err = FsStream::GetCRecRecorded(nStreamM, &cRecordsM)) != 0) return err;
  if (cRecordsM <= 1) {
    ZelLog(0, prierr, kTrace, "File too short returning error");
    return errXfrmBadFile;
  }
  // The table's sizes come from the disk: they must describe a table that
  // fits the header record.
  uint32_t tb = ZelGetBe32(h + zelclip::kOffTimeBytes), bb = ZelGetBe32(h + zelclip::kOffBitmapBytes);
  uint32_t units = ZelGetBe32(h + zelclip::kOffUnits), table = ZelGetBe32(h + zelclip::kOffTableBytes);
  if (tb < 1 || tb > 8 || bb != 8 || units < 1 || units > 1000000000u ||
      table > static_cast<uint32_t>(size) - zelclip::kOffTable)
    return errXfrmBadFile;
  ref<ZelAnchorTimelist> list(new (pPoolM) ZelAnchorTimelist());
  if (list->Init(static_cast<int32_t>(tb), 8, static_cast<int32_t>(units), static_cast<int32_t>(table),
                 h + zelclip::kOffTable))
    return errXfrmBadFile;
  pAnchorsM = list;
  SetName("clipreaderfile");
  nVersionM = countWord & 0xff;
  nSpareM = 0;
  fOpenM = 1;
  return 0;
}

// firstRecord is a stream record, not a position: the caller adds 1 to skip the header.
ZelStatus ZelClipFile::GetRecords(ZelXfrmBufPes** buffers, int32_t count, int32_t firstRecord,
                                  int32_t unweighted) {
  return ZelRecordCacheGetMultiple(buffers, count, nStreamM, firstRecord, unweighted);
}

ZelStatus ZelClipFile::ResetStream() {
  ZelStatus err = FsStream::SetCRecRecorded(nStreamM, 1);
  // Done even when setting the count failed: slots left behind could serve the old contents of
  // records that are written again.
  ZelRecordCacheForgetStream(nStreamM);
  return err;
}

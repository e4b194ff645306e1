#pragma once
// ZelClipFile: the layout of a live cache or recording stream (record 0 the
// header with the anchor time list, every other record one PES list; see
// zelclipformat.h). Writes lists by gathering their segments from wherever
// the data lies, reads records through the record cache, opens, syncs and
// closes the stream. Embedded in every PES transform, so it lives in a
// shared pool with it.
#include <cstdint>

#include "media/xfrm/zelanchortimelist.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelXfrmBufPes;
class ZelXfrmBufPesList;

class ZelClipFile {
 public:
  static constexpr int32_t kNameBytes = 16;
  static constexpr int32_t kTruncateTries = 20;

  ZelClipFile();
  ~ZelClipFile();

  // header: a PES buffer holding a 128 KiB chunk, the header's scratch.
  // create 1 starts recording and writes a fresh header (kind 1 "cachefile"
  // with cache set, else kind 2 "clipwriterfile"); create 0 starts playing
  // and reads the header: only a kind-2 clip of more than one record opens
  // ("clipreaderfile"). A stream error is answered unchanged; a file that
  // is no usable clip answers errXfrmBadFile; 1 when the list has no memory.
  // On failure the file stays closed and the caller closes it without a
  // header buffer.
  ZelStatus Open(ZelMempool* pool, uint32_t stream, uint32_t mode, ZelXfrmBufPes* header,
                 int32_t create, int32_t cache);
  // Record size. REQUIRES: open.
  int32_t sizebuf();
  // Stream records from firstRecord into the buffers, through the record
  // cache; 0xffff when the process has none.
  ZelStatus GetRecords(ZelXfrmBufPes** buffers, int32_t count, int32_t firstRecord,
                       int32_t unweighted);
  // Writes `count` lists as the data records of positions first .. first +
  // count - 1 (records first + 1 ...). REQUIRES: open; every list holds
  // valid buffers that fit its net size (else an internal error).
  ZelStatus putbuf(ZelXfrmBufPesList** lists, int32_t first, int32_t count);
  // With a header buffer the header is rewritten (kind 2, the recorded
  // count, the anchor list). syncOnly then answers and stays open; else the
  // stream is stopped, truncated after a header write, and the list dropped.
  ZelStatus Close(ZelXfrmBufPes* header, int32_t syncOnly);
  // Recorded count back to 1; the record cache forgets the stream's slots.
  ZelStatus ResetStream();

  int32_t IsOpen() const { return fOpenM; }
  const char* Name() const { return aNameM; }
  uint32_t Stream() const { return nStreamM; }
  int32_t RecordCount() const { return cRecordsM; }
  ZelAnchorTimelist* AnchorList() const { return pAnchorsM.get(); }
  void DropAnchorList() { pAnchorsM = nullptr; }

  // Fields in order.
  int32_t fOpenM;
  int32_t nLastWriteSecM;
  int32_t nLastWriteUsM;
  int32_t sRecordM;
  char aNameM[kNameBytes];
  int32_t cRecordsM;
  int32_t nVersionM;
  uint32_t nStreamM;
  ZelMempool* pPoolM;
  ref<ZelAnchorTimelist> pAnchorsM;
  int32_t nSpareM;

 private:
  ZelStatus OpenForWriting(uint32_t mode, ZelXfrmBufPes* header, int32_t cache);
  ZelStatus OpenForReading(uint32_t mode, ZelXfrmBufPes* header);
  // The record size, asked once; 0 when the stream cannot tell.
  int32_t RecordSize();
  ZelStatus WriteHeader(ZelXfrmBufPes* header);
  void Truncate();
  void SetName(const char* name);
};

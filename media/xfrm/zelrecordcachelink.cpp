// The record cache as the buffers reach it.
#include "media/xfrm/zelrecordcachelink.h"

#include "media/xfrm/zelxfrm.h"

namespace {
// Routes buffer and clip-file requests to one registered cache object through a process-wide
// pointer. Each wrapper tests that pointer first and answers errXfrmNoResource while it is null.
ZelRecordCacheLink* recordCacheG = nullptr;
}

ZelRecordCacheLink* ZelRecordCacheCurrent() { return recordCacheG; }
void ZelSetRecordCache(ZelRecordCacheLink* cache) { recordCacheG = cache; }

ZelStatus ZelRecordCacheGetMultiple(ZelXfrmBufPes** buffers, int32_t count, uint32_t stream,
                                    int32_t firstRecord, int32_t unweighted) {
  if (!recordCacheG) return errXfrmNoResource;
  return recordCacheG->GetMultipleBufInt(buffers, count, stream, firstRecord, unweighted);
}

ZelStatus ZelRecordCacheRelease(ZelXfrmBufPes** buffers, int32_t count) {
  if (!recordCacheG) return errXfrmNoResource;
  // The cache itself may also answer 0xffff here, so a nonzero result tells the buffer code to
  // return the chunk to its pool.
  return recordCacheG->ReleaseMultipleBufInt(buffers, count);
}

ZelStatus ZelRecordCacheForgetStream(uint32_t stream) {
  if (!recordCacheG) return errXfrmNoResource;
  // ForgetStream reports nothing back, so 0 means only that a cache was registered.
  recordCacheG->ForgetStream(stream);
  return 0;
}

ZelStatus ZelRecordCacheForgetRecord(uint32_t stream, int32_t record) {
  if (!recordCacheG) return errXfrmNoResource;
  recordCacheG->ForgetRecord(stream, record);
  return 0;
}

#pragma once
// How PES buffers and clip files reach the process's record cache, which
// lives in the process's MOMGlobals: whoever sets that up registers the
// cache here, and without one the wrappers answer 0xffff and do nothing.
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelXfrmBufPes;

class ZelRecordCacheLink {
 public:
  virtual ~ZelRecordCacheLink() = default;
  virtual ZelStatus GetMultipleBufInt(ZelXfrmBufPes** buffers, int32_t count, uint32_t stream,
                                      int32_t firstRecord, int32_t unweighted) = 0;
  // 0 when every buffer's chunk was a cache slot (now free), else 0xffff.
  virtual ZelStatus ReleaseMultipleBufInt(ZelXfrmBufPes** buffers, int32_t count) = 0;
  virtual void ForgetStream(uint32_t stream) = 0;
  // A record held read ahead (not in use) is dropped: it was rewritten.
  virtual void ForgetRecord(uint32_t stream, int32_t record) = 0;
};

// The process's record cache, or null. Forked threads inherit it.
ZelRecordCacheLink* ZelRecordCacheCurrent();
void ZelSetRecordCache(ZelRecordCacheLink* cache);

ZelStatus ZelRecordCacheGetMultiple(ZelXfrmBufPes** buffers, int32_t count, uint32_t stream,
                                    int32_t firstRecord, int32_t unweighted);
ZelStatus ZelRecordCacheRelease(ZelXfrmBufPes** buffers, int32_t count);
ZelStatus ZelRecordCacheForgetStream(uint32_t stream);
ZelStatus ZelRecordCacheForgetRecord(uint32_t stream, int32_t record);

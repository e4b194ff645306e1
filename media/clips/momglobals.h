#pragma once
// The media pipeline's per-process record: the contiguous memory region the
// media manager maps, the source thread pool, the debugger-sleep flag, a
// value the video manager hands over, and the shared record cache. The
// thread group's media-device slot holds it from InitMOMGlobals to
// ReleaseMOMGlobals.
#include <cstdint>

#include "media/capture/tvmomthreadpool.h"
#include "media/xfrm/zelrecordcache.h"
#include "runtime/zelcore.h"

class MOMGlobals : public ZelCore, public ZelRecordRegion {
 public:
  // Make with operator new(size, pool); registers itself with the thread
  // group, which drops the record it held before. REQUIRES: a thread group.
  MOMGlobals();
  // Drops the thread pool and frees the cache's slots; the process's record
  // cache is no longer this one.
  ~MOMGlobals() override;

  // Records the region when address is set and size > 0; else nothing.
  void SetContiguousRegion(void* address, int32_t size);
  int32_t GetContiguousRegionSize() override;
  // The whole region when it is at least size bytes and available (it is
  // then taken), else null.
  void* TakeContiguousRegion(int32_t size) override;
  // 1 when address is the region's start (it is available again), else 0.
  int32_t ReturnContiguousRegion(void* address) override;

  void SetVideoManagerValue(uint32_t value) { nVideoManagerValueM = value; }
  uint32_t GetVideoManagerValue() const { return nVideoManagerValueM; }
  void SetDebuggerSleep(int32_t flag) { nDebuggerSleepM = flag; }
  int32_t GetDebuggerSleep() const { return nDebuggerSleepM; }

  // Creates the pool and starts count workers unless a pool exists; answers
  // the workers' start status (0 when a pool existed).
  ZelStatus StartThreadPool(const char* name, int32_t count);
  void GetThreadPool(ref<TvMomThreadPool>* out);
  // Stops the pool's workers and drops it; it may be started again.
  void StopThreadPool();

  ZelRecordCache* RecordCache() { return &cacheM; }
  // The decoder sinks of the process that are set up: the record cache is
  // stopped only with the last of them. Answers the count after the change.
  int32_t AddSink(int32_t delta);

 private:
  volatile int32_t nLockM;
  int32_t nRegionAvailableM;
  int32_t nRegionSizeM;
  uint8_t* pRegionM;
  uint32_t nVideoManagerValueM;
  int32_t nDebuggerSleepM;
  ref<TvMomThreadPool> pThreadPoolM;
  ZelRecordCache cacheM;
  volatile int32_t nSinksM;
};

// Creates and registers the process's record in the thread group's pool and
// sets its debugger-sleep flag from "ZEL_DEBUGGER" ("sleep" exactly); its
// record cache becomes the process's (ZelSetRecordCache). 0, or 0xffff
// without a thread group. A second call replaces the first record.
int32_t InitMOMGlobals();
// The thread group drops its reference and the process has no record cache
// any more; GetMOMGlobals then answers null.
void ReleaseMOMGlobals();
// A new reference to the process's record, or null.
void GetMOMGlobals(ref<MOMGlobals>* out);
// SetupInt on the process's record cache: its status, 0xffff without a
// record.
int32_t SetupMultipleBuf(ZelMempool* pool, int32_t slots, int32_t mode);

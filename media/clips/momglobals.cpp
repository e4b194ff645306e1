/*
 * Sets up, hands out and tears down the media pipeline's shared record. InitMOMGlobals builds it,
 * the constructor puts it in the thread group's slot, and the process's record cache and the clip
 * cache's thread pool source are then pointed at it. Users reach it through GetMOMGlobals until
 * ReleaseMOMGlobals empties the slot. One spin lock guards the region fields and the pool pointer;
 * the sink count is changed atomically instead.
 */
#include "media/clips/momglobals.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "media/xfrm/zelclipcache.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

MOMGlobals::MOMGlobals()
    : ZelCore(kOwnerMom),
      nLockM(0),
      nRegionAvailableM(0),
      nRegionSizeM(0),
      pRegionM(nullptr),
      nVideoManagerValueM(0),
      nDebuggerSleepM(0),
      nSinksM(0) {
  cacheM.Init(this);
  ZelThread::CurrentGroup()->SetMediaDeviceGlobals(this);
}

MOMGlobals::~MOMGlobals() {
  // After a second InitMOMGlobals this record may die later than the new one is installed, and
  // must then leave the new cache in place.
  if (ZelRecordCacheCurrent() == &cacheM) ZelSetRecordCache(nullptr);
  pThreadPoolM = nullptr;
  cacheM.Release();
}

// ZelAtomicAdd answers the value before the change, so delta is added once more: with 2 sinks,
// AddSink(-1) gives 2 - 1 = 1.
int32_t MOMGlobals::AddSink(int32_t delta) { return ZelAtomicAdd(&nSinksM, delta) + delta; }

void MOMGlobals::SetContiguousRegion(void* address, int32_t size) {
  if (!address || size <= 0) return;
  ZelSpinGuard guard(&nLockM);
  pRegionM = static_cast<uint8_t*>(address);
  nRegionSizeM = size;
  nRegionAvailableM = 1;
}

int32_t MOMGlobals::GetContiguousRegionSize() {
  ZelSpinGuard guard(&nLockM);
  return nRegionSizeM;
}

void* MOMGlobals::TakeContiguousRegion(int32_t size) {
  ZelSpinGuard guard(&nLockM);
  if (nRegionSizeM < size || !nRegionAvailableM) return nullptr;
  nRegionAvailableM = 0;
  return pRegionM;
}

int32_t MOMGlobals::ReturnContiguousRegion(void* address) {
  ZelSpinGuard guard(&nLockM);
  // The first test keeps a null address from matching a region that was never set.
  if (!pRegionM || address != pRegionM) return 0;
  nRegionAvailableM = 1;
  return 1;
}

ZelStatus MOMGlobals::StartThreadPool(const char* name, int32_t count) {
  ref<TvMomThreadPool> workers;
  {
    ZelSpinGuard guard(&nLockM);
    if (pThreadPoolM) return 0;
    workers = new (Pool()) TvMomThreadPool(name);
    pThreadPoolM = workers;
  }
  // Forked outside the lock: a worker must not start holding it.
  return workers->Start(count);
}

void MOMGlobals::GetThreadPool(ref<TvMomThreadPool>* out) {
  ZelSpinGuard guard(&nLockM);
  *out = pThreadPoolM;
}

void MOMGlobals::StopThreadPool() {
  ref<TvMomThreadPool> workers;
  {
    ZelSpinGuard guard(&nLockM);
    // Moving the pointer out empties the field, so of two concurrent calls one gets the pool, and
    // StopAll runs without the lock.
    workers = std::move(pThreadPoolM);
  }
  if (workers) workers->StopAll();
}

namespace {
// Looks the record up at each call, so after ReleaseMOMGlobals the clip cache gets null and not an
// old pool.
void ProcessThreadPool(ref<TvMomThreadPool>* out) {
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  *out = nullptr;
  if (globals) globals->GetThreadPool(out);
}
}  // namespace

int32_t InitMOMGlobals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return 0xffff;
  ref<MOMGlobals> globals = new (group->Pool()) MOMGlobals();
  const char* debugger = getenv("ZEL_DEBUGGER");
  int32_t sleep = debugger && strcmp(debugger, "sleep") == 0;
  ZelLog(0, 6, "MOMGlobals", "%s", sleep ? "ZEL_DEBUGGER=sleep" : "ZEL_DEBUGGER=not sleep");
  globals->SetDebuggerSleep(sleep);
  ZelSetRecordCache(globals->RecordCache());
  ZelClipCache::SetThreadPoolSource(ProcessThreadPool);
  return 0;
}

void ReleaseMOMGlobals() {
  // Goes first, because dropping the group's reference may free the record and the cache inside
  // it.
  ZelSetRecordCache(nullptr);
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetMediaDeviceGlobals(nullptr);
}

void GetMOMGlobals(ref<MOMGlobals>* out) {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  *out = nullptr;
  if (!group) return;
  ref<ZelCore> held = group->MediaDeviceGlobals();
  *out = static_cast<MOMGlobals*>(held.get());
}

int32_t SetupMultipleBuf(ZelMempool* pool, int32_t slots, int32_t mode) {
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (!globals) return 0xffff;
  return globals->RecordCache()->SetupInt(pool, slots, mode);
}

// The recorder's partition figures and the copies the scheduler plans on.
#include "pvr/scheduler/scheddisk.h"

#include "db/cache/dbjob.h"
#include "db/config/dbdiskspaceallocation.h"
#include "runtime/mempool.h"

TvSchedPartitionInfo::TvSchedPartitionInfo(int32_t id, uint32_t totalKb, uint32_t usedKb)
    : ZelCore(kOwnerRecorder), idM(id), nTotalKbM(totalKb), nUsedKbM(usedKb) {}

// The two simulator counters are not copied. They start at 0 through their initializers, so a copy
// made in the middle of a plan carries none of that plan's usage.
TvSchedPartitionInfo::TvSchedPartitionInfo(const TvSchedPartitionInfo& other)
    : ZelCore(kOwnerExecutive),
      idM(other.idM),
      nTotalKbM(other.nTotalKbM),
      nUsedKbM(other.nUsedKbM),
      nLiveCacheKbM(other.nLiveCacheKbM),
      nOverheadKbM(other.nOverheadKbM) {}

uint32_t TvSchedPartitionInfo::GetCapacity() const {
  // Added in 64 bits because two large 32-bit sizes could wrap to a small sum. With 1000 total,
  // 300 live cache and 200 overhead the capacity is 500; with 900 and 200 it is 0.
  uint64_t reserved = static_cast<uint64_t>(nLiveCacheKbM) + nOverheadKbM;
  return reserved >= nTotalKbM ? 0 : static_cast<uint32_t>(nTotalKbM - reserved);
}

TvSchedDiskManager::TvSchedDiskManager() : ZelCore(kOwnerRecorder), partitionsM(Pool(), kOwnerRecorder) {}

TvSchedDiskManager::TvSchedDiskManager(ZelMempool* pool, const TvSchedDiskManager& other)
    : ZelCore(kOwnerExecutive), partitionsM(pool, kOwnerExecutive) {
  for (int32_t i = 0; i < other.partitionsM.Count(); i++) {
    auto* info = static_cast<TvSchedPartitionInfo*>(other.partitionsM.Get(i).get());
    // Each partition is copied as an object, since sharing the reference would let counters and
    // sizes set on the copy change the original.
    partitionsM.Append(new (pool) TvSchedPartitionInfo(*info));
  }
}

TvSchedDiskManager::~TvSchedDiskManager() = default;

// out is set only after every id has been read or skipped, so a failure leaves it as it was.
ZelStatus TvSchedDiskManager::Load(ZelMempool* pool, ref<TvSchedDiskManager>* out) {
  ref<TvSchedDiskManager> manager = new (pool) TvSchedDiskManager();
  static const int32_t kIds[] = {DbDiskSpaceAllocation::kUser, DbDiskSpaceAllocation::kClips,
                                 DbDiskSpaceAllocation::kBackground};
  for (int32_t id : kIds) {
    int32_t size = 0;
    int32_t used = 0;
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      if (ZelStatus s = DbDiskSpaceAllocation::GetPartitionSize(pool, id, &size)) return s;
      return DbDiskSpaceAllocation::GetDiskUsed(pool, id, &used);
    });
    if (status == errDbNotFound) continue;
    if (status) return status;
    // A negative figure is taken as 0, because the cast would turn -1 into 4294967295 KB.
    manager->AddPartition(new (pool) TvSchedPartitionInfo(id, static_cast<uint32_t>(size < 0 ? 0 : size),
                                                         static_cast<uint32_t>(used < 0 ? 0 : used)));
  }
  *out = manager;
  return kZelOk;
}

void TvSchedDiskManager::AddPartition(TvSchedPartitionInfo* info) {
  for (int32_t i = 0; i < partitionsM.Count(); i++) {
    if (static_cast<TvSchedPartitionInfo*>(partitionsM.Get(i).get())->GetId() == info->GetId()) {
      // Replacing in place keeps one entry per id, which GetPartition relies on: it answers the
      // first match.
      partitionsM.Set(i, info);
      return;
    }
  }
  partitionsM.Append(info);
}

ref<TvSchedPartitionInfo> TvSchedDiskManager::GetPartition(int32_t id) const {
  for (int32_t i = 0; i < partitionsM.Count(); i++) {
    ref<ZelCore> p = partitionsM.Get(i);
    if (static_cast<TvSchedPartitionInfo*>(p.get())->GetId() == id) return static_cast<TvSchedPartitionInfo*>(p.get());
  }
  return nullptr;
}

ref<TvSchedPartitionInfo> TvSchedDiskManager::GetPartitionAt(int32_t i) const {
  return static_cast<TvSchedPartitionInfo*>(partitionsM.Get(i).get());
}

void TvSchedDiskManager::SetLiveCacheSize(uint32_t kb) {
  // The reference is to the stored object itself, so the new size is seen by whoever holds that
  // partition.
  if (ref<TvSchedPartitionInfo> p = GetPartition(DbDiskSpaceAllocation::kUser)) p->SetLiveCacheSize(kb);
}

void TvSchedDiskManager::SetOverhead(int32_t id, uint32_t kb) {
  if (ref<TvSchedPartitionInfo> p = GetPartition(id)) p->SetOverhead(kb);
}

// The sizes stay as they are, so one manager can serve several plans in turn.
void TvSchedDiskManager::ResetSimCounters() {
  for (int32_t i = 0; i < partitionsM.Count(); i++) {
    ref<TvSchedPartitionInfo> p = GetPartitionAt(i);
    p->nSimUsageKbM = 0;
    p->nKeptUsageKbM = 0;
  }
}

void TvSchedDiskManager::ResetKeptCounters() {
  for (int32_t i = 0; i < partitionsM.Count(); i++) GetPartitionAt(i)->nKeptUsageKbM = 0;
}

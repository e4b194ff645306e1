// The recorder's partition figures and the copies the scheduler plans on.
#include "pvr/recorder/tvdiskmanager.h"

#include "db/cache/dbjob.h"
#include "db/config/dbdiskspaceallocation.h"
#include "runtime/mempool.h"

TvDiskPartitionInfo::TvDiskPartitionInfo(int32_t id, uint32_t totalKb, uint32_t usedKb)
    : ZelCore(kOwnerRecorder), idM(id), nTotalKbM(totalKb), nUsedKbM(usedKb) {}

TvDiskPartitionInfo::TvDiskPartitionInfo(const TvDiskPartitionInfo& other)
    : ZelCore(kOwnerExecutive),
      idM(other.idM),
      nTotalKbM(other.nTotalKbM),
      nUsedKbM(other.nUsedKbM),
      nLiveCacheKbM(other.nLiveCacheKbM),
      nOverheadKbM(other.nOverheadKbM) {}

uint32_t TvDiskPartitionInfo::GetCapacity() const {
  uint64_t reserved = static_cast<uint64_t>(nLiveCacheKbM) + nOverheadKbM;
  return reserved >= nTotalKbM ? 0 : static_cast<uint32_t>(nTotalKbM - reserved);
}

TvDiskManager::TvDiskManager() : ZelCore(kOwnerRecorder), partitionsM(Pool(), kOwnerRecorder) {}

TvDiskManager::TvDiskManager(ZelMempool* pool, const TvDiskManager& other)
    : ZelCore(kOwnerExecutive), partitionsM(pool, kOwnerExecutive) {
  for (int32_t i = 0; i < other.partitionsM.Count(); i++) {
    auto* info = static_cast<TvDiskPartitionInfo*>(other.partitionsM.Get(i).get());
    partitionsM.Append(new (pool) TvDiskPartitionInfo(*info));
  }
}

TvDiskManager::~TvDiskManager() = default;

ZelStatus TvDiskManager::Load(ZelMempool* pool, ref<TvDiskManager>* out) {
  ref<TvDiskManager> manager = new (pool) TvDiskManager();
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
    manager->AddPartition(new (pool) TvDiskPartitionInfo(id, static_cast<uint32_t>(size < 0 ? 0 : size),
                                                         static_cast<uint32_t>(used < 0 ? 0 : used)));
  }
  *out = manager;
  return kZelOk;
}

void TvDiskManager::AddPartition(TvDiskPartitionInfo* info) {
  for (int32_t i = 0; i < partitionsM.Count(); i++) {
    if (static_cast<TvDiskPartitionInfo*>(partitionsM.Get(i).get())->GetId() == info->GetId()) {
      partitionsM.Set(i, info);
      return;
    }
  }
  partitionsM.Append(info);
}

ref<TvDiskPartitionInfo> TvDiskManager::GetPartition(int32_t id) const {
  for (int32_t i = 0; i < partitionsM.Count(); i++) {
    ref<ZelCore> p = partitionsM.Get(i);
    if (static_cast<TvDiskPartitionInfo*>(p.get())->GetId() == id) return static_cast<TvDiskPartitionInfo*>(p.get());
  }
  return nullptr;
}

ref<TvDiskPartitionInfo> TvDiskManager::GetPartitionAt(int32_t i) const {
  return static_cast<TvDiskPartitionInfo*>(partitionsM.Get(i).get());
}

void TvDiskManager::SetLiveCacheSize(uint32_t kb) {
  if (ref<TvDiskPartitionInfo> p = GetPartition(DbDiskSpaceAllocation::kUser)) p->SetLiveCacheSize(kb);
}

void TvDiskManager::SetOverhead(int32_t id, uint32_t kb) {
  if (ref<TvDiskPartitionInfo> p = GetPartition(id)) p->SetOverhead(kb);
}

void TvDiskManager::ResetSimCounters() {
  for (int32_t i = 0; i < partitionsM.Count(); i++) {
    ref<TvDiskPartitionInfo> p = GetPartitionAt(i);
    p->nSimUsageKbM = 0;
    p->nKeptUsageKbM = 0;
  }
}

void TvDiskManager::ResetKeptCounters() {
  for (int32_t i = 0; i < partitionsM.Count(); i++) GetPartitionAt(i)->nKeptUsageKbM = 0;
}

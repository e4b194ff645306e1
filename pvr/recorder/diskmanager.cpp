// Partition sizes come from the disk split; used space from its usage
// entries, each read in a retried job of its own.
#include "pvr/recorder/diskmanager.h"

#include <initializer_list>

#include "db/cache/dbjob.h"
#include "db/config/dbdiskspaceallocation.h"

TvDiskPartitionInfo::TvDiskPartitionInfo(ZelMempool* pool, int32_t id)
    : ZelCore(kOwnerExecutive),
      nTotalM(0),
      nUsedM(-1),
      nLiveCacheM(0),
      nOverheadM(0),
      nScheduledM(0),
      nKeptM(0),
      nIdM(id) {
  // The job writes to a local, and the field is set only on success, so a failed read leaves the
  // total at 0. Used space stays -1 until RefreshUsed has succeeded once.
  int32_t total = 0;
  ZelStatus status =
      DbRetryJob(pool, [&]() -> ZelStatus { return DbDiskSpaceAllocation::GetPartitionSize(pool, id, &total); });
  if (status == kZelOk) nTotalM = total;
}

// Takes the figures over without reading the database. The kept amount is the exception: it starts
// again at 0 in the copy.
TvDiskPartitionInfo::TvDiskPartitionInfo(const TvDiskPartitionInfo& other)
    : ZelCore(kOwnerExecutive),
      nTotalM(other.nTotalM),
      nUsedM(other.nUsedM),
      nLiveCacheM(other.nLiveCacheM),
      nOverheadM(other.nOverheadM),
      nScheduledM(other.nScheduledM),
      nKeptM(0),
      nIdM(other.nIdM) {}

void TvDiskPartitionInfo::RefreshUsed() {
  int32_t used = 0;
  ZelMempool* pool = Pool();
  ZelStatus status =
      DbRetryJob(pool, [&]() -> ZelStatus { return DbDiskSpaceAllocation::GetDiskUsed(pool, nIdM, &used); });
  // A failed read keeps the last known figure, or the initial -1 if there is none.
  if (status == kZelOk) nUsedM = used;
}

TvDiskManager::TvDiskManager(ZelMempool* pool) : ZelCore(kOwnerExecutive), partitionsM(pool, kOwnerExecutive) {
  for (int32_t id : {DbDiskSpaceAllocation::kUser, DbDiskSpaceAllocation::kClips, DbDiskSpaceAllocation::kBackground})
    partitionsM.Append(ref<TvDiskPartitionInfo>(new (pool) TvDiskPartitionInfo(pool, id)).get());
}

// Copies every entry rather than sharing it, so changes to the figures of one manager do not show
// in the other. The copies live in the same pool as the originals.
TvDiskManager::TvDiskManager(const TvDiskManager& other)
    : ZelCore(kOwnerExecutive), partitionsM(other.Pool(), kOwnerExecutive) {
  for (int32_t i = 0; i < other.Count(); i++)
    partitionsM.Append(ref<TvDiskPartitionInfo>(new (other.Pool()) TvDiskPartitionInfo(*other.At(i))).get());
}

// The pointer is borrowed from the list. The cast relies on both constructors adding nothing but
// TvDiskPartitionInfo entries.
TvDiskPartitionInfo* TvDiskManager::At(int32_t i) const {
  return static_cast<TvDiskPartitionInfo*>(partitionsM.Get(i).get());
}

// Null for an id that is not in the list, so callers test the result before using it.
ref<TvDiskPartitionInfo> TvDiskManager::FindPartition(int32_t id) const {
  for (int32_t i = 0; i < Count(); i++)
    if (At(i)->GetId() == id) return ref<TvDiskPartitionInfo>(At(i));
  return nullptr;
}

void TvDiskManager::RefreshUsed() {
  for (int32_t i = 0; i < Count(); i++) At(i)->RefreshUsed();
}

void TvDiskManager::ClearPlanning() {
  for (int32_t i = 0; i < Count(); i++) At(i)->ClearPlanning();
}

void TvDiskManager::ClearKept() {
  for (int32_t i = 0; i < Count(); i++) At(i)->ClearKept();
}

// The live cache is charged to the user partition alone.
void TvDiskManager::SetLiveCacheSize(int32_t kb) {
  ref<TvDiskPartitionInfo> p = FindPartition(DbDiskSpaceAllocation::kUser);
  if (p) p->SetLiveCache(kb);
}

int32_t TvDiskManager::GetLiveCacheSize() const {
  ref<TvDiskPartitionInfo> p = FindPartition(DbDiskSpaceAllocation::kUser);
  return p ? p->GetLiveCache() : 0;
}

void TvDiskManager::SetOverhead(int32_t id, int32_t kb) {
  ref<TvDiskPartitionInfo> p = FindPartition(id);
  if (p) p->SetOverhead(kb);
}

// An unknown id reads as 0, just like a partition without overhead, and SetOverhead ignores such
// an id silently.
int32_t TvDiskManager::GetOverhead(int32_t id) const {
  ref<TvDiskPartitionInfo> p = FindPartition(id);
  return p ? p->GetOverhead() : 0;
}

#pragma once
// The recorder's view of the media partitions: per partition (10 the
// viewer's recordings, 11 service clips, 12 background data) its total and
// what live caches, overhead, stored recordings and the scheduler's plans
// take of it. Kilobytes, in signed 32-bit words.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"

class ZelMempool;

class TvDiskPartitionInfo : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Used starts at -1 (never
  // refreshed); total from the partition split, 0 when it cannot be read.
  TvDiskPartitionInfo(ZelMempool* pool, int32_t id);
  // Copies all but kept, which starts at 0.
  explicit TvDiskPartitionInfo(const TvDiskPartitionInfo& other);

  int32_t GetTotal() const { return nTotalM; }
  int32_t GetUsed() const { return nUsedM; }
  int32_t GetLiveCache() const { return nLiveCacheM; }
  void SetLiveCache(int32_t kb) { nLiveCacheM = kb; }
  int32_t GetOverhead() const { return nOverheadM; }
  void SetOverhead(int32_t kb) { nOverheadM = kb; }
  void AddUsed(int32_t kb) { nUsedM += kb; }
  void SubtractUsed(int32_t kb) { nUsedM -= kb; }
  int32_t GetScheduled() const { return nScheduledM; }
  void SetScheduled(int32_t kb) { nScheduledM = kb; }
  void AddScheduled(int32_t kb) { nScheduledM += kb; }
  void SubtractScheduled(int32_t kb) { nScheduledM -= kb; }
  int32_t GetKept() const { return nKeptM; }
  void AddKept(int32_t kb) { nKeptM += kb; }
  void ClearKept() { nKeptM = 0; }
  int32_t GetId() const { return nIdM; }
  // Total less live cache and overhead.
  int32_t GetRecordingSpace() const { return nTotalM - nLiveCacheM - nOverheadM; }
  // Recording space less used.
  int32_t GetFree() const { return GetRecordingSpace() - nUsedM; }
  // Used from the database's disk-usage entries; left as it was on failure.
  void RefreshUsed();
  void ClearPlanning() {
    nScheduledM = 0;
    nKeptM = 0;
  }

  // Fields in order.
  int32_t nTotalM;
  int32_t nUsedM;
  int32_t nLiveCacheM;
  int32_t nOverheadM;
  int32_t nScheduledM;
  int32_t nKeptM;
  int32_t nIdM;
};

class TvDiskManager : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Partitions 10, 11, 12.
  explicit TvDiskManager(ZelMempool* pool);
  // An independent copy of every partition record, in order.
  explicit TvDiskManager(const TvDiskManager& other);

  // The first record with that id (new reference), or null.
  ref<TvDiskPartitionInfo> FindPartition(int32_t id) const;
  void RefreshUsed();
  void ClearPlanning();
  void ClearKept();
  // Partition 10's live cache (nothing, or 0, without partition 10).
  void SetLiveCacheSize(int32_t kb);
  int32_t GetLiveCacheSize() const;
  // Nothing, or 0, for a missing partition.
  void SetOverhead(int32_t id, int32_t kb);
  int32_t GetOverhead(int32_t id) const;
  int32_t Count() const { return partitionsM.Count(); }

  // Fields in order.
  ZelCoreArray partitionsM;  // of TvDiskPartitionInfo

 private:
  TvDiskPartitionInfo* At(int32_t i) const;
};

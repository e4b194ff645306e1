#pragma once
// The scheduler's figures for the disk partitions: one partition info per
// partition id (10 recordings, 11 clips, 12 background), each with its
// total, used, live-cache and overhead kilobytes, read from the database as
// the recorder's disk manager reads them. The schedule simulator plans on a
// private copy and keeps two working counters in it.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;

class TvSchedPartitionInfo : public ZelCore {
 public:
  // Make with operator new (size, pool).
  TvSchedPartitionInfo(int32_t id, uint32_t totalKb, uint32_t usedKb);
  // A copy charged to owner id 9.
  explicit TvSchedPartitionInfo(const TvSchedPartitionInfo& other);

  int32_t GetId() const { return idM; }
  uint32_t GetTotalSize() const { return nTotalKbM; }
  uint32_t GetUsedSize() const { return nUsedKbM; }
  uint32_t GetLiveCacheSize() const { return nLiveCacheKbM; }
  uint32_t GetOverhead() const { return nOverheadKbM; }
  void SetLiveCacheSize(uint32_t kb) { nLiveCacheKbM = kb; }
  void SetOverhead(uint32_t kb) { nOverheadKbM = kb; }
  // Planning capacity: total less live cache less overhead, 0 when those
  // exceed the total.
  uint32_t GetCapacity() const;

  // The simulator's counters; 64-bit so that a long plan cannot wrap them.
  uint64_t nSimUsageKbM = 0;
  uint64_t nKeptUsageKbM = 0;

 private:
  int32_t idM;
  uint32_t nTotalKbM;
  uint32_t nUsedKbM;
  uint32_t nLiveCacheKbM = 0;
  uint32_t nOverheadKbM = 0;
};

class TvSchedDiskManager : public ZelCore {
 public:
  // Make with operator new (size, pool): no partitions.
  TvSchedDiskManager();
  // A manager holding a copy of each of other's partitions (owner id 9).
  TvSchedDiskManager(ZelMempool* pool, const TvSchedDiskManager& other);
  ~TvSchedDiskManager() override;

  // Reads partitions 10, 11 and 12 in a retried job each (size and usage);
  // a partition whose size cannot be read is left out. Answers the first
  // failure other than errDbNotFound.
  static ZelStatus Load(ZelMempool* pool, ref<TvSchedDiskManager>* out);

  // Adds (or replaces) the partition of info's id; keeps a reference.
  void AddPartition(TvSchedPartitionInfo* info);
  // A new reference to the partition of that id, or null.
  ref<TvSchedPartitionInfo> GetPartition(int32_t id) const;
  int32_t GetPartitionCount() const { return partitionsM.Count(); }
  ref<TvSchedPartitionInfo> GetPartitionAt(int32_t i) const;
  // Partition 10's live-cache reserve; nothing without partition 10.
  void SetLiveCacheSize(uint32_t kb);
  void SetOverhead(int32_t id, uint32_t kb);
  // Both simulator counters of every partition to 0; the kept one alone.
  void ResetSimCounters();
  void ResetKeptCounters();

 private:
  ZelCoreArray partitionsM;
};

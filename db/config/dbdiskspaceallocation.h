#pragma once
// How the media space of the disk is divided between the recording
// partitions (10 the viewer's recordings, 11 service clips, 12 replaceable
// background), and how much of a partition is used. Sizes are kilobytes.
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelMempool;

class DbDiskSpaceAllocation {
 public:
  static constexpr int32_t kUser = 10;
  static constexpr int32_t kClips = 11;
  static constexpr int32_t kBackground = 12;

  // The media region's total and free kilobytes; "KELU_SIMULATED_DISK_SIZE"
  // and then "CONFLICT_DISK_SIZE" replace the total. REQUIRES: a volume.
  static ZelStatus GetMediaSpace(int32_t* total, int32_t* free);
  // A positive override, else the active configuration object, else the
  // compiled-in table; errDbNotFound when none gives a size.
  static ZelStatus GetPartitionSize(ZelMempool* pool, int32_t type, int32_t* size);
  // The sizes of the first table row that fits the media space.
  static ZelStatus FindActiveDiskConfiguration(ZelMempool* pool, int32_t* user, int32_t* clips,
                                               int32_t* background);
  // The sum of the partition's disk-usage entries; a missing folder is 0.
  static ZelStatus GetDiskUsed(ZelMempool* pool, int32_t type, int32_t* used);
  // "%s at line %d" for a non-zero status.
  static void LogError(int32_t line, ZelStatus status);
};

// The size from "/Config/DiskConfigurations/Active" with the excess over
// its MaxDiskSize shared out; errDbNotFound without that object.
ZelStatus GetPartitionSizeHelperNoRetry(ZelMempool* pool, int32_t type, int32_t* size);

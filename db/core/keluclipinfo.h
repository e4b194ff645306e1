#pragma once
// KeluClipInfo: one expirable clip of the replaceable-background partition
// (12), a VideoClip or a Recording that only expired loop sets or audio
// backgrounds play; and the seam through which the loader reads that
// partition's figures, which the disk-space split owns.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;

class KeluClipInfo : public ZelCore {
 public:
  static constexpr uint16_t kVideoClip = 60;
  static constexpr uint16_t kRecording = 14;

  // REQUIRES: made by operator new (size, pool).
  KeluClipInfo(DbObjId ref, uint16_t type, uint32_t kb, ZelTime expire)
      : ZelCore(kOwnerDatabase), refM(ref), tyClipM(type), sKbM(kb), tExpireM(expire) {}
  ~KeluClipInfo() override = default;

  DbObjId refM;
  uint16_t tyClipM;
  uint32_t sKbM;
  ZelTime tExpireM;
};

// A partition's figure in kilobytes: its size, or its used space.
using DbClipPartitionReader = ZelStatus (*)(ZelMempool* pool, int32_t type, int32_t* kb);

// The readers the loader weighs partition 12 with, set once at start-up by
// the owner of the disk-space split. Without them every clip gathering
// fails, and streams are refused with errDbClipLoadsDisallowed.
void DbSetClipPartitionReader(DbClipPartitionReader size, DbClipPartitionReader used);

#pragma once
// The transaction log as the transactions and the volume see it: records of
// volume events, and the two walks over an old log at mount,
// FsVolume::ProcessTransactionLog (roll-forward) and FsVolume::DumpOldLog
// (trace only), both defined in tmlog.cpp.
//
// Roll-forward queues run records (tag 0) and node records (tag 1) by
// TranId and applies a transaction's records, in log order, when its commit
// record (tag 2) is read: runs through FsRegion::ReplayRunRecord, nodes
// through FsNodeTable::ProcessLoggedNode. Records of transactions that
// abort or never end are dropped. A replay that fails ends the walk with
// its status, so the mount does not report success over a half-applied log.
#include <cstdint>

#include "mfs/fslog.h"
#include "mfs/fslogpage.h"
#include "mfs/fsvolume.h"
#include "runtime/zelstatus.h"

// Appends a 24-byte record of a volume event (tmLogSync, tmLogMount,
// tmLogRepair) with a fresh TranId drawn from the process's volume.
ZelStatus TmLogVolumeEvent(FsLog* log, uint32_t tag);

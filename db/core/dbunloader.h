#pragma once
// Taking objects out of the database: rubbish marks for the collector, and
// the removal operations that empty and delete an object file in bounded
// transactions, so that no name is left pointing at a freed file and no
// object that index bookkeeping still uses goes away.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// The context the callers make and hand to the removal operations, which
// allocate from its pool. Any ZelCore serves as well.
class DbUnloader : public ZelCore {
 public:
  DbUnloader() : ZelCore(kOwnerDatabase) {}
};

// Bit 0 of Bits: the collector may take the object.
constexpr uint32_t kDbBitRubbish = 0;
// Value removals in one transaction of DbDeleteSecondaryVersion, at most.
constexpr int32_t kDbRemovalBudget = 256;
// Transactions in a row that only mark index users for re-indexing; past
// them the users keep their links and the removal answers errDbStillIndexed.
constexpr int32_t kDbMaxReindexRounds = 8;

// Marks the file's primary as rubbish in a retried transaction of its own.
// REQUIRES: no current transaction.
ZelStatus DbMarkRubbish(ZelMempool* pool, uint32_t fsid);
// The same inside the caller's transaction, for a file that may be marked
// gone already; answers the open's status.
ZelStatus DbMarkRubbishGone(ZelCore* context, uint32_t fsid);
// Deletes the file's primary when it has no secondary (0x3001C when it has),
// writing the primary's type to *type. REQUIRES: no current transaction.
ZelStatus DbDeleteObjectQuick(ZelCore* unloader, uint32_t fsid, uint16_t* type);
// Quick deletion, and the full one when that fails.
ZelStatus DbDeleteObject(ZelCore* unloader, uint32_t fsid, uint16_t* type);
// Removes the secondary version, replaces the primary by a PlaceHolder,
// empties the old primary and deletes the PlaceHolder; *type gets the
// PlaceHolder's type. Each step in transactions of its own.
ZelStatus DbDeleteObjectFully(ZelCore* unloader, uint32_t fsid, uint16_t* type);
// Makes a PlaceHolder the file's primary (keeping the Version), the old
// primary its secondary. REQUIRES: no current transaction.
ZelStatus DbReplaceByPlaceHolder(ZelCore* unloader, uint32_t fsid);
// Empties and deletes the file's secondary object, kDbRemovalBudget value
// removals per transaction (fewer after errors). errDbNotFound when there
// is none. REQUIRES: no current transaction.
ZelStatus DbDeleteSecondaryVersion(ZelCore* unloader, uint32_t fsid);

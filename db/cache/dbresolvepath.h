#pragma once
// The name-space resolver that also answers how much of a path exists: a
// watch on the longest existing prefix breaks when the missing rest is made.
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelMempool;

// Looks path up in the current transaction. A missing or non-directory
// component (0x70001, 0x70005) drops the last component and tries again
// until a prefix exists ("/" always does): *exact 0, *fsid and *type of that
// prefix. Transient statuses are answered unchanged; errDbNotFound for a
// path that does not begin with '/'. REQUIRES: a current transaction.
ZelStatus DbCacheResolvePath(ZelMempool* pool, const char* path, int32_t* exact, uint32_t* fsid, uint8_t* type);

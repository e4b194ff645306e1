#pragma once
// The update history "/State/UpdateHistory": whether this database came
// through the upgrade from 1.3. Looked up by path at every access.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbupdatehistory.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// Inside the caller's job, by path; errDbNotFound when missing.
ZelStatus GetUpdateHistoryNoRetry(ZelMempool* pool, ref<DbUpdateHistory>* out);
// The same in a retried job.
ZelStatus GetUpdateHistory(ZelMempool* pool, ref<DbUpdateHistory>* out);
// The object's reference (also in *out), the null reference when missing.
DbObjId GetUpdateHistoryRef(DbObjId* out, ZelMempool* pool);
// A new object with its default, saved in a guard; *handle is none on
// failure.
ZelStatus CreateUpdateHistoryNoRetry(ref<DbUpdateHistory>* handle);
// WasUpgradedFrom1_3 := (flag != 0), creating the object when missing.
ZelStatus SetWasUpgradedFrom1_3(ZelMempool* pool, int32_t flag);

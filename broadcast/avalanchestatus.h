#pragma once
// The broadcast-data status a post-processing run leaves: the state
// object's last status (db/config/dbavalanchestateutil.h) and the
// service-log record "aval_pp".
#include <cstdint>

#include "db/schema/dbavalanchestate.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;

// The run's status values, also the sub-codes of event type 77.
enum AvalancheStatusValue : int32_t {
  kAvalStatusUnset = 0,
  kAvalStatusInProgress = 5,
  kAvalStatusSucceeded = 6,
  kAvalStatusFailed = 7,
};

// The status object, created when missing. 0 or the job's failure.
ZelStatus OpenAvalancheStatus(ZelMempool* pool, ref<DbAvalancheState>* out);
// The last status in a retried job; *value 0 when it cannot be read.
ZelStatus GetAvalancheStatus(ZelMempool* pool, int32_t* value);
// Stores 6 (ok) or 7 and writes "aval_pp" with the time as its id
// ("STATUS=SUCCESS" or "STATUS=FAIL_%08lX"). The store's status.
ZelStatus SetAvalancheResult(int32_t ok, ZelStatus error, ZelTime time, ZelMempool* pool, const char* source);

#pragma once
// The user interface's lasting state in "/State/Vismora": auto-detection,
// demo mode (which the process also keeps) and the serial-logging history.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbvismorastate.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// The job's status; the handle may be none after a failure.
ZelStatus GetVxState(ZelMempool* pool, ref<DbVismoraState>* out);
ZelStatus GetVxStateNoRetry(ref<DbVismoraState>* out);
// Finds or creates the object; hands back only its reference.
ZelStatus CreateVxStateNoRetry(ZelMempool* pool, DbObjId* id);
DbObjId GetCachedVxStateRef();

// Inside the caller's job: sets AutoDetect and saves.
ZelStatus SetAutoDetectNoRetry(int32_t value);
ZelStatus SetAutoDetect(ZelMempool* pool, int32_t value);
// AutoDetect, 0 on failure.
int32_t GetAutoDetect(ZelMempool* pool);
// On success the process's demo flag follows.
ZelStatus SetFDemoMode(ZelMempool* pool, int32_t value);
// useCache non-zero: the process's flag; else DemoMode != 0 (0 on failure).
int32_t GetDemoMode(ZelMempool* pool, int32_t useCache);
void InitVxStateInGlobals(ZelMempool* pool);

// Appends "%d %d %d" (on, day, seconds) when logging changed state; keeps
// the history under 21 entries by dropping the oldest five.
ZelStatus AddSerialLoggingHistory(ZelMempool* pool, int32_t on);

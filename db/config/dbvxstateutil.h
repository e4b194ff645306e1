#pragma once
// The user interface's lasting state in "/State/Vismora": auto-detection,
// demo mode (which the process also keeps), the guide's style and channel
// list, standby, the recordings' sort order, the last channel watched and
// the serial-logging history.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbvismorastate.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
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

// Reported under "NowShowingSortOrder".
ZelStatus SetNowShowingSortOrder(ZelMempool* pool, int32_t value);
// NowShowingSortOrder, 0 on failure.
int32_t GetNowShowingSortOrder(ZelMempool* pool);

// These setters and readers leave the reporting to their callers.
ZelStatus SetGuideStyle(ZelMempool* pool, int32_t value);
// *value is left alone on failure.
ZelStatus GetGuideStyle(ZelMempool* pool, int32_t* value);
// 0 none, 1, 2 or 3 (flags 4, 1 and 2).
ZelStatus SetGuideChannelList(ZelMempool* pool, int32_t value);
// Stores the list of the first of flags 4, 1, 2 that is set; else nothing.
void SetGuideChannelListFromFlags(ZelMempool* pool, uint32_t flags);
// The flag of the stored list; with none stored (or a failed read), 4 on a
// unit with a digital tuner, else 2.
uint32_t GetGuideChannelListFlags(ZelMempool* pool);
ZelStatus GetGuideChannelListNoRetry(ZelMempool* pool, int32_t* value);
ZelStatus SetStandbyModeActive(ZelMempool* pool, int32_t value);
// *flag is StandbyModeActive != 0; left alone on failure.
ZelStatus FStandbyModeActive(ZelMempool* pool, int32_t* flag);

// LastChannel := a new Channel inside the state with the item's number,
// station and source, in a guard inside the caller's job.
ZelStatus SetLastChannelNoRetry(const DbChannelListItem* item);
ZelStatus SetLastChannel(ZelMempool* pool, const DbChannelListItem* item);
// Inside the caller's job: errDbNotFound when no last channel is stored.
ZelStatus GetLastChannelNumber(int32_t* number, int32_t* source);

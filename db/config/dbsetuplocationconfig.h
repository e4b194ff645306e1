#pragma once
// Where the recorder is: the postal code, the time-zone code and the
// daylight-saving policy of "/State/LocationConfig". The process keeps the
// zone's offset and the daylight flag for the guide's time conversions.
// Setters report a final failure under "DbSetupLocationConfig".
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbtimezone.h"
#include "db/schema/dblocationconfig.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

constexpr ZelStatus errDbBadPostalCode = 0x9000a;

void GetLocationConfig(ref<DbLocationConfig>* out);
ZelStatus GetLocationConfigNoRetry(ref<DbLocationConfig>* out);
// Finds or creates the object; a new one on a unit with a digital tuner
// then gets the satellite start values (zone 1, daylight saving observed).
ZelStatus CreateLocationConfigNoRetry(ZelMempool* pool, DbObjId* id, ref<DbLocationConfig>* out);
DbObjId GetCachedLocationConfigRef();

int32_t GetTimeZoneOld();
// useCache non-zero: the process's copy; 0: the stored zone's offset.
int32_t GetTimeZoneOffset(int32_t useCache);
// useCache non-zero: the process's flag as set; 0: policy 2 stored.
int32_t FDaylightSavings(int32_t useCache);
// Copies the stored zone offset and daylight flag into the process.
void LoadLocationInGlobals();

// Sets TimeZoneOld on the handle (saved by the caller).
void SetTimeZoneNoRetry(DbLocationConfig* handle, int32_t code);
// Sets the policy (2 when on is non-zero, else 1) on the handle.
void SetDaylightSavingsNoRetry(DbLocationConfig* handle, int32_t on);
// Retried; the process's copy follows only a successful save.
ZelStatus SetTimeZone(ZelMempool* pool, int32_t code);
ZelStatus SetDaylightSavingsPolicy(ZelMempool* pool, int32_t on);

int32_t GetPostalCode(ZelMempool* pool, ref<ZelString>* string);
void SetPostalCode(ZelMempool* pool, ZelString* string);
// Stores the number zero-padded to at least five digits.
void SetPostalCodeNumber(ZelMempool* pool, int32_t number);
// The first five characters as decimal digits; errDbBadPostalCode (number
// 0) when unset, shorter than five or not digits.
ZelStatus GetPostalCodeNumber(ZelMempool* pool, int32_t* number);
// The satellite start values on a new object; 0 at once without a tuner.
ZelStatus SetLocationSatelliteStartNoRetry(ZelMempool* pool, DbLocationConfig* handle);

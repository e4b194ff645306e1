#pragma once
// What the recorder reports back to the service, and how: the settings of
// "/State/ArmConfig". The client token is a credential: nothing here logs it.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbarmconfig.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

void GetArmConfig(ref<DbArmConfig>* out);
ZelStatus GetArmConfigNoRetry(ref<DbArmConfig>* out);
// Finds or creates the object; an unset ThumbsLogMagicNumber becomes a
// random non-zero number, a set one (0 included) is kept.
ZelStatus CreateArmConfigNoRetry(DbObjId* id, ref<DbArmConfig>* out);
DbObjId GetCachedArmConfigRef();

ZelStatus SetThumbsLogMagicNumber(ZelMempool* pool, int32_t value);
ZelStatus SetBackhaulDataOn(ZelMempool* pool, int32_t value);
ZelStatus SetPersonalDataOn(ZelMempool* pool, int32_t value);
// The report of a failure names only the operation, never the token.
ZelStatus SetClientToken(ZelMempool* pool, ZelString* value);
ZelStatus SetForceBackhaul(ZelMempool* pool, int32_t value);
ZelStatus SetPublicLogFilter(ZelMempool* pool, ZelString* value);
// A time in seconds.
ZelStatus SetLastPrivateBackaul(ZelMempool* pool, int32_t value);
ZelStatus SetSetupDate(ZelMempool* pool, int32_t value);
int32_t FBackhaulDataOn();
int32_t FForceBackhaul();
int32_t FPersonalDataOn();
// 1 and the number when set; 0 and 0 otherwise.
int32_t GetThumbsLogMagicNumber(int32_t* number);
// 1 and the value when set; 0 and 0 otherwise.
int32_t GetLastPrivateBackhaul(int32_t* value);
int32_t GetSetupDate(int32_t* value);
// 1 with the stored string, else 0 with a new empty string; never null.
int32_t GetClientToken(ZelMempool* pool, ref<ZelString>* string);
int32_t GetPublicLogFilter(ZelMempool* pool, ref<ZelString>* string);

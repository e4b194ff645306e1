#pragma once
// What the service tells the recorder about its data subscription, kept in
// "/State/ServiceConfig". No reference is kept: every access looks the
// object up by its path.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbserviceconfig.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

void GetServiceConfig(ref<DbServiceConfig>* out);
// Runs CreateServiceConfigNoRetry on every call.
ZelStatus GetServiceConfigNoRetry(ref<DbServiceConfig>* out);
ZelStatus CreateServiceConfigNoRetry(DbObjId* id, ref<DbServiceConfig>* out);

class ZelMempool;

ZelStatus SetSwSystemName(ZelMempool* pool, ZelString* value);
// String getters: 1 and the stored string, else 0 and a new empty one.
int32_t GetSwSystemName(ZelMempool* pool, ref<ZelString>* string);
ZelStatus SetSequenceCookie(ZelMempool* pool, ZelString* value);
int32_t GetSequenceCookie(ZelMempool* pool, ref<ZelString>* string);
// The data groups the recorder receives, in order. REQUIRES of an index:
// below GetNumDataGroupListsNoRetry.
ZelStatus AddDataGroupLists(ZelMempool* pool, ZelString* value);
ZelStatus RemoveDataGroupListsAtIndex(ZelMempool* pool, int32_t index);
ZelStatus RemoveAllDataGroupLists(ZelMempool* pool);
// In a retried job of its own; 0 after a failure.
int32_t GetNumDataGroupListsNoRetry(ZelMempool* pool);
// Inside the caller's job; *count 0 on failure.
ZelStatus CountDataGroupListsNoRetry(int32_t* count);
// Never null: empty after a failure.
void GetDataGroupListAt(ref<ZelString>* out, ZelMempool* pool, int32_t index);
ZelStatus GetDataGroupListAtNoRetry(int32_t index, ref<ZelString>* string);

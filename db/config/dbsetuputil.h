#pragma once
// The Setup object "/Setup" and its signal sources, one per hookup, by their
// index in its Source list. Setters and logged getters report a final
// failure under "DbSetupUtil". REQUIRES of every index: below
// GetNumSignalSources (the list access refuses others).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// A handle that is never null; a database failure stops the process.
void GetSetup(ref<DbSetup>* out);
// Inside the caller's job: the object, created on the process's first access.
ZelStatus GetSetupNoRetry(ref<DbSetup>* out);
// Finds or creates the object, gives it its default source when it has none, saves it.
ZelStatus CreateSetupNoRetry(ZelMempool* pool, DbObjId* id, ref<DbSetup>* out);
// The Setup object's reference, accessing it first when this process has not.
DbObjId GetSetupRef();
// A first source (type 1, or 6 on a unit with a digital tuner) when the list is empty.
ZelStatus SetSetupDefaultsNoRetry(ZelMempool* pool, DbSetup* setup);

int32_t GetNumSignalSources(ZelMempool* pool);
int32_t FSignalSourceExists(ZelMempool* pool, int32_t index);
// Inside the caller's job.
ZelStatus GetSignalSourceNoRetry(int32_t index, ref<DbSignalSource>* out);
// Appends a source; digit count and remote method -1 leave them unset.
ZelStatus CreateSignalSource(ZelMempool* pool, int32_t signalType, int32_t connector, int32_t numDigits,
                             int32_t remoteMethod);
// Empties Source (the subobjects stay in the file).
ZelStatus RemoveSignalSources(ZelMempool* pool);
ZelStatus CleanupChannels(ZelMempool* pool, int32_t index);

ZelStatus SetSignalSourceSignalType(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceConnector(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceRFChannel(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceRemoteMethod(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceNumDigits(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceDigitDelay(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceUnattendedDigitDelay(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceEnterKeyRequired(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetSignalSourceIrCode(ZelMempool* pool, int32_t index, int32_t value);
ZelStatus SetVBRSetting(ZelMempool* pool, int32_t index, int32_t value);
// The source points at the Component; a failed fetch leaves it unchanged and is answered.
ZelStatus SetSignalSourceBoxBrand(ZelMempool* pool, int32_t index, const DbObjId& component);
ZelStatus SetSignalSourceBoxBrandFsId(ZelMempool* pool, int32_t index, uint32_t fsid);

// Retried getters: the attribute, or the default when unset or unreadable.
int32_t GetSignalSourceSignalType(ZelMempool* pool, int32_t index);
int32_t GetSignalSourceConnector(ZelMempool* pool, int32_t index);
int32_t GetSignalSourceRFChannel(ZelMempool* pool, int32_t index);
int32_t GetSignalSourceRemoteMethod(ZelMempool* pool, int32_t index);  // 2 by default
int32_t GetSignalSourceDigitDelay(ZelMempool* pool, int32_t index);
int32_t GetSignalSourceUnattendedDigitDelay(ZelMempool* pool, int32_t index);
int32_t GetSignalSourceEnterKeyRequired(ZelMempool* pool, int32_t index);
int32_t GetSignalSourceIrCode(ZelMempool* pool, int32_t index);
int32_t FVbrEnabled(ZelMempool* pool, int32_t index);
void GetSignalSourceBoxBrand(DbObjId* out, ZelMempool* pool, int32_t index);
// The digit count (2 by default); a receiver of type 2 or 3 without a valid
// one gets 2 or 3 stored.
int32_t GetAndMaybeSetSignalSourceNumDigits(ZelMempool* pool, int32_t index);

// Inside the caller's job; *type 0 when unset or on error.
ZelStatus GetSignalSourceSignalTypeNoRetry(int32_t index, int32_t* type);
// Of the given Setup handle, inside the caller's job: errDbNotFound and 0 when unset.
ZelStatus GetSignalTypeOfSource(ZelMempool* pool, DbSetup* setup, int32_t index, int32_t* type);
ZelStatus SetSignalSourceNumDigitsNoRetry(int32_t index, int32_t numDigits);
// 1 and the first source of type 2 or 5; 0 and the number of sources otherwise.
int32_t FindSignalSourceOfType2or5(ZelMempool* pool, int32_t* index);
// Whether an external receiver of type 3 is driven by a remote method other
// than 2; always 0 on a unit with a digital tuner.
int32_t FSerialCableBoxControl(ZelMempool* pool);

// The hookup choice of guided setup, kept in the process only.
int32_t FHookupAntenna();
void SetHookupAntenna(int32_t value);
int32_t FHookupCable();
void SetHookupCable(int32_t value);
int32_t FHookupCableBox();
void SetHookupCableBox(int32_t value);

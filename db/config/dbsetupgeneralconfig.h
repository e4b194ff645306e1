#pragma once
// The general settings of "/State/GeneralConfig" and the setup-completion
// bits every process asks about; the user-interface process keeps a copy of
// the bits. Setters report a final failure under "DbSetupGeneralConfig".
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbgeneralconfig.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// Completion bits of Complete.
constexpr int32_t kSetupAllComplete = 1;
constexpr int32_t kSetupCompleteBit1 = 2;
constexpr int32_t kSetupCompleteBit2 = 4;  // units with a digital tuner only

// A handle that is never null; a database failure stops the process.
void GetGeneralConfig(ref<DbGeneralConfig>* out);
// Inside the caller's job: the object, created and filled in on the
// process's first access.
ZelStatus GetGeneralConfigNoRetry(ref<DbGeneralConfig>* out);
// Finds or creates the object, sets BannerTimeout and VcrIrCodeNum to 0
// when unset, and saves it.
ZelStatus CreateGeneralConfigNoRetry(ZelMempool* pool, DbObjId* id, ref<DbGeneralConfig>* out);
DbObjId GetCachedGeneralConfigRef();

ZelStatus SetBannerTimeout(ZelMempool* pool, int32_t value);
// Stores 1 for any non-zero value.
ZelStatus SetFDisableAutoRecord(ZelMempool* pool, int32_t value);
ZelStatus SetVCRDeviceCode(ZelMempool* pool, int32_t value);
ZelStatus SetRemoteAddress(ZelMempool* pool, int32_t value);
ZelStatus SetAdvancedTheme(ZelMempool* pool, int32_t value);

// Sets (value non-zero) or clears the bits of state (0 clears all) and
// derives bit 0; on success the process's copy follows.
ZelStatus SetComplete(ZelMempool* pool, int32_t state, int32_t value);
// SetComplete of bit 1, then of bit 2: the second status.
ZelStatus SetSetupCompleteBits1And2(ZelMempool* pool, int32_t value);
// Copies the stored bits into the process.
void LoadSetupCompleteBits();

// useCache non-zero: the process's copy; 0: the database.
int32_t GetSetupCompleteBits(int32_t useCache);
int32_t TestSetupCompleteBits(int32_t mask, int32_t useCache);
int32_t FSetupCompleteBit1(int32_t useCache);
int32_t FSetupNotComplete(int32_t useCache);
int32_t FSetupCompleteBit2(int32_t useCache);
// Bit 1, and bit 2 as well on a unit with a digital tuner.
int32_t FSetupComplete(int32_t useCache);

// 1 and the value when set; 0 and 0 otherwise.
int32_t GetBannerTimeout(int32_t* value);
int32_t GetVcrIrCodeNum(int32_t* value);
// DisableAutoRec equals 1.
int32_t FDisableAutoRec();
// Inside the caller's job; *flag 0 when the read fails.
ZelStatus FDisableAutoRecNoRetry(int32_t* flag);
int32_t GetRemoteAddress();
int32_t GetAdvancedTheme();
int32_t FFrontIrBlaster();

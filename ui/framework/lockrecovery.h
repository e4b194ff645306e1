#pragma once
// The day's recovery code for a forgotten lock code: four digits that the
// service desk can work out for one unit and one GMT day. It is a keyed hash
// of the serial number and the date, keyed with this unit's own secret (made
// at first use), so one leaked code opens one box for one day only.
#include <cstdint>
#include <string>

#include "runtime/zeltime.h"

class ZelMempool;
class ZelString;

// The secret, 32 random bytes, mode 0600.
constexpr const char* kLockRecoveryKeyPath = "/var/persist/lockrecovery.key";
// "0" turns recovery codes off; anything else (or nothing) leaves them on.
constexpr const char* kLockRecoverySetting = "KELU_LOCK_RECOVERY";

// 1000..9999 for the serial ("SerialNumber") and the GMT date of `now`
// under the key; the same inputs give the same code.
int32_t LockRecoveryCodeFor(const std::string& key, const char* serial, const ZelTime& now);
// The unit's secret, made on first use; false when it cannot be read or made.
bool LockRecoveryKey(std::string* key);
// The day's code as text for CheckLockCode's recovery argument; null when
// recovery is off or the secret is unavailable. Never logged.
void GetLockRecoveryCode(ZelMempool* pool, ref<ZelString>* out);

#pragma once
// How the recorder dials the service and the bookkeeping of its daily call,
// kept in "/State/PhoneConfig". Setters and the option record report a final
// failure under "DbSetupPhoneConfig".
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbphoneconfig.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ZelMempool;

// A handle that is never null; a database failure stops the process.
void GetPhoneConfig(ref<DbPhoneConfig>* out);
// Inside the caller's job: the object, created and filled in on the
// process's first access.
ZelStatus GetPhoneConfigNoRetry(ref<DbPhoneConfig>* out);
// Finds or creates the object; LastSuccessCallSecInDay := 0 and the two
// prefixes := "" when unset; saves it.
ZelStatus CreatePhoneConfigNoRetry(ZelMempool* pool, DbObjId* id, ref<DbPhoneConfig>* out);
DbObjId GetCachedPhoneConfigRef();

// Setters: the retried setter; the answer is the final status, already logged.
ZelStatus SetDialPrefix(ZelMempool* pool, ZelString* value);
ZelStatus SetDialMethod(ZelMempool* pool, int32_t value);
ZelStatus SetCallWaitingPrefix(ZelMempool* pool, ZelString* value);
ZelStatus SetDialHookCheck(ZelMempool* pool, int32_t value);
ZelStatus SetDialToneCheck(ZelMempool* pool, int32_t value);
ZelStatus SetDialInNum(ZelMempool* pool, ZelString* value);
ZelStatus SetDialInAreaCode(ZelMempool* pool, ZelString* value);
ZelStatus SetDialInPrefix(ZelMempool* pool, ZelString* value);
ZelStatus SetLocalAreaCode(ZelMempool* pool, ZelString* value);
ZelStatus SetTollFreeAuth(ZelMempool* pool, int32_t value);
ZelStatus SetTollFreeNum(ZelMempool* pool, ZelString* value);
ZelStatus SetCallStatusInfo(ZelMempool* pool, ZelString* value);
ZelStatus SetDialConfig(ZelMempool* pool, ZelString* value);
ZelStatus SetInvetoryFile(ZelMempool* pool, ZelString* value);
ZelStatus SetCallInProgress(ZelMempool* pool, int32_t value);
// Seconds since 1970.
ZelStatus SetLastCallAttempt(ZelMempool* pool, int32_t seconds);
ZelStatus SetLastSuccessCall(ZelMempool* pool, int32_t seconds);
ZelStatus SetNextCallAttempt(ZelMempool* pool, int32_t seconds);
ZelStatus SetLastSuccessPgdCall(ZelMempool* pool, int32_t seconds);
ZelStatus SetLastDialInUpdateDate(ZelMempool* pool, int32_t day);

// Stores a copy of status, or (status null) a new string of text.
void SetLastCallStatus(ZelMempool* pool, ZelString* status, const char* text);
// Area code, prefix, number in this order: the last status.
ZelStatus SetDialInNumber(ZelMempool* pool, ZelString* areaCode, ZelString* prefix, ZelString* number);
// Dials the toll-free number from now on and marks the authorisation 2.
void UseTollFreeForDialIn(ZelMempool* pool);
// Back to 1 unless the authorisation is 3.
void ResetTollFreeAuth(ZelMempool* pool);

// String getters: 1 and the stored string, else 0 and a new empty one.
int32_t GetDialPrefix(ZelMempool* pool, ref<ZelString>* string);
int32_t GetCallWaitingPrefix(ZelMempool* pool, ref<ZelString>* string);
int32_t GetDialInNum(ZelMempool* pool, ref<ZelString>* string);
int32_t GetDialInAreaCode(ZelMempool* pool, ref<ZelString>* string);
int32_t GetDialInPrefix(ZelMempool* pool, ref<ZelString>* string);
int32_t GetLocalAreaCode(ZelMempool* pool, ref<ZelString>* string);
int32_t GetTollFreeNum(ZelMempool* pool, ref<ZelString>* string);
int32_t GetCallStatusInfo(ZelMempool* pool, ref<ZelString>* string);
int32_t GetDialConfig(ZelMempool* pool, ref<ZelString>* string);
int32_t GetInventoryFile(ZelMempool* pool, ref<ZelString>* string);
// Never null: a new empty string when unset.
void GetLastCallStatus(ref<ZelString>* out, ZelMempool* pool);
// Prefix, area code and number, each only when set.
void GetFullDialInNumber(ref<ZelString>* out, ZelMempool* pool);

int32_t GetDialMethod();
int32_t FDialHookCheck();
int32_t FDialToneCheck();
int32_t GetCallInProgress();
int32_t GetAuthTollFree();
// Authorisation 1 to 3.
int32_t FAuthTollFree();
int32_t FTollFreeAuth3();

// 1 and the stored value when set, else 0 and 0.
int32_t GetLastCallAttempt(int32_t* seconds);
int32_t GetLastSuccessCall(int32_t* seconds);
int32_t GetNextCallAttempt(int32_t* seconds);
int32_t GetLastSuccessPgdCall(int32_t* seconds);
int32_t GetLastDialInUpdateDate(int32_t* day);
// The stored seconds as a system time; 0 when unset.
void GetLastCallAttemptTime(ZelTime* time);
void GetLastSuccessCallTime(ZelTime* time);
void GetNextCallAttemptTime(ZelTime* time);
void GetLastSuccessPgdCallTime(ZelTime* time);

// LastCallStatus is "Pending Restart".
int32_t FPendingRestart(ZelMempool* pool);
// No dial-in update stored for today's day number.
int32_t FDialInUpdateDue();
int32_t FDialInEmpty(ZelMempool* pool);
int32_t FDialInIsTollFree(ZelMempool* pool);
// The dial-in number is a local call: toll-free as authorised, else listed
// under the local area code's AreaCode object.
int32_t FDialInNumberLocal(ZelMempool* pool);
// Empty prefixes (both set), tone dialling, hook check on, dial-tone check off.
int32_t FDialOptionsPlainHookCheck();

// The dialling options a settings screen edits as a whole. Made in a pool
// (new (pool) SetupDialOptions(pool)); its strings live in the same pool,
// which is also the pool of the job that saves it.
class SetupDialOptions : public ZelCore {
 public:
  explicit SetupDialOptions(ZelMempool* pool);
  ~SetupDialOptions() override;

  // Copies what is set; an unset string keeps the member as it was.
  void LoadFromDatabase();
  // Stores every option (strings marked set even when empty); the status.
  ZelStatus SaveOptionsToDatabase();
  void CopyFrom(const SetupDialOptions* other);
  // 1 when every string and number is equal.
  int32_t Equals(const SetupDialOptions* other) const;

  ref<ZelString> dialPrefixM;
  ref<ZelString> callWaitingPrefixM;
  ref<ZelString> dialInNumM;
  ref<ZelString> dialInAreaCodeM;
  ref<ZelString> dialInPrefixM;
  int32_t dialMethodM;
  int32_t hookCheckM;
  int32_t dialToneCheckM;
};

#include "db/config/dbsetupphoneconfig.h"

#include <string>

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/config/dbconfigstring.h"
#include "db/schema/dbareacode.h"
#include "db/schema/dbcityphonenum.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kUnit = "DbSetupPhoneConfig";
constexpr const char* kPendingRestart = "Pending Restart";

ZelStatus NoRetry(ref<DbPhoneConfig>* out) { return GetPhoneConfigNoRetry(out); }

template <class Apply>
ZelStatus SetPhone(ZelMempool* pool, const char* operation, Apply apply) {
  return DbConfigSet<DbPhoneConfig>(pool, kUnit, operation, NoRetry, apply);
}

ref<DbPhoneConfig> Phone() {
  ref<DbPhoneConfig> h;
  GetPhoneConfig(&h);
  return h;
}

// The stored string, or "" when unset.
std::string Text(bool has, const ref<ZelString>& s) { return has && s ? s->Utf8() : ""; }

std::string DialInNum(const DbPhoneConfig* h) {
  ref<ZelString> s;
  h->GetDialInNum(&s);
  return Text(h->HasDialInNum(), s);
}

std::string TollFreeNum(const DbPhoneConfig* h) {
  ref<ZelString> s;
  h->GetTollFreeNum(&s);
  return Text(h->HasTollFreeNum(), s);
}

int32_t Optional(bool has, int32_t stored, int32_t* value) {
  *value = has ? stored : 0;
  return has ? 1 : 0;
}

void AsTime(bool has, int32_t seconds, ZelTime* time) {
  *time = ZelTime(has ? static_cast<int64_t>(seconds) * ZelTime::kNsPerSec : 0);
}

ZelString* Copy(ZelMempool* pool, const ZelString* s) { return new (pool) ZelString(s); }

// Whether the AreaCode object of areaCode lists number among its entries;
// any failed fetch answers no.
int32_t ListedUnderAreaCode(ZelMempool* pool, const std::string& areaCode, const std::string& number) {
  // The code comes from the service and the viewer: it may name one entry
  // of "/AreaCode", made of digits, and nothing else.
  if (areaCode.empty() || areaCode.find_first_not_of("0123456789") != std::string::npos) return 0;
  std::string path = "/AreaCode/" + areaCode;
  ref<DbAreaCode> area;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    area = nullptr;
    return DbAreaCode::FetchByPath(path.c_str(), &area);
  });
  if (s != kZelOk || !area) return 0;
  std::string formed = areaCode + number;
  for (int32_t i = 0; i < area->GetCityPhoneNumCount(); i++) {
    ref<DbCityPhoneNum> entry;
    s = DbRetryJob(pool, [&]() -> ZelStatus {
      entry = nullptr;
      return area->GetCityPhoneNumObject(i, &entry);
    });
    if (s != kZelOk || !entry) return 0;
    ref<ZelString> phone;
    entry->GetPhoneNum(&phone);
    if (phone && formed == phone->Utf8()) return 1;
  }
  return 0;
}

}  // namespace

void GetPhoneConfig(ref<DbPhoneConfig>* out) { DbConfigGet(kUnit, "GetPhoneConfig", NoRetry, out); }

ZelStatus GetPhoneConfigNoRetry(ref<DbPhoneConfig>* out) {
  auto create = [](DbObjId* id, ref<DbPhoneConfig>* h) {
    return CreatePhoneConfigNoRetry(ZelThread::CurrentPool(), id, h);
  };
  return DbConfigGetCached(DbGetPhoneConfigRef, DbSetPhoneConfigRef, create, out);
}

ZelStatus CreatePhoneConfigNoRetry(ZelMempool* pool, DbObjId* id, ref<DbPhoneConfig>* out) {
  auto fill = [pool](DbPhoneConfig* h) {
    if (!h->HasLastSuccessCallSecInDay()) h->SetLastSuccessCallSecInDay(0);
    if (!h->HasDialPrefix()) h->SetDialPrefix(new (pool) ZelString(""));
    if (!h->HasCallWaitingPrefix()) h->SetCallWaitingPrefix(new (pool) ZelString(""));
    return kZelOk;
  };
  return DbConfigCreate(DbPhoneConfig::FetchDefault, fill, id, out);
}

DbObjId GetCachedPhoneConfigRef() { return DbGetPhoneConfigRef(); }

#define PHONE_SETTER(Operation, Setter, Type)                                                      \
  ZelStatus Operation(ZelMempool* pool, Type value) {                                              \
    return SetPhone(pool, #Operation, [&](DbPhoneConfig* h) { h->Setter(value); });                \
  }

PHONE_SETTER(SetDialPrefix, SetDialPrefix, ZelString*)
PHONE_SETTER(SetDialMethod, SetDialMethod, int32_t)
PHONE_SETTER(SetCallWaitingPrefix, SetCallWaitingPrefix, ZelString*)
PHONE_SETTER(SetDialHookCheck, SetDialHookCheck, int32_t)
PHONE_SETTER(SetDialToneCheck, SetDialToneCheck, int32_t)
PHONE_SETTER(SetDialInNum, SetDialInNum, ZelString*)
PHONE_SETTER(SetDialInAreaCode, SetDialInAreaCode, ZelString*)
PHONE_SETTER(SetDialInPrefix, SetDialInPrefix, ZelString*)
PHONE_SETTER(SetLocalAreaCode, SetLocalAreaCode, ZelString*)
PHONE_SETTER(SetTollFreeAuth, SetAuthTollFree, int32_t)
PHONE_SETTER(SetTollFreeNum, SetTollFreeNum, ZelString*)
PHONE_SETTER(SetCallStatusInfo, SetCallStatusInfo, ZelString*)
PHONE_SETTER(SetDialConfig, SetDialConfig, ZelString*)
PHONE_SETTER(SetInvetoryFile, SetInventoryFile, ZelString*)
PHONE_SETTER(SetCallInProgress, SetCallInProgress, int32_t)
PHONE_SETTER(SetLastCallAttempt, SetLastCallAttemptSecInDay, int32_t)
PHONE_SETTER(SetLastSuccessCall, SetLastSuccessCallSecInDay, int32_t)
PHONE_SETTER(SetNextCallAttempt, SetNextCallAttemptSecInDay, int32_t)
PHONE_SETTER(SetLastSuccessPgdCall, SetLastSuccessPgdCallSecInDay, int32_t)
PHONE_SETTER(SetLastDialInUpdateDate, SetLastDialInUpdateDate, int32_t)

#undef PHONE_SETTER

void SetLastCallStatus(ZelMempool* pool, ZelString* status, const char* text) {
  ref<ZelString> value = status ? Copy(pool, status) : new (pool) ZelString(text);
  SetPhone(pool, "SetLastCallStatus", [&](DbPhoneConfig* h) { h->SetLastCallStatus(value.get()); });
}

ZelStatus SetDialInNumber(ZelMempool* pool, ZelString* areaCode, ZelString* prefix, ZelString* number) {
  SetDialInAreaCode(pool, areaCode);
  SetDialInPrefix(pool, prefix);
  return SetDialInNum(pool, number);
}

void UseTollFreeForDialIn(ZelMempool* pool) {
  ref<ZelString> tollFree;
  GetTollFreeNum(pool, &tollFree);
  SetDialInNum(pool, tollFree.get());
  ref<ZelString> empty = new (pool) ZelString("");
  SetDialInAreaCode(pool, empty.get());
  SetDialInPrefix(pool, empty.get());
  SetTollFreeAuth(pool, 2);
}

void ResetTollFreeAuth(ZelMempool* pool) {
  if (GetAuthTollFree() != 3) SetTollFreeAuth(pool, 1);
}

#define PHONE_STRING_GETTER(Operation, Attr)                                                              \
  int32_t Operation(ZelMempool* pool, ref<ZelString>* string) {                                           \
    ref<DbPhoneConfig> h = Phone();                                                                       \
    return DbConfigGetString(pool, h->Has##Attr(), [&](ref<ZelString>* s) { h->Get##Attr(s); }, string); \
  }

PHONE_STRING_GETTER(GetDialPrefix, DialPrefix)
PHONE_STRING_GETTER(GetCallWaitingPrefix, CallWaitingPrefix)
PHONE_STRING_GETTER(GetDialInNum, DialInNum)
PHONE_STRING_GETTER(GetDialInAreaCode, DialInAreaCode)
PHONE_STRING_GETTER(GetDialInPrefix, DialInPrefix)
PHONE_STRING_GETTER(GetLocalAreaCode, LocalAreaCode)
PHONE_STRING_GETTER(GetTollFreeNum, TollFreeNum)
PHONE_STRING_GETTER(GetCallStatusInfo, CallStatusInfo)
PHONE_STRING_GETTER(GetDialConfig, DialConfig)
PHONE_STRING_GETTER(GetInventoryFile, InventoryFile)

#undef PHONE_STRING_GETTER

void GetLastCallStatus(ref<ZelString>* out, ZelMempool* pool) {
  ref<DbPhoneConfig> h = Phone();
  DbConfigGetString(pool, h->HasLastCallStatus(), [&](ref<ZelString>* s) { h->GetLastCallStatus(s); }, out);
}

void GetFullDialInNumber(ref<ZelString>* out, ZelMempool* pool) {
  ref<DbPhoneConfig> h = Phone();
  ref<ZelString> prefix, area, number;
  h->GetDialInPrefix(&prefix);
  h->GetDialInAreaCode(&area);
  h->GetDialInNum(&number);
  std::string full = Text(h->HasDialInPrefix(), prefix) + Text(h->HasDialInAreaCode(), area) +
                     Text(h->HasDialInNum(), number);
  *out = new (pool) ZelString(full.c_str());
}

int32_t GetDialMethod() { return Phone()->GetDialMethod(); }
int32_t FDialHookCheck() { return Phone()->GetDialHookCheck() != 0; }
int32_t FDialToneCheck() { return Phone()->GetDialToneCheck() != 0; }
int32_t GetCallInProgress() { return Phone()->GetCallInProgress() != 0; }
int32_t GetAuthTollFree() { return Phone()->GetAuthTollFree(); }

int32_t FAuthTollFree() {
  int32_t auth = GetAuthTollFree();
  return auth >= 1 && auth <= 3;
}

int32_t FTollFreeAuth3() { return GetAuthTollFree() == 3; }

int32_t GetLastCallAttempt(int32_t* seconds) {
  ref<DbPhoneConfig> h = Phone();
  return Optional(h->HasLastCallAttemptSecInDay(), h->GetLastCallAttemptSecInDay(), seconds);
}

int32_t GetLastSuccessCall(int32_t* seconds) {
  ref<DbPhoneConfig> h = Phone();
  return Optional(h->HasLastSuccessCallSecInDay(), h->GetLastSuccessCallSecInDay(), seconds);
}

int32_t GetNextCallAttempt(int32_t* seconds) {
  ref<DbPhoneConfig> h = Phone();
  return Optional(h->HasNextCallAttemptSecInDay(), h->GetNextCallAttemptSecInDay(), seconds);
}

int32_t GetLastSuccessPgdCall(int32_t* seconds) {
  ref<DbPhoneConfig> h = Phone();
  return Optional(h->HasLastSuccessPgdCallSecInDay(), h->GetLastSuccessPgdCallSecInDay(), seconds);
}

int32_t GetLastDialInUpdateDate(int32_t* day) {
  ref<DbPhoneConfig> h = Phone();
  return Optional(h->HasLastDialInUpdateDate(), h->GetLastDialInUpdateDate(), day);
}

void GetLastCallAttemptTime(ZelTime* time) {
  ref<DbPhoneConfig> h = Phone();
  AsTime(h->HasLastCallAttemptSecInDay(), h->GetLastCallAttemptSecInDay(), time);
}

void GetLastSuccessCallTime(ZelTime* time) {
  ref<DbPhoneConfig> h = Phone();
  AsTime(h->HasLastSuccessCallSecInDay(), h->GetLastSuccessCallSecInDay(), time);
}

void GetNextCallAttemptTime(ZelTime* time) {
  ref<DbPhoneConfig> h = Phone();
  AsTime(h->HasNextCallAttemptSecInDay(), h->GetNextCallAttemptSecInDay(), time);
}

void GetLastSuccessPgdCallTime(ZelTime* time) {
  ref<DbPhoneConfig> h = Phone();
  AsTime(h->HasLastSuccessPgdCallSecInDay(), h->GetLastSuccessPgdCallSecInDay(), time);
}

int32_t FPendingRestart(ZelMempool* pool) {
  ref<ZelString> status;
  GetLastCallStatus(&status, pool);
  return ZelString::EqualsUtf8(status.get(), kPendingRestart);
}

int32_t FDialInUpdateDue() {
  int32_t stored = 0;
  if (!GetLastDialInUpdateDate(&stored)) return 1;
  ZelTime now;
  now.SetNow();
  int32_t today = 0, seconds = 0;
  now.ToDaySeconds(&today, &seconds);
  return stored != today;
}

int32_t FDialInEmpty(ZelMempool*) { return DialInNum(Phone().get()).empty(); }

int32_t FDialInIsTollFree(ZelMempool*) {
  ref<DbPhoneConfig> h = Phone();
  std::string number = DialInNum(h.get());
  return number.empty() || number == TollFreeNum(h.get());
}

int32_t FDialInNumberLocal(ZelMempool* pool) {
  ref<DbPhoneConfig> h = Phone();
  std::string number = DialInNum(h.get());
  if (number.empty() || number == TollFreeNum(h.get())) return FAuthTollFree();
  if (!h->HasLocalAreaCode()) return 0;
  ref<ZelString> local;
  h->GetLocalAreaCode(&local);
  return ListedUnderAreaCode(pool, Text(true, local), number);
}

int32_t FDialOptionsPlainHookCheck() {
  ref<DbPhoneConfig> h = Phone();
  if (!h->HasDialPrefix() || !h->HasCallWaitingPrefix()) return 0;
  ref<ZelString> dial, waiting;
  h->GetDialPrefix(&dial);
  h->GetCallWaitingPrefix(&waiting);
  return Text(true, dial).empty() && Text(true, waiting).empty() && h->GetDialMethod() == 0 &&
         h->GetDialHookCheck() == 1 && h->GetDialToneCheck() == 0;
}

SetupDialOptions::SetupDialOptions(ZelMempool* pool)
    : ZelCore(kOwnerDatabase),
      dialPrefixM(new (pool) ZelString("")),
      callWaitingPrefixM(new (pool) ZelString("")),
      dialInNumM(new (pool) ZelString("")),
      dialInAreaCodeM(new (pool) ZelString("")),
      dialInPrefixM(new (pool) ZelString("")),
      dialMethodM(0),
      hookCheckM(0),
      dialToneCheckM(0) {}

SetupDialOptions::~SetupDialOptions() = default;

void SetupDialOptions::LoadFromDatabase() {
  ref<DbPhoneConfig> h = Phone();
  auto load = [&](bool has, void (DbPhoneConfigBase::*get)(ref<ZelString>*) const, ref<ZelString>* member) {
    if (!has) return;
    ref<ZelString> stored;
    (h.get()->*get)(&stored);
    if (stored) *member = Copy(Pool(), stored.get());
  };
  load(h->HasDialPrefix(), &DbPhoneConfigBase::GetDialPrefix, &dialPrefixM);
  load(h->HasCallWaitingPrefix(), &DbPhoneConfigBase::GetCallWaitingPrefix, &callWaitingPrefixM);
  load(h->HasDialInNum(), &DbPhoneConfigBase::GetDialInNum, &dialInNumM);
  load(h->HasDialInAreaCode(), &DbPhoneConfigBase::GetDialInAreaCode, &dialInAreaCodeM);
  load(h->HasDialInPrefix(), &DbPhoneConfigBase::GetDialInPrefix, &dialInPrefixM);
  dialMethodM = h->GetDialMethod();
  hookCheckM = h->GetDialHookCheck();
  dialToneCheckM = h->GetDialToneCheck();
}

ZelStatus SetupDialOptions::SaveOptionsToDatabase() {
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbPhoneConfig> h;
    ZelStatus s = GetPhoneConfigNoRetry(&h);
    if (s == kZelOk) {
      h->SetDialPrefix(dialPrefixM.get());
      h->SetCallWaitingPrefix(callWaitingPrefixM.get());
      h->SetDialMethod(dialMethodM);
      h->SetDialHookCheck(hookCheckM);
      h->SetDialToneCheck(dialToneCheckM);
      h->SetDialInNum(dialInNumM.get());
      h->SetDialInPrefix(dialInPrefixM.get());
      h->SetDialInAreaCode(dialInAreaCodeM.get());
      s = DbJobSaveObject(h.get());
    }
    return guard.End(s);
  });
  DbUtilReportError(status, kUnit, "SaveOptionsToDatabase");
  return status;
}

void SetupDialOptions::CopyFrom(const SetupDialOptions* other) {
  dialPrefixM = Copy(Pool(), other->dialPrefixM.get());
  callWaitingPrefixM = Copy(Pool(), other->callWaitingPrefixM.get());
  dialInNumM = Copy(Pool(), other->dialInNumM.get());
  dialInAreaCodeM = Copy(Pool(), other->dialInAreaCodeM.get());
  dialInPrefixM = Copy(Pool(), other->dialInPrefixM.get());
  dialMethodM = other->dialMethodM;
  hookCheckM = other->hookCheckM;
  dialToneCheckM = other->dialToneCheckM;
}

int32_t SetupDialOptions::Equals(const SetupDialOptions* other) const {
  return ZelString::Equals(dialPrefixM.get(), other->dialPrefixM.get()) &&
         ZelString::Equals(callWaitingPrefixM.get(), other->callWaitingPrefixM.get()) &&
         ZelString::Equals(dialInNumM.get(), other->dialInNumM.get()) &&
         ZelString::Equals(dialInAreaCodeM.get(), other->dialInAreaCodeM.get()) &&
         ZelString::Equals(dialInPrefixM.get(), other->dialInPrefixM.get()) && dialMethodM == other->dialMethodM &&
         hookCheckM == other->hookCheckM && dialToneCheckM == other->dialToneCheckM;
}

#include "db/config/dbarmconfigutil.h"

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/config/dbconfigstring.h"
#include "runtime/zelrandom.h"

namespace {

constexpr const char* kUnit = "DbArmConfigUtil";

template <class Apply>
ZelStatus SetArm(ZelMempool* pool, const char* operation, Apply apply) {
  return DbConfigSet<DbArmConfig>(pool, kUnit, operation, GetArmConfigNoRetry, apply);
}

ref<DbArmConfig> Arm() {
  ref<DbArmConfig> h;
  GetArmConfig(&h);
  return h;
}

}  // namespace

void GetArmConfig(ref<DbArmConfig>* out) { DbConfigGet(kUnit, "GetArmConfig", GetArmConfigNoRetry, out); }

ZelStatus GetArmConfigNoRetry(ref<DbArmConfig>* out) {
  return DbConfigGetCached(DbGetArmConfigRef, DbSetArmConfigRef, CreateArmConfigNoRetry, out);
}

ZelStatus CreateArmConfigNoRetry(DbObjId* id, ref<DbArmConfig>* out) {
  auto fill = [](DbArmConfig* h) {
    if (!h->HasThumbsLogMagicNumber()) {
      int32_t number = 0;
      while (number == 0) ZelReadRandom(&number, sizeof number);
      h->SetThumbsLogMagicNumber(number);
    }
    return kZelOk;
  };
  return DbConfigCreate(DbArmConfig::FetchDefault, fill, id, out);
}

DbObjId GetCachedArmConfigRef() { return DbGetArmConfigRef(); }

ZelStatus SetThumbsLogMagicNumber(ZelMempool* pool, int32_t value) {
  return SetArm(pool, "SetThumbsLogMagicNumber", [&](DbArmConfig* h) { h->SetThumbsLogMagicNumber(value); });
}

ZelStatus SetBackhaulDataOn(ZelMempool* pool, int32_t value) {
  return SetArm(pool, "SetBackhaulDataOn", [&](DbArmConfig* h) { h->SetBackhaulDataOn(value); });
}

ZelStatus SetPersonalDataOn(ZelMempool* pool, int32_t value) {
  return SetArm(pool, "SetPersonalDataOn", [&](DbArmConfig* h) { h->SetPersonalDataOn(value); });
}

ZelStatus SetClientToken(ZelMempool* pool, ZelString* value) {
  return SetArm(pool, "SetClientToken", [&](DbArmConfig* h) { h->SetClientToken(value); });
}

ZelStatus SetForceBackhaul(ZelMempool* pool, int32_t value) {
  return SetArm(pool, "SetForceBackhaul", [&](DbArmConfig* h) { h->SetForceBackhaul(value); });
}

ZelStatus SetPublicLogFilter(ZelMempool* pool, ZelString* value) {
  return SetArm(pool, "SetPublicLogFilter", [&](DbArmConfig* h) { h->SetPublicLogFilter(value); });
}

ZelStatus SetLastPrivateBackaul(ZelMempool* pool, int32_t value) {
  return SetArm(pool, "SetLastPrivateBackaul", [&](DbArmConfig* h) { h->SetLastPrivateBackhaul(value); });
}

ZelStatus SetSetupDate(ZelMempool* pool, int32_t value) {
  return SetArm(pool, "SetSetupDate", [&](DbArmConfig* h) { h->SetSetupDate(value); });
}

int32_t FBackhaulDataOn() { return Arm()->GetBackhaulDataOn() != 0; }
int32_t FPersonalDataOn() { return Arm()->GetPersonalDataOn() != 0; }
int32_t FForceBackhaul() { return Arm()->GetForceBackhaul() != 0; }

int32_t GetThumbsLogMagicNumber(int32_t* number) {
  ref<DbArmConfig> h = Arm();
  *number = h->HasThumbsLogMagicNumber() ? h->GetThumbsLogMagicNumber() : 0;
  return h->HasThumbsLogMagicNumber() ? 1 : 0;
}

int32_t GetLastPrivateBackhaul(int32_t* value) {
  ref<DbArmConfig> h = Arm();
  *value = h->HasLastPrivateBackhaul() ? h->GetLastPrivateBackhaul() : 0;
  return h->HasLastPrivateBackhaul() ? 1 : 0;
}

int32_t GetSetupDate(int32_t* value) {
  ref<DbArmConfig> h = Arm();
  *value = h->HasSetupDate() ? h->GetSetupDate() : 0;
  return h->HasSetupDate() ? 1 : 0;
}

int32_t GetClientToken(ZelMempool* pool, ref<ZelString>* string) {
  ref<DbArmConfig> h = Arm();
  return DbConfigGetString(pool, h->HasClientToken(), [&](ref<ZelString>* s) { h->GetClientToken(s); }, string);
}

int32_t GetPublicLogFilter(ZelMempool* pool, ref<ZelString>* string) {
  ref<DbArmConfig> h = Arm();
  return DbConfigGetString(pool, h->HasPublicLogFilter(), [&](ref<ZelString>* s) { h->GetPublicLogFilter(s); },
                           string);
}

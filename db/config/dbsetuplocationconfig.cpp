#include "db/config/dbsetuplocationconfig.h"

#include <cstdio>

#include "db/cache/dbglobals.h"
#include "db/config/dbconfigaccess.h"
#include "db/config/dbconfigstring.h"
#include "db/config/dbvxstateutil.h"
#include "runtime/perflog.h"

namespace {

constexpr const char* kUnit = "DbSetupLocationConfig";
constexpr uint32_t kPerfTimeZone = 0x2001a;
constexpr uint32_t kPerfDaylight = 0x2001b;

ZelStatus NoRetry(ref<DbLocationConfig>* out) { return GetLocationConfigNoRetry(out); }

ref<DbLocationConfig> Location() {
  ref<DbLocationConfig> h;
  GetLocationConfig(&h);
  return h;
}

}  // namespace

void GetLocationConfig(ref<DbLocationConfig>* out) { DbConfigGet(kUnit, "GetLocationConfig", NoRetry, out); }

ZelStatus GetLocationConfigNoRetry(ref<DbLocationConfig>* out) {
  auto create = [](DbObjId* id, ref<DbLocationConfig>* h) {
    return CreateLocationConfigNoRetry(ZelThread::CurrentPool(), id, h);
  };
  return DbConfigGetCached(DbGetLocationConfigRef, DbSetLocationConfigRef, create, out);
}

ZelStatus CreateLocationConfigNoRetry(ZelMempool* pool, DbObjId* id, ref<DbLocationConfig>* out) {
  bool created = false;
  auto find = [&](ref<DbLocationConfig>* h) {
    ZelStatus s = DbLocationConfig::FetchDefault(h);
    created = s == errDbNotFound;
    return s;
  };
  ZelStatus s = DbConfigCreate(find, [](DbLocationConfig*) { return kZelOk; }, id, out);
  // The start values run after the creation's own guard has ended.
  if (s == kZelOk && created) s = SetLocationSatelliteStartNoRetry(pool, out->get());
  return s;
}

DbObjId GetCachedLocationConfigRef() { return DbGetLocationConfigRef(); }

int32_t GetTimeZoneOld() { return Location()->GetTimeZoneOld(); }

int32_t GetTimeZoneOffset(int32_t useCache) {
  ZelPerformance::Count(kPerfTimeZone, 1);
  return useCache ? DbGetCachedTimeZoneOffset() : DbTimeZoneOffset(GetTimeZoneOld());
}

int32_t FDaylightSavings(int32_t useCache) {
  ZelPerformance::Count(kPerfDaylight, 1);
  return useCache ? DbGetCachedDaylightSaving() : Location()->GetDaylightSavingsPolicy() == 2;
}

void LoadLocationInGlobals() {
  ref<DbLocationConfig> h = Location();
  DbSetCachedTimeZoneOffset(DbTimeZoneOffset(h->GetTimeZoneOld()));
  DbSetCachedDaylightSaving(h->GetDaylightSavingsPolicy() == 2);
}

void SetTimeZoneNoRetry(DbLocationConfig* handle, int32_t code) { handle->SetTimeZoneOld(code); }

void SetDaylightSavingsNoRetry(DbLocationConfig* handle, int32_t on) {
  handle->SetDaylightSavingsPolicy(on ? 2 : 1);
}

ZelStatus SetTimeZone(ZelMempool* pool, int32_t code) {
  ZelStatus s = DbConfigSet<DbLocationConfig>(pool, kUnit, "SetTimeZone", NoRetry,
                                              [&](DbLocationConfig* h) { SetTimeZoneNoRetry(h, code); });
  // Only a stored zone may change the process's clock.
  if (s == kZelOk) DbSetCachedTimeZoneOffset(DbTimeZoneOffset(code));
  return s;
}

ZelStatus SetDaylightSavingsPolicy(ZelMempool* pool, int32_t on) {
  ZelStatus s = DbConfigSet<DbLocationConfig>(pool, kUnit, "SetDaylightSavingsPolicy", NoRetry,
                                              [&](DbLocationConfig* h) { SetDaylightSavingsNoRetry(h, on); });
  if (s == kZelOk) DbSetCachedDaylightSaving(on);
  return s;
}

int32_t GetPostalCode(ZelMempool* pool, ref<ZelString>* string) {
  ref<DbLocationConfig> h = Location();
  return DbConfigGetString(pool, h->HasPostalCode(), [&](ref<ZelString>* s) { h->GetPostalCode(s); }, string);
}

void SetPostalCode(ZelMempool* pool, ZelString* string) {
  DbConfigSet<DbLocationConfig>(pool, kUnit, "SetPostalCode", NoRetry,
                                [&](DbLocationConfig* h) { h->SetPostalCode(string); });
}

void SetPostalCodeNumber(ZelMempool* pool, int32_t number) {
  char text[16];
  snprintf(text, sizeof text, "%.*d", 5, number);
  ref<ZelString> s = new (pool) ZelString(text);
  SetPostalCode(pool, s.get());
}

ZelStatus GetPostalCodeNumber(ZelMempool* pool, int32_t* number) {
  *number = 0;
  ref<ZelString> code;
  if (!GetPostalCode(pool, &code)) return errDbBadPostalCode;
  // Only digits that are there: a short or non-numeric code is refused.
  const char* text = code->Utf8();
  int32_t value = 0;
  for (int i = 0; i < 5; i++) {
    if (text[i] < '0' || text[i] > '9') return errDbBadPostalCode;
    value = value * 10 + (text[i] - '0');
  }
  *number = value;
  return kZelOk;
}

ZelStatus SetLocationSatelliteStartNoRetry(ZelMempool*, DbLocationConfig* handle) {
  if (DbConfigDigitalTunerCount() <= 0) return kZelOk;
  DbTxnGuard guard;
  ZelStatus s = SetAutoDetectNoRetry(3);
  if (s == kZelOk) {
    SetTimeZoneNoRetry(handle, 1);
    SetDaylightSavingsNoRetry(handle, 1);
    s = DbJobSaveObject(handle);
  }
  s = guard.End(s);
  if (s == kZelOk) {
    DbSetCachedTimeZoneOffset(DbTimeZoneOffset(1));
    DbSetCachedDaylightSaving(1);
  }
  return s;
}

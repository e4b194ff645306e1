#include "db/config/dbsetupserviceconfig.h"

#include "db/config/dbconfigaccess.h"
#include "db/config/dbconfigstring.h"

namespace {
constexpr const char* kUnit = "DbSetupServiceConfig";
}  // namespace

void GetServiceConfig(ref<DbServiceConfig>* out) {
  DbConfigGet(kUnit, "GetServiceConfig", GetServiceConfigNoRetry, out);
}

ZelStatus GetServiceConfigNoRetry(ref<DbServiceConfig>* out) {
  DbObjId id;
  return CreateServiceConfigNoRetry(&id, out);
}

ZelStatus CreateServiceConfigNoRetry(DbObjId* id, ref<DbServiceConfig>* out) {
  return DbConfigCreate(DbServiceConfig::FetchDefault, [](DbServiceConfig*) { return kZelOk; }, id, out);
}

namespace {

ZelStatus NoRetry(ref<DbServiceConfig>* out) { return GetServiceConfigNoRetry(out); }

template <class Apply>
ZelStatus SetService(ZelMempool* pool, const char* operation, Apply apply) {
  return DbConfigSet<DbServiceConfig>(pool, kUnit, operation, NoRetry, apply);
}

ref<DbServiceConfig> Service() {
  ref<DbServiceConfig> h;
  GetServiceConfig(&h);
  return h;
}

}  // namespace

ZelStatus SetSwSystemName(ZelMempool* pool, ZelString* value) {
  return SetService(pool, "SetSwSystemName", [&](DbServiceConfig* h) { h->SetSwSystemName(value); });
}

int32_t GetSwSystemName(ZelMempool* pool, ref<ZelString>* string) {
  ref<DbServiceConfig> h = Service();
  return DbConfigGetString(pool, h->HasSwSystemName(), [&](ref<ZelString>* s) { h->GetSwSystemName(s); }, string);
}

ZelStatus SetSequenceCookie(ZelMempool* pool, ZelString* value) {
  return SetService(pool, "SetSequenceCookie", [&](DbServiceConfig* h) { h->SetSequenceCookie(value); });
}

int32_t GetSequenceCookie(ZelMempool* pool, ref<ZelString>* string) {
  ref<DbServiceConfig> h = Service();
  return DbConfigGetString(pool, h->HasSequenceCookie(), [&](ref<ZelString>* s) { h->GetSequenceCookie(s); },
                           string);
}

ZelStatus AddDataGroupLists(ZelMempool* pool, ZelString* value) {
  return SetService(pool, "AddDataGroupLists", [&](DbServiceConfig* h) { h->AddDataGroupList(value); });
}

ZelStatus RemoveDataGroupListsAtIndex(ZelMempool* pool, int32_t index) {
  return SetService(pool, "RemoveDataGroupListsAtIndex",
                    [&](DbServiceConfig* h) { h->RemoveDataGroupListAt(index); });
}

ZelStatus RemoveAllDataGroupLists(ZelMempool* pool) {
  return SetService(pool, "RemoveAllDataGroupLists", [](DbServiceConfig* h) { h->ClearDataGroupList(); });
}

int32_t GetNumDataGroupListsNoRetry(ZelMempool* pool) {
  int32_t count = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus { return CountDataGroupListsNoRetry(&count); });
  DbUtilReportError(status, kUnit, "GetNumDataGroupListsNoRetry");
  return status == kZelOk ? count : 0;
}

ZelStatus CountDataGroupListsNoRetry(int32_t* count) {
  *count = 0;
  ref<DbServiceConfig> h;
  ZelStatus s = GetServiceConfigNoRetry(&h);
  if (s == kZelOk) *count = h->GetDataGroupListCount();
  return s;
}

void GetDataGroupListAt(ref<ZelString>* out, ZelMempool* pool, int32_t index) {
  *out = new (pool) ZelString("");
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus { return GetDataGroupListAtNoRetry(index, out); });
  DbUtilReportError(status, kUnit, "GetDataGroupListAt");
  if (status != kZelOk || !*out) *out = new (pool) ZelString("");
}

ZelStatus GetDataGroupListAtNoRetry(int32_t index, ref<ZelString>* string) {
  ref<DbServiceConfig> h;
  ZelStatus s = GetServiceConfigNoRetry(&h);
  if (s == kZelOk) h->GetDataGroupList(index, string);
  return s;
}

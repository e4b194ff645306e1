#include "db/config/dbsetupserviceconfig.h"

#include "db/config/dbconfigaccess.h"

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

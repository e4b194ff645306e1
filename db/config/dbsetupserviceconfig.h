#pragma once
// What the service tells the recorder about its data subscription, kept in
// "/State/ServiceConfig". No reference is kept: every access looks the
// object up by its path.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbserviceconfig.h"
#include "runtime/zelstatus.h"

void GetServiceConfig(ref<DbServiceConfig>* out);
// Runs CreateServiceConfigNoRetry on every call.
ZelStatus GetServiceConfigNoRetry(ref<DbServiceConfig>* out);
ZelStatus CreateServiceConfigNoRetry(DbObjId* id, ref<DbServiceConfig>* out);

#pragma once
// The process's database globals: its cache manager, the references of the
// configuration objects fetched again and again, a few cached settings and
// the schedule directory's fsid. Made on first use and hung in the thread
// group, so every thread (process) of the program shares one record. Every
// field is copied in or out under the spin lock, which is taken alone.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"

class DbCacheManager;

class DbGlobals : public ZelCore {
 public:
  // Make with operator new (size, pool): every field zero.
  DbGlobals();
  ~DbGlobals() override;

  // Fields in order.
  volatile int32_t lockM;
  ref<DbCacheManager> cacheManagerM;
  ref<ZelCore> settingsRegistryM;
  uint32_t scheduleDirFsIdM;
  DbObjId setupRefM;
  DbObjId avConfigRefM;
  DbObjId spareRefM;
  DbObjId generalConfigRefM;
  DbObjId phoneConfigRefM;
  DbObjId locationConfigRefM;
  DbObjId armConfigRefM;
  DbObjId vismoraStateRefM;
  DbObjId avalancheStateRefM;
  int32_t timeZoneOffsetM;
  int32_t daylightSavingM;
  int32_t setupCompleteBitsM;
  int32_t demoModeM;
  int32_t sourceFlagsM[3];
};

// The program's record, made from the current thread's pool on first use;
// two threads racing on the first call get the same record.
void DbGetGlobals(ref<DbGlobals>* out);
// A program without a thread group keeps its record in a process global:
// this drops it (and with it the cache manager) before its pool goes.
void DbForgetGlobals();

void DbGetCacheManager(ref<DbCacheManager>* out);
void DbSetCacheManager(DbCacheManager* manager);
void DbGetSettingsRegistry(ref<ZelCore>* out);
void DbSetSettingsRegistry(ZelCore* registry);
uint32_t DbGetScheduleDirFsId();
void DbSetScheduleDirFsId(uint32_t fsid);
DbObjId DbGetSetupRef();
void DbSetSetupRef(const DbObjId& id);
DbObjId DbGetAvConfigRef();
void DbSetAvConfigRef(const DbObjId& id);
DbObjId DbGetSpareRef();
void DbSetSpareRef(const DbObjId& id);
DbObjId DbGetGeneralConfigRef();
void DbSetGeneralConfigRef(const DbObjId& id);
DbObjId DbGetPhoneConfigRef();
void DbSetPhoneConfigRef(const DbObjId& id);
DbObjId DbGetLocationConfigRef();
void DbSetLocationConfigRef(const DbObjId& id);
DbObjId DbGetArmConfigRef();
void DbSetArmConfigRef(const DbObjId& id);
DbObjId DbGetVismoraStateRef();
void DbSetVismoraStateRef(const DbObjId& id);
DbObjId DbGetAvalancheStateRef();
void DbSetAvalancheStateRef(const DbObjId& id);
int32_t DbGetCachedTimeZoneOffset();
void DbSetCachedTimeZoneOffset(int32_t value);
int32_t DbGetCachedDaylightSaving();
void DbSetCachedDaylightSaving(int32_t value);
int32_t DbGetCachedSetupComplete();
void DbSetCachedSetupComplete(int32_t value);
int32_t DbGetCachedDemoMode();
void DbSetCachedDemoMode(int32_t value);
int32_t DbGetSourceFlag(int32_t i);
void DbSetSourceFlag(int32_t i, int32_t value);

// The process-wide database log id (0 at start).
void DbSetLogId(int32_t value);
int32_t DbGetLogId();

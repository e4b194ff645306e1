// The poll task of the cache manager.
#include "db/cache/dbpolltask.h"

#include "db/cache/dbcachemanager.h"

DbPollTask::DbPollTask(DbCacheManager* manager) : ZelTask(0, 0), pManagerM(manager), runsM(0) {}

int32_t DbPollTask::Run() {
  pManagerM->ReloadLists();
  __atomic_add_fetch(&runsM, 1, __ATOMIC_RELEASE);
  SetTimer(kDbPollMilliseconds);
  return 1;
}

// The guide manager's process: the database and object cache, the manager
// on the process's pipe graph, its background work, then the clean-up.
#include <cstdio>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "events/evtconnection.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/objclasses.h"

int32_t ApgManagerRun(const char* frameFile, int32_t testing) {
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<DbDatabase> database;
  DbGetDatabase(&database, pool);
  ref<DbCacheManager> cache;
  DbCacheManager::Create(pool, 1, 0, 0, &cache);
  setvbuf(stdout, nullptr, _IONBF, 0);
  ApgRegisterGuideObjectClasses();

  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  ref<ApgManager> manager = new (pool) ApgManager(graph.get());
  if (testing) manager->SetTesting(1);
  manager->SetFrameFile(frameFile);
  manager->Connect();
  // The manager's events of these types reach the other processes too.
  ref<EvtPipeElem> master = graph->Master();
  for (int32_t type : {50, 57, 63, 23}) {
    manager->Subscribe(type);
    if (master) master->Subscribe(type);
  }
  manager->StartEventThread();
  manager->DoBackgroundWork();
  manager->Disconnect();
  manager = nullptr;
  cache = nullptr;
  DbCacheManager::Destroy();
  database = nullptr;
  return 0;
}

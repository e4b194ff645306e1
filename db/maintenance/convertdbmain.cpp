// The convert-db personality: the schema conversion, then the pending zap.
#include "db/core/dbthreadstate.h"
#include "db/maintenance/dbupgrader.h"
#include "db/maintenance/dbzapper.h"
#include "mfs/fsinit.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

int ConvertDbMain(int argc, char** argv) {
  static ZelInitInfo* const needs[] = {&mfsInitInfoG};
  static ZelInitInfo info("convert-db", 1, needs);
  InitializeProgramOrDie(&argc, argv, 0x400000, &info);
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<DbUpgrader> upgrader = new (pool) DbUpgrader(pool);
  if (upgrader->Run() != 0) {
    upgrader = nullptr;
    return 1;
  }
  ref<DbZapper> zapper = new (pool) DbZapper(pool);
  ZelStatus err = zapper->ProcessZapRequests();
  zapper = nullptr;
  upgrader = nullptr;
  // The thread's database state lives in the main pool, which must be empty.
  DbReleaseThreadDatabaseState();
  CommonShutdown();
  return err ? 1 : 0;
}

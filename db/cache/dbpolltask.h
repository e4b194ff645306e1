#pragma once
// The task that keeps the process's lists warm: every 5000 ms it reloads
// whatever list a writer made stale, so user-interface reads rarely pay for
// a reload.
#include <cstdint>

#include "runtime/zeltask.h"

class DbCacheManager;

constexpr int32_t kDbPollMilliseconds = 5000;

class DbPollTask : public ZelTask {
 public:
  // Make with operator new (size, pool). The manager owns the task manager
  // that runs this task and stops it before it goes, so the task holds it
  // without a reference (a counted one would keep both alive for ever).
  explicit DbPollTask(DbCacheManager* manager);
  // ReloadLists, then due again in 5000 ms; stays scheduled (1).
  int32_t Run() override;

  DbCacheManager* pManagerM;
  int32_t runsM;  // for tests: how often it ran
};

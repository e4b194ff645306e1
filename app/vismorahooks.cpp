/*
 * Supplies the scheduler with two stateless callbacks, one giving a reason to abort and one
 * reacting to changed guide data, and registers both on the process's scheduler.
 */
#include "app/vismorahooks.h"

#include <cstdlib>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "input/usersource.h"
#include "pvr/scheduler/scheduler.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

// The viewer counts as using the box for this long after a key.
constexpr int64_t kRecentUseNs = 120 * ZelTime::kNsPerSec;

}  // namespace

ZelStatus VismoraSchedulerAbortCheck(int32_t* reason) {
  *reason = kAbortNone;
  // Without a scheduler only the external test is skipped; the two below still run.
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (scheduler && scheduler->FAbortRequested()) *reason = kAbortExternal;
  // A zero activity time never counts as recent use. A key 119 seconds ago sets kAbortUi, one
  // exactly 120 seconds ago does not.
  if (GetLastUserActivityTime().Value() != 0 && GetTimeSinceUserActivity().Value() < kRecentUseNs)
    *reason = kAbortUi;
  // The setup bits are the copy this process loaded at its start.
  if (!FSetupComplete(1) && !getenv("KELU_SIMULATED_DISK_SIZE")) *reason = kAbortGuideSetup;
  return kZelOk;
}

ZelStatus VismoraOtherDataChanged(ZelMempool*, uint32_t bits) {
  if (bits & kSchedChangedGuide) {
    ZelLog(0, priinfo, "Scheduler", "OtherDataChanged:PROGRAM_GUIDE");
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    ref<DbStationDayStatistics> stats;
    // If the manager or the statistics are null, the refresh is skipped and the call still
    // succeeds.
    if (manager) manager->GetStationDayStatistics(&stats);
    if (stats) stats->UpdateBounds();
  }
  return kZelOk;
}

void VismoraInstallSchedulerHooks() {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  // The caller gets no sign that nothing was installed, so the scheduler must exist before this
  // call.
  if (!scheduler) return;
  scheduler->SetAbortCheck(&VismoraSchedulerAbortCheck);
  scheduler->SetOtherDataChanged(&VismoraOtherDataChanged);
}

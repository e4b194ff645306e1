// The scheduler's status names, its error line and the data-changed bits.
#include "pvr/scheduler/scheduler.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/zellog.h"

// The name is found by using the reason as an index, so the table must keep the order of the abort
// reasons and end with the one for kAbortUiThreadGone; 2 gives "UI" and -1 gives "?".
const char* TvAbortReasonName(int32_t reason) {
  static const char* const names[] = {"None", "External", "UI", "GuideSetup", "ApgBoot", "VRClient", "UIThreadGone"};
  return reason >= 0 && reason <= kAbortUiThreadGone ? names[reason] : "?";
}

// These statuses are still returned to callers as failures; being listed here only keeps them out
// of the log.
bool SchedulerQuietStatus(ZelStatus status) {
  switch (status) {
    case 0x21001:
    case 0x21005:
    case 0x10014:
    case 0x10001:
    case 0x30021:
    case errTvSchedAborted:
      return true;
    default:
      return false;
  }
}

// The status comes back unchanged, so a caller can log and return in one expression, with kZelOk
// passing through silently.
ZelStatus SchedulerLogError(ZelStatus status, const char* where, int32_t line) {
  if (status != kZelOk && !SchedulerQuietStatus(status))
    ZelLog(0, prierr, "Scheduler", "Error %s: %s line %d", ZelErrorName(status), where, line);
  return status;
}

// Several subcodes share the schedule bit, and one without a case, such as 3 or 17, gives 0, so
// nothing is marked as changed.
uint32_t SchedulerBitForSubcode(uint32_t subcode) {
  switch (subcode) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 18:
      return kSchedChangedSchedule;
    case 12:
      return kSchedChangedMessages;
    case 13:
      return kSchedChangedSources;
    case 14:
      return kSchedChangedHook20;
    case 15:
      return kSchedChangedHook40;
    case 16:
      return kSchedChangedHook80;
    default:
      return 0;
  }
}

// --- the registry's two scheduler entries ---

void PVRGlobals::SetScheduler(TvScheduler* value) { SetEntry(&PVRGlobals::pSchedulerM, value); }

// The cast relies on SetScheduler being given nothing but a TvScheduler for this entry.
void PVRGlobals::GetScheduler(ref<TvScheduler>* out) {
  ref<ZelCore> core;
  GetEntry(&PVRGlobals::pSchedulerM, &core);
  out->Adopt(static_cast<TvScheduler*>(core.Detach()));
}

void PVRGlobals::SetSchedulerController(SchedulerController* value) {
  SetEntry(&PVRGlobals::pSchedulerControllerM, value);
}

void PVRGlobals::GetSchedulerController(ref<SchedulerController>* out) {
  ref<ZelCore> core;
  GetEntry(&PVRGlobals::pSchedulerControllerM, &core);
  out->Adopt(static_cast<SchedulerController*>(core.Detach()));
}

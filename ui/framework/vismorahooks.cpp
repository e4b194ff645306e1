// The hooks the interface installs in the scheduler and the key test.
#include "ui/framework/vismorahooks.h"

#include <cstdlib>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/scheduler/scheduler.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/satellite/apgstatemachine.h"

namespace {

constexpr int64_t kRecentSwitchSeconds = 120;
constexpr uint32_t kProgramGuideBit = 1u << 0;

}  // namespace

// Tests run from weakest to strongest and each overwrites code, so their order is the priority. A
// screen switched to 10 seconds ago during unfinished setup gives 3, not 2; at exactly 120 seconds
// the switch no longer counts.
int32_t InterfaceStateCode(int32_t schedulerHold) {
  const bool simulatedDisk = getenv("KELU_SIMULATED_DISK_SIZE") != nullptr;
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  if (!globals) return kUiStateNoGraphics;
  if (!globals->GetCurrentScreen()) return kUiStateIdle;
  int32_t code = kUiStateIdle;
  if (schedulerHold) code = kUiStateSchedulerHold;
  // A screen the viewer has just been shown is one in use, whatever the
  // keys that brought it.
  if (ContextManager* contexts = GetContextManager())
    if (contexts->SecondsSinceSwitch() < kRecentSwitchSeconds) code = kUiStateRecentSwitch;
  if (FSetupNotComplete(1) && !simulatedDisk) code = kUiStateSetupIncomplete;
  // The guide's acquisition holds a tuner and fills the database itself.
  ref<VxApgStateMachine> guide;
  VxApgStateMachine::Get(&guide);
  if (guide && guide->FBooting()) code = kUiStateGuideBooting;
  return code;
}

// Without a scheduler there is no hold flag to ask, so 0 stands in for it.
int32_t InterfaceStateHook(int32_t* code) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  *code = InterfaceStateCode(scheduler ? scheduler->FAbortRequested() : 0);
  return 0;
}

// The bits are independent and handled in turn: flags 0x61 update the statistics, refresh the
// messages, then process group 1 and group 0.
int32_t DataChangedHook(void*, uint32_t flags) {
  ref<MessageManager> messages = GetMessageManager();
  if (flags & kProgramGuideBit) {
    ZelLog(0, 6, "SchedulerPolicy", "OtherDataChanged:PROGRAM_GUIDE");
    ref<DbCacheManager> cache;
    DbGetCacheManager(&cache);
    ref<DbStationDayStatistics> statistics;
    if (cache) cache->GetStationDayStatistics(&statistics);
    // The bounds are updated even without a message manager, and before the refresh below, which
    // depends on the guide's days.
    if (statistics) statistics->UpdateBounds();
    // The guide's days decide the guide messages.
    if (messages) messages->Refresh();
  }
  if (!messages) return 0;
  // Bits 5 to 7: the phone rules' groups 1, 0 and 2; bit 3: everything.
  if (flags & 0x20) messages->ProcessMessages(1);
  if (flags & 0x40) messages->ProcessMessages(0);
  if (flags & 0x80) messages->ProcessMessages(2);
  if (flags & 0x8) messages->Refresh();
  return 0;
}

ZelStatus InterfaceDataChanged(ZelMempool*, uint32_t bits) {
  DataChangedHook(nullptr, bits);
  return kZelOk;
}

// The hooks look up the globals, the screen and the managers at each call, so they can be
// installed before those exist. Without a scheduler nothing is installed and nothing reported.
void InstallInterfaceHooks() {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (!scheduler) return;
  scheduler->SetAbortCheck(&InterfaceStateHook);
  scheduler->SetOtherDataChanged(&InterfaceDataChanged);
}

int32_t VismoraIrDeviceCallbacks::BackdoorsEnabled() { return AreBackdoorsEnabled(); }

void VismoraIrDeviceCallbacks::OnAutoTestStart() {
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) {
    globals->SetNoSetupMode(1);
    globals->SetBackdoorsEnabled(0);
  }
}

// Ends only the no-setup mode; the hidden mode that OnAutoTestStart turned off stays off, so
// BackdoorsEnabled keeps refusing a new test until something turns it on again.
void VismoraIrDeviceCallbacks::OnAutoTestStop() {
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetNoSetupMode(0);
}

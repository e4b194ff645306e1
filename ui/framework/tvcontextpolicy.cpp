// The hidden maintenance actions and the rest of the television interface's
// context-manager policy.
#include "ui/framework/tvcontextpolicy.h"

#include <cstdio>
#include <cstdlib>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbvxstateutil.h"
#include "graphics/osd.h"
#include "input/usersource.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/perflog.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/vismoraglobals.h"

namespace {

// Carries out numbered maintenance actions and answers a few yes-or-no questions for the context
// manager. An action that breaks out of the switch goes through Confirm and answers 1, while one
// that returns inside the switch makes no sound and answers 0. The navigation manager is fetched
// through the context manager on each call, and either may be absent. Debug switches are kept as
// environment variables, so they last for the life of the process unless toggled back.
constexpr int32_t kConfirmBeeps = 5;
constexpr int32_t kConfirmEffect = 5;
constexpr int32_t kConfirmTicks = 20;
constexpr int32_t kLogViewerContext = 39;
constexpr int32_t kNodeNavigatorItem = 0;

}  // namespace

// Presence decides, not the value: a variable already set to anything is removed, so two calls in
// a row restore an unset one.
void VxContextMgrPolicy::ToggleSwitch(const char* name, const char* value) {
  if (getenv(name)) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

// Blocks the calling thread: five rounds of 20 ticks make 100 ticks, the last wait included. The
// player is looked up again each round, and the beeps stop as soon as there is none.
void VxContextMgrPolicy::Confirm() {
  for (int32_t i = 0; i < kConfirmBeeps; i++) {
    ref<TvSoundPlayer> player;
    GetSoundPlayer(&player);
    if (!player) return;
    PlaySoundEffect(kConfirmEffect);
    ZelSleepTicks(kConfirmTicks);
  }
}

// The values the process keeps of the database (the guide's days, the local
// time, the setup and demo states) read afresh, as at start-up.
void VxContextMgrPolicy::RefreshCachedValues() {
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  // Without the cache manager the later loads are skipped too, whereas missing statistics skip
  // only their own update.
  if (!cache) return;
  ref<DbStationDayStatistics> statistics;
  cache->GetStationDayStatistics(&statistics);
  if (statistics) statistics->UpdateBounds();
  LoadLocationInGlobals();
  LoadSetupCompleteBits();
  InitVxStateInGlobals(ZelThread::CurrentPool());
}

int32_t VxContextMgrPolicy::FTriggerBackdoorAction(int32_t action) {
  if (!AreBackdoorsEnabled()) return 0;
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : nullptr;
  switch (action) {
    case 0:
      ZelPerformance::Flush(0);
      return 0;
    case 6: ToggleSwitch("DEBUG_ALL_GUIDE_STYLES", "1"); break;
    case 7:
      if (pContextsM) pContextsM->GotoContext(kLogViewerContext, 0, nullptr);
      break;
    case 8:
      // The display manager's statistics, the one state it lets reset.
      if (ref<OsdManager> osd = GetOsdManager()) osd->ResetPerfStats();
      break;
    case 9: ToggleSwitch("DEBUG_TITLE_SAFE", "1"); break;
    case 10: ToggleSwitch("DEBUG_REGIONS", "1"); break;
    case 12:
      fputs("TV_FEATURE_OSD_PERFORMANCE disabled. OsdPerfStats unavailable.\n", stdout);
      fflush(stdout);
      return 0;
    case 16:
    case 17:
    case 18:
    case 19:
      // Actions 16 to 19 become debug levels 0 to 3, so 18 sets level 2.
      if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetDebugLevel(action - 16);
      // Only action 16 (level 0) gets here; the other levels leave the log minimum as it is.
      if (action - 16 <= 0) ZelSetLogMin(6);
      break;
    case 20: fCheckPoolsM = !fCheckPoolsM; break;
    case 21: ToggleSwitch("DISABLE_OVERSHOOTCORRECTION", "yes"); break;
    case 22:
      // Acts but answers 0 without beeps, as 25 does, so 0 does not prove that nothing happened.
      if (navigation) navigation->GotoMenuItem(kNodeNavigatorItem, nullptr);
      return 0;
    case 25:
      RefreshCachedValues();
      return 0;
    case 26: break;
    case 30:
      if (pContextsM && pContextsM->GetCurrentContextId() != 0) pContextsM->WriteContextStatus();
      break;
    case 31: ZelAssertionFailure("", "", __LINE__, "FTriggerBackdoorAction");
    case 32:
      if (navigation) navigation->Pop();
      break;
    default:
      // 27 and unknown actions.
      return 0;
  }
  // Reached even when a null pointer made the case skip its work: the beeps confirm the action
  // number, not its success.
  Confirm();
  return 1;
}

int32_t VxContextMgrPolicy::OnVisitError(ContextManager* manager, int32_t id, ZelStatus) {
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<ZelString> text = new (pool) ZelString("Error visiting screen.");
  ref<ZelString> detail = new (pool) ZelString("Kelu encountered an error in the user-interface.");
  manager->ShowError(id, text.get(), detail.get(), kContextMainMenu);
  return kContextError;
}

void VxContextMgrPolicy::OnGotoContext(int32_t id) {
  NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : nullptr;
  if (navigation && navigation->GetPolicy()) navigation->GetPolicy()->OnGotoContext(id);
}

int32_t VxContextMgrPolicy::ShouldRepostEvent(const EvtEvent& event) {
  // The type is tested first, so word 1 is read as a key code only for key events.
  int32_t mainMenuKey = event.Type() == kEvtKey && event.Word(1) == static_cast<uint32_t>(kKeyKelu);
  return mainMenuKey && pContextsM && pContextsM->GetCurrentContextId() == kContextMainMenu ? 0 : 1;
}

int32_t VxContextMgrPolicy::FAllowInputFlush() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals && globals->FTestMode() ? 0 : 1;
}

// Start and stop of the television interface.
#include "ui/framework/vismorastart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbvxstateutil.h"
#include "events/evtconnection.h"
#include "events/evtpipe.h"
#include "graphics/osd.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "pvr/recorder/messagemanager.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/messages.h"
#include "ui/framework/tvcontextpolicy.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/vismorahooks.h"
#include "video/videomanager.h"

namespace {

constexpr int32_t kWaitTicks = 300;
constexpr int32_t kIdleTicks = 100;
constexpr int32_t kContextDemoTimeout = 52;
constexpr int32_t kContextSetupWelcome = 30;
constexpr int32_t kContextGuideProgress = 87;
constexpr uint16_t kEvtServiceCall = 30;

bool FileExists(const char* boxPath) { return access(KeluPath(boxPath).c_str(), F_OK) == 0; }

}  // namespace

// Accepts only pairs of "-debug" and a number; a repeated pair overrides the earlier one. "-debug
// 3 -x" answers 0 but leaves 3 in *level, so the result has to be checked first. A text that is no
// number gives level 0.
int32_t ParseVismoraArguments(int argc, char** argv, int32_t* level) {
  *level = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-debug") != 0 || i + 1 >= argc) return 0;
    *level = static_cast<int32_t>(strtol(argv[++i], nullptr, 10));
  }
  return 1;
}

// The first match wins. Demo mode on a satellite unit with setup complete skips the demo screen
// and goes on to the standby and guide tests. With setup complete and no demo, standby or
// satellite, InitialContext's own defaults are returned.
InitialContext ChooseInitialContextFor(int32_t demo, int32_t satellite, int32_t setupComplete, int32_t standby) {
  InitialContext first;
  if (demo && (!satellite || !setupComplete)) {
    first.id = kContextDemoTimeout;
    first.menuItem = 13;
  } else if (!setupComplete) {
    first.id = kContextSetupWelcome;
    first.menuItem = 168;
  } else if (standby) {
    first.id = kContextStandby;
    first.menuItem = 2;
  } else if (satellite) {
    first.id = kContextGuideProgress;
    first.menuItem = 151;
  }
  return first;
}

void StartNavigation(NavigationMgr* navigation, int32_t firstItem) {
  navigation->ResetTo(firstItem);
  navigation->SetPolicy(new (navigation->Pool()) VxNavigationMgrPolicy());
  // The policy goes in after ResetTo, so it is told of the first item by hand.
  navigation->GetPolicy()->OnMenuAction(navigation, firstItem);
}

InitialContext ChooseInitialContext(ZelMempool* pool) {
  // The satellite guide's demo test leaves the demo flag as it is until
  // the guide's boot screens land.
  int32_t standby = 0;
  // The status is not looked at: standby begins as 0 so that a call that writes nothing counts as
  // not in standby.
  FStandbyModeActive(pool, &standby);
  return ChooseInitialContextFor(GetDemoMode(pool, 1), HasSatelliteTuner(), FSetupComplete(1), standby);
}

ZelStatus CreateStartupLockFile() {
  // An existing file is emptied and reused, but O_NOFOLLOW makes the open fail if the last part of
  // the path is a symbolic link.
  int fd = open(KeluPath(kVismoraLockFile).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    ZelLog(0, 3, "Vismora", "Cannot create %s", kVismoraLockFile);
    return errZelProgramFailed;
  }
  close(fd);
  return kZelOk;
}

void RemoveStartupLockFile() { unlink(KeluPath(kVismoraLockFile).c_str()); }

// The steps build on each other: interface library globals, display, fonts, context manager,
// process globals, navigation, then the first screen. *out is written only on success; on an error
// return, what was made so far stays in place.
ZelStatus StartUserInterfaceSide(ZelMempool* pool, EvtPipeControl* graph, const ContextRow* rows, int32_t count,
                                 int32_t debugLevel, ref<ContextManager>* out) {
  if (!GetUiLibGlobals()) ZelRtAssert(CreateUiLibGlobals() == 0, "CreateUiLibGlobals");
  // The scheduler asks the interface before its work from here on; a box
  // without its display shows no screen, which holds nothing back.
  InstallInterfaceHooks();
  if (!Osd::Current()) {
    if (!::GetOsdManager()) OsdManager::Create(pool);
    // A box without its display keeps its other services running.
    if (Osd::Create(pool) != 0) {
      ZelLog(0, 3, "Vismora", "No on-screen display: the interface does not start");
      return errZelSystemCall;
    }
  }
  if (!GetVxOsdManager()) VxOsdManager::Create(pool);
  // The screens' texts are laid out by the font manager of the process.
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  // A font manager already in the group is kept.
  if (group && !group->FontManager() && TvFontManagerInit(pool) != kZelOk) {
    ZelLog(0, 3, "Vismora", "No font manager: the interface does not start");
    return errZelSystemCall;
  }
  ref<ContextManager> manager = CreateContextManager(pool, graph);
  // Has to precede SetDebugLevel and AreBackdoorsEnabled, which read these globals.
  // TriggerEmergencyCall does not return, so nothing below runs after a failure.
  if (VismoraGlobals::Init(pool) != kZelOk) TriggerEmergencyCall();
  if (ref<VismoraGlobals> globals = GetVismoraGlobals()) globals->SetDebugLevel(debugLevel);
  StartEventLogPolicy(pool);
  // Chosen once, because the menu item for the navigation and the screen id for Setup must belong
  // together.
  const InitialContext first = ChooseInitialContext(pool);
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(manager.get());
  manager->SetNavigationMgr(navigation.get());
  manager->SetPolicy(new (pool) VxContextMgrPolicy(manager.get()));
  // The menu tables go in before StartNavigation moves to the first item.
  InstallMenuTables(navigation.get(), GetTvStandard(), HasSatelliteTuner());
  StartNavigation(navigation.get(), first.menuItem);
  // With the message policy in place the data-changed hook keeps the
  // interface's own messages current.
  if (ref<MessageManager> messages = GetMessageManager()) messages->SetPolicy(new (pool) MessagePolicy());
  ZelStatus status = manager->Setup(rows, count, first.id, first.argument);
  if (status != kZelOk) return status;
  if (ref<TvVideoManager> video = GetVideoManager()) video->SetMediaInt(AreBackdoorsEnabled());
  // Written after Setup succeeded, so a failed first screen leaves no new lock file. The result is
  // ignored: without the file the interface still runs.
  CreateStartupLockFile();
  ZelLog(0, 6, "Vismora", "User interface started: first screen %d", first.id);
  *out = manager;
  return kZelOk;
}

// Undoes the start with the fonts last, since the screens' texts are laid out with them. The lock
// file goes first. graph may be null, and without a context manager only the files, globals and
// fonts are dealt with.
void StopUserInterface(ZelMempool*, EvtPipeControl* graph) {
  RemoveStartupLockFile();
  RemoveVismoraGlobals();
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<ContextManager> manager = globals ? static_cast<ContextManager*>(globals->GetContextManager().get()) : nullptr;
  if (manager) {
    // The secondary thread is stopped before the events are cut off and the screens released.
    manager->StopSecondaryThread();
    if (graph) graph->DisconnectAll(manager.get());
    // The local reference keeps the manager alive past this, so its screens can still be released
    // below.
    globals->SetContextManager(nullptr);
    // A query under way may hold the manager past the fonts' end.
    manager->ReleaseScreens();
  }
  TvFontManagerShutdown();
}

// The last resort when the globals cannot be made: shows the error picture, asks for a service
// call and then stays here for good.
void TriggerEmergencyCall() {
  ZelLog(0, 0, "Vismora", "Vismora couldn't load resources; starting TriggerEmergencyCall");
  printf("Starting TriggerEmergencyCall\n ");
  fflush(stdout);
  std::string writer = KeluPath("/tvbin/osdwriter");
  std::string picture = KeluPath(kSevereErrorPicture);
  // ZelRunProgram takes writable strings ending in a null pointer, hence &writer[0]; both strings
  // must live until it returns.
  char* const argv[] = {&writer[0], &picture[0], nullptr};
  pid_t pid = 0;
  ZelRunProgram(argv, &pid);
  // Waits without limit for the lock file, so that the event is not sent before the file shows the
  // service-call side is up.
  while (!FileExists(kServiceCallLock)) {
    ZelSleepTicks(kWaitTicks);
    printf("waiting for vrphonehome to start\n");
    fflush(stdout);
    ZelLog(0, 6, "Vismora", "waiting for vrphonehome to start");
  }
  // Straight to the switcher, which hands it to the service-call daemon.
  uint8_t image[EvtEvent::kBytes];
  EvtEvent::Make(kEvtServiceCall).Store(image);
  // Without event globals nothing is sent, yet the log line below is written all the same.
  if (ref<EvtGlobals> globals = EvtGlobals::Current()) globals->SendImage(image);
  ZelLog(0, 0, "Vismora", "TriggerEmergencyCall: event sent to trigger VRClient");
  printf("Waiting for VRClient to do something...\n");
  fflush(stdout);
  // Never returns, so the caller cannot go on to build screens without its globals.
  for (;;) ZelSleepTicks(kIdleTicks);
}

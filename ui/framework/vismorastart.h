#pragma once
// The interface's start and stop in the vismora process: the command line,
// the first screen, the interface side's start sequence (graphics, context
// manager, globals, menus, policies, the lock file), the stop, and the
// emergency call made when the interface's parts cannot start.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ContextManager;
class EvtPipeControl;
class ZelMempool;
struct ContextRow;

constexpr const char* kVismoraLockFile = "/tmp/vismora.lck";
constexpr const char* kSevereErrorPicture = "/tvbin/SevereError.png";
constexpr const char* kServiceCallLock = "/var/tmp/vrphonehome.lck";

// The one option, "-debug LEVEL" (a signed decimal; text that is no number
// is 0). 1 to run with *level set; 0 when the personality ends at once,
// silently, with status 0 (any other argument, "-debug" without a value).
int32_t ParseVismoraArguments(int argc, char** argv, int32_t* level);

// The first screen, its argument and the navigation's first menu item.
struct InitialContext {
  int32_t id = 2;
  int32_t argument = 0;
  int32_t menuItem = 2;
};
// From demo mode, setup, standby and the satellite tuner (first rule wins).
InitialContext ChooseInitialContext(ZelMempool* pool);
// The rule itself, for the values given.
InitialContext ChooseInitialContextFor(int32_t demo, int32_t satellite, int32_t setupComplete, int32_t standby);

class NavigationMgr;
// The navigation's stack from the first menu item, and its policy, which
// acts on that item as on any item gone to: the welcome screen's set-up
// path counts its steps from the start.
void StartNavigation(NavigationMgr* navigation, int32_t firstItem);

// The empty "/tmp/vismora.lck" (0600, never through a link); its removal.
ZelStatus CreateStartupLockFile();
void RemoveStartupLockFile();

// The interface side of the start: graphics globals, display and its
// manager when missing, the context manager on graph with its policy, the
// process globals (their failure is the emergency call), the menus and
// the first screen; starts the event thread and creates the lock file.
// REQUIRES: rows outlive the interface. *out gets the manager. A box
// without a display answers errZelSystemCall (logged) and starts nothing.
ZelStatus StartUserInterfaceSide(ZelMempool* pool, EvtPipeControl* graph, const ContextRow* rows, int32_t count,
                                 int32_t debugLevel, ref<ContextManager>* out);
// The stop: the lock file goes, the globals are taken out, the context
// manager's thread stops and the manager is released.
void StopUserInterface(ZelMempool* pool, EvtPipeControl* graph);

// Shows "/tvbin/SevereError.png", waits for the service-call daemon's lock
// file, asks it to call in (event 30 to the switcher) and waits for the
// restart. Never returns.
[[noreturn]] void TriggerEmergencyCall();

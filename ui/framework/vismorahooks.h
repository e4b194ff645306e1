#pragma once
// What the interface installs in others: the scheduler's two hooks (is the
// interface in a state that should hold back background work; which data
// the scheduler just changed) and the remote input's automatic key test
// callbacks.
#include <cstdint>

#include "input/autotest.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// The interface-state codes, later tests winning.
enum : int32_t {
  kUiStateIdle = 0,
  kUiStateSchedulerHold = 1,
  kUiStateRecentSwitch = 2,
  kUiStateSetupIncomplete = 3,
  kUiStateGuideBooting = 4,
  kUiStateNoGraphics = 6,
};

// Whether the interface's state should hold back the scheduler's work: 6
// without the graphics layer, 0 while no screen is shown, else 0 and then,
// the later test winning, 1 for schedulerHold (the scheduler's own hold
// flag), 2 for a screen
// shown less than 120 seconds ago, 3 while guided setup is not complete
// (unless "KELU_SIMULATED_DISK_SIZE" is set), 4 while the satellite guide
// is being acquired.
int32_t InterfaceStateCode(int32_t schedulerHold);
// The scheduler's abort check: *code from InterfaceStateCode with the
// process's scheduler's hold flag; answers 0.
int32_t InterfaceStateHook(int32_t* code);
// The scheduler's data-changed hook by flag bit (0 the program guide; 3, 5
// to 7 the messages); answers 0.
int32_t DataChangedHook(void* unused, uint32_t flags);
// DataChangedHook in the scheduler's form.
ZelStatus InterfaceDataChanged(ZelMempool* pool, uint32_t bits);
// Both hooks into the process's scheduler (nothing without one); the
// interface's start calls it once the graphics layer's globals exist.
void InstallInterfaceHooks();

class VismoraIrDeviceCallbacks : public AutoTestCallback {
 public:
  // The hidden mode: the test may start only in it.
  int32_t BackdoorsEnabled() override;
  // No-setup mode on, hidden mode off (so a second start is refused).
  void OnAutoTestStart() override;
  void OnAutoTestStop() override;
};

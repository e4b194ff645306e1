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

// The code for a scheduler whose hold flag is schedulerHold.
int32_t InterfaceStateCode(int32_t schedulerHold);
// The scheduler's hook: *code from InterfaceStateCode; answers 0.
int32_t InterfaceStateHook(int32_t* code);
// The scheduler's data-changed hook by flag bit (0 the program guide; 3, 5
// to 7 the messages); answers 0.
int32_t DataChangedHook(void* unused, uint32_t flags);
// DataChangedHook in the scheduler's form; the interface's start puts it in
// place of the scheduler-side hook.
ZelStatus InterfaceDataChanged(ZelMempool* pool, uint32_t bits);

class VismoraIrDeviceCallbacks : public AutoTestCallback {
 public:
  // The hidden mode: the test may start only in it.
  int32_t BackdoorsEnabled() override;
  // No-setup mode on, hidden mode off (so a second start is refused).
  void OnAutoTestStart() override;
  void OnAutoTestStop() override;
};

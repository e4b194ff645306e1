#pragma once
// The automatic key test: a hidden soak test that, once unlocked by a key
// sequence from the remote, presses keys by itself from one of five
// patterns. The device loop shows it every decoded key and asks it for a key
// in every idle pass.
#include <cstdint>

#include "input/tvkeycode.h"

// What the user interface says and hears; one object for the process.
class AutoTestCallback {
 public:
  virtual ~AutoTestCallback() = default;
  virtual int32_t BackdoorsEnabled() = 0;
  virtual void OnAutoTestStart() = 0;
  virtual void OnAutoTestStop() = 0;
};

// Not owned; null removes it.
void SetAutoTestCallback(AutoTestCallback* callback);
AutoTestCallback* GetAutoTestCallback();

// Every accepted decoded key, before it is dispatched.
void AutoTestKeyHook(TvKeyCode key);
// The next test key, or -1.
TvKeyCode wakeup_auto_test();
void start_auto_test();
void stop_auto_test();

// Hands the test's two entry points to the device loop.
void InstallAutoTest();

// The unlock sequence: "KELU_AUTOTEST_UNLOCK", four key names separated by
// commas ("CLEAR,ENTER,THUMBSDOWN,THUMBSUP" by default); read at the first
// key after a reset.
void AutoTestUnlockSequence(TvKeyCode out[4]);

// The process-wide state, for tests and tools.
struct AutoTestState {
  int32_t unlocked;
  int32_t running;
  int32_t position;
  TvKeyCode lastKey;
  int32_t test;
  int32_t delay;
  int32_t passes;
  int32_t keys;
};
AutoTestState* AutoTestStateForTesting();
// Back to the start-up state (locked, stopped, test 0, delay 20).
void AutoTestResetForTesting();

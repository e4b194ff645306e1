// The automatic key test.
#include "input/autotest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/irdevice.h"
#include "runtime/zellog.h"
#include "runtime/zelrandom.h"

namespace {

constexpr TvKeyCode kDefaultUnlock[4] = {TVKEY_CLEAR, TVKEY_ENTER, TVKEY_THUMBSDOWN, TVKEY_THUMBSUP};

struct Test {
  const char* name;
  TvKeyCode (*next)();
};

uint32_t Draw() {
  uint32_t v;
  ZelReadRandom(&v, sizeof v);
  return v;
}

TvKeyCode RandomNoDigits() {
  for (;;) {
    TvKeyCode k = static_cast<TvKeyCode>(Draw() % 31);
    if (k < TVKEY_NUM0 || k > TVKEY_NUM9) return k;
  }
}
TvKeyCode RandomArrow() {
  static const TvKeyCode kArrows[] = {TVKEY_UP, TVKEY_DOWN, TVKEY_LEFT, TVKEY_RIGHT};
  return kArrows[Draw() & 3];
}
TvKeyCode KeluKey() { return TVKEY_KELU; }
TvKeyCode RandomAny() { return static_cast<TvKeyCode>(Draw() % 31); }
TvKeyCode RandomCommon() { return static_cast<TvKeyCode>(Draw() % 6); }

const Test kTests[] = {
    {"Bullwinkle mode (random keys, no numbers)", RandomNoDigits},
    {"Arrow up/down/left/right random", RandomArrow},
    {"Repeat Kelu key (Lineup <-> Menu)", KeluKey},
    {"Bullwinkle mode (random keys)", RandomAny},
    {"Random *common* keys", RandomCommon},
};
constexpr int32_t kTestCount = sizeof kTests / sizeof kTests[0];

AutoTestState stateG = {0, 0, 0, TVKEY_NONE, 0, 20, 0, 0};
AutoTestCallback* callbackG = nullptr;
TvKeyCode unlockG[4];
bool unlockReadG = false;

const TvKeyCode* Unlock() {
  if (!unlockReadG) {
    AutoTestUnlockSequence(unlockG);
    unlockReadG = true;
  }
  return unlockG;
}

}  // namespace

void AutoTestUnlockSequence(TvKeyCode out[4]) {
  memcpy(out, kDefaultUnlock, sizeof kDefaultUnlock);
  const char* s = getenv("KELU_AUTOTEST_UNLOCK");
  if (!s || !*s) return;
  TvKeyCode got[4];
  int32_t n = 0;
  std::string text(s);
  size_t at = 0;
  while (n < 5 && at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    TvKeyCode k = TvKeyFromName(name.c_str());
    if (k == TVKEY_NONE || k > kTvKeyMaxEvent || n == 4) {
      n = -1;
      break;
    }
    got[n++] = k;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (n != 4) {
    ZelLog(0, priwarn, "autotest", "KELU_AUTOTEST_UNLOCK is not four key names; the default stays");
    return;
  }
  memcpy(out, got, sizeof got);
}

void SetAutoTestCallback(AutoTestCallback* callback) { callbackG = callback; }
AutoTestCallback* GetAutoTestCallback() { return callbackG; }

void InstallAutoTest() { IrDevice::SetAutoTest(wakeup_auto_test, AutoTestKeyHook); }

void AutoTestKeyHook(TvKeyCode key) {
  // A held key (the remote repeating it) counts once.
  if (key == stateG.lastKey) return;
  stateG.lastKey = key;
  if (!stateG.unlocked) {
    const TvKeyCode* seq = Unlock();
    stateG.position = key == seq[stateG.position] ? stateG.position + 1 : 0;
    if (stateG.position < 4) return;
    stateG.position = 0;
    stateG.unlocked = 1;
    const char* name = kTests[stateG.test].name;
    printf("***** Auto_test mode unlocked! *****\n");
    printf("--> current test is: %d  '%s'\n", stateG.test, name);
    printf("--> auto_test_delay is: %d (= approx %.1f sec).\n", stateG.delay, stateG.delay * 0.15);
    ZelLog(0, priinfo, "autotest", "***** Auto_test mode unlocked! *****");
    ZelLog(0, priinfo, "autotest", "--> current test is: %d  '%s'", stateG.test, name);
    ZelLog(0, priinfo, "autotest", "--> auto_test_delay is: %d (= approx %.1f sec).", stateG.delay,
           stateG.delay * 0.15);
    return;
  }
  switch (key) {
    case TVKEY_NUM4:
      if (stateG.running) {
        stop_auto_test();
      } else {
        start_auto_test();
      }
      break;
    case TVKEY_NUM5: {
      stateG.test = (stateG.test + 1) % kTestCount;
      const char* name = kTests[stateG.test].name;
      printf("--> current test is now: %d  '%s'\n", stateG.test, name);
      ZelLog(0, priinfo, "autotest", "--> current test is now: %d  '%s'", stateG.test, name);
      break;
    }
    case TVKEY_NUM7:
    case TVKEY_NUM8:
      if (key == TVKEY_NUM8) {
        stateG.delay += 2;
      } else if (stateG.delay >= 2) {
        stateG.delay -= 2;
      }
      printf("--> auto_test_delay now %d (= approx %.1f sec).\n", stateG.delay, stateG.delay * 0.15);
      ZelLog(0, priinfo, "autotest", "--> auto_test_delay now %d (= approx %.1f sec).", stateG.delay,
             stateG.delay * 0.15);
      break;
    default:
      break;
  }
}

void start_auto_test() {
  if (callbackG == nullptr || !callbackG->BackdoorsEnabled()) {
    printf("start_auto_test(): Backdoors aren't enabled!\n");
    return;
  }
  printf("***** start_auto_test()...\n");
  ZelLog(0, priinfo, "autotest", "***** start_auto_test()...");
  stateG.running = 1;
  callbackG->OnAutoTestStart();
}

void stop_auto_test() {
  printf("***** stop_auto_test()...\n");
  ZelLog(0, priinfo, "autotest", "***** stop_auto_test()...");
  stateG.running = 0;
  if (callbackG) callbackG->OnAutoTestStop();
}

TvKeyCode wakeup_auto_test() {
  // A key pressed again after an idle pass counts anew.
  stateG.lastKey = TVKEY_NONE;
  if (!stateG.unlocked || !stateG.running) return TVKEY_NONE;
  if (stateG.delay < 0) stateG.delay = 0;
  stateG.passes++;
  if (stateG.passes % (stateG.delay + 1) != 0) return TVKEY_NONE;
  stateG.keys++;
  return kTests[stateG.test].next();
}

AutoTestState* AutoTestStateForTesting() { return &stateG; }

void AutoTestResetForTesting() {
  stateG = {0, 0, 0, TVKEY_NONE, 0, 20, 0, 0};
  unlockReadG = false;
}

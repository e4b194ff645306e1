#pragma once
// Where decoded keys go: a user event source turns presses, releases and
// repeats into key events (type 28) in the process's event pipes, and the
// repeat timer makes auto-repeat while a key is held. RemoteGlobals keeps
// the time of the last user activity for the whole process.
#include <cstdint>

#include "events/evtevent.h"
#include "input/tvkeycode.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class EvtPipeControl;
class UserSource;

enum : int32_t {
  kEvtKey = 28,
  kEvtTuneDone = 72,
};
enum : uint16_t {
  kKeyPress = 0,
  kKeyRelease = 1,
  kKeyRepeat = 2,
};
// Word 3 of a key event.
enum : int32_t {
  kKeySourceRemote = 1,
  kKeySourceTerminal = 4,
};

// The key event's words: press/release/repeat, code, address, source, the
// posting time in words 5 and 6.
EvtEvent MakeKeyEvent(uint16_t subCode, TvKeyCode code, int32_t address, int32_t source, ZelTime when);
// The tune-done event: the caller's value in word 1, its tag in word 2.
EvtEvent MakeTuneDoneEvent(uint16_t tag, int32_t value);

// Auto-repeat, driven from the device loop's passes only (no lock).
class Repeater {
 public:
  Repeater();
  // REQUIRES: source not null. The first repeat after `delayMs`, then every `rateMs`.
  void Start(UserSource* source, int32_t delayMs, int32_t rateMs);
  void Stop() { nActiveM = 0; }
  // Calls the source's KeyRepeat when the current interval has passed.
  void HeartBeat();
  int32_t Active() const { return nActiveM; }

  int64_t nStartM;
  int32_t nIntervalM;
  int32_t nRateM;
  UserSource* pSourceM;
  int32_t nActiveM;
};

class UserSource : public ZelCore {
 public:
  UserSource() : ZelCore(kOwnerZel) {}
  // Called on every press; answers its argument.
  virtual TvKeyCode OnUserActivity(TvKeyCode code) { return code; }
  virtual void Hook3() {}
  virtual void Hook4() {}
  virtual void Hook5() {}
  virtual void PostCommandDone(uint16_t tag, int32_t value) = 0;
  virtual void KeyUp(TvKeyCode code, int32_t source, int32_t address) = 0;
  virtual void KeyDown(TvKeyCode code, int32_t source, int32_t address) = 0;
  virtual void KeyRepeat() = 0;
  // Codes above 174 read as 0 and are ignored on writing.
  virtual int32_t GetRepeatDelay(TvKeyCode code) = 0;
  virtual int32_t GetRepeatRate(TvKeyCode code) = 0;
  virtual int32_t GetInputFd() = 0;
  virtual void ProcessInput() = 0;
  virtual void ClearKeyRepeat(TvKeyCode code) = 0;
  virtual void SetKeyRepeat(TvKeyCode code, int32_t delayMs, int32_t rateMs) = 0;
};

// Posts into an event pipe graph by broadcast.
class UserEventSource : public UserSource {
 public:
  // Takes a new reference to the graph; arrows {500, 150}, surf {500, 250}.
  explicit UserEventSource(EvtPipeControl* graph);
  ~UserEventSource() override;

  void PostCommandDone(uint16_t tag, int32_t value) override;
  void KeyUp(TvKeyCode code, int32_t source, int32_t address) override;
  void KeyDown(TvKeyCode code, int32_t source, int32_t address) override;
  void KeyRepeat() override;
  int32_t GetRepeatDelay(TvKeyCode code) override;
  int32_t GetRepeatRate(TvKeyCode code) override;
  int32_t GetInputFd() override { return -1; }
  void ProcessInput() override {}
  void ClearKeyRepeat(TvKeyCode code) override;
  void SetKeyRepeat(TvKeyCode code, int32_t delayMs, int32_t rateMs) override;

  Repeater& Timer() { return aRepeaterM; }

  struct RepeatEntry {
    int32_t delayMs, rateMs;
  };
  RepeatEntry aRepeatM[kTvKeyEvents];
  Repeater aRepeaterM;
  EvtPipeControl* pGraphM;
  TvKeyCode nHeldKeyM;
  int32_t nHeldSourceM;
  int32_t nHeldAddressM;

 private:
  void Post(uint16_t subCode, TvKeyCode code, int32_t source, int32_t address);
};

// One per process, made by the first input device.
class RemoteGlobals : public ZelCore {
 public:
  RemoteGlobals();
  int32_t GetCableLinkState();
  // The cable box's 5-character text ("" until it reported) and reply code.
  void GetCableBoxInfo(char text[6], uint8_t* reply);
  void SetCableBoxInfo(const char text[5], uint8_t reply, int16_t state);

  char aCableTextM[5];
  uint8_t nCableReplyM;
  int16_t nCableStateM;
  volatile int32_t nLockM;
  ZelTime tLastActivityM;
};

// A new reference to the process's RemoteGlobals, or null when no input
// device was made here.
ref<RemoteGlobals> GetRemoteGlobals();
void RecordUserActivity();
ZelTime GetLastUserActivityTime();
// Now minus the last activity; zero when the clock is earlier.
ZelTime GetTimeSinceUserActivity();
// Installed by the IrDevice constructor, removed by its destructor.
void InstallRemoteGlobals(RemoteGlobals* globals);

#pragma once
// An input device: owns a descriptor, decodes its bytes into keys and hands
// them to a user event source. Start runs the device loop on the caller's
// thread until Stop clears the running flag.
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "input/tvkeycode.h"
#include "runtime/zelcore.h"

class Repeater;
class UserSource;
class ZelLockUnshared;
class DctSerial;
class RemoteGlobals;
class ZelString;

// Decides whether the remote is still transmitting, from the bytes that
// arrive per period (one per process, as the loop is).
class KeyRateGate {
 public:
  // The answer for descriptor `fd` (FIONREAD tells what is queued on it);
  // clears *byteCounter whenever it measures.
  int32_t Measure(int fd, int32_t high, int32_t low, int32_t* byteCounter, int32_t periodMs);
  // The same with the clock and the queued count given.
  int32_t Update(int64_t nowMs, int32_t waiting, int32_t high, int32_t low, int32_t* byteCounter,
                 int32_t periodMs);
  void Reset() { nStartedM = 0, nAnswerM = 0; }

  int32_t nStartedM = 0;
  int64_t nLastMs = 0;
  int32_t nLastWaitingM = 0;
  int32_t nAnswerM = 0;
};

class IrDevice : public ZelCore {
 public:
  IrDevice();
  ~IrDevice() override;

  // Opens and sets up the device.
  virtual int32_t Initialize() = 0;
  // The device loop; returns once Stop was called.
  virtual void Start(UserSource* source);
  virtual int32_t HasKey(TvKeyCode) { return 1; }
  // Takes ownership of `table` (malloc'd); the base frees it.
  virtual void SetLookupTable(int32_t protocol, void* table);
  virtual void SetKeyLed(int32_t flag);
  virtual void SetLed(int32_t) {}
  virtual void ClearLed(int32_t) {}
  virtual void SetAuxLed(int32_t) {}
  virtual void NotifyCommandDone(uint16_t tag, int32_t value);
  // Data's first 4 bytes are the blast header; gapNs waits after it.
  virtual void QueueBlast(const uint8_t*, int32_t, int64_t, int32_t, int32_t, int32_t, uint16_t) {}
  virtual void CancelPendingBlasts() {}
  virtual int32_t GetCapturedLength() { return 0; }
  virtual void ClearCapture() {}
  virtual void GetCapturedData(uint8_t*, int32_t) {}
  virtual const char* GetMicroVersion() { return nullptr; }
  // The cable-box link's requests, from any thread; the device loop acts
  // on the fields. Enabling or disabling waits up to 8 s (1 s sleeps) for
  // the link to report that state; the table text is kept when given.
  virtual void SetCableLinkEnabled(int32_t enable, const char* table);
  virtual int32_t IsCableLinkUp() { return nCableOpenM && nCableLinkUpM; }
  // value and tag come back in the tune-done event once the box confirms.
  virtual void TuneCableBox(int32_t channel, int32_t value, uint16_t tag);
  virtual TvKeyCode FilterKey(TvKeyCode code) { return code; }
  // Feeds one byte: 1 when a key was decoded, with its remote address.
  virtual int32_t DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) = 0;
  // Every pass without a byte from the device.
  virtual void OnIdle();

  static const char* EventToString(TvKeyCode code) { return TvKeyEventToString(code); }

  void SetAcceptedAddress(int32_t address) { nAcceptedAddressM = address; }
  int32_t AcceptedAddress() const { return nAcceptedAddressM; }
  int32_t LastAddress() const { return nLastAddressM; }
  void SetRepeatTimer(Repeater* timer) { pRepeaterM = timer; }
  void Stop() { __atomic_store_n(&nRunningM, 0, __ATOMIC_RELEASE); }
  int32_t Running() const { return __atomic_load_n(&nRunningM, __ATOMIC_ACQUIRE); }
  int32_t Descriptor() const { return nFdM; }

  // The automatic key test's next key (-1 none) and its key hook; set by
  // the test when it is built in.
  using AutoTestNext = TvKeyCode (*)();
  using AutoTestHook = void (*)(TvKeyCode);
  static void SetAutoTest(AutoTestNext next, AutoTestHook hook);

  // Fields in order.
  Repeater* pRepeaterM;
  ZelLockUnshared* pDispatchLockM;
  UserSource* pSourceM;
  int32_t nFdM;
  termios aSavedTermiosM;
  int32_t nSavedTermiosM;
  int32_t nReleaseTimeoutUsM;
  volatile int32_t nRunningM;
  int32_t nRatePeriodMsM;
  int32_t nRateLowM;
  int32_t nRateHighM;
  int32_t nIdlePassesM;
  volatile int32_t nBlastInProgressM;
  int32_t nKeyLedFeedbackM;
  int32_t nAcceptedAddressM;
  int32_t nLastAddressM;
  // The tune the link works on, owned by the loop; the asked pair is what
  // TuneCableBox left for it, taken together with the channel.
  int32_t nPendingTuneValueM;
  uint16_t nPendingTuneTagM;
  int32_t nCableAskValueM;
  uint16_t nCableAskTagM;
  int32_t nCableFdM;
  int32_t nCableWantedM, nCableOpenM;
  int32_t nMarkerPositionM, nMarkerFlagM;
  int32_t nCableChannelM;
  volatile int32_t nCableLinkUpM;
  ZelString* pCableTableM;

 protected:
  // Saves the descriptor's terminal settings for the destructor.
  void SaveTerminal();
  void SetLoopTiming(int32_t releaseUs, int32_t periodMs, int32_t low, int32_t high);

 private:
  // Opens or closes the cable port as wanted, hands the link a pending
  // channel, and publishes whether it is up.
  void StepCableLink(DctSerial* link);
  void Release(TvKeyCode* held, int32_t heldSource, int32_t heldAddress);
  void AdvanceMarker(TvKeyCode key);
  void DeliverByte(uint8_t byte, TvKeyCode* held, int32_t* heldSource, int32_t* heldAddress);

  KeyRateGate aGateM;
  int32_t nByteCounterM;
  int32_t nOvershootM;
  RemoteGlobals* pGlobalsM;
};

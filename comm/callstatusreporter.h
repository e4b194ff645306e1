#pragma once
// Tells the rest of the box how a call goes: every sub-phase as a short
// coded text in a call notice (type 30, sub-code 9), the off-hook LED, the
// data-changed events, and the phone settings' last call status.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

struct CallSubphase {
  const char* name;
  int32_t phase;  // index into the phase codes
  int32_t inProgress;
  int32_t failure;
  int32_t success;
};

// The sub-phase of that name, or null.
const CallSubphase* CallSubphaseNamed(const char* name);

enum CallStatus : int32_t {
  kCallSucceeded = 0,
  kCallInProgress = 1,
  kCallFailed = 2,
  kCallPendingRestart = 3,
  kCallPendingRestartLower = 4,
};

class CallStatusReporter : public ZelCore {
 public:
  // Its events leave from an element of its own.
  class EvtTransmitter : public EvtPipeElem {
   public:
    EvtTransmitter(EvtPipeControl* control, const char* name) : EvtPipeElem(control, name) {}
    ~EvtTransmitter() override;
  };

  // control: the process's pipe graph, or null (events are then only
  // logged). REQUIRES: made by operator new (size, pool), a database.
  explicit CallStatusReporter(EvtPipeControl* control);
  ~CallStatusReporter() override;

  // Makes the sub-phase current and reports it in progress; the current one
  // again changes nothing.
  ZelStatus UpdateSubphase(const CallSubphase* subphase);
  ZelStatus UpdateSubphase(const char* name) { return UpdateSubphase(CallSubphaseNamed(name)); }
  // Reports the current sub-phase with the status: 0, or 0xffff without one.
  ZelStatus UpdateSubphaseStatus(int32_t status);
  void SendDataChanged(int32_t code);
  // The pipe graph the reporter sends on, or null.
  EvtPipeControl* Control() const { return controlM.get(); }
  void SetOffHookLed(int32_t on);
  void SetFailureCode(int32_t code) { nPendingFailureM = code; }
  void ClearFailure() { nFailureCodeM = 0; }
  int32_t GetFailureCode() const { return nFailureCodeM; }
  // "%.2s|%ld" of the failed phase and code, or null without a failure.
  void GetLastFailureMessage(ref<ZelString>* out);
  const CallSubphase* Current() const { return pCurrentM; }

  // The notice of a type-30 event: sub-code and up to 17 text bytes.
  static EvtEvent DialupEvent(int32_t subCode, const char* text);

 private:
  void Send(const EvtEvent& event);

  const CallSubphase* pCurrentM = nullptr;
  int32_t nPendingFailureM = 0;
  int32_t nFailedPhaseM = 0;
  int32_t nFailureCodeM = 0;
  ref<EvtTransmitter> transmitterM;
  ref<EvtPipeControl> controlM;
};

#pragma once
// The master element: the program's door to the switcher. What is delivered
// to it is written to the switcher socket; what the switcher sends is sent
// into the graph from it by the "PipeListener" thread (evtconnection.h).
// Subscribing it announces the type to the switcher, so the switcher sends
// the program exactly the types its master element takes.
#include <cstdint>

#include "events/evtpipe.h"

class ZelLogger;

class EvtMasterPipeElem : public EvtPipeElem {
 public:
  // Named "EvtPipeElem"; copies the current thread group's id; makes itself
  // the control's master element (EvtPipeControl::SetMaster).
  explicit EvtMasterPipeElem(EvtPipeControl* control);
  ~EvtMasterPipeElem() override;
  static void* InterfaceId();
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // The base operation, then ON_EVENT / OFF_EVENT / ALL_EVENT / UNALL_EVENT
  // written straight to the switcher socket (nothing without a socket).
  void Subscribe(int32_t type) override;
  void Unsubscribe(int32_t type) override;
  void SubscribeAll() override;
  void UnsubscribeAll() override;
  // Writes the 32 bytes to the switcher socket; always CONSUMED.
  int32_t Classify(EvtEvent event) override;

  int32_t GroupId() const { return nGroupIdM; }

  // Fields in order (after the element's).
  int32_t nGroupIdM;
  // Log id 0, default level 4, "GroupMaster-%ld".
  ref<ZelLogger> pLoggerM;

 private:
  void SendControl(uint32_t subCode, uint32_t type, const char* name);
};

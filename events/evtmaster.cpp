/*
 * Implements the element that stands for the switcher in the program's graph. Events delivered to
 * it leave through Classify, while its subscription methods first update the element itself and
 * then tell the switcher through SendControl. Both paths look up the globals at each call and end
 * in EvtGlobals::SendImage, which writes nothing when there is no socket.
 */
#include "events/evtmaster.h"

#include "events/evtconnection.h"
#include "events/evtwire.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

static_assert(EVT_SWITCHER == static_cast<int32_t>(kEvtSwitcherEventType),
              "control events and the pipes agree on type 19");

EvtMasterPipeElem::EvtMasterPipeElem(EvtPipeControl* control)
    : EvtPipeElem(control, "EvtPipeElem"), nGroupIdM(0) {
  // Without a thread group the id stays 0, which EvtPipeListener never signals.
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) nGroupIdM = group->GroupId();
  ZelLogger* logger = new (Pool()) ZelLogger();
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = priwarn;
  ZelString::Format(&logger->pNameM, Pool(), "GroupMaster-%ld", static_cast<long>(nGroupIdM));
  pLoggerM = logger;
  // Registered last, since SendControl and Classify use pLoggerM without a null check.
  if (control) control->SetMaster(this);
}

EvtMasterPipeElem::~EvtMasterPipeElem() = default;

void* EvtMasterPipeElem::InterfaceId() {
  return reinterpret_cast<void*>(&EvtMasterPipeElem::InterfaceId);
}

void EvtMasterPipeElem::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId())
    *out = this;
  else
    EvtPipeElem::Query(interfaceId, out);
}

void EvtMasterPipeElem::SendControl(uint32_t subCode, uint32_t type, const char* name) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return;
  uint8_t image[kEvtWireEventSize];
  EvtEncodeControl(subCode, static_cast<uint32_t>(nGroupIdM), 0, type, image);
  ZelStatus status = globals->SendImage(image);
  if (status != kZelOk) pLoggerM->LogAtDefault("Error sending %s: %s", name, ZelErrorName(status));
}

void EvtMasterPipeElem::Subscribe(int32_t type) {
  EvtPipeElem::Subscribe(type);
  SendControl(ON_EVENT, static_cast<uint32_t>(type), "ON_EVENT");
}

void EvtMasterPipeElem::Unsubscribe(int32_t type) {
  EvtPipeElem::Unsubscribe(type);
  SendControl(OFF_EVENT, static_cast<uint32_t>(type), "OFF_EVENT");
}

void EvtMasterPipeElem::SubscribeAll() {
  EvtPipeElem::SubscribeAll();
  // No single type applies here, so 0 is sent.
  SendControl(ALL_EVENT, 0, "ALL_EVENT");
}

void EvtMasterPipeElem::UnsubscribeAll() {
  EvtPipeElem::UnsubscribeAll();
  SendControl(UNALL_EVENT, 0, "UNALL_EVENT");
}

// Answers CONSUMED even without globals or after a failed send: postEvent then neither queues nor
// propagates, and the event is not tried again.
int32_t EvtMasterPipeElem::Classify(EvtEvent event) {
  ref<EvtGlobals> globals = EvtGlobals::Current();
  if (!globals) return CONSUMED;
  ZelStatus status = globals->SendImage(event.Bytes());
  if (status != kZelOk) pLoggerM->LogAtDefault("Can't send to EventSwitcher: %s", ZelHexString(status));
  return CONSUMED;
}

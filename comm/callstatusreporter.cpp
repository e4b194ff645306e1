/*
 * Turns the progress of a call into events on the pipe graph and into the stored last call status.
 * A caller names a sub-phase, the name is looked up in a fixed table, and the entry found becomes
 * the current one, from which later status reports take their numbers. A failure code set
 * beforehand waits until the next failed report uses it up, and that report is what the
 * last-failure message is built from. Without a pipe graph the events go nowhere, but logging and
 * the stored status still work.
 */
#include "comm/callstatusreporter.h"

#include <cstdio>
#include <cstring>

#include "comm/commglobals.h"
#include "db/config/dbsetupphoneconfig.h"
#include "runtime/zelassert.h"

namespace {

// Indexed by the phase column of the table below, whose values must stay within 0 to 6.
const char* const kPhaseCodes[] = {"EX", "CL", "IM", "IX", "ST", "HU", "DL"};

// Columns are name, phase, then the values for in progress, failure and success. "Dial" thus
// reports "CL|30" while running, "EX|24" when it fails and "EX|1" when it succeeds.
const CallSubphase kSubphases[] = {
    {"Cleanup", 0, 28, 7, 1},           {"Prepare_Call", 0, 29, 8, 1},  {"Select_Phone", 0, 29, 48, 1},
    {"Dial", 1, 30, 24, 1},             {"Calling", 1, 31, 13, 1},      {"Start_PPP", 4, 33, 13, 1},
    {"Start_Auth", 4, 33, 14, 1},       {"Backhaul", 4, 34, 26, 1},     {"Set_Clock", 4, 35, 21, 1},
    {"Retrieve_Messages", 6, 36, 23, 1}, {"Download", 6, 38, 16, 1},    {"Hangup", 5, 39, 16, 49},
    {"Prepare_Data", 2, 41, 18, 49},    {"Index_Shows", 3, 44, 20, 49}, {"Complete", 0, 2, 0, 1},
};

}  // namespace

// The result points into the static table, so it never expires and equal names give equal
// pointers, which UpdateSubphase relies on to spot a repeat.
const CallSubphase* CallSubphaseNamed(const char* name) {
  for (const CallSubphase& s : kSubphases)
    if (name && strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

CallStatusReporter::EvtTransmitter::~EvtTransmitter() = default;

CallStatusReporter::CallStatusReporter(EvtPipeControl* control) : ZelCore(kOwnerCommCall), controlM(control) {
  // Leaves transmitterM null, which Send tests before it uses the graph.
  if (!control) return;
  transmitterM = new (Pool()) EvtTransmitter(control, "VRClient");
  ref<EvtPipeElem> master = control->Master();
  if (master) {
    control->Connect(transmitterM, master);
    control->Connect(master, transmitterM);
    master->Subscribe(30);
    master->Subscribe(23);
  }
}

CallStatusReporter::~CallStatusReporter() {
  if (controlM && transmitterM) controlM->DisconnectAll(transmitterM);
}

// The text starts at byte 4 and ends at its terminator or after 17 bytes, so a longer one is cut.
EvtEvent CallStatusReporter::DialupEvent(int32_t subCode, const char* text) {
  EvtEvent event = EvtEvent::Make(30, static_cast<uint16_t>(subCode));
  for (int32_t i = 0; i < 17 && text && text[i]; ++i) event.SetByte(4 + i, static_cast<uint8_t>(text[i]));
  return event;
}

void CallStatusReporter::Send(const EvtEvent& event) {
  if (controlM && transmitterM) controlM->Send(transmitterM, event);
}

// An unknown name arrives here as null: it clears the current sub-phase and yields 0xffff, which
// callers treat as a failed step. The null test keeps two unknown names in a row from passing as a
// harmless repeat.
ZelStatus CallStatusReporter::UpdateSubphase(const CallSubphase* subphase) {
  if (subphase && subphase == pCurrentM) {
    CommGlobals::GetLogger()->Info("CallStatusReporter: UpdateSubphase repeated phase info...skip update");
    return 0;
  }
  pCurrentM = subphase;
  return UpdateSubphaseStatus(kCallInProgress);
}

ZelStatus CallStatusReporter::UpdateSubphaseStatus(int32_t status) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  if (!pCurrentM) {
    logger->Error("CallStatusReporter: No current Subphase!");
    return 0xffff;
  }
  const char* text = nullptr;
  const char* phase = "EX";
  int32_t value = 0;
  switch (status) {
    case kCallSucceeded:
      text = "Succeeded";
      value = pCurrentM->success;
      break;
    case kCallInProgress:
      text = "In Progress";
      phase = kPhaseCodes[pCurrentM->phase];
      value = pCurrentM->inProgress;
      break;
    case kCallFailed:
      text = "Failed";
      // A pending code of 0 counts as none. It is cleared once used, so it cannot colour a later
      // failure.
      value = nPendingFailureM ? nPendingFailureM : pCurrentM->failure;
      nPendingFailureM = 0;
      nFailureCodeM = value;
      nFailedPhaseM = 0;
      break;
    case kCallPendingRestart:
    case kCallPendingRestartLower:
      text = status == kCallPendingRestart ? "Pending Restart" : "Pending restart";
      value = 2;
      break;
    default:
      // An unknown status is still sent, as "EX|0", and returns 0, but leaves the stored call
      // status alone.
      logger->Error("unknown call status %d", status);
      break;
  }
  // Room for 17 characters and the terminator, matching what DialupEvent carries.
  char message[18];
  snprintf(message, sizeof message, "%.2s|%d", phase, value);
  logger->Info("CallStatusReporter: Phase: %s, Status %s", pCurrentM->name, text ? text : "");
  if (text) SetLastCallStatus(Pool(), nullptr, text);
  logger->Info("CallStatusReporter: sending message \"%s\"", message);
  Send(DialupEvent(9, message));
  return 0;
}

void CallStatusReporter::SendDataChanged(int32_t code) {
  CommGlobals::GetLogger()->Info("CallStatusReporter: sending data changed event %d", code);
  Send(EvtEvent::Make(23, static_cast<uint16_t>(code)));
}

void CallStatusReporter::SetOffHookLed(int32_t on) {
  CommGlobals::GetLogger()->Info("CallStatusReporter: Turning off-hook LED %s", on ? "on" : "off");
  // Shares event type 30 with the status notices, told apart by sub-code: 10 on, 11 off, 9 for
  // text.
  Send(EvtEvent::Make(30, static_cast<uint16_t>(on ? 10 : 11)));
}

void CallStatusReporter::GetLastFailureMessage(ref<ZelString>* out) {
  *out = nullptr;
  if (nFailureCodeM == 0) return;
  // Guards the array index on the next line.
  ZelRtAssert(nFailedPhaseM >= 0 && nFailedPhaseM <= 6, "GetLastFailureMessage");
  ZelString::Format(out, Pool(), "%.2s|%ld", kPhaseCodes[nFailedPhaseM], static_cast<long>(nFailureCodeM));
}

// The prioritizer's event dispatch and the hold before it is ready.
#include "pvr/suggestions/prioritizerevents.h"

#include "runtime/spinlock.h"
#include "runtime/zellog.h"

// The switch has no default, so a compiler can point out an action added without a key; the last
// return covers values outside the enum.
uint32_t PrioritizerActionKey(PrioritizerAction a) {
  switch (a) {
    case PrioritizerAction::kDoBatch: return 0x70008;
    case PrioritizerAction::kDoQuick: return 0x70009;
    case PrioritizerAction::kFlushPrefs: return 0x7000A;
    case PrioritizerAction::kFlushTop100: return 0x7000B;
    case PrioritizerAction::kPrefsCommit: return 0x7000D;
    case PrioritizerAction::kPreplog: return 0x7000E;
    case PrioritizerAction::kRemoveExplicitRecordings: return 0x7000F;
    case PrioritizerAction::kRemoveOld: return 0x70010;
    case PrioritizerAction::kRemoveUnrecordableEntries: return 0x70011;
    case PrioritizerAction::kTeachKelu: return 0x70012;
    case PrioritizerAction::kViewerPrefChanged: return 0x70013;
    case PrioritizerAction::kNone: return 0;
  }
  return 0;
}

PrioritizerDispatch DispatchPrioritizerEvent(const EvtEvent& e) {
  PrioritizerDispatch d;
  using A = PrioritizerAction;
  if (e.Type() == 23) {
    switch (e.SubCode()) {
      case 1: case 3: case 4: d.action = A::kRemoveExplicitRecordings; break;
      case 6:
        // If decoding fails the action stays kNone, and Handle then consumes the event without
        // enabling anything.
        if (DecodeElementChanged(e, &d.element)) d.action = A::kViewerPrefChanged;
        break;
      case 10: d.action = A::kRemoveUnrecordableEntries; break;
      default: break;
    }
  } else if (e.Type() == 29) {
    switch (e.SubCode()) {
      case 0: d.action = A::kFlushTop100; break;
      case 2: d.action = A::kFlushPrefs; break;
      case 4: d.action = A::kDoBatch; break;
      case 6:
        d.action = A::kDoQuick;
        // Joins the high and low byte written by MakeRunEvent. Sub-code 4 carries the same fields,
        // but they are not read for it.
        d.quickCount = static_cast<uint16_t>(e.Byte(4) << 8 | e.Byte(5));
        d.quickPauseMicros = static_cast<int32_t>(e.Word(2));
        break;
      case 8: d.action = A::kPrefsCommit; break;
      case 9: d.action = A::kRemoveOld; break;
      case 12: d.action = A::kPreplog; break;
      default: break;
    }
  } else if (e.Type() == 35) {
    if (DecodeTeachEvent(e, &d.teach)) d.action = A::kTeachKelu;
  }
  return d;
}

// Foreign types are answered 3 both before and after readiness.
int32_t HeldEvents::Classify(const EvtEvent& e) {
  bool ours = e.Type() == 23 || e.Type() == 29 || e.Type() == 35;
  bool dropped = false;
  {
    ZelSpinGuard hold(&nLockM);
    // Read under the lock SetReady takes, so an event is either among those handed back or queued
    // for the thread, never lost between the two.
    if (fReadyM) return ours ? 4 : 3;
    if (ours && nHeldM < kCapacity) {
      aHeldM[nHeldM++] = e;
    } else if (ours && !fDroppedM) {
      fDroppedM = dropped = true;
    }
  }
  // Logged after the guard's block has ended, so other processes do not spin while the message is
  // written.
  if (dropped) ZelLog(0, prierr, "prioritizer", "Held events full: later ones dropped until ready");
  return 3;
}

std::vector<EvtEvent> HeldEvents::SetReady() {
  // Setting the flag, copying and emptying happen under one lock, which preserves arrival order
  // and prevents a late addition.
  ZelSpinGuard hold(&nLockM);
  fReadyM = 1;
  std::vector<EvtEvent> out(aHeldM, aHeldM + nHeldM);
  nHeldM = 0;
  return out;
}

bool HeldEvents::FReady() {
  ZelSpinGuard hold(&nLockM);
  return fReadyM != 0;
}

// The switch at the head of an output: hands on the shown transform's
// buffers and moves along its queue of transforms.
#include "media/sink/zelxfrmswitch.h"

#include "media/clips/momglobals.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zeltime.h"

namespace {

constexpr int32_t kMaxSwitchesPerPeriod = 200;
constexpr int64_t kSwitchPeriodSeconds = 60;

// Switches counted while debugging, for the whole process.
int32_t nSwitchesG = 0;
uint64_t tSwitchPeriodG = 0;
bool fSwitchPeriodStartedG = false;

// Elements and transforms live in pools below 0x80000000: an address fits a word.
uint32_t Word(const ZelCore* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

ZelXfrmSwitch::ZelXfrmSwitch(EvtPipeControl* graph, const char*, int32_t elementId)
    : ZelXfrm(graph), pSwitchSemaM(nullptr), pWakeSemaM(nullptr), nCurrentLockM(0), nQueueLockM(0),
      queueM(Pool(), kOwnerZel), fHoldM(0), fEndReachedM(0), fCancelM(0), fDebuggerSleepM(0),
      nElementIdM(elementId) {
  // Starts at 1 and serves as a mutex around the shown transform; the wake semaphore starts at 0
  // and is purely a signal to a next that waits after an end.
  pSwitchSemaM = new (Pool()) ZelSema(1);
  pWakeSemaM = new (Pool()) ZelSema(0);
  Subscribe(0);
  SubscribeAll();
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (globals) fDebuggerSleepM = globals->GetDebuggerSleep();
}

ZelXfrmSwitch::~ZelXfrmSwitch() {
  {
    ZelSpinGuard guard(&nQueueLockM);
    EmptyQueueLocked();
  }
  delete pSwitchSemaM;
  delete pWakeSemaM;
  pCurrentM = nullptr;
}

void ZelXfrmSwitch::EmptyQueueLocked() {
  if (queueM.Count() > 0) queueM.Remove(0, queueM.Count());
}

int32_t ZelXfrmSwitch::Classify(EvtEvent event) {
  switch (event.Word(0)) {
    case kEvtSwitchStart:
    case kEvtLoop:
    case kEvtNewInput:
      Enqueue(event);
      [[fallthrough]];
    case 0:
      // Reached by the three queued events too, after Enqueue, so a next that wakes already finds
      // the event in the queue.
      pWakeSemaM->UpIfWaiting();
      return CONSUMED;
    default:
      return PROPAGATE;
  }
}

int32_t ZelXfrmSwitch::Handle(EvtEvent event) {
  switch (event.Word(0)) {
    case kEvtSwitchStart:
      // The start event goes downstream before doSwitch sends its own switched event, so elements
      // there see them in that order.
      EvtPipeGraph::Send(Control(), this, event);
      doSwitch(1);
      return CONSUMED;
    case kEvtLoop:
      if (event.Word(1) == 1) ZelLog(0, prialert, "ZelXfrmSwitch::loop", "Unsupported opperation: loop");
      return CONSUMED;
    case kEvtNewInput: {
      ref<ZelXfrm> current;
      GetCurrentInput(&current);
      if (current) EvtPipeGraph::SendTo(Control(), current.get(), event);
      return CONSUMED;
    }
    default:
      return PROPAGATE;
  }
}

ZelStatus ZelXfrmSwitch::allocEmptyBuf(ref<ZelXfrmBuf>*, const ZelTime*) { return errXfrmNotSupported; }

ZelStatus ZelXfrmSwitch::push(ZelXfrmBuf*) { return 0; }

ZelStatus ZelXfrmSwitch::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  *out = nullptr;
  if (pSwitchSemaM->Wait(timeout) < 0) return errXfrmSwitchBusy;
  // The previous call ran out of input. The end is announced now, and the switch semaphore is
  // given up during the wait so that releaseEmptyBuf and cancelNext can get in. A wait that times
  // out carries on like one that was woken. If the semaphore cannot be retaken, the flag stays set
  // and the following call announces the end again.
  if (fEndReachedM) {
    EvtEvent end = EvtEvent::Make(kEvtEndReached, 1);
    end.SetWord(1, static_cast<uint32_t>(nElementIdM));
    EvtPipeGraph::SendToMaster(Control(), end);
    pSwitchSemaM->Up();
    pWakeSemaM->Wait(timeout);
    if (pSwitchSemaM->Wait(timeout) < 0) return errXfrmInvalidBuffer;
    fEndReachedM = 0;
  }
  ZelStatus err = Next(out, timeout);
  pSwitchSemaM->Up();
  return err;
}

// The steps of next under the switch semaphore.
ZelStatus ZelXfrmSwitch::Next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  // One cancel fails one next: the flag is used up here, before any event or transform is touched.
  if (fCancelM) {
    fCancelM = 0;
    return errXfrmInvalidBuffer;
  }
  // Drains the queued events first, so a switch already asked for takes effect before a buffer is
  // requested.
  while (PollEventNow() != NOEVENT) {
  }
  ref<ZelXfrm> current;
  GetCurrentInput(&current);
  if (!current) {
    fEndReachedM = 1;
    return errXfrmInvalidBuffer;
  }
  ZelStatus err = current->next(out, timeout);
  if (err != errXfrmEnd) return err;
  // With an empty queue the end goes to the caller and the next call announces it. Otherwise the
  // new transform is asked just once, so if it ends immediately as well, its errXfrmEnd is
  // returned as it is.
  if (doSwitch(0) == 1) {
    fEndReachedM = 1;
    return err;
  }
  GetCurrentInput(&current);
  return current ? current->next(out, timeout) : errXfrmInvalidBuffer;
}

ZelStatus ZelXfrmSwitch::nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t*, const ZelTime* timeout) {
  return next(out, timeout);
}

ZelStatus ZelXfrmSwitch::releaseEmptyBuf(ZelXfrmBuf* buffer) {
  // Keeps the buffer alive across the wait for the semaphore and the transform's call.
  ref<ZelXfrmBuf> held(buffer);
  pSwitchSemaM->Down();
  ref<ZelXfrm> current;
  GetCurrentInput(&current);
  ZelStatus err = current ? current->releaseEmptyBuf(buffer) : 0;
  pSwitchSemaM->Up();
  return err;
}

int32_t ZelXfrmSwitch::cancelNext() {
  pSwitchSemaM->Down();
  ref<ZelXfrm> current;
  GetCurrentInput(&current);
  if (!current) {
    pSwitchSemaM->Up();
    return 1;
  }
  fCancelM = 1;
  // Frees a next that waits after an end; it then takes the semaphore, finds fCancelM set and
  // answers errXfrmInvalidBuffer.
  pWakeSemaM->UpIfWaiting();
  int32_t answer = current->cancelNext();
  pSwitchSemaM->Up();
  return answer;
}

int32_t ZelXfrmSwitch::cancelAlloc() { return -1; }

void ZelXfrmSwitch::HoldOn() { fHoldM = 1; }
void ZelXfrmSwitch::HoldOff() { fHoldM = 0; }

ZelStatus ZelXfrmSwitch::SwitchTo(ZelXfrm* transform, int32_t pause, int32_t wait, int32_t newSource) {
  {
    // The transform must be in the queue before the start event is, because doSwitch takes
    // whatever is at the front when that event is handled.
    ZelSpinGuard guard(&nQueueLockM);
    EmptyQueueLocked();
    queueM.Append(transform);
  }
  EvtEvent start = EvtEvent::Make(kEvtSwitchStart);
  start.SetWord(3, pause != 0);
  start.SetWord(4, newSource != 0);
  Enqueue(start);
  EvtEvent flush = start;
  flush.SetType(kEvtFlush);
  EvtPipeGraph::Send(Control(), this, flush);
  // Up leaves a count behind, so a next that starts waiting later returns at once; UpIfWaiting
  // leaves nothing when nobody waits.
  if (wait)
    pWakeSemaM->Up();
  else
    pWakeSemaM->UpIfWaiting();
  fEndReachedM = 0;
  return 0;
}

ZelStatus ZelXfrmSwitch::ContinueWith(ZelXfrm* expected, ZelXfrm* transform, int32_t pause, int32_t wait) {
  bool switchNow;
  {
    // Both locks are held so that the comparison and the append are one step. This is the only
    // method here that nests them; any other that does must also take the current lock first.
    ZelSpinGuard current(&nCurrentLockM);
    ZelSpinGuard queue(&nQueueLockM);
    EmptyQueueLocked();
    switchNow = pCurrentM.get() != expected || fEndReachedM;
    // A null transform queues nothing, so the shown one plays to its end with an empty queue
    // behind it.
    if (!switchNow && transform) queueM.Append(transform);
  }
  // Called after the guards are gone, since SwitchTo takes the queue lock itself and a spin lock
  // held by its own thread would never come free.
  return switchNow ? SwitchTo(transform, pause, wait, 0) : 0;
}

void ZelXfrmSwitch::QueueInput(ZelXfrm* transform, int32_t clearFirst) {
  ZelSpinGuard guard(&nQueueLockM);
  if (clearFirst) EmptyQueueLocked();
  queueM.Append(transform);
}

void ZelXfrmSwitch::GetCurrentInput(ref<ZelXfrm>* out) {
  ZelSpinGuard guard(&nCurrentLockM);
  *out = pCurrentM;
}

int32_t ZelXfrmSwitch::Queued() {
  ZelSpinGuard guard(&nQueueLockM);
  return queueM.Count();
}

void ZelXfrmSwitch::SendDone(ZelXfrm* transform) {
  EvtEvent done = EvtEvent::Make(kEvtDone, 1);
  done.SetWord(1, Word(transform));
  EvtPipeGraph::SendToMaster(Control(), done);
}

// Many switches a minute while debugging mean a pipeline that flips between
// transforms without showing anything.
void ZelXfrmSwitch::CountSwitch() {
  if (!fSwitchPeriodStartedG) {
    ZelCalibrateTimeBase();
    tSwitchPeriodG = ZelReadTimeBase();
    fSwitchPeriodStartedG = true;
  }
  // A period is closed only by a switch that comes more than 60 seconds after it began. Within one
  // period 200 switches pass and the 201st trips the assertion.
  if (ZelTimeBaseSeconds(ZelReadTimeBase() - tSwitchPeriodG) > kSwitchPeriodSeconds) {
    tSwitchPeriodG = ZelReadTimeBase();
    nSwitchesG = 0;
  }
  nSwitchesG++;
  ZelRtAssert(nSwitchesG <= kMaxSwitchesPerPeriod, "doSwitch");
}

int32_t ZelXfrmSwitch::doSwitch(int32_t byEvent) {
  ref<ZelXfrm> old, next;
  GetCurrentInput(&old);
  bool empty;
  {
    ZelSpinGuard guard(&nQueueLockM);
    empty = queueM.Count() == 0;
    if (!empty) {
      // The local reference keeps the transform alive once the queue has dropped its own.
      next = static_cast<ZelXfrm*>(queueM.Get(0).get());
      queueM.Remove(0, 1);
    }
  }
  // The old transform is reported as done but stays in pCurrentM, so GetCurrentInput still returns
  // it.
  if (empty) {
    SendDone(old.get());
    return 1;
  }
  if (fDebuggerSleepM) CountSwitch();

  EvtPipeControl* graph = Control();
  EvtEvent switched = EvtEvent::Make(kEvtSwitched);
  switched.SetWord(3, static_cast<uint32_t>(nElementIdM));
  // Queuing the shown transform again reports a switch with equal old and new words; it is neither
  // disconnected, cancelled nor reported as done.
  if (next == old) {
    switched.SetWord(1, Word(old.get()));
    switched.SetWord(2, Word(old.get()));
    EvtPipeGraph::SendToMaster(graph, switched);
    return 0;
  }
  if (old) {
    SendDone(old.get());
    EvtPipeGraph::Disconnect(graph, old.get(), this);
    old->cancelNext();
  }
  {
    // The spin lock covers only the assignment; events and transform calls stay outside it, so
    // GetCurrentInput callers spin briefly.
    ZelSpinGuard guard(&nCurrentLockM);
    pCurrentM = next;
  }
  if (next) {
    EvtEvent told = EvtEvent::Make(kEvtNewInput);
    told.SetWord(1, byEvent ? 0 : 3);
    EvtPipeGraph::SendTo(graph, next.get(), told);
    EvtPipeGraph::Connect(graph, next.get(), this);
  }
  switched.SetWord(1, Word(old.get()));
  switched.SetWord(2, Word(next.get()));
  EvtPipeGraph::SendToMaster(graph, switched);
  EvtPipeGraph::Send(graph, this, switched);
  // A null entry in the queue is a switch to nothing: it clears pCurrentM and answers 1, like an
  // empty queue.
  return next ? 0 : 1;
}

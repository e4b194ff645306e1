/*
 * Implements the graph's elements: each has a subscription list, a mailbox and optionally a thread
 * of its own. postEvent runs in the deliverer's thread, where Classify decides whether an event is
 * refused, passed on or queued; PollEventWithin later takes it from the mailbox, runs Handle and
 * sends on what Handle propagates. nLockM guards the subscription list and the thread reference,
 * while the mailbox is reached by its key in the pool's queues.
 */
#include "events/evtpipe.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelthread.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;

// The element whose thread is being started. A thread's argument is 32 bits
// and a pool made without a fixed address may lie above them; the launch
// forks inside ZelThread::Start, so the child finds the element here.
EvtPipeElem* pStartingElemG = nullptr;

int32_t FlushPredicate(const ZelMessage* message, void* userData) {
  return static_cast<EvtPipeElem*>(userData)->ShouldFlush(EvtEvent::FromMessage(*message));
}

}  // namespace

EvtPipeElem::EvtPipeElem(EvtPipeControl* control, const char* name)
    : ZelCore(kOwnerZelevent),
      pControlM(control),
      nDoneM(0),
      nLockM(0),
      nAllEventsM(0),
      aSubscriptionsM(Pool(), kOwnerZelevent),
      nMailboxKeyM(0),
      nSecondaryClassM(0),
      nLastTickM(ZelReadTimeBase()),
      nTickIntervalM(0) {
  memset(aNameM, 0, sizeof aNameM);
  // Longer names are cut; the zero fill before leaves the last byte as terminator.
  if (name) strncpy(aNameM, name, kNameBytes - 1);
  nMailboxKeyM = ZelMessageQ::CreateWithNewKey(Mailboxes());
}

EvtPipeElem::~EvtPipeElem() {
  // The thread has to end before the mailbox it receives from is removed. The qualified call keeps
  // to this class's version.
  EvtPipeElem::StopSecondaryThread();
  ZelMessageQ::Remove(Mailboxes(), nMailboxKeyM);
  ref<ZelThread> thread;
  ZelSpinLock::Lock(&nLockM);
  thread = std::move(pThreadM);
  ZelSpinLock::Unlock(&nLockM);
}

void* EvtPipeElem::InterfaceId() { return reinterpret_cast<void*>(&EvtPipeElem::InterfaceId); }

void EvtPipeElem::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId())
    *out = this;
  else
    ZelCore::Query(interfaceId, out);
}

ZelMessageQueues* EvtPipeElem::Mailboxes() const { return pPoolM->GetMessageQueues(); }

void EvtPipeElem::Subscribe(int32_t type) {
  ZelSpinGuard guard(&nLockM);
  // Kept once, so one Unsubscribe undoes repeated calls.
  if (!aSubscriptionsM.Contains(static_cast<uint32_t>(type)))
    aSubscriptionsM.Append(static_cast<uint32_t>(type));
}

void EvtPipeElem::Unsubscribe(int32_t type) {
  ZelSpinGuard guard(&nLockM);
  aSubscriptionsM.RemoveValue(static_cast<uint32_t>(type));
}

void EvtPipeElem::SubscribeAll() { nAllEventsM = 1; }

// Clears only the flag: types added one by one stay subscribed.
void EvtPipeElem::UnsubscribeAll() { nAllEventsM = 0; }

int32_t EvtPipeElem::IsSubscribed(int32_t type) {
  ZelSpinGuard guard(&nLockM);
  return nAllEventsM || aSubscriptionsM.Contains(static_cast<uint32_t>(type)) ? 1 : 0;
}

void EvtPipeElem::StopSecondaryThread() {
  ref<ZelThread> thread = SecondaryThread();
  // The last reference may go in the element's own thread; it cannot wait
  // for itself.
  if (thread && thread.get() != ZelThread::Current()) thread->Join();
}

ref<ZelThread> EvtPipeElem::SecondaryThread() {
  ZelSpinGuard guard(&nLockM);
  return pThreadM;
}

int32_t EvtPipeElem::Classify(EvtEvent) { return PROPAGATE; }

int32_t EvtPipeElem::Handle(EvtEvent) { return PROPAGATE; }

int32_t EvtPipeElem::ShouldFlush(const EvtEvent&) { return 0; }

// nDoneM is looked at only between polls, so an element blocked on an empty mailbox notices it
// only after PollEvent returns.
int32_t EvtPipeElem::RunUntilDone() {
  int32_t last = NOEVENT;
  while (!nDoneM) last = PollEvent(nullptr, nullptr);
  return last;
}

int32_t EvtPipeElem::QueueToSelf(const EvtEvent& event) {
  ZelMessage message;
  // The mailbox form drops word 7, so a queued event reaches Handle with 0 there.
  event.ToMessage(&message);
  return ZelMessageQ::Send(Mailboxes(), nMailboxKeyM, &message) == kZelMsgOk ? 1 : 0;
}

int32_t EvtPipeElem::postEvent(const EvtEvent& event) {
  if (!IsSubscribed(event.Type())) return NOINTEREST;
  int32_t answer = Classify(event);
  // Classify may not answer NOEVENT, DONE or DONEANDPROP; those reach the assertion. When queueing
  // fails, QANDPROP too becomes NOSPACE, not PROPAGATE.
  switch (answer) {
    case NOINTEREST:
    case NOSPACE:
    case CONSUMED:
    case PROPAGATE:
      return answer;
    case QEVENT:
      return QueueToSelf(event) ? CONSUMED : NOSPACE;
    case QANDPROP:
      return QueueToSelf(event) ? PROPAGATE : NOSPACE;
    default:
      ZelAssertionFailure("", "", 477, "postEvent");
  }
}

int32_t EvtPipeElem::Enqueue(const EvtEvent& event) { return QueueToSelf(event); }

int32_t EvtPipeElem::HasQueued(int32_t value) {
  return ZelMessageQ::HasType(Mailboxes(), nMailboxKeyM, value);
}

void EvtPipeElem::SetTickInterval(int32_t milliseconds) { nTickIntervalM = milliseconds; }

void EvtPipeElem::FlushQueue() {
  // Keeps the element alive while the predicate calls back into it.
  ref<EvtPipeElem> hold(this);
  ZelMessageQ::RemoveMatching(Mailboxes(), nMailboxKeyM, FlushPredicate, this);
}

int32_t EvtPipeElem::PollEvent(const ZelTime* timeout, ZelFdSet* readSet) {
  // A null or zero timeout means no limit here; PollEventNow is the form that does not wait.
  const bool limited = timeout && timeout->Value() != 0;
  return PollEventWithin(limited ? timeout->Value() : -1, readSet);
}

int32_t EvtPipeElem::PollEventNow(ZelFdSet* readSet) { return PollEventWithin(0, readSet); }

// limitNs -1: no limit; 0: only what is queued already (a due tick counts).
int32_t EvtPipeElem::PollEventWithin(int64_t limitNs, ZelFdSet* readSet) {
  const bool limited = limitNs >= 0;
  int64_t remaining = limited ? limitNs : 0;
  ZelMessage message;
  while (true) {
    bool ticking = false;
    int64_t tickWait = 0;
    const int32_t interval = nTickIntervalM;
    if (interval > 0) {
      ticking = true;
      const int64_t elapsedMs = ElapsedTimeSince(nLastTickM).Value() / kNsPerMs;
      // The tick passes through postEvent, so it is queued only when the element subscribes to
      // EVT_TICK and Classify answers QEVENT or QANDPROP.
      if (elapsedMs > interval) {
        // One waiting tick is enough, however long the element was busy.
        if (!HasQueued(EVT_TICK)) postEvent(EvtEvent(EVT_TICK));
        // Counting restarts from now, so missed ticks are not made up.
        nLastTickM = ZelReadTimeBase();
        tickWait = interval * kNsPerMs;
      } else {
        // With an interval of 100 ms and 30 ms gone, the tick is 70 ms away.
        tickWait = (interval - elapsedMs) * kNsPerMs;
      }
    }
    ZelTime wait;
    const ZelTime* waitPtr = nullptr;
    if (limited) {
      // The nearer deadline wins: with 50 ms remaining and a tick due in 20, the first wait lasts
      // 20 ms and leaves about 30.
      wait = ZelTime(ticking && tickWait < remaining ? tickWait : remaining);
      waitPtr = &wait;
    } else if (ticking) {
      wait = ZelTime(tickWait);
      waitPtr = &wait;
    }
    const uint64_t start = ZelReadTimeBase();
    int32_t r = ZelMessageQ::Receive(Mailboxes(), nMailboxKeyM, &message, waitPtr, readSet);
    if (r == kZelMsgOk) break;
    if (r != kZelMsgTimeout) return NOEVENT;
    const int64_t elapsed = ElapsedTimeSince(start).Value();
    // Without a limit a timeout can only mean that a tick is due, so the loop starts over.
    if (!limited) continue;
    // A limit of 0 always stops here after one look.
    if (elapsed >= remaining) return NOEVENT;
    remaining -= elapsed;
  }

  const EvtEvent event = EvtEvent::FromMessage(message);
  const int32_t answer = Handle(event);
  EvtPipeControl* control = pControlM.get();
  // DONE and DONEANDPROP end as CONSUMED; the finish shows only in nDoneM, which RunUntilDone
  // checks. Unlike in postEvent, PROPAGATE is carried out here, by sending from this element.
  switch (answer) {
    case NOEVENT:
      ZelAssertionFailure("", "", 673, "PollEvent");
    case NOINTEREST:
    case NOSPACE:
    case CONSUMED:
      return answer;
    case QEVENT:
      return QueueToSelf(event) ? CONSUMED : NOSPACE;
    case PROPAGATE:
      if (control) control->Send(this, event);
      return CONSUMED;
    case QANDPROP:
      if (control) control->Send(this, event);
      return QueueToSelf(event) ? CONSUMED : NOSPACE;
    case DONE:
      nDoneM = 1;
      return CONSUMED;
    case DONEANDPROP:
      if (control) control->Send(this, event);
      nDoneM = 1;
      return CONSUMED;
    default:
      return CONSUMED;
  }
}

ZelStatus EvtPipeElem::StartSecondaryThread(const char* name, int32_t rtClass) {
  // Set before Start, because SecondaryThreadBody reads it as soon as it runs.
  nSecondaryClassM = rtClass;
  ref<ZelThread> thread(new (pPoolM) ZelThread(&EvtPipeElem::SecondaryThreadBody, name));
  pStartingElemG = this;
  ZelStatus status = thread->Start(0);
  pStartingElemG = nullptr;
  if (status != 0) {
    ZelLog(0, 3, "EvtPipeElem", "Could not start secondary thread: %s", ZelHexString(status));
    return status;
  }
  ZelSpinGuard guard(&nLockM);
  pThreadM = thread;
  return 0;
}

ZelStatus EvtPipeElem::SecondaryThreadBody(int32_t) {
  ref<EvtPipeElem> element(pStartingElemG);
  ZelSetRealtimePriority(element->nSecondaryClassM);
  int32_t last = element->RunUntilDone();
  // Dropped by hand while the thread still runs: if this was the last reference, the destructor
  // runs here and StopSecondaryThread skips the join.
  element = nullptr;
  return last;
}

int32_t EvtPipeElem::Send(const EvtEvent& event) {
  EvtPipeControl* control = pControlM.get();
  return control ? control->Send(this, event) : 0;
}

int32_t EvtPipeElem::SendToSelf(const EvtEvent& event) {
  EvtPipeControl* control = pControlM.get();
  // Without a control the event is still classified, directly in the caller's thread; Send in that
  // case answers 0.
  return control ? control->SendTo(this, event) : postEvent(event);
}

const char* EvtPipeElem::DisplayName() {
  // An unnamed element gets a name from its address on first use and keeps it.
  if (!aNameM[0])
    snprintf(aNameM, sizeof aNameM, "0x%#x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  return aNameM;
}

// --- tracer ---

void EvtPipeLogger::Trace(int32_t type) {
  if (!aTracedM.Contains(static_cast<uint32_t>(type))) aTracedM.Append(static_cast<uint32_t>(type));
}

void EvtPipeLogger::Untrace(int32_t type) { aTracedM.RemoveValue(static_cast<uint32_t>(type)); }

int32_t EvtPipeLogger::IsTraced(int32_t type) const {
  return aTracedM.Count() && aTracedM.Contains(static_cast<uint32_t>(type)) ? 1 : 0;
}

void EvtPipeLogger::Delivered(const EvtPipeElem* to, const EvtEvent& event, int32_t answer) const {
  // Untraced types leave before any formatting is done.
  if (!IsTraced(event.Type())) return;
  ZelLog(0, 7, "EvtPipeLogger", "%s <- 0x%08x %08x %08x answer %d", to->Name(), event.Word(0),
         event.Word(1), event.Word(2), answer);
}

#pragma once
// Pipe elements and the graph that joins the elements of one program.
//
// An event sent from an element is offered to the element at the end of each
// of its out-edges. The receiver looks at it in the delivering thread
// (Classify) and ignores, consumes, queues or passes it on; queued events are
// taken from the element's own mailbox later by the element's own thread
// (Handle), normally a secondary thread the element starts for itself.
//
// All these objects live in the program's pools and are shared by its thread
// processes; make them with operator new(size, pool).
#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class EvtPipeControl;
class EvtPipeGraph;
class ZelFdSet;
class ZelLockShared;
class ZelThread;
struct ZelMessageQueues;

class EvtPipeElem : public ZelCore {
 public:
  static constexpr int32_t kNameBytes = 32;
  using evPostInfo = EvtAnswer;

  // Takes a reference to `control` (may be null for an element outside any
  // graph); copies at most 31 characters of `name` (null as empty); makes the
  // subscription set and the mailbox. Unconnected and unsubscribed.
  EvtPipeElem(EvtPipeControl* control, const char* name);
  // Stops the secondary thread, removes the mailbox, releases the rest.
  ~EvtPipeElem() override;
  static void* InterfaceId();
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // Slots 2-5; the master element overrides them to tell the switcher.
  virtual void Subscribe(int32_t type);
  virtual void Unsubscribe(int32_t type);
  virtual void SubscribeAll();
  virtual void UnsubscribeAll();
  // Slot 6: waits for the secondary thread to end; does not ask it to.
  virtual void StopSecondaryThread();
  // Slot 7: in the delivering thread; quick, never blocks, never changes
  // edges. Must not answer NOEVENT, DONE, DONEANDPROP or above.
  virtual int32_t Classify(EvtEvent event);
  // Slot 8: in the polling thread, for a queued event. Must not answer NOEVENT.
  virtual int32_t Handle(EvtEvent event);
  // Slot 9: nonzero drops the queued event in FlushQueue.
  virtual int32_t ShouldFlush(const EvtEvent& queued);
  // Slot 10: PollEvent without time-out until the done flag is set; answers
  // the last PollEvent answer.
  virtual int32_t RunUntilDone();

  // Offers one event: subscription test, Classify, queueing. Used by the
  // pipe control's deliveries; others call those.
  int32_t postEvent(const EvtEvent& event);
  // Straight into the mailbox, no subscription test, no Classify.
  // 1 when queued, 0 when the mailbox is missing.
  int32_t Enqueue(const EvtEvent& event);
  // Waits for one queued event and handles it. timeout null or zero: no
  // time-out. A readable descriptor of readSet ends the wait with NOEVENT.
  int32_t PollEvent(const ZelTime* timeout, ZelFdSet* readSet = nullptr);
  // PollEvent that never waits: handles the oldest queued event (or a due
  // tick) and answers as PollEvent, NOEVENT when nothing is queued.
  int32_t PollEventNow(ZelFdSet* readSet = nullptr);
  // A ZelThread named `name` running RunUntilDone at `rtClass`. Failure is
  // logged and leaves the element without a thread; its status is answered.
  ZelStatus StartSecondaryThread(const char* name, int32_t rtClass);
  // Removes every queued event for which ShouldFlush answers nonzero.
  void FlushQueue();
  // 1 when a queued event's word 0 equals `value`.
  int32_t HasQueued(int32_t value);
  int32_t HasQueuedEvent(int32_t value) { return HasQueued(value); }
  // 0 turns the tick off.
  void SetTickInterval(int32_t milliseconds);

  // Short forms: from this element along its out-edges, and to this element.
  int32_t Send(const EvtEvent& event);
  int32_t SendToSelf(const EvtEvent& event);

  // The name as stored (may be empty).
  const char* Name() const { return aNameM; }
  // The name, filled in first with "0x%#x" of the element's address when it
  // is empty (for the listener's and the master control's texts).
  const char* DisplayName();
  EvtPipeControl* Control() const { return pControlM.get(); }
  int32_t IsDone() const { return nDoneM; }
  void SetDone(int32_t done) { nDoneM = done; }
  int32_t IsSubscribed(int32_t type);
  int32_t MailboxKey() const { return nMailboxKeyM; }
  // A new reference to the secondary thread, or null.
  ref<ZelThread> SecondaryThread();
  int32_t SecondaryClass() const { return nSecondaryClassM; }
  int32_t TickInterval() const { return nTickIntervalM; }
  ZelMessageQueues* Mailboxes() const;

  // Fields in order.
  char aNameM[kNameBytes];
  ref<EvtPipeControl> pControlM;
  volatile int32_t nDoneM;
  volatile int32_t nLockM;
  volatile int32_t nAllEventsM;
  ZelArray aSubscriptionsM;
  int32_t nMailboxKeyM;
  ref<ZelThread> pThreadM;
  int32_t nSecondaryClassM;
  uint64_t nLastTickM;
  int32_t nTickIntervalM;

 private:
  static ZelStatus SecondaryThreadBody(int32_t argument);
  int32_t PollEventWithin(int64_t limitNs, ZelFdSet* readSet);
  // The mailbox form of `event`; 1 when queued.
  int32_t QueueToSelf(const EvtEvent& event);
};

// Delivery tracer: a set of traced event types, empty unless someone adds to
// it (nothing in the system does).
class EvtPipeLogger {
 public:
  EvtPipeLogger(ZelMempool* pool, int32_t owner) : aTracedM(pool, owner) {}
  void Trace(int32_t type);
  void Untrace(int32_t type);
  int32_t IsTraced(int32_t type) const;
  // Logs one delivery when its type is traced.
  void Delivered(const EvtPipeElem* to, const EvtEvent& event, int32_t answer) const;

  ZelArray aTracedM;
};

// One directed edge.
class EvtPipeGraph : public ZelCore {
 public:
  EvtPipeGraph(EvtPipeElem* from, EvtPipeElem* to);
  ~EvtPipeGraph() override;
  static void* InterfaceId();
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // The graph operations under the names other components call them by;
  // each forwards to the pipe control's own.
  static void Connect(EvtPipeControl* graph, EvtPipeElem* from, EvtPipeElem* to);
  static int32_t Disconnect(EvtPipeControl* graph, EvtPipeElem* from, EvtPipeElem* to);
  static void DisconnectAll(EvtPipeControl* graph, EvtPipeElem* element);
  static int32_t Send(EvtPipeControl* graph, EvtPipeElem* from, const EvtEvent& event);
  static int32_t Broadcast(EvtPipeControl* graph, const EvtEvent& event);
  static int32_t SendTo(EvtPipeControl* graph, EvtPipeElem* to, const EvtEvent& event);
  static int32_t SendToMaster(EvtPipeControl* graph, const EvtEvent& event);

  // Fields in order.
  ref<EvtPipeElem> pFromM;
  ref<EvtPipeElem> pToM;
  ref<EvtPipeGraph> pNextM;
};

class EvtPipeControl : public ZelCore {
 public:
  // Pass-on deeper than this is a cycle of elements answering PROPAGATE:
  // assertion failure named "Send".
  static constexpr int32_t kMaxPassOnDepth = 64;

  EvtPipeControl();
  ~EvtPipeControl() override;
  static void* InterfaceId();
  void Query(void* interfaceId, ref<ZelCore>* out) override;

  // Adds (from, to) at the end unless that edge exists.
  void Connect(EvtPipeElem* from, EvtPipeElem* to);
  // 1 when the edge was found and removed.
  int32_t Disconnect(EvtPipeElem* from, EvtPipeElem* to);
  // Removes every edge that starts or ends at `element`.
  void DisconnectAll(EvtPipeElem* element);
  // Direct receivers in edge order, then, receiver by receiver, what they
  // pass it on to. 1 when the sender has an out-edge. Null sender: Broadcast.
  int32_t Send(EvtPipeElem* from, const EvtEvent& event);
  // Offers the event once to every element that ends an edge; answers are
  // ignored. 1 when any element was offered it.
  int32_t Broadcast(const EvtEvent& event);
  // Offers the event to `to` alone and, on PROPAGATE, sends it on from there.
  // Answers the offer's answer.
  int32_t SendTo(EvtPipeElem* to, const EvtEvent& event);
  // Offers the event to the master element; the answer is not followed.
  // NOINTEREST without a master.
  int32_t SendToMaster(const EvtEvent& event);
  void SetMaster(EvtPipeElem* master);
  // A new reference to the master element, or null.
  ref<EvtPipeElem> Master();
  // Releases every edge, stops the secondary thread of every element that
  // ended one and of the master, then clears the master.
  void Shutdown();

  int32_t EdgeCount();
  // 1 when the edge (from, to) exists.
  int32_t HasEdge(EvtPipeElem* from, EvtPipeElem* to);

  // Fields in order.
  EvtPipeLogger tracerM;
  ZelLockShared* pLockM;
  ref<EvtPipeGraph> pEdgesM;
  ref<EvtPipeElem> pMasterM;

 private:
  int32_t SendLocked(EvtPipeElem* from, const EvtEvent& event, int32_t depth);
  int32_t Offer(EvtPipeElem* to, const EvtEvent& event);
};

// One buffered event: the event and its arrival time.
struct EvtBufferedEntry {
  EvtEvent event;
  ZelTime time;
};
static_assert(sizeof(EvtBufferedEntry) == 40, "buffered entry size");

// Collects events with their arrival times and hands them to HandleBuffered
// in batches, from the element's own thread.
class EvtBufferedPipeElem : public EvtPipeElem {
 public:
  // A ring of size + 1 slots, so at most `size` entries; threshold 0.
  EvtBufferedPipeElem(EvtPipeControl* control, const char* name, int32_t size);
  // Drains what is still buffered, then frees the ring.
  ~EvtBufferedPipeElem() override;

  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // Slot 11: nonzero passes the event on unbuffered.
  virtual int32_t ShouldBypass(EvtEvent event);
  // Slot 12: the answer for a buffered event below the threshold.
  virtual int32_t AnswerBuffered(EvtEvent event);
  // Slot 13: one drained entry.
  virtual int32_t HandleBuffered(const EvtBufferedEntry& entry);

  void SetThreshold(int32_t count) { nThresholdM = count; }
  // Hands at most n entries to HandleBuffered; DONE stops at once. Answers
  // the last answer, CONSUMED when nothing was handled. Own thread only.
  int32_t Drain(int32_t n);
  // Entries buffered now.
  int32_t Buffered() const;

  // Fields in order.
  ZelMempool* pRingPoolM;
  EvtBufferedEntry* pRingM;
  int32_t nCapacityM;
  volatile int32_t nWriteM;
  volatile int32_t nReadM;
  int32_t nThresholdM;
  volatile int32_t nRingLockM;
};

#pragma once
// ZelXfrm: the base of every pipeline stage that hands buffers from a
// producer to a consumer. A pipe element with a buffer protocol on top:
// allocEmptyBuf / push on the producer's side, next / releaseEmptyBuf on the
// consumer's, cancelNext / cancelAlloc to free a thread blocked inside.
// The base keeps an unbounded queue of ZelXfrmBuf; subclasses bring their
// own storage.
//
// Producer and consumer are normally different thread processes: the
// element must live in a shared pool (operator new(size, pool)).
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelSema;
class ZelXfrmBuf;

// Status values of the transform operations.
constexpr ZelStatus errXfrmBadFile = 0x40001;
constexpr ZelStatus errXfrmNotSupported = 0x40002;
constexpr ZelStatus errXfrmInvalidBuffer = 0x40003;
constexpr ZelStatus errXfrmEnd = 0x40004;
constexpr ZelStatus errXfrmAllocCancelled = 0x40009;
constexpr ZelStatus errXfrmNoChunk = 0x4000a;
constexpr ZelStatus errXfrmNoSize = 0x40010;
constexpr ZelStatus errXfrmNoResource = 0xffff;

// Position kinds (word 1 of a position record).
enum ZelXfrmPositionKind : int32_t {
  kXfrmPosLatest = 1,
  kXfrmPosEarliest = 2,
  kXfrmPosWrite = 3,
  kXfrmPosCurrent = 4,
  kXfrmPosCurrent2 = 5,
};

class ZelXfrm : public EvtPipeElem {
 public:
  ZelXfrm(EvtPipeControl* graph, const char* name);
  explicit ZelXfrm(EvtPipeControl* graph);
  // Wakes every waiter of next, deletes the semaphore, drops the queue.
  ~ZelXfrm() override;

  // Slots 7 and 8: pass every event on.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  // Slot 11: a new ZelXfrmBuf from the element's pool; 0.
  virtual ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  // Slot 12: appends to the queue and wakes one waiting next. Always 0.
  virtual ZelStatus push(ZelXfrmBuf* buffer);
  // Slot 13: the oldest buffer, waiting while the queue is empty; timeout
  // null waits without limit. Always 0: cancel and time-out give null.
  virtual ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  // Slot 14: next that first releases the caller's spin lock (which the
  // caller holds) once the element lock is taken.
  virtual ZelStatus nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                                  const ZelTime* timeout);
  // Slot 15: counts nrelease; the base's buffers go with their last ref.
  virtual ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer);
  // Slot 16: 1 when a next was inside (it returns null), else 0.
  virtual int32_t cancelNext();
  // Slot 17: a plain allocation never waits: 0.
  virtual int32_t cancelAlloc();
  // Slot 18: -1:-1, no such position.
  virtual ZelStatus getTime(ZelTime* out, int32_t kind);
  // Slot 19: 0, no stream behind the element.
  virtual uint32_t getStreamId();
  // Slot 20: the base's three trace lines.
  virtual void dump();

  // Counters and flags to 0, the queue dropped, a fresh next semaphore.
  void Reset();
  // Sends {8, sequence, success, this} to the graph's master element.
  void PostTransformEvent(int32_t success, int32_t sequence);
  // One log line at level 6 under the element's name ("0x%#x" of its
  // address when it has none yet).
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Fields in order.
  int32_t aUdataM[2];
  volatile int32_t nAllocM;
  volatile int32_t nReleaseM;
  volatile int32_t nPushM;
  volatile int32_t nNextM;
  volatile int32_t nAllocWaitM;
  volatile int32_t nNextWaitM;
  volatile int32_t nCancelM;
  volatile int32_t nTimeoutM;
  ZelSema* pNextSemaM;
  volatile int32_t nLockM;
  volatile int32_t fCancelNextPendingM;
  volatile int32_t fInNextM;
  volatile int32_t fCancelAllocPendingM;
  volatile int32_t fInAllocM;
  ref<ZelXfrmBuf> pHeadM;
  ref<ZelXfrmBuf> pTailM;
  uint64_t tCreatedM;

 protected:
  // The take step of next; called with the element lock held, returns
  // with it released.
  ZelXfrmBuf* TakeLocked(const ZelTime* timeout);
};

#pragma once
// ZelXfrmSwitch: the head of an output pipeline. It keeps no buffers: next
// asks the transform it shows (a clip reader, a live cache, a multi-clip
// transform) and, when that one ends, moves on to the next transform of
// its queue. The media manager switches and queues from its own threads;
// the switch itself happens in the thread that calls next (the sink's),
// under the switch semaphore, so never in the middle of a buffer request.
// Lives in a shared pool.
#include <cstdint>

#include "media/xfrm/zelxfrm.h"
#include "runtime/zelarray.h"

// A next that could not get the switch semaphore within its time-out.
constexpr ZelStatus errXfrmSwitchBusy = 0x5000d;

class ZelXfrmSwitch : public ZelXfrm {
 public:
  // Event types the switch sends and takes.
  enum : uint16_t {
    kEvtSwitchStart = 14,   // queued by SwitchTo: make the switch
    kEvtLoop = 15,          // word 1 = 1: loop request (not supported)
    kEvtNewInput = 16,      // to the transform switched to; word 1 = 0 or 3
    kEvtDone = 18,          // sub-code 1, word 1 = the transform left
    kEvtFlush = 37,         // downstream by SwitchTo, words as event 14
    kEvtEndReached = 40,    // sub-code 1, word 1 = element identifier
    kEvtSwitched = 53,      // words 1-3 = old, new, element identifier
  };

  // The element is named "transform" (name is not used); it takes every
  // event type. elementId goes into the switch's events (the media manager
  // passes 256 + output index).
  ZelXfrmSwitch(EvtPipeControl* graph, const char* name, int32_t elementId);
  ~ZelXfrmSwitch() override;

  // Slot 7: 14, 15 and 16 are queued for the element's own thread; these
  // and 0 wake a waiting next and stop here; the rest passes on.
  int32_t Classify(EvtEvent event) override;
  // Slot 8: 14 passes on downstream and makes the switch; 15 with word 1 =
  // 1 is logged as unsupported; 16 goes to the shown transform.
  int32_t Handle(EvtEvent event) override;
  // Slot 11: not supported.
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // Slot 12: nothing.
  ZelStatus push(ZelXfrmBuf* buffer) override;
  // Slot 13: the shown transform's next; at its end (0x40004) the next
  // queued one's. 0x5000d when the switch semaphore is not had within the
  // time-out, 0x40003 on cancel or with nothing to show (the next call
  // then announces the end with event 40 and waits for a SwitchTo).
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // Slot 14: as next; the caller's lock is not touched.
  ZelStatus nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                          const ZelTime* timeout) override;
  // Slot 15: to the shown transform (a buffer is only ever released before
  // the next next, so it goes back where it came from); dropped without one.
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override;
  // Slot 16: 1 without a shown transform; else the next next answers
  // 0x40003 once, and the shown transform's cancelNext is answered.
  int32_t cancelNext() override;
  // Slot 17: -1.
  int32_t cancelAlloc() override;
  // Slots 21 and 22: a flag kept for the media manager; the switch does not
  // read it.
  virtual void HoldOn();
  virtual void HoldOff();

  // Empties the queue, queues transform and asks for the switch (event 14
  // on the own queue, event 37 downstream). wait: the wake semaphore is
  // given even when no next waits yet. Answers 0.
  ZelStatus SwitchTo(ZelXfrm* transform, int32_t pause, int32_t wait, int32_t newSource);
  // Queues transform (when not null) behind the shown one if that is still
  // expected and its end has not been reached; else SwitchTo at once.
  ZelStatus ContinueWith(ZelXfrm* expected, ZelXfrm* transform, int32_t pause, int32_t wait);
  // Appends to the queue, emptying it first when clearFirst is set.
  void QueueInput(ZelXfrm* transform, int32_t clearFirst);
  // A new reference to the shown transform, or null.
  void GetCurrentInput(ref<ZelXfrm>* out);

  // Moves to the next queued transform (REQUIRES: the switch semaphore is
  // held). 1 when the switch then shows nothing or the queue was empty.
  int32_t doSwitch(int32_t byEvent);

  int32_t ElementId() const { return nElementIdM; }
  int32_t Queued();

  // Fields in order (after the transform's).
  ZelSema* pSwitchSemaM;
  ZelSema* pWakeSemaM;
  volatile int32_t nCurrentLockM;
  volatile int32_t nQueueLockM;
  ref<ZelXfrm> pCurrentM;
  ZelCoreArray queueM;
  int32_t fHoldM;
  volatile int32_t fEndReachedM;
  volatile int32_t fCancelM;
  int32_t fDebuggerSleepM;
  int32_t nElementIdM;

 private:
  ZelStatus Next(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  void SendDone(ZelXfrm* transform);
  void CountSwitch();
  void EmptyQueueLocked();
};

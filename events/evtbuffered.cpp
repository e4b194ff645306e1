// The buffering element: events collected with their arrival times in a
// ring, handed to HandleBuffered in batches by the element's own thread.
#include "events/evtpipe.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"

// One slot more than size is allocated, since equal indexes mean empty and a wholly filled ring
// would look the same. Size 4 gives 5 slots holding at most 4 entries; size 0 or less gives one
// slot, which Classify always finds full.
EvtBufferedPipeElem::EvtBufferedPipeElem(EvtPipeControl* control, const char* name, int32_t size)
    : EvtPipeElem(control, name),
      pRingPoolM(Pool()),
      pRingM(nullptr),
      nCapacityM((size > 0 ? size : 0) + 1),
      nWriteM(0),
      nReadM(0),
      nThresholdM(0),
      nRingLockM(0) {
  pRingM = static_cast<EvtBufferedEntry*>(
      pRingPoolM->AllocZero(static_cast<uint32_t>(nCapacityM * sizeof(EvtBufferedEntry)),
                            kOwnerZelevent));
}

EvtBufferedPipeElem::~EvtBufferedPipeElem() {
  Drain(Buffered());
  pRingPoolM->Free(pRingM);
  pRingM = nullptr;
}

int32_t EvtBufferedPipeElem::Buffered() const {
  const int32_t w = __atomic_load_n(&nWriteM, __ATOMIC_ACQUIRE);
  const int32_t r = __atomic_load_n(&nReadM, __ATOMIC_ACQUIRE);
  // With 5 slots, write index 1 and read index 4, two entries wait: 5 + 1 - 4.
  return w >= r ? w - r : nCapacityM + w - r;
}

int32_t EvtBufferedPipeElem::Classify(EvtEvent event) {
  const bool flush = event.Word(0) == EVT_FLUSH;
  if (!flush && ShouldBypass(event)) return PROPAGATE;
  EvtBufferedEntry entry;
  entry.event = event;
  entry.time.Now();
  int32_t count;
  ZelSpinLock::Lock(&nRingLockM);
  if (Buffered() >= nCapacityM - 1) {
    ZelSpinLock::Unlock(&nRingLockM);
    return PROPAGATE;
  }
  const int32_t w = nWriteM;
  pRingM[w] = entry;
  // The index moves only after the entry is written; the release store pairs with Drain's acquire
  // load.
  __atomic_store_n(&nWriteM, w + 1 == nCapacityM ? 0 : w + 1, __ATOMIC_RELEASE);
  count = Buffered();
  ZelSpinLock::Unlock(&nRingLockM);
  // With the initial threshold of 0 each stored event is also queued; while the count is below the
  // threshold, AnswerBuffered decides.
  if (flush || count >= nThresholdM) return QANDPROP;
  return AnswerBuffered(event);
}

// A queued event only wakes the element; it may find the ring already emptied by an earlier drain
// and then answers CONSUMED.
int32_t EvtBufferedPipeElem::Handle(EvtEvent) { return Drain(Buffered()); }

int32_t EvtBufferedPipeElem::ShouldBypass(EvtEvent) { return 0; }

int32_t EvtBufferedPipeElem::AnswerBuffered(EvtEvent) { return QANDPROP; }

int32_t EvtBufferedPipeElem::HandleBuffered(const EvtBufferedEntry&) { return PROPAGATE; }

int32_t EvtBufferedPipeElem::Drain(int32_t n) {
  const int32_t buffered = Buffered();
  if (n > buffered) n = buffered;
  int32_t last = CONSUMED;
  for (int32_t i = 0; i < n; i++) {
    const int32_t r = nReadM;
    if (r == __atomic_load_n(&nWriteM, __ATOMIC_ACQUIRE)) continue;
    const EvtBufferedEntry entry = pRingM[r];
    // The entry is copied out first, because a writer may reuse the slot once the read index
    // moves.
    __atomic_store_n(&nReadM, r + 1 == nCapacityM ? 0 : r + 1, __ATOMIC_RELEASE);
    last = HandleBuffered(entry);
    if (last == DONE) break;
  }
  return last;
}

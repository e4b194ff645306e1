// The PES transform's fixed set of buffers and its positions.
#include "media/xfrm/zelxfrmpes.h"

#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"

// Hands out a fixed set of buffers from a linked free list, with a semaphore whose count follows
// the number of buffers on it. setup builds the list and must run once before allocation, release,
// OpenClipFile or getPosition. nLockM guards the list head and the two flags through which
// cancelAlloc reaches a waiting allocation. Position queries and relative moves are answered from
// the anchor list of the embedded clip file.
ZelXfrmPes::ZelXfrmPes(EvtPipeControl* graph, const char* name)
    : ZelXfrm(graph, name), fWasSetupM(0), pFreeSemaM(nullptr), tCurrStampM(0), nCurrentM(0),
      nLastReturnedDesiredOffsetM(0) {}

ZelXfrmPes::~ZelXfrmPes() {
  delete pFreeSemaM;
  clipFileM.DropAnchorList();
  pFreeHeadM = nullptr;
  pFirstBufM = nullptr;
}

int32_t ZelXfrmPes::Classify(EvtEvent) { return NOINTEREST; }
int32_t ZelXfrmPes::Handle(EvtEvent) { return NOINTEREST; }

void ZelXfrmPes::setup(int32_t count, uint32_t tableOffset) {
  ZelRtAssert(!fWasSetupM && count > 0, "setup");
  pFreeSemaM = new (Pool()) ZelSema(count);
  ref<ZelXfrmBufPes> previous;
  for (int32_t i = 0; i < count; i++) {
    ref<ZelXfrmBufPes> b;
    newBuf(&b);
    ZelRtAssert(b.get() != nullptr, "setup");
    b->pChunkM = nullptr;
    b->sChunkM = 0;
    b->nNetSizeM = 0;
    // An offset of 0 becomes 4, while 512 stays 512.
    b->nTableOffsetM = tableOffset > 4 ? tableOffset : 4;
    if (previous)
      previous->pNextBufM = b.get();
    else
      pFirstBufM = b;
    previous = b;
  }
  pFreeHeadM = pFirstBufM;
  fWasSetupM = 1;
}

void ZelXfrmPes::newBuf(ref<ZelXfrmBufPes>* out) { *out = new (Pool()) ZelXfrmBufPes(kOwnerMom); }

ZelStatus ZelXfrmPes::allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  ref<ZelXfrmBufPes> b;
  ZelStatus err = allocEmptyBufExt(&b, timeout, 1);
  *out = b.get();
  return err;
}

ZelStatus ZelXfrmPes::allocEmptyBufExt(ref<ZelXfrmBufPes>* out, const ZelTime* timeout, int32_t withChunk) {
  ZelRtAssert(fWasSetupM, "allocEmptyBufExt");
  ZelSpinLock::Lock(&nLockM);
  // Set under the lock before the wait, so that cancelAlloc can tell a waiting allocation from
  // none.
  fInAllocM = 1;
  // The wait gives up nLockM, so the lock is taken again before the flags and the list are looked
  // at.
  int32_t w = pFreeSemaM->WaitUnlocking(&nLockM, timeout);
  ZelSpinLock::Lock(&nLockM);
  if (w < 0 || fCancelAllocPendingM) {
    fInAllocM = 0;
    fCancelAllocPendingM = 0;
    ZelSpinLock::Unlock(&nLockM);
    ZelAtomicAdd(&nTimeoutM, 1);
    return errXfrmAllocCancelled;
  }
  ref<ZelXfrmBufPes> b = pFreeHeadM;
  ZelRtAssert(b.get() != nullptr, "allocEmptyBufExt");
  if (withChunk) {
    // The buffer is still the list head here. When no chunk comes, giving the semaphore count back
    // is enough to restore the state.
    ZelStatus err = b->TakeMemoryChunk(ZelXfrmBufPes::kChunkBytes);
    if (err) {
      ZelLog(0, prialert, "ZelTransform::Trace", "Could not GetChunk buffer: %s", ZelErrorName(err));
      fInAllocM = 0;
      pFreeSemaM->Up();
      ZelSpinLock::Unlock(&nLockM);
      return errXfrmNoChunk;
    }
  } else {
    // The caller brings memory of this size; pSegmentsM is not set on this path either.
    b->sChunkM = ZelXfrmBufPes::kChunkBytes;
  }
  // The head takes over the successor before the link is cleared, since that link may hold the
  // last reference to it.
  pFreeHeadM = b->pNextBufM.get() ? static_cast<ZelXfrmBufPes*>(b->pNextBufM.get()) : nullptr;
  b->pNextBufM = nullptr;
  fInAllocM = 0;
  ZelSpinLock::Unlock(&nLockM);
  ZelRtAssert(b.get() != pFreeHeadM.get(), "allocEmptyBufExt");

  if (withChunk) b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + b->nTableOffsetM);
  b->nITimeIndexM = -1;
  b->nEditStateM = 0;
  b->cSegmentsM = 0;
  b->nNetSizeM = b->sChunkM;
  if (withChunk) {
    // Segment 0 covers the whole free space until the producer fills it.
    ZelPesSegment* s0 = b->Segment(0);
    s0->SetData(b->pSegmentsM);
    // A chunk of 131072 bytes with its table at 4 leaves a length of 131068.
    s0->SetLength(b->nNetSizeM - b->nTableOffsetM);
  }
  b->nRecordIndexM = -1;
  ZelAtomicAdd(&nAllocM, 1);
  *out = b;
  return 0;
}

ZelStatus ZelXfrmPes::OpenClipFile(uint32_t stream, uint32_t mode, int32_t create) {
  ref<ZelXfrmBuf> header;
  // This class's own buffers, not a subclass's (not open yet).
  ZelStatus err = ZelXfrmPes::allocEmptyBuf(&header, nullptr);
  if (!err) {
    err = clipFileM.Open(Pool(), stream, mode, static_cast<ZelXfrmBufPes*>(header.get()), create, 1);
    // The header buffer serves only during the open and goes back whether or not it succeeded.
    ZelXfrmPes::releaseEmptyBuf(header.get());
    if (err) clipFileM.Close(nullptr, 0);
  }
  if (err) fWasSetupM = 0;
  return err;
}

ZelStatus ZelXfrmPes::releaseEmptyBuf(ZelXfrmBuf* buffer) {
  ZelRtAssert(fWasSetupM, "releaseEmptyBuf");
  ZelAtomicAdd(&nReleaseM, 1);
  ZelXfrmBufPes* b = static_cast<ZelXfrmBufPes*>(buffer);
  ZelSpinLock::Lock(&nLockM);
  b->ReturnMemoryChunk();
  ZelRtAssert(b != pFreeHeadM.get(), "releaseEmptyBuf");
  // The buffer is linked in before the semaphore is raised, so a woken waiter finds a list head.
  b->pNextBufM = pFreeHeadM.get();
  pFreeHeadM = b;
  ZelSpinLock::Unlock(&nLockM);
  pFreeSemaM->Up();
  return 0;
}

int32_t ZelXfrmPes::cancelAlloc() {
  ZelSpinGuard guard(&nLockM);
  // With no allocation inside, no flag is left behind that would cancel the next one.
  if (!fInAllocM) return 0;
  fCancelAllocPendingM = 1;
  if (pFreeSemaM) pFreeSemaM->UpIfWaiting();
  return 1;
}

void ZelXfrmPes::dump() {
  Trace("wasSetup = %d", fWasSetupM);
  ZelXfrm::dump();
}

ZelStatus ZelXfrmPes::nextPair(ref<ZelXfrmBuf>*, ref<ZelXfrmBuf>*, const ZelTime*) { return errXfrmNotSupported; }
ZelStatus ZelXfrmPes::setPosition(const EvtEvent&) { return 1; }
ZelStatus ZelXfrmPes::sync() { return errXfrmNotSupported; }

ZelStatus ZelXfrmPes::getPosition(ZelTime* out, int32_t kind) {
  ZelRtAssert(fWasSetupM, "getPosition");
  ZelAnchorTimelist* list = clipFileM.AnchorList();
  switch (kind) {
    case kXfrmPosLatest:
      *out = list ? list->Latest() : ZelTime(0);
      break;
    case kXfrmPosEarliest:
      *out = list ? list->Earliest() : ZelTime(0);
      break;
    // A negative stamp means no current position: the earliest anchor answers instead, or 0
    // without a list.
    case kXfrmPosCurrent:
    case kXfrmPosCurrent2:
      *out = tCurrStampM >= 0 ? ZelTime(tCurrStampM) : (list ? list->Earliest() : ZelTime(0));
      break;
    default:
      *out = ZelTime(-1, 0xffffffffu);
      break;
  }
  return 0;
}

int64_t ZelXfrmPes::PositionValue(const EvtEvent& position) {
  // Word 5 is the high half: words 1 and 2 give 4294967298.
  return static_cast<int64_t>(static_cast<uint64_t>(position.Word(5)) << 32 | position.Word(6));
}

int32_t ZelXfrmPes::RelativeTarget(int64_t offsetNs) {
  ZelAnchorTimelist* list = clipFileM.AnchorList();
  int64_t m = list->MeanAnchorInterval().Value() / 1000000;
  int64_t v = offsetNs / 1000000;
  if (v == 0) return nCurrentM;
  // Rounds to the nearest count of anchors, away from zero at half: with a mean of 500 ms, 1300 ms
  // gives 3 and -1300 ms gives -3.
  int64_t n = v < 0 ? (v - m / 2) / m : (v + m / 2) / m;
  if (n == 0) n = v < 0 ? -1 : 1;
  // Backward moves go one anchor further, so -1300 ms ends at -4 and -100 ms at -2.
  if (n < 0) n--;
  int32_t target = -1;
  // Bounded: a list whose only answer is the last target gives it again.
  for (int32_t tries = 0; tries < 64; tries++) {
    target = list->StepAnchors(nCurrentM, static_cast<int32_t>(n));
    // When stepping finds no anchor, the target time itself is looked up.
    if (target < 0) {
      ZelTime t(tCurrStampM + offsetNs);
      target = list->FindByTime(&t, 0);
    }
    if (target < 0 || target != nLastReturnedDesiredOffsetM) break;
    // The same target as last time would leave repeated moves stuck, so the step grows by one in
    // its own direction.
    n += n < 0 ? -1 : 1;
  }
  nLastReturnedDesiredOffsetM = target;
  return target;
}

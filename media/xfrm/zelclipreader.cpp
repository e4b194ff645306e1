// The clip reader: one clip file's records, one per next.
#include "media/xfrm/zelclipreader.h"

#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelsema.h"

namespace {
// Plays a clip file by reading the record at the current position into a buffer from the
// transform's pool and stepping on. One semaphore, pNextSemaM, guards the position, the high-water
// mark and the current time stamp. next and nextPair take it, and Step and StepPair give it back
// on every return. setPosition moves the position under the same semaphore, by a relative target,
// to either end or by a search of the anchor list. setup must have succeeded before any of these
// calls.
constexpr ZelStatus errEndOfClip = 0x11023;
}

ZelClipReader::ZelClipReader(EvtPipeControl* graph, const char* name)
    : ZelXfrmPes(graph, name), nHiWaterM(0) {}

// The semaphore serves as a mutex, so its count must be one when nobody holds it; setup
// establishes that.
void ZelClipReader::Lock() { pNextSemaM->Down(); }
void ZelClipReader::Unlock() { pNextSemaM->Up(); }

ZelClipReader::~ZelClipReader() {
  // Without a header buffer Close just stops the stream: a reader neither rewrites the header nor
  // truncates the file.
  if (clipFileM.IsOpen()) clipFileM.Close(nullptr, 0);
}

ZelStatus ZelClipReader::setup(uint32_t stream, uint32_t mode) {
  ZelXfrmPes::setup(6, 4);
  ZelStatus err = OpenClipFile(stream, mode, 0);
  if (err) return err;
  nCurrentM = 0;
  nHiWaterM = 0;
  nLastReturnedDesiredOffsetM = -1;
  tCurrStampM = -1;
  ZelRtAssert(pNextSemaM->Waiters() == 0, "setup");
  // Drains whatever count an earlier use left, then posts once, so exactly one caller gets in.
  // Nobody may be waiting meanwhile, which the assert checks.
  while (pNextSemaM->TryDown() > 0) {
  }
  pNextSemaM->Up();
  Subscribe(1);
  Subscribe(7);
  return 0;
}

ZelStatus ZelClipReader::allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  ref<ZelXfrmBufPes> b;
  ZelStatus err = allocEmptyBufExt(&b, timeout, 1);
  if (err) return err;
  uint32_t size = static_cast<uint32_t>(clipFileM.sizebuf());
  ZelRtAssert(b->sChunkM >= size, "allocEmptyBuf");
  b->nNetSizeM = size;
  // Segment 0 covers the record less the bytes in front of nTableOffsetM, so table and data
  // together fill one record.
  b->Segment(0)->SetLength(size - b->nTableOffsetM);
  *out = b.get();
  return 0;
}

ZelStatus ZelClipReader::push(ZelXfrmBuf*) { return 0; }

ZelStatus ZelClipReader::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  Lock();
  return Step(out, timeout);
}

ZelStatus ZelClipReader::nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                                       const ZelTime* timeout) {
  // Takes the semaphore that Step expects to be held. The caller's timeout is not used for this
  // wait; it reaches the buffer allocation in Step.
  pNextSemaM->WaitUnlocking(callerLock, nullptr);
  return Step(out, timeout);
}

ZelStatus ZelClipReader::Step(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  ZelRtAssert(fWasSetupM, "next");
  *out = nullptr;
  if (nCurrentM >= clipFileM.RecordCount()) {
    Unlock();
    return errEndOfClip;
  }
  fInNextM = 1;
  ref<ZelXfrmBufPes> b;
  // A failure here leaves the position alone, so the next call tries the same record again.
  ZelStatus err = allocEmptyBufExt(&b, timeout, 0);
  if (err) {
    fInNextM = 0;
    Unlock();
    return err;
  }
  ZelXfrmBufPes* one[] = {b.get()};
  err = clipFileM.GetRecords(one, 1, nCurrentM + 1, 0);
  // The position moves on before err is looked at; otherwise one unreadable record would be
  // answered again on each call. Passed comes before the increment because it compares the mark
  // with the record just read: a mark of 5 becomes 6 at record 5, but stays 5 when record 3 is
  // replayed.
  Passed(nCurrentM);
  nCurrentM++;
  fInNextM = 0;
  if (err) {
    ZelXfrmPes::releaseEmptyBuf(b.get());
    Unlock();
    ZelAtomicAdd(&nCancelM, 1);
    return err;
  }
  // A record without an itime keeps the previous stamp.
  if (b->nITimeIndexM >= 0) tCurrStampM = b->ITime();
  Unlock();
  // Counted after the semaphore is released, hence the atomic add.
  ZelAtomicAdd(&nNextM, 1);
  *out = b.get();
  return 0;
}

ZelStatus ZelClipReader::nextPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout) {
  Lock();
  return StepPair(first, second, timeout);
}

ZelStatus ZelClipReader::StepPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout) {
  ZelRtAssert(fWasSetupM, "nextPair");
  *first = nullptr;
  *second = nullptr;
  if (nCurrentM + 1 >= clipFileM.RecordCount()) {
    Unlock();
    return errEndOfClip;
  }
  fInNextM = 1;
  ref<ZelXfrmBufPes> a, b;
  ZelStatus err = allocEmptyBufExt(&a, timeout, 0);
  // When the second buffer cannot be had the first goes back, so a failed pair holds no buffer and
  // moves nothing.
  if (!err && (err = allocEmptyBufExt(&b, timeout, 0)) != 0) ZelXfrmPes::releaseEmptyBuf(a.get());
  if (err) {
    fInNextM = 0;
    Unlock();
    return err;
  }
  ZelXfrmBufPes* two[] = {a.get(), b.get()};
  err = clipFileM.GetRecords(two, 2, nCurrentM + 1, 1);
  // Both calls are needed, in this order: from position 7 a mark of 7 goes to 8 and then 9, while
  // a mark of 8 is moved by the second call alone.
  Passed(nCurrentM);
  Passed(nCurrentM + 1);
  nCurrentM += 2;
  fInNextM = 0;
  // One status covers the pair: on failure both buffers go back and both records are passed over,
  // even if one of them could be read.
  if (err) {
    ZelXfrmPes::releaseEmptyBuf(a.get());
    ZelXfrmPes::releaseEmptyBuf(b.get());
    Unlock();
    ZelAtomicAdd(&nCancelM, 1);
    return err;
  }
  if (a->nITimeIndexM >= 0) tCurrStampM = a->ITime();
  Unlock();
  ZelAtomicAdd(&nNextM, 1);
  *first = a.get();
  *second = b.get();
  return 0;
}

ZelStatus ZelClipReader::setPosition(const EvtEvent& position) {
  ZelRtAssert(fWasSetupM, "setPosition");
  int32_t kind = static_cast<int32_t>(position.Word(1));
  ZelRtAssert(kind >= 0 && kind <= 5, "setPosition");
  int64_t value = PositionValue(position);
  ZelAnchorTimelist* list = clipFileM.AnchorList();
  int32_t ok = 1;
  Lock();
  switch (kind) {
    case 0: {
      int32_t target = RelativeTarget(value);
      if (target < 0) {
        ok = 0;
        break;
      }
      nCurrentM = target;
      // The mark only rises; a move backwards leaves it where it was.
      if (nCurrentM > nHiWaterM) nHiWaterM = nCurrentM;
      break;
    }
    case kXfrmPosLatest:
    case kXfrmPosWrite:
      tCurrStampM = list->Latest().Value();
      // Starts ten short of the record count: 100 records give position 90, and 10 or fewer give
      // 0. The high-water mark is not raised here.
      nCurrentM = clipFileM.RecordCount() - 10 > 0 ? clipFileM.RecordCount() - 10 : 0;
      break;
    case kXfrmPosEarliest:
      nCurrentM = 0;
      tCurrStampM = list->Earliest().Value();
      break;
    default: {
      nLastReturnedDesiredOffsetM = -1;
      ZelTime t(value);
      // The stamp below is taken from t after the search, not from the requested value. A negative
      // record leaves position and stamp as they were.
      int32_t record = list->FindByTime(&t, 1);
      if (record < 0) {
        ok = 0;
        break;
      }
      nCurrentM = record;
      if (nCurrentM > nHiWaterM) nHiWaterM = nCurrentM;
      tCurrStampM = t.Value();
      break;
    }
  }
  Unlock();
  return ok;
}

int32_t ZelClipReader::Classify(EvtEvent event) {
  ZelRtAssert(fWasSetupM, "eventCallback");
  switch (event.Type()) {
    case 1:
      nCurrentM = 0;
      tCurrStampM = -1;
      cancelNext();
      return PROPAGATE;
    case 7:
      // The result is dropped: the event is consumed even when there is no such position.
      setPosition(event);
      return CONSUMED;
    default:
      return NOINTEREST;
  }
}

int32_t ZelClipReader::Handle(EvtEvent) { return NOINTEREST; }
int32_t ZelClipReader::cancelNext() { return 0; }
uint32_t ZelClipReader::getStreamId() { return 0; }

void ZelClipReader::dump() {
  Trace("currstamp = %lld, hiwater = %d, current = %d, lastReturnedDesiredOffset = %d",
        static_cast<long long>(tCurrStampM), nHiWaterM, nCurrentM, nLastReturnedDesiredOffsetM);
  ZelXfrmPes::dump();
}

int32_t ZelClipReader::getPositionBuffers(int32_t kind) {
  ZelRtAssert(fWasSetupM, "getPositionBuffers");
  switch (kind) {
    case kXfrmPosLatest:
    case kXfrmPosWrite:
      // The count was fetched when the file was opened and includes the header record.
      return clipFileM.RecordCount();
    case kXfrmPosCurrent:
    case kXfrmPosCurrent2:
      return nCurrentM;
    default:
      return -1;
  }
}

// The multi-clip transform: positioning across clips and trick play.
#include "media/xfrm/zelmultixfrm.h"

#include <cstdlib>
#include <initializer_list>

#include "media/xfrm/zelsegedit.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"

namespace {
constexpr int64_t kNsPerMs = 1000000;
// The shutdown's wait for the clips' readers; past it the last reader's
// reference frees the clip instead.
constexpr int64_t kHoldsWaitNs = 5000000000LL;
// Marks a clip that has no current position. NoteBufferTime resets the clips to this value before
// it stores a real time in the current one.
constexpr ZelTime kNoTime(-1, 0xffffffffu);
}  // namespace

ZelMultiClipFullInfo::ZelMultiClipFullInfo()
    : ZelCore(kOwnerMom), tMinM(0), tMaxM(0), tCurrentM(kNoTime), nNextIndexM(-2), nFsIdM(0), fWrittenM(0) {}

ZelMultiClipFullInfo::~ZelMultiClipFullInfo() {
  tMinM = tMaxM = tCurrentM = kNoTime;
  pTransformM = nullptr;
}

void ZelMultiMpegXfrm::ZelSpinLock_Lock(volatile int32_t* w) { ZelSpinLock::Lock(w); }
void ZelMultiMpegXfrm::ZelSpinLock_Unlock(volatile int32_t* w) { ZelSpinLock::Unlock(w); }

// A new transform has no current clip and no sequence in force, so playback needs SetCurrentClip
// before a buffer can come out; until then reads see errXfrmEnd.
ZelMultiMpegXfrm::ZelMultiMpegXfrm(EvtPipeControl* graph, const char* name)
    : ZelXfrm(graph, name), aMasterClipArrayM(Pool(), kOwnerMom), nMultiLockM(0), nCurrentReaderIndexM(0),
      nTrickPlayRecoverM(0), nKeepContM(0), fWaitForNextEventM(0), fReturnImmediatelyM(0), fAnchorsNeededM(0),
      nNeedJustOneSegmentM(0), fFirstTrickM(0), fTrickAheadM(0), fOneFrameOnlyM(0), fOneFrameOnlyModeM(0),
      fMultiFrameOnlyM(0), fMultiFrameOnlyModeM(0), fContinuousSetPositionM(0), tpContTimeM(0),
      nLastSequenceM(kNoSequence), fHaveSpareTripleM(0), pTrickSemaM(nullptr), tLastWrittenM(0),
      tLastKnownPositionM(0), fSyncAllEventsM(0), nLastContinuousJumpTimeMsM(0), nLastContinuousMsM(-1),
      fShutdownM(0), aOutstandingM(Pool(), kOwnerMom), nClipHoldsM(0), pHoldsGoneSemaM(nullptr) {
  pTrickSemaM = new (Pool()) ZelSema(0);
  pHoldsGoneSemaM = new (Pool()) ZelSema(0);
  for (int32_t type : {7, 11, 0, 16}) Subscribe(type);
}

ZelMultiMpegXfrm::~ZelMultiMpegXfrm() {
  if (pTrickSemaM) {
    pTrickSemaM->UpAll();
    delete pTrickSemaM;
  }
  delete pHoldsGoneSemaM;
  pSpareM = nullptr;
  pCurrentM = nullptr;
  aMasterClipArrayM.Remove(0, aMasterClipArrayM.Count());
}

ref<ZelMultiClipFullInfo> ZelMultiMpegXfrm::Clip(int32_t i) const {
  return ref<ZelMultiClipFullInfo>(static_cast<ZelMultiClipFullInfo*>(aMasterClipArrayM.Get(i).get()));
}

void ZelMultiMpegXfrm::SignalTrick() { pTrickSemaM->UpIfWaiting(); }

// Word 3, the sequence number, is left as Make sets it; a caller that queues the request, as event
// type 16 does, has to fill it in.
EvtEvent ZelMultiMpegXfrm::PositionRequest(int32_t command, int64_t value) {
  EvtEvent e = EvtEvent::Make(7);
  e.SetWord(1, static_cast<uint32_t>(command));
  SetRequestTime(&e, value);
  return e;
}

// The 64-bit time is split with its high half in word 5 and its low half in word 6. A time of
// 2500000000 ns gives 0 and 0x9502f900; -1 ns gives 0xffffffff in both.
void ZelMultiMpegXfrm::SetRequestTime(EvtEvent* e, int64_t t) {
  e->SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(t) >> 32));
  e->SetWord(6, static_cast<uint32_t>(t));
}

// Positioning is not done here: the sender's thread sets flags, queues type 7 requests and wakes a
// reader waiting in next, which then carries them out through pollEvents.
int32_t ZelMultiMpegXfrm::HandleEvent(EvtEvent& event) {
  switch (event.Type()) {
    case 0:
      if (event.Byte(4)) {
        SignalTrick();
        fWaitForNextEventM = 0;
      }
      // With kNoSequence in force, a continuous step still in the queue no longer matches and
      // HandleSetPositionEvent drops it, which ends the stepping.
      if (fContinuousSetPositionM) nLastSequenceM = kNoSequence;
      fContinuousSetPositionM = 0;
      fOneFrameOnlyModeM = 0;
      fMultiFrameOnlyModeM = 0;
      nLastContinuousMsM = -1;
      return PROPAGATE;
    case 2:
      return QANDPROP;
    case 7: {
      int32_t command = static_cast<int32_t>(event.Word(1));
      int32_t sequence = static_cast<int32_t>(event.Word(3));
      // A request that repeats the last number is moved on by one, so that it supersedes the
      // earlier one. With 7 in force, a second 7 is queued as 8, and a 7 still in the queue then
      // counts as stale.
      if (sequence == nLastSequenceM) event.SetWord(3, static_cast<uint32_t>(++sequence));
      // Continuous stepping comes with either mode: both start a trick run.
      if (fOneFrameOnlyModeM || fMultiFrameOnlyModeM) fFirstTrickM = 1;
      // An absolute request during continuous stepping leaves the number in force alone.
      // HandleSetPositionEvent decides later whether it resumes the stepping under that number or
      // starts under its own.
      if (!(command == kSetPosAbsolute && fContinuousSetPositionM)) nLastSequenceM = sequence;
      // The request is queued before the signal, so a reader woken by it finds the request when it
      // polls.
      Enqueue(event);
      fWaitForNextEventM = 0;
      SignalTrick();
      return command == kSetPosAbsoluteNoPropNoFail ? CONSUMED : PROPAGATE;
    }
    case 11:
      // Codes 19 and 21 select single frames and 22 frame pairs; 21 and 22 also step continuously.
      // Code 20 leaves these modes and wakes a waiting reader.
      switch (event.Word(1)) {
        case 19:
          fOneFrameOnlyModeM = 1;
          fMultiFrameOnlyModeM = 0;
          fContinuousSetPositionM = 0;
          return CONSUMED;
        case 20:
          SignalTrick();
          fOneFrameOnlyModeM = 0;
          fMultiFrameOnlyModeM = 0;
          fContinuousSetPositionM = 0;
          return CONSUMED;
        case 21:
          fOneFrameOnlyModeM = 1;
          fMultiFrameOnlyModeM = 0;
          fContinuousSetPositionM = 1;
          return PROPAGATE;
        case 22:
          fOneFrameOnlyModeM = 0;
          fMultiFrameOnlyModeM = 1;
          fContinuousSetPositionM = 1;
          return PROPAGATE;
        case 27:
        case 28:
          return PROPAGATE;
        default:
          return NOINTEREST;
      }
    case 16:
      // Makes the next pollEvents empty the whole queue instead of taking one event.
      fSyncAllEventsM = 1;
      nLastContinuousMsM = -1;
      if (event.Word(1) == 1) {
        // The new number differs from the one in force, so requests queued under the old one go
        // stale: 1 becomes 2, and anything else, such as 7, becomes 1.
        int32_t s = nLastSequenceM == 1 ? 2 : 1;
        nLastSequenceM = s;
        EvtEvent start = PositionRequest(kSetPosBeginning, 0);
        start.SetWord(3, static_cast<uint32_t>(s));
        Enqueue(start);
      } else if (event.Word(1) == 0) {
        nTrickPlayRecoverM = 3;
      }
      return CONSUMED;
    default:
      return NOINTEREST;
  }
}

// The caller holds the lock; it is released here, before the failure is posted. The next call now
// polling returns errXfrmInvalidBuffer at once, and the call after it finds the wait flag set.
void ZelMultiMpegXfrm::FailRequest(int32_t sequence) {
  fReturnImmediatelyM = 1;
  fWaitForNextEventM = 1;
  nTrickPlayRecoverM = 3;
  Unlock();
  PostTransformEvent(0, sequence);
}

int32_t ZelMultiMpegXfrm::HandleSetPositionEvent(EvtEvent& event) {
  int32_t command = static_cast<int32_t>(event.Word(1));
  int32_t sequence = static_cast<int32_t>(event.Word(3));
  bool resumed = false;
  // An absolute jump during continuous stepping is recast as a relative request that resumes the
  // stepping from the new place. This needs a sequence in force and a remembered interval of at
  // least 1 ms; otherwise the jump stays absolute and its number is adopted.
  if (command == kSetPosAbsolute && fContinuousSetPositionM) {
    if (nLastSequenceM == kNoSequence || nLastContinuousMsM < 1) {
      nLastSequenceM = sequence;
    } else {
      command = kSetPosRelative;
      event.SetWord(1, kSetPosRelative);
      event.SetWord(2, static_cast<uint32_t>(nLastContinuousMsM));
      sequence = nLastSequenceM;
      event.SetWord(3, static_cast<uint32_t>(sequence));
      resumed = true;
    }
  }
  // A newer request has replaced this one. It is dropped without positioning, next returns
  // errXfrmInvalidBuffer, and the wait flag is cleared so that the following call goes straight
  // on. Negative numbers skip this check.
  if (sequence >= 0 && sequence != nLastSequenceM) {
    fReturnImmediatelyM = 1;
    fWaitForNextEventM = 0;
    if (nLastSequenceM == kNoSequence) nTrickPlayRecoverM = 3;
    tpContTimeM = ZelTime(0);
    return CONSUMED;
  }
  // The first step of a continuous run is stretched to at least 2.5 s in its own direction. A step
  // of 1000 ms becomes 2500 ms with an adjust of 1500 ms, which is subtracted again before the
  // request is queued for the next step; -1000 ms becomes -2500 ms with an adjust of -1500 ms.
  int64_t adjust = 0;
  if (fFirstTrickM && fContinuousSetPositionM) {
    int64_t ms = RequestTime(event) / kNsPerMs;
    if (ms > 0 && ms < 2500) {
      adjust = (2500 - ms) * kNsPerMs;
      SetRequestTime(&event, 2500 * kNsPerMs);
    } else if (ms < 0 && ms > -2500) {
      adjust = (-2500 - ms) * kNsPerMs;
      SetRequestTime(&event, -2500 * kNsPerMs);
    }
    fFirstTrickM = 0;
  }
  // Held while the clip and position change, since gotoStart, setPositionAbsolute and
  // GetCurrentPosition expect it. Each way out below releases it, the failing ones through
  // FailRequest.
  Lock();
  int64_t ms = RequestTime(event) / kNsPerMs;
  fTrickAheadM = ms > 0;
  switch (command) {
    // Going to the start posts no transform event, unlike the absolute and relative commands.
    case kSetPosBeginning:
      gotoStart();
      nTrickPlayRecoverM = 3;
      Unlock();
      return CONSUMED;
    case kSetPosAbsolute: {
      ZelTime target(RequestTime(event));
      if (!setPositionAbsolute(&target)) {
        FailRequest(sequence);
        return CONSUMED;
      }
      if (fOneFrameOnlyModeM == 1) {
        fOneFrameOnlyM = 1;
        // The next call running this request is already past its wait, so it still delivers the
        // frame; the call after it is the one that waits.
        fWaitForNextEventM = 1;
      } else if (fMultiFrameOnlyModeM != 1) {
        fOneFrameOnlyM = 0;
      }
      break;
    }
    case kSetPosRelative: {
      ZelTime target;
      // A resumed request still carries the absolute target in its time words, so it is not added
      // to the current position. The step length is put back into those words further down, before
      // queueing.
      if (resumed) {
        target = ZelTime(RequestTime(event));
      } else {
        if (fContinuousSetPositionM) {
          if (nLastSequenceM == kNoSequence) {
            nLastContinuousMsM = -1;
          } else {
            // Remembered so that an absolute jump can resume this stepping later with the same
            // step and interval.
            nLastContinuousJumpTimeMsM = static_cast<int32_t>(ms);
            nLastContinuousMsM = static_cast<int32_t>(event.Word(2));
          }
        }
        GetCurrentPosition(&target);
        target += ZelTime(ms * kNsPerMs);
      }
      if (!setPositionAbsolute(&target)) {
        FailRequest(sequence);
        return CONSUMED;
      }
      SetRequestTime(&event, RequestTime(event) - adjust);
      bool schedule = false;
      if (fOneFrameOnlyModeM == 1) {
        fOneFrameOnlyM = 1;
        fWaitForNextEventM = 1;
        schedule = fContinuousSetPositionM != 0;
      } else if (fMultiFrameOnlyModeM == 1) {
        fMultiFrameOnlyM = 1;
        fWaitForNextEventM = 1;
        schedule = true;
      } else {
        fOneFrameOnlyM = 0;
      }
      // Continuous stepping works by queueing the same request again, so each later poll makes one
      // more step until its number goes stale. Word 2 is the interval in ms: after a resumed jump
      // to 60 s with a remembered step of 1000 ms and interval of 500, the queued request asks for
      // +1000 ms and next waits up to 500 ms before it.
      if (schedule) {
        if (resumed) {
          SetRequestTime(&event, static_cast<int64_t>(nLastContinuousJumpTimeMsM) * kNsPerMs);
          event.SetWord(2, static_cast<uint32_t>(nLastContinuousMsM));
        }
        tpContTimeM = ZelTime(static_cast<int64_t>(static_cast<int32_t>(event.Word(2))) * kNsPerMs);
        Enqueue(event);
      }
      break;
    }
    default:
      Unlock();
      return NOINTEREST;
  }
  // The value 3 makes next mark the coming buffer as a reposition.
  nTrickPlayRecoverM = 3;
  Unlock();
  PostTransformEvent(1, sequence);
  return CONSUMED;
}

int32_t ZelMultiMpegXfrm::setPositionAbsolute(ZelTime* time) {
  // An empty list has no first or last clip to compare with, so it is refused before the range
  // check.
  if (ClipCount() == 0) return 0;
  if (*time < Clip(getFirstIndex(0))->tMinM || *time > Clip(getLastIndex())->tMaxM) return 0;
  int32_t previous = nCurrentReaderIndexM;
  // The time may fall in a gap between clips. FindClipByTime then picks a neighbour and the two
  // clamps below move the time to that clip's nearer edge.
  SetCurrentClip(FindClipByTime(*time));
  ref<ZelMultiClipFullInfo> c = Clip(nCurrentReaderIndexM);
  if (*time < c->tMinM) *time = c->tMinM;
  if (*time > c->tMaxM) *time = c->tMaxM;
  ZelTime now;
  GetCurrentPosition(&now);
  int64_t delta = (*time - now).Value();
  // Within the same clip a short move is sent as a relative request. The division drops the
  // fraction, so 59.9 s is still relative and 60 s is absolute. A change of clip forces an
  // absolute request, because the distance does not start in the new clip.
  if (nCurrentReaderIndexM == previous && std::llabs(delta) / ZelTime::kNsPerSec <= 59)
    return pCurrentM->setPosition(PositionRequest(kSetPosRelative, delta));
  return pCurrentM->setPosition(PositionRequest(kSetPosAbsolute, time->Value()));
}

// An index outside the list is stored but leaves pCurrentM null, which readers see as the end of
// the stream.
void ZelMultiMpegXfrm::SetCurrentClip(int32_t index) {
  nCurrentReaderIndexM = index;
  pCurrentM = index >= 0 && index < ClipCount() ? Clip(index)->pTransformM : ref<ZelXfrmPes>();
}

// Clip edges are inclusive and the lowest matching index wins. In a gap the choice follows the
// direction of travel: with clips at 0-10 s and 20-30 s and a target of 15 s, coming from 5 s
// gives the second clip, coming from 25 s the first. The result 0 also stands for an empty list or
// no match.
int32_t ZelMultiMpegXfrm::FindClipByTime(ZelTime time) {
  int32_t n = ClipCount();
  if (n == 0) return 0;
  for (int32_t i = 0; i < n; i++) {
    ref<ZelMultiClipFullInfo> c = Clip(i);
    if (c->tMinM <= time && time <= c->tMaxM) return i;
  }
  int32_t f = getFirstIndex(0);
  if (time <= Clip(f)->tMinM) return f;
  int32_t l = getLastIndex();
  if (time >= Clip(l)->tMaxM) return l;
  ZelTime now;
  GetCurrentPosition(&now);
  if (now < time) {
    for (int32_t i = f; i <= l; i++)
      if (Clip(i)->tMinM >= time) return i;
  } else {
    for (int32_t i = l; i >= f; i--)
      if (Clip(i)->tMaxM <= time) return i;
  }
  return 0;
}

// Falls back on the time of the last buffer handed out when there is no current clip or its
// transform gives no positive position.
void ZelMultiMpegXfrm::GetCurrentPosition(ZelTime* out) {
  ZelTime t(0);
  if (pCurrentM) pCurrentM->getPosition(&t, kXfrmPosCurrent);
  *out = t.Value() > 0 ? t : tLastKnownPositionM;
}

// Takes the lock itself, so it must be called without it. A buffer with a negative time index
// carries no time to note and leaves the last known position as it was.
void ZelMultiMpegXfrm::NoteBufferTime(ZelXfrmBufPes* buffer) {
  if (buffer->nITimeIndexM < 0) return;
  ZelTime t(buffer->ITime());
  Lock();
  for (int32_t i = 0; i < ClipCount(); i++) Clip(i)->tCurrentM = kNoTime;
  if (nCurrentReaderIndexM >= 0 && nCurrentReaderIndexM < ClipCount()) Clip(nCurrentReaderIndexM)->tCurrentM = t;
  tLastKnownPositionM = t;
  Unlock();
}

ref<ZelXfrmPes> ZelMultiMpegXfrm::HoldClipLocked(ZelXfrmPes* clip) {
  ref<ZelXfrmPes> held(clip ? clip : pCurrentM.get());
  // The shutdown flag is tested and the count raised under one lock, so the shutdown either sees
  // this hold and waits for it or refuses it. A null result took no hold, and DropClipHold ignores
  // it.
  if (fShutdownM || !held) return ref<ZelXfrmPes>();
  nClipHoldsM++;
  return held;
}

// The lock is released before the caller enters the clip, so a read that blocks there does not
// keep the spin lock.
ref<ZelXfrmPes> ZelMultiMpegXfrm::HoldCurrentClip() {
  Lock();
  ref<ZelXfrmPes> held = HoldClipLocked();
  Unlock();
  return held;
}

void ZelMultiMpegXfrm::DropClipHold(ref<ZelXfrmPes>* held) {
  if (!*held) return;
  // The reference goes first: the shutdown, not this reader, frees the clip.
  *held = nullptr;
  Lock();
  if (--nClipHoldsM == 0) pHoldsGoneSemaM->UpIfWaiting();
  Unlock();
}

ZelStatus ZelMultiMpegXfrm::TakeCurrent(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  ref<ZelXfrmPes> current = HoldCurrentClip();
  ZelStatus err = current ? current->next(out, timeout) : errXfrmEnd;
  DropClipHold(&current);
  // ReleaseClips has emptied the list by the time fShutdownM is set, so the end of a clip is
  // reported as the shutdown and nextClip is not asked to move on.
  if (ClipEnded(err) && fShutdownM) return errXfrmShutdown;
  if (ClipEnded(err)) err = nextClip(out, timeout);
  // Recorded after nextClip, so the buffer is paired with the clip that is current by then.
  if (!err) Taken(out->get());
  return err;
}

// Stores the buffer and the current clip as two neighbouring words, which releaseEmptyBuf looks
// up. An older pair for the same buffer is removed first, or the lookup would find the earlier
// clip.
void ZelMultiMpegXfrm::Taken(ZelXfrmBuf* buffer) {
  if (!buffer || !pCurrentM) return;
  uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  Lock();
  // A buffer given back past us (straight to its reader) comes again.
  for (int32_t i = 0; i + 1 < aOutstandingM.Count(); i += 2)
    if (aOutstandingM[i] == word) {
      aOutstandingM.Remove(i, 2);
      break;
    }
  aOutstandingM.Append(word);
  aOutstandingM.Append(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pCurrentM.get())));
  Unlock();
}

// Leftovers come first: the second frame of a pair, then one segment still owed by the previous
// buffer. After that an unused spare goes back, a pending trick-play wait is served, events are
// polled and a new buffer or pair is fetched. Polling must precede the fetch, because it can
// change the clip and the modes.
ZelStatus ZelMultiMpegXfrm::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  *out = nullptr;
  Lock();
  if (fShutdownM) {
    Unlock();
    return errXfrmShutdown;
  }
  // The second frame of a pair goes out before the wait below, so both frames of one step arrive
  // without a pause. Clearing fMultiFrameOnlyM completes the step.
  if (fMultiFrameOnlyM && fHaveSpareTripleM) {
    *out = pSpareM;
    pSpareM = nullptr;
    fMultiFrameOnlyM = 0;
    fHaveSpareTripleM = 0;
    Unlock();
    return 0;
  }
  Unlock();
  // The previous buffer left a segment unfinished. It is completed from the spare frame if one was
  // kept, otherwise from one more buffer of the stream; the non-zero value is passed to
  // filterBuffer as the stream id.
  if (nNeedJustOneSegmentM) {
    ref<ZelXfrmBuf> b;
    if (fHaveSpareTripleM) {
      b = pSpareM;
      pSpareM = nullptr;
      fHaveSpareTripleM = 0;
    } else if (ZelStatus err = TakeCurrent(&b, timeout)) {
      return err;
    }
    auto* p = static_cast<ZelXfrmBufPes*>(b.get());
    p->fRepositionM = nTrickPlayRecoverM == 3;
    filterBuffer(p, &nTrickPlayRecoverM, 0, nNeedJustOneSegmentM, &nKeepContM);
    NoteBufferTime(p);
    nNeedJustOneSegmentM = 0;
    p->nEditStateM = 1;
    *out = b;
    return 0;
  }
  if (fHaveSpareTripleM) {
    ref<ZelXfrmBuf> spare = pSpareM;
    pSpareM = nullptr;
    fHaveSpareTripleM = 0;
    releaseEmptyBuf(spare.get());
  }
  if (fWaitForNextEventM) {
    // A pause of 0 waits until signalled. One under 50 ms is skipped, so 30 ms goes straight on,
    // while 200 ms waits for a signal or at most 200 ms.
    int64_t pause = tpContTimeM.Value();
    if (pause == 0) {
      pTrickSemaM->Wait(nullptr);
    } else if (pause / kNsPerMs > 49) {
      ZelTime limit(pause);
      pTrickSemaM->Wait(&limit);
    }
    fWaitForNextEventM = 0;
    nTrickPlayRecoverM = 3;
    tpContTimeM = ZelTime(0);
  }
  pollEvents();
  if (fShutdownM) return errXfrmShutdown;
  // Set by a dropped or failed request during the poll above; this call then ends without a
  // buffer.
  if (fReturnImmediatelyM) {
    fReturnImmediatelyM = 0;
    return errXfrmInvalidBuffer;
  }
  ref<ZelXfrmBuf> b;
  if (!fMultiFrameOnlyM && !fOneFrameOnlyM) {
    if (ZelStatus err = TakeCurrent(&b, timeout)) return err;
  } else {
    ref<ZelXfrmBuf> spare;
    ref<ZelXfrmPes> current = HoldCurrentClip();
    // Both trick modes fetch two frames at once. The second is handed out next in pair mode, while
    // in single-frame mode it stays as a spare in case the first needs a segment from it.
    ZelStatus err = current ? current->nextPair(&b, &spare, timeout) : errXfrmEnd;
    DropClipHold(&current);
    if (fShutdownM && (err || !b)) return errXfrmShutdown;
    if (ClipEnded(err)) return trickClipEnd();
    // A failure that is not the end of a clip cancels both trick modes and the frames they asked
    // for, and is posted as failed with sequence 0. The wait flag holds back the following call.
    if (err) {
      fReturnImmediatelyM = 1;
      fWaitForNextEventM = 1;
      nTrickPlayRecoverM = 3;
      fHaveSpareTripleM = 0;
      fOneFrameOnlyModeM = 0;
      fMultiFrameOnlyModeM = 0;
      fOneFrameOnlyM = 0;
      fMultiFrameOnlyM = 0;
      PostTransformEvent(0, 0);
      return errXfrmInvalidBuffer;
    }
    Taken(b.get());
    Taken(spare.get());
    pSpareM = spare;
    fHaveSpareTripleM = 1;
    auto* p = static_cast<ZelXfrmBufPes*>(b.get());
    p->nEditStateM = 1;
    p->fRepositionM = 1;
    if (fMultiFrameOnlyM) {
      auto* s = static_cast<ZelXfrmBufPes*>(spare.get());
      s->nEditStateM = 1;
      // A non-zero result makes the call after the second frame fetch one more segment.
      nNeedJustOneSegmentM = JoinFramePair(p, s);
      NoteBufferTime(p);
      *out = b;
      return 0;
    }
  }
  auto* p = static_cast<ZelXfrmBufPes*>(b.get());
  p->fRepositionM = nTrickPlayRecoverM == 3;
  nNeedJustOneSegmentM = filterBuffer(p, &nTrickPlayRecoverM, fOneFrameOnlyM, 0, &nKeepContM);
  NoteBufferTime(p);
  // The first frame is complete in itself, so the spare is returned to its clip now.
  if (nNeedJustOneSegmentM == 0 && fHaveSpareTripleM) {
    ref<ZelXfrmBuf> spare = pSpareM;
    pSpareM = nullptr;
    fHaveSpareTripleM = 0;
    releaseEmptyBuf(spare.get());
  }
  // The result -1 asks for no further segment but for a fresh start: the next buffer is marked as
  // a reposition.
  if (nNeedJustOneSegmentM == -1) {
    nNeedJustOneSegmentM = 0;
    nTrickPlayRecoverM = 3;
  }
  // The request covers one frame; another set-position request has to ask for the next.
  fOneFrameOnlyM = 0;
  *out = b;
  return 0;
}

ZelStatus ZelMultiMpegXfrm::nextUnlocking(ref<ZelXfrmBuf>*, volatile int32_t*, const ZelTime*) {
  return errXfrmNotSupported;
}

ZelStatus ZelMultiMpegXfrm::releaseEmptyBuf(ZelXfrmBuf* buffer) {
  if (!buffer) return 0;
  // Each buffer goes back to the clip transform it came from: given to the
  // current one after a clip change it would starve the earlier reader.
  uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  ref<ZelXfrmPes> home;
  Lock();
  for (int32_t i = 0; i + 1 < aOutstandingM.Count(); i += 2) {
    if (aOutstandingM[i] != word) continue;
    home = reinterpret_cast<ZelXfrmPes*>(static_cast<uintptr_t>(aOutstandingM[i + 1]));
    aOutstandingM.Remove(i, 2);
    break;
  }
  // The hold is taken in the same locked stretch as the lookup, so the shutdown cannot remove the
  // clip in between. A buffer without a record goes to the current clip.
  home = HoldClipLocked(home ? home.get() : pCurrentM.get());
  Unlock();
  // After the shutdown the clips are gone; the buffer goes with its refs.
  if (!home) return 0;
  ZelStatus err = home->releaseEmptyBuf(buffer);
  DropClipHold(&home);
  return err;
}

// The spare goes back first, then the cancel is passed to the current clip; without one the answer
// is 0.
int32_t ZelMultiMpegXfrm::cancelNext() {
  if (fHaveSpareTripleM) {
    ref<ZelXfrmBuf> spare = pSpareM;
    pSpareM = nullptr;
    fHaveSpareTripleM = 0;
    releaseEmptyBuf(spare.get());
  }
  ref<ZelXfrmPes> current = HoldCurrentClip();
  int32_t inside = current ? current->cancelNext() : 0;
  DropClipHold(&current);
  return inside;
}

// Normally takes one event a call. After an event of type 16 it goes on until the queue is empty
// or the shutdown starts, and returns the last answer.
int32_t ZelMultiMpegXfrm::pollEvents() {
  if (!fSyncAllEventsM) return PollEventNow();
  int32_t answer;
  do answer = PollEventNow();
  while (answer != NOEVENT && !fShutdownM);
  fSyncAllEventsM = 0;
  return answer;
}

void ZelMultiMpegXfrm::StopSecondaryThread() {
  // A spare held from a trick-play pair goes back to its clip while the
  // clip is still there to take it: its memory is the clip's.
  if (fHaveSpareTripleM && !fShutdownM) {
    ref<ZelXfrmBuf> spare = pSpareM;
    pSpareM = nullptr;
    fHaveSpareTripleM = 0;
    releaseEmptyBuf(spare.get());
  }
  std::vector<ref<ZelXfrmPes>> closing;
  Lock();
  if (!fShutdownM) {
    // Taking the clips out and setting the flag happen under one lock, so no reader can take a
    // hold in between. A second call finds the flag set, has nothing to close and just runs the
    // base shutdown.
    ReleaseClips(&closing);
    fShutdownM = 1;
  }
  Unlock();
  CloseClips(&closing);
  EvtPipeElem::StopSecondaryThread();
}

void ZelMultiMpegXfrm::WakeClipReaders(ZelXfrmPes*) {}

void ZelMultiMpegXfrm::ReleaseClips(std::vector<ref<ZelXfrmPes>>* closing) {
  for (int32_t i = 0; i < ClipCount(); i++) {
    ref<ZelMultiClipFullInfo> c = Clip(i);
    if (!c || !c->pTransformM) continue;
    c->pTransformM->Classify(EvtEvent::Make(2));
    // The reference moves to the caller's list, so that a clip is not destroyed here under the
    // spin lock.
    closing->push_back(c->pTransformM);
    c->pTransformM = nullptr;
  }
  aMasterClipArrayM.Remove(0, ClipCount());
  // The pairs name clips by address and hold no reference, so they are cleared together with the
  // list.
  aOutstandingM.Remove(0, aOutstandingM.Count());
  pCurrentM = nullptr;
  nCurrentReaderIndexM = -1;
}

void ZelMultiMpegXfrm::CloseClips(std::vector<ref<ZelXfrmPes>>* closing) {
  if (closing->empty()) return;
  for (auto& clip : *closing) WakeClipReaders(clip.get());
  // fShutdownM is set: no new hold is taken, the woken readers leave.
  Lock();
  int32_t left = nClipHoldsM;
  while (left > 0) {
    ZelTime bound(kHoldsWaitNs);
    // The wait releases the lock and returns without it, hence the Lock that follows before the
    // count is read again. The last DropClipHold gives the signal.
    int32_t w = pHoldsGoneSemaM->WaitUnlocking(&nMultiLockM, &bound);
    Lock();
    left = nClipHoldsM;
    // A timeout counts only if readers remain; if the last one left just then, the loop ends
    // normally.
    if (w == kZelWaitTimeout && left > 0) {
      ZelLog(0, prierr, "ZelMultiMpegClip::Trace", "Shutdown: %d readers still in their clips", left);
      break;
    }
  }
  Unlock();
  closing->clear();
}

// The fields are read without the lock, so a dump taken while a reader runs can mix values from
// before and after a step.
void ZelMultiMpegXfrm::dump() {
  Trace("trickPlayRecover = %d, keepCont = %d, waitForNextEvent = %dreturnImmediately = %d, oneFrameOnly = %d, "
        "oneFrameOnlyMode = %d",
        nTrickPlayRecoverM, nKeepContM, fWaitForNextEventM, fReturnImmediatelyM, fOneFrameOnlyM, fOneFrameOnlyModeM);
  Trace("multiFrameOnlyMode = %d, multiFrameOnly = %d, firstTrick = %dtrickAhead = %d,, continuousSetPosition = %d",
        fMultiFrameOnlyModeM, fMultiFrameOnlyM, fFirstTrickM, fTrickAheadM, fContinuousSetPositionM);
  Trace("tpContTime = %lld, haveSpareTriple = %danchorsNeeded = %d, needJustOneSegment = %d, syncAllEvents = %d",
        static_cast<long long>(tpContTimeM.Value()), fHaveSpareTripleM, fAnchorsNeededM, nNeedJustOneSegmentM,
        fSyncAllEventsM);
  Trace("lastContinuousJumpTimeMsM = %d, lastContinuousMsM = %d, fShutdownM = %d", nLastContinuousJumpTimeMsM,
        nLastContinuousMsM, fShutdownM);
  ZelXfrm::dump();
}

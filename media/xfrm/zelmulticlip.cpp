// The multi-clip player: clip readers in list order, the end of the list
// and the playback window.
#include "media/xfrm/zelmulticlip.h"

#include "media/xfrm/zelclipreader.h"
#include "media/xfrm/zelsegedit.h"
#include "runtime/zellog.h"

namespace {
// Plays a fixed list of clips in order, optionally limited to a window from tStartM to tStopM,
// where a negative value means no limit. Setup opens the readers, links each to the next and lines
// up their times; nextClip then steps through the list, and next trims what falls outside the
// window. At the end of the list or of the window, play starts over, pauses or ends, depending on
// fLoopingM and fPauseAtEndM. Both paths can hand the held lock to PauseAtEnd, which releases it.
constexpr ZelTime kNoTime(-1, 0xffffffffu);
constexpr int64_t kNsPerMs = 1000000;
}  // namespace

ZelMultiMpegClip::ZelMultiMpegClip(EvtPipeControl* graph, const char* name)
    : ZelMultiMpegXfrm(graph, name), fLoopingM(0), fPauseAtEndM(0), tStartM(kNoTime), tStopM(kNoTime) {}

ZelStatus ZelMultiMpegClip::Setup(const uint32_t* fsIds, int32_t count, uint32_t bandwidth) {
  Lock();
  for (int32_t i = 0; i < count; i++) {
    ref<ZelClipReader> reader(new (Pool()) ZelClipReader(Control(), "ZelClipReader"));
    // An error returns at once, and readers already appended stay in the list.
    if (ZelStatus err = reader->setup(fsIds[i], bandwidth)) {
      Unlock();
      return err;
    }
    if (i == 0) {
      pCurrentM = ref<ZelXfrmPes>(reader.get());
      nCurrentReaderIndexM = 0;
    }
    ref<ZelMultiClipFullInfo> info(new (Pool()) ZelMultiClipFullInfo());
    info->nFsIdM = fsIds[i];
    info->pTransformM = ref<ZelXfrmPes>(reader.get());
    info->nNextIndexM = i + 1;
    aMasterClipArrayM.Append(info.get());
  }
  // The loop gave the last clip a link past the end of the list. For three clips the links become
  // 1, 2, -2.
  if (ClipCount() > 0) Clip(ClipCount() - 1)->nNextIndexM = -2;
  ComputeClipTimes();
  fSyncAllEventsM = 0;
  Unlock();
  return 0;
}

// Makes the times run in list order: no clip starts or ends before the end of the one ahead of it.
// After a clip ending at 100 s, one of 95 s to 180 s becomes 100 s to 180 s, and one of 20 s to 60
// s shrinks to an empty range at 100 s. The caller holds the lock.
void ZelMultiMpegClip::ComputeClipTimes() {
  for (int32_t i = 0; i < ClipCount(); i++) {
    ref<ZelMultiClipFullInfo> c = Clip(i);
    c->pTransformM->getPosition(&c->tMinM, kXfrmPosEarliest);
    c->pTransformM->getPosition(&c->tMaxM, kXfrmPosLatest);
    if (i == 0) continue;
    ZelTime before = Clip(i - 1)->tMaxM;
    if (before > c->tMinM) c->tMinM = before;
    if (before > c->tMaxM) c->tMaxM = before;
  }
}

int32_t ZelMultiMpegClip::Classify(EvtEvent event) {
  int32_t answer = HandleEvent(event);
  if (answer != NOINTEREST) return answer;
  switch (event.Type()) {
    case 1:
      // Left for Handle, as are commands 31 and 32, because they touch the clips or their times;
      // the looping and pause flags are simply set here.
      return QEVENT;
    case 11:
      switch (event.Word(1)) {
        case 23:
          fLoopingM = 1;
          return CONSUMED;
        case 24:
          fLoopingM = 0;
          return CONSUMED;
        case 25:
          fPauseAtEndM = 1;
          return CONSUMED;
        case 26:
          fPauseAtEndM = 0;
          return CONSUMED;
        case 31:
        case 32:
          return QEVENT;
        default:
          return CONSUMED;
      }
    default:
      return NOINTEREST;
  }
}

int32_t ZelMultiMpegClip::Handle(EvtEvent event) {
  switch (event.Type()) {
    case 1: {
      // The clips get the event first, then the reader returns to the first of them.
      for (int32_t i = 0; i < ClipCount(); i++) {
        ref<ZelMultiClipFullInfo> c = Clip(i);
        if (c->pTransformM) c->pTransformM->Classify(event);
      }
      Lock();
      if (ClipCount() > 0) SetCurrentClip(0);
      Unlock();
      return CONSUMED;
    }
    case 2:
      StopSecondaryThread();
      return CONSUMED;
    case 7:
      return HandleSetPositionEvent(event);
    case 11: {
      uint32_t command = event.Word(1);
      // The limits are counted from the first clip's start, so an empty list has nothing to apply
      // them to.
      if ((command == 31 || command == 32) && ClipCount() > 0) {
        int32_t ms = static_cast<int32_t>(event.Word(2));
        Lock();
        // Milliseconds from the start of the list: 5000 sets the limit 5 s after the first clip's
        // start, and zero or less removes it. The multiplication is done in 64 bits, so large
        // values do not overflow.
        ZelTime t = ms > 0 ? Clip(0)->tMinM + ZelTime(ms * kNsPerMs) : kNoTime;
        (command == 31 ? tStartM : tStopM) = t;
        Unlock();
      }
      return CONSUMED;
    }
    default:
      return NOINTEREST;
  }
}

// The player only reads, so there is no buffer to give a writer.
ZelStatus ZelMultiMpegClip::allocEmptyBuf(ref<ZelXfrmBuf>*, const ZelTime*) { return errXfrmNotSupported; }
ZelStatus ZelMultiMpegClip::push(ZelXfrmBuf*) { return 0; }
int32_t ZelMultiMpegClip::cancelAlloc() { return 0; }

ZelStatus ZelMultiMpegClip::getTime(ZelTime* out, int32_t kind) {
  Lock();
  switch (kind) {
    // A set limit takes the place of the list's own end, and likewise for the earliest time, so
    // callers see the window as the whole recording.
    case kXfrmPosLatest:
      *out = tStopM.Value() >= 0 ? tStopM : ClipCount() ? Clip(ClipCount() - 1)->tMaxM : kNoTime;
      break;
    case kXfrmPosEarliest:
      *out = tStartM.Value() >= 0 ? tStartM : ClipCount() ? Clip(0)->tMinM : kNoTime;
      break;
    case kXfrmPosCurrent:
    case kXfrmPosCurrent2:
      GetCurrentPosition(out);
      break;
    default:
      *out = kNoTime;
      break;
  }
  Unlock();
  return 0;
}

ZelStatus ZelMultiMpegClip::Add(ZelCore* entry) {
  // The reference passed in is used up although the entry is refused.
  if (entry) ZelCore::Unref(entry);
  return errXfrmNotSupported;
}

ZelStatus ZelMultiMpegClip::Delete(uint32_t*, int32_t) { return errXfrmNotSupported; }
int32_t ZelMultiMpegClip::getFirstIndex(int32_t) { return 0; }
// The list is in time order, so the last entry is also the latest; an empty list gives -1.
int32_t ZelMultiMpegClip::getLastIndex() { return ClipCount() - 1; }

void ZelMultiMpegClip::gotoStart() {
  if (ClipCount() == 0) return;
  // Rewinding comes first, because done later it would undo the move to tStartM below. The callers
  // in this class hold the lock.
  for (int32_t i = 0; i < ClipCount(); i++) {
    ref<ZelMultiClipFullInfo> c = Clip(i);
    if (c->pTransformM) c->pTransformM->setPosition(PositionRequest(kSetPosBeginning, 0));
  }
  // A start limit that lies in no clip falls back to the first clip.
  int32_t index = tStartM.Value() >= 0 ? FindClipByTime(tStartM) : -1;
  if (index >= 0 && index < ClipCount()) {
    Clip(index)->pTransformM->setPosition(PositionRequest(kSetPosAbsolute, tStartM.Value()));
    SetCurrentClip(index);
  } else {
    SetCurrentClip(0);
  }
}

int32_t ZelMultiMpegClip::setPositionAbsolute(ZelTime* time) {
  // The window includes its start and excludes its stop: with 10 s to 20 s, a request for 10 s
  // goes through and one for 20 s is refused with 0.
  if (tStartM.Value() >= 0 && *time < tStartM) return 0;
  if (tStopM.Value() >= 0 && *time >= tStopM) return 0;
  return ZelMultiMpegXfrm::setPositionAbsolute(time);
}

// Entered with the lock held and left without it, so callers return its result directly and must
// not unlock again.
ZelStatus ZelMultiMpegClip::PauseAtEnd() {
  Unlock();
  fWaitForNextEventM = 1;
  nTrickPlayRecoverM = 3;
  nNeedJustOneSegmentM = 0;
  PostTransformEvent(0, 0);
  return errXfrmInvalidBuffer;
}

ZelStatus ZelMultiMpegClip::nextClip(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  Lock();
  if (nCurrentReaderIndexM < 0 || nCurrentReaderIndexM >= ClipCount()) {
    Unlock();
    return errXfrmShutdown;
  }
  // The end of the list: looping is looked at before pausing, so it wins when both flags are set.
  if (Clip(nCurrentReaderIndexM)->nNextIndexM == -2) {
    if (fLoopingM) {
      // Repositions under the lock, then reads from the held clip without it, since next may wait.
      gotoStart();
      ref<ZelXfrmPes> reader = HoldClipLocked();
      Unlock();
      ZelStatus err = reader ? reader->next(out, timeout) : errXfrmShutdown;
      DropClipHold(&reader);
      return err;
    }
    if (fPauseAtEndM) return PauseAtEnd();
    Unlock();
    return errXfrmEnd;
  }
  // The same clip the link names, because Setup joins neighbours in the list.
  int32_t index = nCurrentReaderIndexM + 1;
  SetCurrentClip(index);
  // If the window opens inside this clip, play begins at the limit and not at the clip's first
  // record.
  if (tStartM.Value() >= 0 && FindClipByTime(tStartM) == index)
    pCurrentM->setPosition(PositionRequest(kSetPosAbsolute, tStartM.Value()));
  else
    pCurrentM->setPosition(PositionRequest(kSetPosBeginning, 0));
  ref<ZelXfrmPes> reader = HoldClipLocked();
  Unlock();
  ZelStatus err = reader ? reader->next(out, timeout) : errXfrmShutdown;
  DropClipHold(&reader);
  return err;
}

ZelStatus ZelMultiMpegClip::trickClipEnd() {
  Lock();
  if (nCurrentReaderIndexM >= 0 && nCurrentReaderIndexM < ClipCount()) {
    int32_t following = Clip(nCurrentReaderIndexM)->nNextIndexM;
    // In the last clip, or in backward play, the reader stays where it is.
    if (following != -2 && fTrickAheadM) SetCurrentClip(following);
  }
  if (!fContinuousSetPositionM) fWaitForNextEventM = 1;
  Unlock();
  return errXfrmInvalidBuffer;
}

int32_t ZelMultiMpegClip::filterBuffer(ZelXfrmBufPes* buffer, int32_t* trickPlayRecover, int32_t oneFrameOnly,
                                       int32_t streamId, int32_t* keepCont) {
  // Passes the window on, so that frames are filtered against the same limits as in next.
  return FilterFrames(buffer, trickPlayRecover, oneFrameOnly, static_cast<uint32_t>(streamId), keepCont, tStartM,
                      tStopM);
}

ZelStatus ZelMultiMpegClip::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  if (ZelStatus err = ZelMultiMpegXfrm::next(out, timeout)) return err;
  // Without a window the buffer goes out untouched.
  if (tStartM.Value() < 0 && tStopM.Value() < 0) return 0;
  auto* b = static_cast<ZelXfrmBufPes*>(out->get());
  Lock();
  int32_t n = b->cSegmentsM;
  // When the first segment is not before the start and the last is before the stop, the whole
  // buffer is inside, given that times rise through it. A buffer with a single segment is left to
  // the loop.
  if (n > 1 && (tStartM.Value() < 0 || tStartM.Value() <= b->Segment(0)->Time()) &&
      (tStopM.Value() < 0 || b->Segment(n - 1)->Time() < tStopM.Value())) {
    Unlock();
    return 0;
  }
  for (int32_t i = 0; i < n; i++) {
    ZelPesSegment* s = b->Segment(i);
    int64_t t = s->Time();
    if (tStartM.Value() >= 0 && t < tStartM.Value()) {
      // Segments outside the window stay in the buffer with these four bits cleared; the rest of
      // the word is kept.
      s->SetWord0(s->Word0() & ~0xf00u);
    } else if (tStopM.Value() >= 0 && t >= tStopM.Value()) {
      s->SetWord0(s->Word0() & ~0xf00u);
      // Past the stop, only a buffer whose first segment is already there ends the play. With a
      // stop at 20 s, segments at 19.5 s, 20 s and 20.5 s are delivered with the last two cleared;
      // a buffer starting at 21 s is given back.
      if (i != 0) continue;
      // The whole buffer lies past the window: the play ends here.
      ref<ZelXfrmBuf> back = *out;
      *out = nullptr;
      // The buffer is returned without the lock, and the play flags are read after it is taken
      // again.
      Unlock();
      releaseEmptyBuf(back.get());
      Lock();
      if (!fContinuousSetPositionM) {
        if (fLoopingM) {
          gotoStart();
          Unlock();
          // No buffer this time; the next call reads from the start of the window.
          return errXfrmInvalidBuffer;
        }
        if (!fPauseAtEndM) {
          Unlock();
          return errXfrmEnd;
        }
        return PauseAtEnd();
      }
      // Saved before the reset below, because the posted event still has to carry the old sequence
      // number.
      int32_t s0 = nLastSequenceM;
      fWaitForNextEventM = 1;
      nTrickPlayRecoverM = 3;
      nLastSequenceM = kNoSequence;
      nLastContinuousMsM = -1;
      Unlock();
      PostTransformEvent(0, s0);
      return errXfrmInvalidBuffer;
    }
  }
  Unlock();
  return 0;
}

int32_t ZelMultiMpegClip::HandleSetPositionEvent(EvtEvent& event) {
  int32_t answer = ZelMultiMpegXfrm::HandleSetPositionEvent(event);
  // Handles the one request the base class leaves open here; other answers are passed back
  // unchanged.
  if (answer != NOINTEREST || static_cast<int32_t>(event.Word(1)) != kSetPosAbsoluteNoPropNoFail) return answer;
  Lock();
  ZelLog(0, 3, "mpegmulticache", "Unsupported use of ABSOLUTE_NO_PROP_NO_FAIL in%s",
         "enum EvtPipeElem::evPostInfo ZelMultiMpegClip::HandleSetPositionEvent(class EvtEvent &)");
  int32_t index = FindClipByTime(ZelTime(RequestTime(event)));
  if (index >= 0 && index < ClipCount()) {
    Clip(index)->pTransformM->setPosition(event);
    SetCurrentClip(index);
  }
  // In one-frame mode the request asks for one more frame and then a wait. Multi-frame mode keeps
  // its flag as it is, and normal play clears it.
  if (fOneFrameOnlyModeM == 1) {
    fOneFrameOnlyM = 1;
    fWaitForNextEventM = 1;
  } else if (fMultiFrameOnlyModeM != 1) {
    fOneFrameOnlyM = 0;
  }
  nTrickPlayRecoverM = 3;
  Unlock();
  PostTransformEvent(1, static_cast<int32_t>(event.Word(3)));
  return CONSUMED;
}

void ZelMultiMpegClip::dump() {
  Trace("looping = %d, pauseAtEnd = %d, startTime = %lld, stopTime = %lld", fLoopingM, fPauseAtEndM,
        static_cast<long long>(tStartM.Value()), static_cast<long long>(tStopM.Value()));
  ZelMultiMpegXfrm::dump();
  for (int32_t i = 0; i < ClipCount(); i++) {
    Trace("masterClipArray[%d] = { ", i);
    if (ref<ZelXfrmPes> t = Clip(i)->pTransformM) t->dump();
    Trace("} masterClipArray[%d]", i);
  }
}

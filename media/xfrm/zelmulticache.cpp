// The segmented live-cache index: the writer's moves between segments,
// readers following them, the position report, Add and Delete.
#include "media/xfrm/zelmulticache.h"

#include <initializer_list>

#include "media/xfrm/zelsegedit.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"

namespace {
// Chains segments through nNextIndexM, which holds the next segment's index, -1 while the segment
// is still being written, or -2 when nothing follows. The producer goes through allocEmptyBuf and
// push into the cache held by pWriterM; when that cache answers errXfrmEnd, MoveWriter chooses
// another segment and stores its index in the old one's link. On the read side nextClip follows
// the link, waiting on pWriterSemaM while it is -1. The index lock guards the segment array and
// the two current indexes, and is given up before a segment is asked for a buffer, since that may
// wait. A negative time means unknown.
constexpr ZelTime kNoTime(-1, 0xffffffffu);
}  // namespace

ZelMultiClipPositionInfoItem::ZelMultiClipPositionInfoItem()
    : ZelCore(kOwnerMom), nFsIdM(0), fWrittenM(0), tMinM(0), tMaxM(0), tProjectedMaxM(kNoTime), nSizeM(0) {}

ZelMultiClipPositionInfoItem::~ZelMultiClipPositionInfoItem() { tMinM = tMaxM = tProjectedMaxM = kNoTime; }

ZelMultiMpegCache::ZelMultiMpegCache(EvtPipeControl* graph, const char* name)
    : ZelMultiMpegXfrm(graph, name), pWriterSemaM(nullptr), nCurrentWriterIndexM(0), fInPollM(0), fFinalM(0),
      fWrapM(0), nBandwidthM(0), fResetRequestedM(0), fQuietResetM(0), fNewSegmentM(0),
      previousInverseBitrateM(kNoTime), headerEveryM(0) {
  // Starts at zero, so a reader that reaches an open link waits until the writer or a shutdown
  // signals.
  pWriterSemaM = new (Pool()) ZelSema(0);
  // Types 1, 3, 12 and 18 have their cases in Classify, type 2 in Handle.
  for (int32_t type : {1, 3, 12, 18, 2}) Subscribe(type);
}

ZelMultiMpegCache::~ZelMultiMpegCache() {
  // Must come before the semaphore is deleted: it marks the shutdown and wakes the readers still
  // waiting on it.
  StopSecondaryThread();
  if (pWriterSemaM) {
    pWriterSemaM->UpAll();
    delete pWriterSemaM;
  }
  pWriterM = nullptr;
}

// Reads nBandwidthM and headerEveryM, so Setup has to store the bandwidth before its first call.
// On failure the new cache goes with its only reference and the caller gets an empty ref, with the
// status in err.
ref<ZelClipCache> ZelMultiMpegCache::NewCache(uint32_t fsId, ZelStatus* err) {
  ref<ZelClipCache> cache(new (Pool()) ZelClipCache(Control(), "ZelClipCache"));
  *err = cache->setup(fsId, nBandwidthM, 0, 0, 0);
  if (*err) return ref<ZelClipCache>();
  cache->SetHeaderInterval(headerEveryM);
  return cache;
}

ZelStatus ZelMultiMpegCache::Setup(const uint32_t* fsIds, int32_t count, uint32_t bandwidth, int32_t,
                                   int32_t wrap) {
  previousInverseBitrateM = kNoTime;
  fWrapM = wrap != 0;
  nBandwidthM = bandwidth;
  fSyncAllEventsM = 0;
  for (int32_t i = 0; i < count; i++) {
    ZelStatus err;
    ref<ZelClipCache> cache = NewCache(fsIds[i], &err);
    if (err) return err;
    ref<ZelXfrmPes> t(cache.get());
    Lock();
    // The first segment starts as both the reader's and the writer's. It alone gets fWrittenM set,
    // which leaves the others for MoveWriter to pick as unused.
    if (i == 0) {
      pCurrentM = t;
      nCurrentReaderIndexM = 0;
      pWriterM = t;
      nCurrentWriterIndexM = 0;
    }
    ref<ZelMultiClipFullInfo> info(new (Pool()) ZelMultiClipFullInfo());
    // A negative start tells push that no record has been timed yet, so the first timed buffer
    // sets it.
    info->tMinM = kNoTime;
    info->tMaxM = ZelTime(0);
    info->nFsIdM = fsIds[i];
    info->pTransformM = t;
    info->nNextIndexM = -1;
    info->fWrittenM = i == 0;
    aMasterClipArrayM.Append(info.get());
    Unlock();
  }
  return 0;
}

int32_t ZelMultiMpegCache::Classify(EvtEvent event) {
  int32_t answer = HandleEvent(event);
  if (answer != NOINTEREST) return answer;
  switch (event.Type()) {
    case 1:
      Send(EvtEvent::Make(43));
      // Only a request: the writer carries it out in its next allocEmptyBuf, so segments are not
      // reset while it is choosing a buffer.
      fResetRequestedM = 1;
      fQuietResetM = 0;
      return CONSUMED;
    case 3:
      fResetRequestedM = 1;
      // Same reset as type 1, but the restart that follows neither sends a type 1 event on nor
      // sets nTrickPlayRecoverM.
      fQuietResetM = 1;
      return CONSUMED;
    case 12:
    case 18: {
      Lock();
      // Makes the next MoveWriter end the chain instead of opening another segment. MoveWriter
      // clears it again, so it counts for one move.
      fFinalM = 1;
      ref<ZelXfrmPes> writer = fShutdownM ? ref<ZelXfrmPes>() : pWriterM;
      Unlock();
      return writer ? writer->Classify(event) : CONSUMED;
    }
    default:
      return NOINTEREST;
  }
}

int32_t ZelMultiMpegCache::Handle(EvtEvent event) {
  switch (event.Type()) {
    case 2:
      StopSecondaryThread();
      return CONSUMED;
    case 7:
      // Requests are carried out only in the thread that reads.
      return fInPollM ? HandleSetPositionEvent(event) : QEVENT;
    default: {
      // The default case serves two callers: from inside pollEvents the event is left queued, from
      // elsewhere it goes to the segment being written.
      if (fInPollM) return QEVENT;
      Lock();
      ref<ZelXfrmPes> writer = pWriterM;
      Unlock();
      return writer ? writer->Handle(event) : NOINTEREST;
    }
  }
}

int32_t ZelMultiMpegCache::pollEvents() {
  // Marks the time in which Handle may carry out position requests; outside it they are answered
  // with QEVENT.
  fInPollM = 1;
  int32_t answer = ZelMultiMpegXfrm::pollEvents();
  fInPollM = 0;
  return answer;
}

int32_t ZelMultiMpegCache::HandleSetPositionEvent(EvtEvent& event) {
  int32_t answer = ZelMultiMpegXfrm::HandleSetPositionEvent(event);
  // The base class has the first say; only requests it declines reach the cases below.
  if (answer != NOINTEREST) return answer;
  switch (static_cast<int32_t>(event.Word(1))) {
    case kSetPosEnd:
    case kSetPosLive: {
      Lock();
      // Both requests mean the newest data, which lies in the writer's segment whatever its place
      // in the array.
      SetCurrentClip(nCurrentWriterIndexM);
      if (pCurrentM) pCurrentM->setPosition(event);
      nTrickPlayRecoverM = 3;
      Unlock();
      return CONSUMED;
    }
    case kSetPosAbsoluteNoPropNoFail: {
      Lock();
      ZelTime t(RequestTime(event));
      int32_t ok = setPositionAbsolute(&t) ? 1 : 0;
      ZelLog(0, 3, "mpegmulticache", "Unsupported use of ABSOLUTE_NO_PROP_NO_FAIL in%s",
             "enum EvtPipeElem::evPostInfo ZelMultiMpegCache::HandleSetPositionEvent(class EvtEvent &)");
      // When no position was found the reader is told to return and wait for another event; the
      // posted result carries the same ok value.
      if (!ok) {
        fReturnImmediatelyM = 1;
        fWaitForNextEventM = 1;
      }
      nTrickPlayRecoverM = 3;
      Unlock();
      PostTransformEvent(ok, static_cast<int32_t>(event.Word(3)));
      return CONSUMED;
    }
    case kSetPosRestart: {
      Lock();
      // ResetLocked has made segment 0 the writer's again, so the reader joins it there.
      if (ClipCount() > 0) SetCurrentClip(0);
      bool tell = !fQuietResetM;
      if (tell) nTrickPlayRecoverM = 3;
      // Cleared after one use, so that a later type 1 reset is announced again.
      fQuietResetM = 0;
      Unlock();
      if (tell) {
        EvtEvent reset = event;
        reset.SetType(1);
        Send(reset);
      }
      return CONSUMED;
    }
    default:
      return NOINTEREST;
  }
}

// Index and reference have to change together, so the caller must hold the lock.
void ZelMultiMpegCache::SetWriter(int32_t index) {
  nCurrentWriterIndexM = index;
  pWriterM = Clip(index)->pTransformM;
}

// Empties the index and opens segment 0 again; the caller holds the lock. For three segments the
// links go from, say, 1, 2, -1 to -1, -2, -2, and only segment 0 counts as written.
void ZelMultiMpegCache::ResetLocked() {
  for (int32_t i = 0; i < ClipCount(); i++) {
    ref<ZelMultiClipFullInfo> c = Clip(i);
    if (c->pTransformM && Control()) Control()->SendTo(c->pTransformM.get(), EvtEvent::Make(1));
    c->tMinM = kNoTime;
    c->tMaxM = ZelTime(0);
    c->fWrittenM = 0;
    c->nNextIndexM = -2;
  }
  // The old stream's time per buffer says nothing about the new one, so projections must not use
  // it.
  previousInverseBitrateM = kNoTime;
  SetWriter(0);
  Clip(0)->fWrittenM = 1;
  Clip(0)->nNextIndexM = -1;
  EvtEvent restart = PositionRequest(kSetPosRestart, 0);
  restart.SetWord(3, static_cast<uint32_t>(-1));
  Enqueue(restart);
  // The reader's next poll takes every queued request, so that a request
  // queued ahead of the restart (a viewer's jump to the live edge) does not
  // hold it back: the elements behind learn of the restart before they get
  // the first record written after it, which they would throw away with
  // the old stream.
  fSyncAllEventsM = 1;
}

ZelStatus ZelMultiMpegCache::allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  Lock();
  if (fShutdownM || !pWriterM) {
    Unlock();
    return errXfrmEnd;
  }
  // Done before the writer is picked, so the buffer handed out after a reset already belongs to
  // segment 0.
  if (fResetRequestedM) {
    fResetRequestedM = 0;
    ResetLocked();
  }
  ref<ZelXfrmPes> writer = pWriterM;
  // The cache may wait for a free buffer: never with the index locked.
  Unlock();
  ZelStatus err = writer->allocEmptyBuf(out, timeout);
  // errXfrmEnd is the one answer that means the segment is full; success and other errors go
  // straight back to the producer.
  if (err != errXfrmEnd) return err;
  Lock();
  // The lock passes to MoveWriter, which releases it on each of its paths.
  return MoveWriter(out, timeout);
}

ZelStatus ZelMultiMpegCache::MoveWriter(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  ref<ZelMultiClipFullInfo> old = Clip(nCurrentWriterIndexM);
  int32_t m = -1;
  if (fFinalM) {
    fFinalM = 0;
  } else {
    int64_t d = (old->tMaxM - old->tMinM).Value();
    int32_t e = pWriterM->getPositionBuffers(kXfrmPosLatest);
    // Average time per buffer of the finished segment, kept for projecting the next one. With 600
    // s over 30000 buffers it is 20 ms; with no buffers it stays unknown, which also avoids
    // dividing by zero.
    previousInverseBitrateM = e >= 1 ? ZelTime(d / e) : kNoTime;
    // Unused segments come first, lowest index first; a written one is taken over only when none
    // is left.
    for (int32_t i = 0; i < ClipCount() && m < 0; i++)
      if (!Clip(i)->fWrittenM) m = i;
    if (m >= 0) {
      // Gives the segment a provisional range at the end of the previous one. Left at its initial
      // -1, the start would make getFirstIndex take this newest segment for the oldest.
      // fNewSegmentM lets push put the real start in, although the value is no longer negative.
      Clip(m)->tMinM = Clip(m)->tMaxM = tLastWrittenM;
      fNewSegmentM = 1;
    } else if (fWrapM) {
      // Looks for the written segment that starts earliest. With starts at 0 s, 600 s and 1200 s
      // in segments 0, 1 and 2, segment 0 is reused, and the chain then runs 1, 2, 0.
      for (int32_t i = 0; i < ClipCount(); i++)
        if (Clip(i)->fWrittenM && (m < 0 || Clip(i)->tMinM < Clip(m)->tMinM)) m = i;
      // The reader must have left the oldest segment by now, since its records are about to be
      // replaced.
      ZelRtAssert(m >= 0 && m != nCurrentReaderIndexM, "allocEmptyBuf");
      Clip(m)->tMinM = tLastWrittenM;
    }
  }
  if (m < 0) {
    // Ends the chain: a reader woken here finds -2 and returns errXfrmEnd, as the producer does.
    old->nNextIndexM = -2;
    pWriterSemaM->UpIfWaiting();
    Unlock();
    return errXfrmEnd;
  }
  // Has to be stored before the semaphore is raised, because nextClip reads the link again as soon
  // as it wakes and gets the lock.
  old->nNextIndexM = m;
  SetWriter(m);
  Clip(m)->fWrittenM = 1;
  Clip(m)->nNextIndexM = -1;
  ref<ZelXfrmPes> writer = pWriterM;
  // Queued for the segment's next allocEmptyBuf: a reused segment starts
  // over from its first record.
  if (Control()) Control()->SendTo(writer.get(), EvtEvent::Make(1));
  pWriterSemaM->UpIfWaiting();
  Unlock();
  return writer->allocEmptyBuf(out, timeout);
}

ZelStatus ZelMultiMpegCache::push(ZelXfrmBuf* buffer) {
  ref<ZelXfrmBuf> held(buffer);
  if (fShutdownM) return 0;
  auto* b = static_cast<ZelXfrmBufPes*>(buffer);
  Lock();
  // Buffers without a time index leave the range alone. For a fresh segment, pushes at 10 s and 12
  // s give a range of 10 s to 12 s.
  if (b->nITimeIndexM >= 0 && nCurrentWriterIndexM >= 0) {
    tLastWrittenM = ZelTime(b->ITime());
    ref<ZelMultiClipFullInfo> w = Clip(nCurrentWriterIndexM);
    w->tMaxM = tLastWrittenM;
    if (w->tMinM.Value() < 0 || fNewSegmentM) {
      w->tMinM = tLastWrittenM;
      fNewSegmentM = 0;
    }
  }
  ref<ZelXfrmPes> writer = pWriterM;
  Unlock();
  return writer ? writer->push(buffer) : 0;
}

int32_t ZelMultiMpegCache::cancelAlloc() { return 0; }

ZelStatus ZelMultiMpegCache::nextClip(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  Lock();
  if (nCurrentReaderIndexM < 0) {
    Unlock();
    return errXfrmShutdown;
  }
  int32_t following = Clip(nCurrentReaderIndexM)->nNextIndexM;
  // The reader has used up the segment still being written, so it waits for the writer to name a
  // successor or end the chain.
  if (following == -1) {
    // Queued on the semaphore before the lock goes: a writer naming the
    // next segment in between would otherwise find nobody to wake.
    if (pWriterSemaM->WaitUnlocking(&nMultiLockM, timeout) == kZelWaitTimeout) {
      ZelLog(0, 3, "ZelMultiMpegClip::Trace", "Did not get next index");
      return errXfrmInvalidBuffer;
    }
    Lock();
    // Checked a second time because a shutdown may have come in while the lock was free.
    if (nCurrentReaderIndexM < 0) {
      Unlock();
      return errXfrmShutdown;
    }
    following = Clip(nCurrentReaderIndexM)->nNextIndexM;
  }
  // After a wake-up, -2 is the end of the stream, while a link still at -1 only means there is no
  // buffer this time.
  if (following < 0) {
    Unlock();
    return following == -2 ? errXfrmEnd : errXfrmInvalidBuffer;
  }
  SetCurrentClip(following);
  // The hold is taken under the lock and dropped after next, which may wait and so runs unlocked.
  ref<ZelXfrmPes> reader = HoldClipLocked();
  Unlock();
  if (!reader) return errXfrmShutdown;
  reader->setPosition(PositionRequest(kSetPosBeginning, 0));
  ZelStatus err = reader->next(out, timeout);
  DropClipHold(&reader);
  return err;
}

ZelStatus ZelMultiMpegCache::trickClipEnd() {
  Lock();
  // Trick play has caught up with the writer and has nowhere further to go, so the frame modes are
  // cleared and the result is posted once the lock is free.
  if (nCurrentReaderIndexM == nCurrentWriterIndexM) {
    fReturnImmediatelyM = 1;
    fWaitForNextEventM = 1;
    nTrickPlayRecoverM = 3;
    fHaveSpareTripleM = 0;
    fOneFrameOnlyModeM = 0;
    fMultiFrameOnlyModeM = 0;
    fOneFrameOnlyM = 0;
    fMultiFrameOnlyM = 0;
    Unlock();
    PostTransformEvent(0, 0);
    return errXfrmInvalidBuffer;
  }
  if (nCurrentReaderIndexM >= 0) {
    int32_t following = Clip(nCurrentReaderIndexM)->nNextIndexM;
    // Moves on only in forward play and only when a successor is named; otherwise the reader keeps
    // its segment.
    if (following >= 0 && fTrickAheadM) SetCurrentClip(following);
    if (!fContinuousSetPositionM) fWaitForNextEventM = 1;
  }
  Unlock();
  return errXfrmInvalidBuffer;
}

int32_t ZelMultiMpegCache::filterBuffer(ZelXfrmBufPes* buffer, int32_t* trickPlayRecover, int32_t oneFrameOnly,
                                        int32_t streamId, int32_t* keepCont) {
  // The cache has no playback window, so both limits are passed as unset.
  return FilterFrames(buffer, trickPlayRecover, oneFrameOnly, static_cast<uint32_t>(streamId), keepCont, kNoTime,
                      kNoTime);
}

int32_t ZelMultiMpegCache::getFirstIndex(int32_t selector) {
  // A non-zero selector prefers a segment that was never written, which lets Delete remove an
  // empty stream before touching recorded ones. Otherwise the earliest start wins, and at least
  // one written segment is needed.
  if (selector)
    for (int32_t i = 0; i < ClipCount(); i++)
      if (!Clip(i)->fWrittenM) return i;
  int32_t best = -1;
  for (int32_t i = 0; i < ClipCount(); i++)
    if (Clip(i)->fWrittenM && (best < 0 || Clip(i)->tMinM < Clip(best)->tMinM)) best = i;
  ZelRtAssert(best >= 0, "getFirstIndex");
  return best;
}

int32_t ZelMultiMpegCache::getLastIndex() {
  int32_t best = -1;
  // On equal ends the higher index wins. After a move from segment 0 to an unused segment 1, both
  // end at the same time until the first push, and segment 1 is the right answer.
  for (int32_t i = 0; i < ClipCount(); i++)
    if (Clip(i)->fWrittenM && (best < 0 || Clip(i)->tMaxM >= Clip(best)->tMaxM)) best = i;
  ZelRtAssert(best >= 0, "getLastIndex");
  return best;
}

ZelStatus ZelMultiMpegCache::getTime(ZelTime* out, int32_t kind) {
  Lock();
  if (ClipCount() == 0) {
    *out = kNoTime;
  } else if (kind == kXfrmPosLatest) {
    *out = Clip(getLastIndex())->tMaxM;
  } else if (kind == kXfrmPosEarliest) {
    *out = Clip(getFirstIndex(0))->tMinM;
  } else if (kind == kXfrmPosCurrent || kind == kXfrmPosCurrent2) {
    GetCurrentPosition(out);
  } else {
    *out = kNoTime;
  }
  Unlock();
  return 0;
}

uint32_t ZelMultiMpegCache::getStreamId() {
  Lock();
  ref<ZelXfrmPes> writer = pWriterM;
  Unlock();
  return writer ? writer->getStreamId() : 0;
}

void ZelMultiMpegCache::gotoStart() {
  if (ClipCount() == 0) return;
  // Segments the reader is not on are rewound too, so none keeps an old position when play gets
  // there. No lock is taken here.
  for (int32_t i = 0; i < ClipCount(); i++)
    if (ref<ZelXfrmPes> t = Clip(i)->pTransformM) t->setPosition(PositionRequest(kSetPosBeginning, 0));
  SetCurrentClip(getFirstIndex(0));
  nTrickPlayRecoverM = 3;
}

ZelStatus ZelMultiMpegCache::AddStream(uint32_t fsId) {
  ZelStatus err;
  ref<ZelClipCache> cache = NewCache(fsId, &err);
  if (err) {
    ZelLog(0, 3, "ZelMultiMpegClip::Trace", "ZelMultiMpegCache::Add(%lu) Status:%s", static_cast<unsigned long>(fsId),
           ZelErrorName(err));
    return err;
  }
  ref<ZelMultiClipFullInfo> info(new (Pool()) ZelMultiClipFullInfo());
  info->nFsIdM = fsId;
  info->pTransformM = ref<ZelXfrmPes>(cache.get());
  // The new segment is linked to nothing yet; MoveWriter finds it through fWrittenM when the
  // current segment fills up.
  info->nNextIndexM = -2;
  info->fWrittenM = 0;
  Lock();
  aMasterClipArrayM.Append(info.get());
  Unlock();
  return 0;
}

// Entries of the media manager's clip lists come with it; until then a
// player or index is given its streams by fsId (AddStream).
ZelStatus ZelMultiMpegCache::Add(ZelCore* entry) {
  // The reference passed in is used up even though the call is refused.
  if (entry) ZelCore::Unref(entry);
  return errXfrmNotSupported;
}

ZelStatus ZelMultiMpegCache::Delete(uint32_t* fsId, int32_t selector) {
  Lock();
  int32_t n = ClipCount();
  int32_t inx = getFirstIndex(selector);
  ref<ZelMultiClipFullInfo> c = Clip(inx);
  ZelLog(0, 6, "MultiMpegCache", "%s stream %ld(inx = %d, read = %d, write =%d) totalCount %d", "Delete",
         static_cast<long>(c->nFsIdM), inx, nCurrentReaderIndexM, nCurrentWriterIndexM, n);
  // The writer's segment is still being filled and is never removed.
  if (inx == nCurrentWriterIndexM) {
    ZelLog(0, 3, "ZelMultiMpegClip::Trace", "Tried to delete writer clip");
    Unlock();
    return errXfrmCannotDelete;
  }
  if (inx == nCurrentReaderIndexM) {
    ZelLog(0, 6, "ZelMultiMpegClip::Trace", "Tried to delete reader clip");
    // A reader can be moved off the segment only if a successor is known.
    if (c->nNextIndexM < 0) {
      ZelLog(0, 6, "mpegmulticache", "%s Could not find right index", "Delete");
      Unlock();
      return errXfrmCannotDelete;
    }
    SetCurrentClip(c->nNextIndexM);
  }
  *fsId = c->nFsIdM;
  for (int32_t i = 0; i < n; i++) {
    if (i == inx) continue;
    ref<ZelMultiClipFullInfo> o = Clip(i);
    // Nothing may still lead to the segment: the oldest has no predecessor left, and an unused one
    // was never linked.
    ZelRtAssert(o->nNextIndexM != inx, "reorderIndexes");
    // Indexes above the gap move down by one, while -1 and -2 stay as they are. Deleting segment 0
    // from links 1, 2, 3, -1 leaves 1, 2, -1, and a writer at 3 becomes 2.
    if (o->nNextIndexM > inx) o->nNextIndexM--;
  }
  if (nCurrentWriterIndexM > inx) nCurrentWriterIndexM--;
  if (nCurrentReaderIndexM > inx) nCurrentReaderIndexM--;
  aMasterClipArrayM.Remove(inx, 1);
  Unlock();
  // Dropped after Unlock, so that closing the cache does not hold up users of the index.
  c = nullptr;  // the last reference closes the cache
  return 0;
}

void ZelMultiMpegCache::GetPositionReport(ZelMultiClipPositionReport* r) {
  Lock();
  r->fRecordM = 0;
  r->iPlayClipM = nCurrentReaderIndexM;
  r->iRecordClipM = nCurrentWriterIndexM;
  r->playTimeM = r->recordTimeM = ZelTime(0);
  if (nCurrentReaderIndexM >= 0 && nCurrentReaderIndexM < ClipCount()) {
    ref<ZelMultiClipFullInfo> c = Clip(nCurrentReaderIndexM);
    // Until the reader has a current time above zero, the start of its segment stands in for it.
    r->playTimeM = c->tCurrentM.Value() > 0 ? c->tCurrentM : c->tMinM;
  }
  if (nCurrentWriterIndexM >= 0 && nCurrentWriterIndexM < ClipCount())
    r->recordTimeM = Clip(nCurrentWriterIndexM)->tMaxM;
  r->aItemsM.Remove(0, r->aItemsM.Count());
  for (int32_t i = 0; i < ClipCount(); i++) {
    ref<ZelMultiClipFullInfo> c = Clip(i);
    ref<ZelMultiClipPositionInfoItem> item(new (r->aItemsM.Pool()) ZelMultiClipPositionInfoItem());
    item->nFsIdM = static_cast<int32_t>(c->nFsIdM);
    item->fWrittenM = c->fWrittenM;
    item->tMinM = c->tMinM;
    item->tMaxM = c->tMaxM;
    item->nSizeM = c->pTransformM ? c->pTransformM->getPositionBuffers(kXfrmPosLatest) * 128 : 0;
    // Only the segment being written gets a projected end; in the other items it stays unknown.
    if (i == nCurrentWriterIndexM && pWriterM) {
      int32_t end = pWriterM->getPositionBuffers(kXfrmPosLatest);
      int32_t write = pWriterM->getPositionBuffers(kXfrmPosWrite);
      if (end < 0) {
        ZelLog(0, 3, "mpegmulticache", "setting projected max time to -1, end < 0");
      } else if (write < 0) {
        ZelLog(0, 3, "mpegmulticache", "setting projected max time to -1, current<0");
      } else {
        int64_t duration = (c->tMaxM - c->tMinM).Value();
        // Too little is recorded in the first five seconds for a steady rate, so the previous
        // segment's time per buffer is used: 30000 buffers at 20 ms project 600 s past the start.
        // Without a previous value the branch below is tried at once.
        if (duration / ZelTime::kNsPerSec < 5 && previousInverseBitrateM.Value() > 0) {
          item->tProjectedMaxM = c->tMinM + ZelTime(end * previousInverseBitrateM.Value());
          if (item->tProjectedMaxM.Value() < 0)
            ZelLog(0, 3, "mpegmulticache",
                   "setting projectedMaxTime to %ldminTime = %ld, end = %d, previousInverseBitrateM = %lld",
                   static_cast<long>(item->tProjectedMaxM.Value() / 1000000), static_cast<long>(c->tMinM.Value() / 1000000),
                   end, static_cast<long long>(previousInverseBitrateM.Value()));
        } else if (write != 0) {
          // Scales the recorded time up to the whole segment: 60 s at write 3000 with end 30000
          // gives 600 s. A write position of zero leaves the projection unknown and avoids the
          // division.
          item->tProjectedMaxM = c->tMinM + ZelTime(duration * end / write);
        }
      }
    }
    r->aItemsM.Append(item.get());
  }
  Unlock();
}

void ZelMultiMpegCache::CopyPositionReport(ZelMultiClipPositionReport* to, ZelMempool* pool,
                                           const ZelMultiClipPositionReport& from) {
  to->fRecordM = from.fRecordM;
  to->iPlayClipM = from.iPlayClipM;
  to->playTimeM = from.playTimeM;
  to->iRecordClipM = from.iRecordClipM;
  to->recordTimeM = from.recordTimeM;
  // The target is emptied before the source is read, so the two must be different reports. The
  // items are made anew in pool, so the copy shares none with the source.
  to->aItemsM.Remove(0, to->aItemsM.Count());
  for (int32_t i = 0; i < from.aItemsM.Count(); i++) {
    auto* s = static_cast<ZelMultiClipPositionInfoItem*>(from.aItemsM.Get(i).get());
    ref<ZelMultiClipPositionInfoItem> d(new (pool) ZelMultiClipPositionInfoItem());
    d->nFsIdM = s->nFsIdM;
    d->fWrittenM = s->fWrittenM;
    d->tMinM = s->tMinM;
    d->tMaxM = s->tMaxM;
    d->tProjectedMaxM = s->tProjectedMaxM;
    d->nSizeM = s->nSizeM;
    to->aItemsM.Append(d.get());
  }
}

ZelStatus ZelMultiMpegCache::SyncWriter() {
  Lock();
  // The reference keeps the cache alive while sync runs without the lock.
  ref<ZelXfrmPes> writer = pWriterM;
  Unlock();
  return writer ? writer->sync() : errXfrmEnd;
}

void ZelMultiMpegCache::SetHeaderInterval(const ZelTime& every) {
  Lock();
  // Stored as well as passed on, because NewCache gives it to segments added later.
  headerEveryM = every;
  for (int32_t i = 0; i < ClipCount(); i++)
    if (ref<ZelXfrmPes> t = Clip(i)->pTransformM) static_cast<ZelClipCache*>(t.get())->SetHeaderInterval(every);
  Unlock();
}

// Every segment is a live cache (NewCache).
void ZelMultiMpegCache::WakeClipReaders(ZelXfrmPes* clip) { static_cast<ZelClipCache*>(clip)->CloseReaders(); }

void ZelMultiMpegCache::StopSecondaryThread() {
  std::vector<ref<ZelXfrmPes>> closing;
  Lock();
  // The first call does the closing; later ones, such as the destructor's after a type 2 event,
  // only run the base class's part.
  if (!fShutdownM) {
    ReleaseClips(&closing);
    pWriterM = nullptr;
    nCurrentWriterIndexM = -1;
    EvtEvent done = EvtEvent::Make(78);
    done.SetWord(1, static_cast<uint32_t>(aUdataM[0]));
    done.SetWord(2, static_cast<uint32_t>(aUdataM[1]));
    done.SetWord(3, 1);
    fShutdownM = 1;
    // Readers waiting in nextClip wake and check their index again. The clips are closed and the
    // master is told only after the lock is released.
    pWriterSemaM->UpAll();
    Unlock();
    CloseClips(&closing);
    if (Control()) Control()->SendToMaster(done);
  } else {
    Unlock();
  }
  EvtPipeElem::StopSecondaryThread();
}

void ZelMultiMpegCache::dump() {
  Trace("currentReaderIndex = %d, currentWriterIndex = %d", nCurrentReaderIndexM, nCurrentWriterIndexM);
  ZelMultiMpegXfrm::dump();
  for (int32_t i = 0; i < ClipCount(); i++) {
    Trace("masterClipArray[%d] = { ", i);
    if (ref<ZelXfrmPes> t = Clip(i)->pTransformM) t->dump();
    Trace("} masterClipArray[%d]", i);
  }
}

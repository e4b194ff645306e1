// Segment editing: FilterFrames and JoinFramePair.
#include "media/xfrm/zelsegedit.h"

#include "media/xfrm/zelxfrmbuf.h"

namespace {

// Decides which segments of a PES buffer stay visible by setting their dropped bits, working from
// the itime segment and the picture kinds. FilterFrames handles one buffer and carries the
// caller's recovery count and continuation flag from call to call. JoinFramePair runs PairScan
// over two buffers with one shared state, so a scan begun in the first goes on in the second. Both
// clear old marks first, and both may answer a stream id, which FilterFrames accepts as
// streamToContinue for the following buffer.
bool IsPicture(uint32_t kind) {
  return kind == kPesKindIPicture || kind == kPesKindPPicture || kind == kPesKindBPicture;
}
bool IsReference(uint32_t kind) { return kind == kPesKindIPicture || kind == kPesKindPPicture; }
bool IsBOrP(uint32_t kind) { return kind == kPesKindBPicture || kind == kPesKindPPicture; }

void DropFrom(ZelXfrmBufPes* b, int32_t from) {
  for (int32_t i = from; i < b->cSegmentsM; i++) b->Drop(i);
}

void DropOtherStreams(ZelXfrmBufPes* b, uint32_t stream) {
  for (int32_t i = 0; i < b->cSegmentsM; i++)
    if (b->Segment(i)->StreamId() != stream) b->Drop(i);
}

// One-frame mode at recovery 3: the itime picture alone.
int32_t OneFrame(ZelXfrmBufPes* b) {
  // Needs a valid itime index; FilterFrames has checked it and already dropped everything before
  // it.
  const uint32_t stream = b->Segment(b->nITimeIndexM)->StreamId();
  bool found = false;
  // With the itime picture at 2, a continuation at 3 and a B picture at 4, segments 2 and 3 stay
  // while 4 and all later ones are dropped.
  for (int32_t i = b->nITimeIndexM + 1; i < b->cSegmentsM; i++) {
    const ZelPesSegment* s = b->Segment(i);
    if (found || s->StreamId() != stream) {
      b->Drop(i);
    } else if (IsBOrP(s->Kind())) {
      found = true;
      b->Drop(i);
    }
  }
  // State 1 means the picture ended in this buffer; state 2 goes with a returned stream id, as the
  // picture may run on.
  b->nEditStateM = found ? 1 : 2;
  return found ? 0 : static_cast<int32_t>(stream);
}

// The pair scan: 0 looks for a B or P picture, 1 drops up to an I or P
// picture (kept), 2 looks for the next picture. True once a picture ended
// step 2 (it and the rest of the buffer are dropped).
bool PairScan(ZelXfrmBufPes* b, int32_t from, uint32_t stream, int32_t* state) {
  for (int32_t i = from; i < b->cSegmentsM; i++) {
    const ZelPesSegment* s = b->Segment(i);
    if (s->StreamId() != stream) continue;
    uint32_t kind = s->Kind();
    if (*state == 0) {
      if (IsBOrP(kind)) {
        *state = 1;
        b->Drop(i);
      }
    } else if (*state == 1) {
      if (IsReference(kind))
        *state = 2;
      else
        b->Drop(i);
    } else if (IsPicture(kind)) {
      DropFrom(b, i);
      return true;
    }
  }
  return false;
}

// Looks at the kind alone, so a B picture that PairScan already dropped still counts as the cut
// point.
int32_t FirstBPicture(ZelXfrmBufPes* b, int32_t from) {
  for (int32_t i = from; i < b->cSegmentsM; i++)
    if (b->Segment(i)->Kind() == kPesKindBPicture) return i;
  return -1;
}

}  // namespace

int32_t FilterFrames(ZelXfrmBufPes* b, int32_t* recovery, int32_t oneFrameOnly, uint32_t streamToContinue,
                     int32_t* keepContinuation, ZelTime windowStart, ZelTime windowEnd) {
  // Marks from an earlier pass over the same buffer must not add to this one.
  b->Undrop();
  if ((windowStart.Value() >= 0 || windowEnd.Value() >= 0) && b->nITimeIndexM >= 0) {
    // An itime outside the window is erased from the buffer itself. At recovery 3 the whole buffer
    // is then dropped with -1, and the count stays 3 so the next buffer is tried.
    int64_t t = b->ITime();
    if ((windowStart.Value() >= 0 && t < windowStart.Value()) || (windowEnd.Value() >= 0 && t > windowEnd.Value()))
      b->nITimeIndexM = -1;
  }
  // Only the leading continuation segments of this stream survive; its first segment of another
  // kind ends the picture. The recovery count is left alone.
  if (streamToContinue != 0) {
    bool ended = false;
    for (int32_t i = 0; i < b->cSegmentsM; i++) {
      const ZelPesSegment* s = b->Segment(i);
      if (ended || s->StreamId() != streamToContinue) {
        b->Drop(i);
      } else if (s->Kind() != kPesKindContinuation) {
        ended = true;
        b->Drop(i);
      }
    }
    b->nEditStateM = 1;
    return 0;
  }
  int32_t start = 0;
  if (*recovery == 3) {
    if (b->nITimeIndexM < 0) {
      DropFrom(b, 0);
      return -1;
    }
    // An audio itime needs no reference pictures, so recovery ends at once with nothing dropped.
    if (b->Segment(b->nITimeIndexM)->IsAudio()) {
      *recovery = 0;
      return 0;
    }
    for (int32_t i = 0; i < b->nITimeIndexM; i++) b->Drop(i);
    if (oneFrameOnly) return OneFrame(b);
    *recovery = 2;
    *keepContinuation = 0;
    start = b->nITimeIndexM;
  }
  for (int32_t i = start; *recovery != 0 && i < b->cSegmentsM; i++) {
    const ZelPesSegment* s = b->Segment(i);
    uint32_t kind = s->Kind();
    if (!s->IsVideo()) {
      b->Drop(i);
    } else if (kind == kPesKindBPicture) {
      b->Drop(i);
      *keepContinuation = 0;
    } else if (kind == kPesKindContinuation) {
      // A continuation shares the fate of the picture before it, even when that picture was in the
      // previous buffer, because the flag belongs to the caller.
      if (!*keepContinuation) b->Drop(i);
    } else if (IsReference(kind)) {
      if (--*recovery == 0) return 0;
      *keepContinuation = 1;
    } else {
      *keepContinuation = 1;
    }
  }
  return 0;
}

int32_t JoinFramePair(ZelXfrmBufPes* a, ZelXfrmBufPes* b) {
  a->Undrop();
  b->Undrop();
  if (a->nITimeIndexM < 0) {
    DropFrom(a, 0);
    return -1;
  }
  const ZelPesSegment* itime = a->Segment(a->nITimeIndexM);
  const uint32_t stream = itime->StreamId();
  if (itime->IsAudio()) return 0;
  DropOtherStreams(a, stream);
  for (int32_t i = 0; i < a->nITimeIndexM; i++) a->Drop(i);
  int32_t state = 0;
  // The pair is complete inside `a`, so nothing of the spare buffer is wanted.
  if (PairScan(a, a->nITimeIndexM, stream, &state)) {
    DropFrom(b, 0);
    return 0;
  }
  a->nEditStateM = 2;
  DropOtherStreams(b, stream);
  // The state is passed on unchanged; resetting it would make `b` search for a first B or P
  // picture again.
  if (PairScan(b, 0, stream, &state)) return 0;
  int32_t inA = FirstBPicture(a, a->nITimeIndexM);
  // Neither buffer completed the scan, so the fallback cuts at the first B picture, searching `a`
  // before `b`.
  if (inA >= 0) {
    DropFrom(a, inA);
    DropFrom(b, 0);
    return 0;
  }
  int32_t inB = FirstBPicture(b, 0);
  if (inB >= 0) {
    DropFrom(b, inB);
    return 0;
  }
  b->nEditStateM = 2;
  return static_cast<int32_t>(stream);
}

// Filling the work buffer with the parsers' descriptors (never their
// bytes), rebasing their times on the running clock, and pushing it.
#include <cstdio>
#include <cstring>

#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "media/tags/tvmomdatasegment.h"
#include "runtime/zelassert.h"

namespace {

// Moves segments from the data, audio and video parsers into a work buffer and pushes it to the
// transform. WorkDone takes data, status and VBI entries first, then the audio that is due, then
// video; PushBuffer settles the accounts and fetches the next buffer through ReWork. Several
// buffers can make up one record: nWorkCapacityM is the record's size, and nWorkUsedM and
// nWorkPushesM are what it has spent so far. A null pWorkM means no buffer could be had, and the
// pass is dropped.
constexpr int32_t kMinRoom = 32;
constexpr int32_t kMaxPushes = 60;
constexpr int32_t kVideoWindowBytes = 0x1D000;
constexpr int64_t kMaxAnchorStepNs = 5000LL * 1000000;
constexpr int32_t kMaxQueued = 78;
constexpr int32_t kMaxVbiEntries = 64;
constexpr uint32_t kStatusKind = 15;
constexpr uint32_t kStreamStatusKind = 11;
constexpr int32_t kRefuseTries = 10;

// Kind masks for the itime rule.
constexpr uint32_t Bit(uint32_t kind) { return 1u << kind; }

// A queued segment is charged its length plus a 16-byte entry, the same sum the work buffer uses.
// n must not exceed cSegmentsM, or the memmove size would wrap. An emptied queue resets its byte
// count to 0, so a drift cannot outlive the last segment.
void RemoveFront(MomSourceCircularBuffer* p, int32_t n) {
  if (n <= 0) return;
  for (int32_t i = 0; i < n; i++) p->nQueuedBytesM -= static_cast<int32_t>(p->aSegmentsM[i].LengthField()) + 16;
  memmove(p->aSegmentsM, p->aSegmentsM + n, static_cast<size_t>(p->cSegmentsM - n) * sizeof(ZelPesSegment));
  p->cSegmentsM -= n;
  if (p->cSegmentsM == 0 || p->nQueuedBytesM < 0) p->nQueuedBytesM = 0;
}

void Clear(MomSourceCircularBuffer* p) {
  if (!p) return;
  p->cSegmentsM = 0;
  p->nQueuedBytesM = 0;
}

}  // namespace

void TvMomMediaSwitchSource::NoteDroppedCapture(const char* why, ZelStatus status) {
  nDroppedCapturesM++;
  // One line a second at most, whatever the pass rate.
  if (nDropLogStampM != 0 && ElapsedTimeSince(nDropLogStampM).Value() < ZelTime::kNsPerSec) return;
  nDropLogStampM = ZelReadTimeBase();
  pLoggerM->Log(prierr, "capture dropped: %s (0x%x), %d so far", why, static_cast<uint32_t>(status),
                nDroppedCapturesM);
}

// errXfrmEnd, which also stands in for a missing transform, is the only error that leads to
// ChangeTransform. On return pWorkM is either an empty buffer or null.
void TvMomMediaSwitchSource::ReWork() {
  ref<ZelXfrmBuf> b;
  ZelStatus err = pXfrmM ? pXfrmM->allocEmptyBuf(&b, nullptr) : errXfrmEnd;
  if (err == errXfrmEnd) {
    ChangeTransform();
    err = pXfrmM ? pXfrmM->allocEmptyBuf(&b, nullptr) : errXfrmEnd;
    for (int32_t i = 0; i < kRefuseTries && err == errXfrmEnd && pXfrmM; i++) err = pXfrmM->allocEmptyBuf(&b, nullptr);
  }
  nFillM = 0;
  if (err || !b) {
    // A full cache or an empty chunk pool is pressure, not a broken box:
    // this pass's capture goes, the next pass asks again.
    pWorkM = nullptr;
    nWorkCapacityM = -1;
    nWorkUsedM = nWorkPushesM = 0;
    NoteDroppedCapture(err == errXfrmEnd ? "the transform takes no buffers" : "no buffer", err ? err : errXfrmNoChunk);
    return;
  }
  pWorkM = static_cast<ZelXfrmBufPes*>(b.get());
  pWorkM->nITimeIndexM = -1;
  pWorkM->cSegmentsM = 0;
  // Only the first buffer of a record sets the capacity. It comes from the length field of entry
  // 0, so it must be read before a segment overwrites that entry.
  if (nWorkCapacityM == -1) {
    int32_t length = static_cast<int32_t>(pWorkM->Segment(0)->LengthField());
    nWorkCapacityM = length < 0 ? 0 : length;
  }
}

// Returns the new entry's index, or -1 when the table is full. Byte room is not checked here.
int32_t TvMomMediaSwitchSource::AddItem(uint32_t streamByte, uint32_t kind, uint32_t length, const void* data,
                                        int64_t time) {
  ZelXfrmBufPes* w = pWorkM.get();
  int32_t tableRoom = static_cast<int32_t>((w->sChunkM - w->nTableOffsetM) / sizeof(ZelPesSegment));
  if (w->cSegmentsM >= tableRoom) return -1;
  ZelPesSegment* s = w->Segment(w->cSegmentsM++);
  s->Set(streamByte, kind, length);
  if (data) s->SetData(data);
  else s->SetAddressWord(0);
  s->SetTime(time);
  nFillM += static_cast<int32_t>(length) + 16;
  return w->cSegmentsM - 1;
}

// Copies a ready-made 16-byte entry and overwrites its time. Like AddItem it guards only the
// table, not the byte room.
bool TvMomMediaSwitchSource::AddData(const uint8_t segment[16], int64_t time) {
  ZelXfrmBufPes* w = pWorkM.get();
  int32_t tableRoom = static_cast<int32_t>((w->sChunkM - w->nTableOffsetM) / sizeof(ZelPesSegment));
  if (w->cSegmentsM >= tableRoom) return false;
  ZelPesSegment* s = w->Segment(w->cSegmentsM++);
  memcpy(s->aBytesM, segment, 16);
  s->SetTime(time);
  nFillM += static_cast<int32_t>(s->Length()) + 16;
  return true;
}

// Moves up to count leading segments and returns how many went whole. Running out of byte room
// sets *finished; a full table, or a segment too large when splitting is refused, ends the loop
// without setting it. The first moved segment whose kind is in itimeKinds becomes nITimeIndexM,
// and later ones do not replace it.
int32_t TvMomMediaSwitchSource::TakeByFittingRule(MomSourceCircularBuffer* p, int32_t* finished, int32_t count,
                                                  int32_t splitAllowed, int32_t itimeKinds) {
  ZelXfrmBufPes* w = pWorkM.get();
  int32_t taken = 0;
  int32_t tableRoom = static_cast<int32_t>((w->sChunkM - w->nTableOffsetM) / sizeof(ZelPesSegment));
  while (taken < count && taken < p->cSegmentsM) {
    if (Room() < kMinRoom) {
      *finished = 1;
      break;
    }
    if (w->cSegmentsM >= tableRoom) break;
    ZelPesSegment& s = p->aSegmentsM[taken];
    int32_t cost = static_cast<int32_t>(s.LengthField()) + 16;
    if (cost > Room()) {
      if (!splitAllowed) break;
      // With room for 100 and a segment of 200, the buffer gets 84 bytes plus the 16-byte entry.
      // The other 116 stay at the front of the queue as a continuation, with the address moved on
      // by 84. The kMinRoom test above keeps a part from being shorter than 16.
      uint32_t part = static_cast<uint32_t>(Room() - 16);
      int32_t at = w->cSegmentsM++;
      *w->Segment(at) = s;
      w->Segment(at)->SetLength(part);
      nFillM += static_cast<int32_t>(part) + 16;
      if (w->nITimeIndexM < 0 && (itimeKinds & Bit(s.Kind()))) w->nITimeIndexM = at;
      s.SetAddressWord(s.AddressWord() + part);
      s.Set(s.StreamId(), kPesKindContinuation, s.LengthField() - part);
      // Only the part's bytes leave the count, since the rest still pays for its own entry.
      p->nQueuedBytesM -= static_cast<int32_t>(part);
      *finished = 1;
      break;
    }
    int32_t at = w->cSegmentsM++;
    *w->Segment(at) = s;
    nFillM += cost;
    if (w->nITimeIndexM < 0 && (itimeKinds & Bit(s.Kind()))) w->nITimeIndexM = at;
    taken++;
  }
  RemoveFront(p, taken);
  return taken;
}

// Returns 1 when the record was closed for lack of room, so the caller may go again, and 0 when
// the pass is over.
int32_t TvMomMediaSwitchSource::WorkDone(int32_t flush) {
  if (!pWorkM) {
    // No buffer to fill: what the parsers hold is dropped with the pass.
    Clear(pDataM.get());
    Clear(pAudioM.get());
    Clear(pVideoM.get());
    if (pDataM && pDataM->pTeletextM) pDataM->pTeletextM->Reset();
    return 0;
  }
  MomSourceCircularBuffer* video = pVideoM.get();
  int64_t t0 = 0;
  // The first nonzero video time stamps the entries made here; it stays 0 if no video segment
  // carries one.
  for (int32_t i = 0; i < video->cSegmentsM && t0 == 0; i++) t0 = video->aSegmentsM[i].Time();
  if (flush) {
    AddItem(0, 0, 0, nullptr, t0);
    PushBuffer(1);
    return 0;
  }
  int32_t finished = 0;
  TakeByFittingRule(pDataM.get(), &finished, pDataM->cSegmentsM, !nDigitalM, nSequenceSeenM ? 0 : Bit(14));
  if (finished) {
    PushBuffer(1);
    return 1;
  }
  if (nStreamStatusEnableM && video->cSegmentsM > 0) {
    const uint8_t status[2] = {0, static_cast<uint8_t>(nStreamStatusM)};
    uint8_t segment[kDataSegmentBytes] = {};
    PackBytes(segment, kStreamStatusKind, status, 2, nullptr, 0);
    AddData(segment, t0);
  }
  if (TvMomKeluTagHandler* tags = pDataM->pTagHandlerM.get()) {
    tags->PackEntries();
    for (int32_t i = 0; i < tags->EntryCount(); i++) {
      uint8_t entry[kDataSegmentBytes];
      tags->GetSegmentEntry(i, entry);
      if (!AddData(entry, t0)) break;
    }
  }
  if (ZelTeletextPacketInputHandler* vbi = pDataM->pTeletextM.get()) {
    int32_t n = vbi->PendingCount();
    if (n > kMaxVbiEntries) n = kMaxVbiEntries;
    for (int32_t i = 0; i < n; i++) {
      // Checked before popping, so an entry that would not fit is left pending.
      if (Used() + vbi->NextEntrySize() + 16 >= nWorkCapacityM) break;
      ZelPesSegment entry;
      int32_t got = vbi->PopEntry(&entry);
      ZelRtAssert(got == 0 || got == 1, "WorkDone");
      if (got == 0 || !AddData(entry.aBytesM, t0)) break;
    }
  }
  // The status and tag entries were checked against the table only, so the bytes can exceed the
  // record. The entries are then thrown away and an empty buffer closes the record.
  if (Used() > nWorkCapacityM) {
    pWorkM->cSegmentsM = 0;
    nFillM = 0;
    PushBuffer(1);
    return 1;
  }
  Clear(pDataM.get());

  MomSourceCircularBuffer* audio = pAudioM.get();
  int32_t select = audio->cSegmentsM;
  // Analog audio keeps pace with the video: tv is the last nonzero time within the first 0x1D000
  // bytes of video. With tv at 1000 ms and a delay of 200 ms, audio at 700, 790, 800 and 810 ms
  // gives a select of 2. The last queued audio segment is held back here.
  if (!nDigitalM && video->cSegmentsM > 0) {
    int64_t tv = 0;
    int32_t bytes = 0;
    for (int32_t i = 0; i < video->cSegmentsM; i++) {
      bytes += static_cast<int32_t>(video->aSegmentsM[i].LengthField());
      if (bytes > kVideoWindowBytes) break;
      if (video->aSegmentsM[i].Time() != 0) tv = video->aSegmentsM[i].Time();
    }
    select = 0;
    while (audio->cSegmentsM - select > 1 && audio->aSegmentsM[select].Time() < tv - nAvDelayNsM) select++;
  }
  TakeByFittingRule(audio, &finished, select, 1, nSequenceSeenM ? 0 : Bit(3) | Bit(9));
  if (!finished) {
    // Status bits 4-5 go to bits 0-1 and bits 6-7 to bits 3-4, and 0x20 keeps the result nonzero:
    // 0xD0 gives 0x39. Without it, the decoder value is used after 20 polls.
    uint32_t v = 0;
    if (nStreamStatusEnableM && ((nStreamStatusM >> 8) & 0xF) == 0)
      v = ((nStreamStatusM >> 4) & 3) | ((nStreamStatusM >> 3) & 0x18) | 0x20;
    if (nDecoderPollsM > 19 && v == 0) v = static_cast<uint32_t>(nDecoderValueM) & 0xFF;
    if (v != 0 && video->cSegmentsM > 0 && Used() + 32 < nWorkCapacityM) AddItem(v, kStatusKind, 0, nullptr, t0);
    int32_t from = pWorkM->cSegmentsM;
    TakeByFittingRule(video, &finished, video->cSegmentsM, 1, Bit(kPesKindSequence));
    for (int32_t i = from; i < pWorkM->cSegmentsM; i++)
      if (pWorkM->Segment(i)->Kind() == kPesKindSequence) nSequenceSeenM = 1;
  }
  if (pWorkM->cSegmentsM == 0) return 0;
  PushBuffer(finished);
  return finished;
}

void TvMomMediaSwitchSource::PushBuffer(int32_t finished) {
  ZelRtAssert(pXfrmM, "PushBuffer");
  if (!pWorkM) {
    pLoggerM->Log(prierr, "Bad: TvMomMediaSwitchSource::WorkDone, work == NULL");
    return;
  }
  ZelXfrmBufPes* w = pWorkM.get();
  int64_t total = 0, payload = 0;
  for (int32_t i = 0; i < w->cSegmentsM; i++) {
    ZelPesSegment* s = w->Segment(i);
    uint32_t kind = s->Kind();
    // Anchors move the running clock: every segment in data mode, sequences once one has been
    // seen, otherwise kinds 3 and 9.
    bool anchor = nDataModeM ? true : nSequenceSeenM ? kind == kPesKindSequence : (kind == 3 || kind == 9);
    if (anchor) {
      int64_t t = s->Time();
      int64_t step = 0;
      if (lastAnchorTimeM.Value() != 0) {
        step = t - lastAnchorTimeM.Value();
        // A step backwards or over 5 s counts as 0. Anchors at 1000, 1500, 200 and 700 ms advance
        // the clock by 500, 0 and 500, because the last anchor follows the jump.
        if (step < 0 || step > kMaxAnchorStepNs) step = 0;
      }
      runningTimeM = ZelTime(runningTimeM.Value() + step);
      lastAnchorTimeM = ZelTime(t);
    }
    s->SetTime(runningTimeM.Value());
    if (kind == kPesKindGop) {
      MomSourceCircularBuffer::RewriteSmpte(s->Data(), runningTimeM, nClosedGopM, nBrokenLinkM);
      nBrokenLinkM = 0;
    }
    total += s->Length() + 16;
    payload += s->Length();
  }
  nFillM = 0;
  if (!finished) {
    w->nNetSizeM = static_cast<uint32_t>(total);
    nWorkUsedM += static_cast<int32_t>(total);
    nWorkPushesM++;
    ZelRtAssert(nWorkUsedM <= nWorkCapacityM && nWorkPushesM <= kMaxPushes, "PushBuffer");
    // The record also ends when 32 bytes or fewer remain, or at the 60th push. With a capacity of
    // 1000, 400 used before and 580 now, 20 are left and this net becomes 600, so the nets still
    // make 1000.
    if (!(nWorkCapacityM - nWorkUsedM > kMinRoom && nWorkPushesM < kMaxPushes)) {
      w->nNetSizeM += static_cast<uint32_t>(nWorkCapacityM - nWorkUsedM);
      finished = 1;
      nWorkUsedM = nWorkPushesM = 0;
      nWorkCapacityM = -1;
    }
  } else {
    // The last buffer of a record takes what the earlier ones left, even
    // when its own bytes fill it to the end: the record's nets add up to
    // its capacity, or the cache's list never fills.
    if (nWorkUsedM >= nWorkCapacityM) {
      fprintf(stderr, "mediaswitch:  BAD! cCurrentDiskPacketCount = %d, nMaxDiskPacketSize = %d\n", nWorkUsedM,
              nWorkCapacityM);
      w->nNetSizeM = 0;
    } else {
      w->nNetSizeM = static_cast<uint32_t>(nWorkCapacityM - nWorkUsedM);
    }
    nWorkCapacityM = -1;
    nWorkUsedM = nWorkPushesM = 0;
  }
  if (finished) {
    // Tests the video count from before the update on the next line, so the order matters; the
    // audio pair below works the same way.
    nSequenceSeenM = nVideoEventsM > 0 ? 1 : 0;
    nVideoEventsM = pVideoM->cSegmentsM;
    nBuffersWithoutAudioM = nAudioEventsM != 0 ? 0 : nBuffersWithoutAudioM + 1;
    nAudioEventsM = pAudioM->cSegmentsM;
  }
  pXfrmM->push(w);
  pWorkM = nullptr;
  nBitsPushedM += static_cast<uint64_t>(total) * 8;
  nPayloadBitsM += static_cast<uint64_t>(payload) * 8;
  if (pTailsM) {
    uint32_t v = pTailsM[5];
    nEventWrapsM = static_cast<int32_t>(__builtin_bswap32(v));
  }
  // Waiting events are drained before ReWork asks for the next buffer.
  while (PollEventNow() != NOEVENT) {
  }
  ReWork();
}

void TvMomMediaSwitchSource::DrainIfFull() {
  bool full = false;
  // Full means over seven eighths: a ring of 1048576 drains above 917504 queued bytes. A ring
  // without a length is skipped.
  for (MomSourceCircularBuffer* p : {pAudioM.get(), pVideoM.get(), pDataM.get()})
    if (p && p->nLengthM && p->nQueuedBytesM > static_cast<int32_t>(p->nLengthM - p->nLengthM / 8)) full = true;
  if (full)
    while (WorkDone(0)) {
    }
  for (MomSourceCircularBuffer* p : {pAudioM.get(), pVideoM.get(), pDataM.get()})
    if (p && p->cSegmentsM > kMaxQueued) full = true;
  if (full)
    while (WorkDone(0)) {
    }
}

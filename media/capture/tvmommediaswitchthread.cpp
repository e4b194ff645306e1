// The source thread: pacing, the event intake from the shared event ring,
// lock supervision and the exchange of the downstream transform.
#include <cstring>

#include "drivers/fpga/fpga.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "platform/devshim.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

namespace {

// Word indices into the tails area that pTailsM points to. The words are big-endian, so read them
// through Tail().
constexpr int32_t kTailEvent = 1;
constexpr int32_t kTailVbi = 4;
constexpr int32_t kTailFlags = 11;
constexpr uint32_t kDecoderStatusBit = 1u << 31;
constexpr uint32_t kLockBit = 1u << 30;
constexpr int64_t kNsPerMs = 1000000;
// How long after an event 60 a returning lock is accepted without a retune: 1.5 s.
constexpr int64_t kRelockGraceNs = 1500000000;
constexpr uint32_t kMaxVbiBytes = 0x18000;

// Copies the volatile word once, so the byte-order conversion works on one stable value even if
// the board rewrites it meanwhile.
uint32_t Tail(volatile uint32_t* tails, int32_t word) {
  uint32_t v = tails[word];
  return ZelGetBe32(reinterpret_cast<const uint8_t*>(&v));
}

int32_t StreamOf(const uint8_t* r) { return r[1] >> 4; }
// Sets the stream nibble to 15 (kInvalidStream) and keeps the low nibble, so 0x23 becomes 0xF3.
// DispatchEvents then passes over the record and the array needs no compacting.
void Invalidate(uint8_t* r) { r[1] = static_cast<uint8_t>(r[1] | 0xF0); }

ZelTime WallNow() {
  ZelTime t;
  t.Now();
  return t;
}

int32_t MsSince(const ZelTime& t) { return static_cast<int32_t>((WallNow().Value() - t.Value()) / kNsPerMs); }

// Word 0 is type (8 bits), stream (4), value (20). The stream is not masked, so it must stay below
// 16 or it spills into the type. Type 20 on stream 14 starts with the bytes 0x14 0xE0 when the
// value is 0.
void MakeRecord(uint8_t* r, uint32_t type, uint32_t stream, uint32_t word0Low, uint32_t word1) {
  ZelPutBe32(r, type << 24 | stream << 20 | (word0Low & 0xFFFFF));
  ZelPutBe32(r + 4, word1);
}

}  // namespace

ZelStatus TvMomMediaSwitchSource::SourceThreadMain(int32_t argument) {
  // The object's address arrives as a 32-bit integer. Going through uint32_t keeps an address with
  // its top bit set from being sign-extended.
  auto* self = reinterpret_cast<TvMomMediaSwitchSource*>(static_cast<uintptr_t>(static_cast<uint32_t>(argument)));
  ZelSetRealtimePriority(kRtPipeline);
  self->SourceThreadLoop();
  self->ShutdownThread();
  return 0;
}

// Clears the running flag before waking, so the woken thread sees it and leaves its loop. Both
// semaphores are raised because the thread may be pacing or asleep. Must not run on the source
// thread, which would join itself. A second call returns at once.
void TvMomMediaSwitchSource::StopThread() {
  if (!pThreadM) return;
  nRunningM = 0;
  if (pPollSemaM) pPollSemaM->UpIfWaiting();
  if (pSleepSemaM) pSleepSemaM->UpIfWaiting();
  pThreadM->Join();
  pThreadM = nullptr;
}

void TvMomMediaSwitchSource::ResetHandlers() {
  if (!pDataM) return;
  if (pDataM->pTagHandlerM) pDataM->pTagHandlerM->ClearRecords();
  if (pDataM->pTeletextM) pDataM->pTeletextM->Reset();
}

// The event ring's parser is not in the list, so its read position survives this reset.
void TvMomMediaSwitchSource::ResetStreamParsers() {
  for (MomSourceCircularBuffer* p : {pVideoM.get(), pAudioM.get(), pDataM.get(), pHighSpeedM.get()})
    if (p) p->Reset();
}

void TvMomMediaSwitchSource::ResetAfterTune() {
  ResetStreamParsers();
  nBuffersWithoutAudioM = 0;
  runningTimeM = lastAnchorTimeM = ZelTime();
  tuneTimeM = WallNow();
}

void TvMomMediaSwitchSource::Retune() {
  if (nDigitalM)
    DigitalTune(currentDigitalM, 0);
  else
    tune(currentAnalogM, 1);
}

// The wait is entered only if a sequence was seen before; otherwise a stream without such records
// would have its events thrown away until the limit is reached. The skip and broken-link marks are
// set in either case.
void TvMomMediaSwitchSource::StartWaitingForSequence() {
  if (nSequenceSeenM) {
    nWaitSequenceM = 1;
    nSequenceCountM = 0;
  }
  if (pVideoM) pVideoM->fSkipToNextM = 1;
  if (pAudioM) pAudioM->fSkipToNextM = 1;
  nBrokenLinkM = 1;
}

// Sets flags, queues and wakes; the work for types 1, 2, 14, 21, 36 and 54 sits in Handle. Types
// 0, 59 and 60 are settled here by fields the source thread looks at on a later pass.
int32_t TvMomMediaSwitchSource::Classify(EvtEvent event) {
  switch (event.Type()) {
    case 0:
      if (event.Byte(4) == 0) {
        nSleepRequestedM = 1;
      } else {
        // Cleared before the wake-up, or the source thread would find the request still set on its
        // next pass and go back to sleep.
        nSleepRequestedM = 0;
        if (pSleepSemaM) pSleepSemaM->UpIfWaiting();
      }
      return CONSUMED;
    case 1:
    case 14:
      return QANDPROP;
    case 2:
      nSleepRequestedM = 0;
      // Queued before either semaphore is raised, so the woken thread finds the event. The same
      // order holds for the tuning events below.
      Enqueue(event);
      if (pSleepSemaM) pSleepSemaM->UpIfWaiting();
      if (pPollSemaM) pPollSemaM->UpIfWaiting();
      return CONSUMED;
    case 21:
    case 54:
      nTunePendingM = 1;
      Enqueue(event);
      if (pPollSemaM) pPollSemaM->UpIfWaiting();
      return CONSUMED;
    case 36:
      return QEVENT;
    case 59:
      if (event.Word(1) != 0) {
        nDecoderPollsM = 20;
        nDecoderValueM = static_cast<int32_t>(event.Word(1));
      } else {
        nDecoderPollsM = 0;
      }
      return CONSUMED;
    case 60:
      relockDeadlineM = ZelTime(WallNow().Value() + kRelockGraceNs);
      return CONSUMED;
    default:
      return PROPAGATE;
  }
}

int32_t TvMomMediaSwitchSource::Handle(EvtEvent event) {
  // The whole first word: a sub-code makes it someone else's.
  switch (event.Word(0)) {
    case 1:
      ResetHandlers();
      ResetStreamParsers();
      runningTimeM = lastAnchorTimeM = ZelTime();
      nBuffersWithoutAudioM = 0;
      tuneTimeM = WallNow();
      // A capacity of -1 means "no usable work buffer": the source loop then releases whatever
      // pWorkM still holds and calls ReWork for a new one.
      nWorkCapacityM = -1;
      nWorkUsedM = nWorkPushesM = nFillM = 0;
      return CONSUMED;
    case 2:
      ResetHandlers();
      nRunningM = 0;
      return CONSUMED;
    case 14: {
      ResetHandlers();
      EvtEvent e = EvtEvent::Make(18);
      e.SetWord(1, static_cast<uint32_t>(nInputM));
      PostToSwitcher(e);
      pLoggerM->Log(priinfo, "Bad Channel Switch");
      // The partly filled buffer goes back through releaseEmptyBuf instead of being pushed, so
      // data gathered before the bad switch does not travel downstream.
      if (pWorkM && pXfrmM) pXfrmM->releaseEmptyBuf(pWorkM.get());
      pWorkM = nullptr;
      ReWork();
      return CONSUMED;
    }
    case 21:
      HandleAnalogTuneEvent(event);
      return CONSUMED;
    case 54:
      HandleDigitalTuneEvent(event);
      return CONSUMED;
    case 36:
      if (nDigitalM) return NOINTEREST;
      nPrescalePendingM = 1;
      memcpy(aPrescaleM, event.Bytes() + 4, sizeof aPrescaleM);
      return CONSUMED;
    default:
      return PROPAGATE;
  }
}

void TvMomMediaSwitchSource::LockChanged(int32_t locked) {
  if (!Control()) return;
  EvtEvent e = EvtEvent::Make(32, static_cast<uint16_t>(locked));
  e.SetByte(4, static_cast<uint8_t>(nInputM));
  EvtPipeGraph::SendToMaster(Control(), e);
}

// Runs in two phases. The first waits for a stop or a first tuning and reads no events; the second
// is the paced loop of reading, supervising lock, dispatching and filling buffers. ShutdownThread
// follows once the loop ends.
void TvMomMediaSwitchSource::SourceThreadLoop() {
  pLoggerM->Log(priinfo, "Mediaswitch Source starting PID:%d", ZelThread::CurrentPid());
  while (nRunningM) {
    // Tested before the tuning events, so a queued stop wins over a queued tune.
    if (HasQueued(2)) nRunningM = 0;
    if (!nRunningM) break;
    if (HasQueued(21) || HasQueued(54) || nTunePendingM) {
      // SetPendingTuning writes the record under this same lock, so a half-copied tuning is not
      // applied.
      ZelSpinGuard guard(&nTuningLockM);
      if (!nDigitalM && pendingAnalogM.Flag()) {
        // Cleared here so that ChangeTransform does not find the flag and apply the same tuning
        // again.
        pendingAnalogM.Flag() = 0;
        tune(pendingAnalogM, 1);
      } else if (nDigitalM && pendingDigitalM.Flag()) {
        pendingDigitalM.Flag() = 0;
        DigitalTune(pendingDigitalM, 0);
      }
      break;
    }
    // Bounded to 250 ms, so the queue is looked at again even if no one raises the semaphore.
    ZelTime wait(250 * kNsPerMs);
    pPollSemaM->Wait(&wait);
  }
  // Cleared before the drain: a tune arriving while the queue empties sets it again and is noticed
  // by the main loop.
  nTunePendingM = 0;
  while (PollEventNow() != NOEVENT) {
  }

  // 2048 records of 8 bytes: 16 KB on this thread's stack.
  uint8_t records[kEventRecords * 8];
  int32_t h = 0;
  while (nRunningM) {
    if (nSleepRequestedM) {
      pLoggerM->Log(priinfo, "Mediaswitch to sleep %ld", static_cast<long>(nInputM));
      // No time limit: a wake event, a stop event or StopThread must raise this semaphore. The
      // running flag is tested again afterwards because two of those three end the thread.
      pSleepSemaM->Wait(nullptr);
      pLoggerM->Log(priinfo, "Mediaswitch awake");
      if (!nRunningM) break;
      // -1 makes the next ReadEvents adopt the board's current write position, which skips records
      // left over from the sleep.
      pEventM->nReadPosM = -1;
      Retune();
      if (pXfrmM) EvtPipeGraph::SendTo(Control(), pXfrmM.get(), EvtEvent::Make(1));
      nWorkCapacityM = -1;
      nWorkUsedM = nWorkPushesM = nFillM = 0;
      runningTimeM = lastAnchorTimeM = ZelTime();
      nBuffersWithoutAudioM = 0;
      ResetStreamParsers();
    }
    // h is the last pass's byte count, so this loop polls the queue only after a pass that yielded
    // nothing or failed. While data flows, queued events wait.
    if (h <= 0) PollEventNow();
    if (!nRunningM) break;
    if (nWorkCapacityM == -1) {
      if (pWorkM && pXfrmM) pXfrmM->releaseEmptyBuf(pWorkM.get());
      pWorkM = nullptr;
      ReWork();
    }
    // Passes start 100 ms apart when locked and 30 ms apart otherwise. Time already used is
    // deducted: 35 ms of work leaves a 65 ms wait, which a tune or stop can cut short.
    int64_t interval = (nLockStateM == 1 ? 100 : 30) * kNsPerMs;
    int64_t remaining = interval - ElapsedTimeSince(nLastPollM).Value();
    if (remaining > 0) {
      ZelTime wait(remaining);
      pPollSemaM->Wait(&wait);
    }
    nLastPollM = ZelReadTimeBase();
    h = ReadEvents(records, kEventRecords);
    // Data records go right behind the event records. h counts bytes: with h = 80, ten records are
    // taken and 2038 remain. A negative h must not be used as an offset, hence the test.
    if (h >= 0) h += ReadDataEvents(records + h, kEventRecords - h / 8);
    if (h < 0 && nDataStreamsM > 0) {
      if (++nFailedDataReadsM % 200 == 0)
        pLoggerM->Log(priinfo, "%d Failed Data Reads. Lock:%d", nFailedDataReadsM,
                      (Tail(pTailsM, kTailFlags) & kLockBit) ? 1 : 0);
    }
    // During a channel change a failed read ends the wait and counts as an empty pass, so
    // SuperviseLock does not report a lost lock.
    if (nWaitChannelChangeM && h < 0) {
      nWaitChannelChangeM = 0;
      h = 0;
    }
    if (nWaitSequenceM && h < 0) {
      // A failed read weighs as much as five records. From zero, the 21st failure brings the count
      // to 105 and gives up the wait.
      nSequenceCountM += 5;
      if (nSequenceCountM > 100) nWaitSequenceM = 0;
      h = 0;
    }
    // With data streams active, a failed read reaches SuperviseLock as an empty one and so causes
    // no lock-loss report.
    if (nDataStreamsM > 0 && h < 0) h = 0;
    int32_t n = h > 0 ? h / 8 : 0;
    // An expired deadline is set to zero before SuperviseLock runs, since that tests only for zero
    // and not against the clock.
    if (relockDeadlineM.Value() != 0 && WallNow().Value() > relockDeadlineM.Value()) relockDeadlineM = ZelTime();
    SuperviseLock(h, &n);
    if (nTraceM)
      pLoggerM->Log(priinfo, "O[%s] T[%ld]: Read %d events from the FPGA", DisplayName(),
                    static_cast<long>(MsSince(tuneTimeM)), n);
    // The channel-change wait goes first: it invalidates the records before the change, and the
    // sequence wait then ignores those.
    if (nWaitChannelChangeM) WaitForChannelChange(records, n);
    if (nWaitSequenceM) WaitForSequence(records, n);
    AgreeTimebases();
    // What was gathered so far is flushed, and the records of this pass are dropped undispatched
    // because they precede the new tuning.
    if (nTunePendingM) {
      WorkDone(1);
      nTunePendingM = 0;
      continue;
    }
    // If no parser took a record, the pass counts as empty: a flush request is served below and
    // the next pass polls the queue.
    if (DispatchEvents(records, n) == 0) h = n = 0;
    while (WorkDone(0)) {
    }
    if (n == 0 && nFlushRequestM) {
      WorkDone(1);
      nFlushRequestM = 0;
    }
  }
}

// States are 0 (no verdict yet), 1 (locked) and -1 (lost). Each change is reported once, as the
// state moves with it. From 0 an empty read is enough for lock, but from -1 actual bytes are
// needed.
void TvMomMediaSwitchSource::SuperviseLock(int32_t h, int32_t* n) {
  if (h < 0 && nLockStateM != -1) {
    nLockStateM = -1;
    pLoggerM->Log(priinfo, "LOCK LOST ON CHANNEL %d", nCurrentChannelM);
    ResetHandlers();
    LockChanged(0);
  } else if (h >= 0 && nLockStateM == 0) {
    nLockStateM = 1;
    LockChanged(1);
  } else if (h > 0 && nLockStateM == -1) {
    pLoggerM->Log(priinfo, "TUNER RELOCK");
    *n = 0;
    nLockStateM = 1;
    LockChanged(1);
    // Outside the grace period the current tuning is applied again. Within it the tuner is left
    // alone: a digital input waits for the next sequence, an analog one simply carries on.
    if (relockDeadlineM.Value() == 0) {
      Retune();
      nBuffersWithoutAudioM = 0;
      ResetStreamParsers();
    } else if (nDigitalM) {
      StartWaitingForSequence();
    }
  }
}

// Invalidates records until a type 0x8F on the expected stream, which is kept along with those
// after it. The count runs across passes; the 51st record without a match ends the wait.
void TvMomMediaSwitchSource::WaitForChannelChange(uint8_t* r, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (r[i * 8] == 0x8F && StreamOf(r + i * 8) == nChannelChangeStreamM) {
      nWaitChannelChangeM = 0;
      return;
    }
    Invalidate(r + i * 8);
    if (++nChannelChangeCountM > 50) {
      nWaitChannelChangeM = 0;
      pLoggerM->Log(priinfo, "Missed Digital Channel Change Event");
      return;
    }
  }
}

void TvMomMediaSwitchSource::WaitForSequence(uint8_t* r, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (r[i * 8] == 1 && StreamOf(r + i * 8) == nVideoStreamM) {
      nWaitSequenceM = 0;
      return;
    }
    // Records already invalidated do not count towards the limit. Nor do any while the
    // channel-change wait is on, so the 200 start after it.
    if (StreamOf(r + i * 8) == kInvalidStream) continue;
    Invalidate(r + i * 8);
    if (!nWaitChannelChangeM && ++nSequenceCountM > 200) {
      nWaitSequenceM = 0;
      pLoggerM->Log(priinfo, "Missed Sequence Event");
      return;
    }
  }
}

// Each parser keeps its own wrap offset, and a difference would put sound and picture on different
// clocks. A parser with fewer than 10 stamps takes the offset of one with more than 10: with 3
// audio and 12 video stamps, video's wins.
void TvMomMediaSwitchSource::AgreeTimebases() {
  MomSourceCircularBuffer* v = pVideoM.get();
  MomSourceCircularBuffer* a = pAudioM.get();
  if (!v || !a) return;
  if (v->wrapOffsetM.Value() == a->wrapOffsetM.Value()) {
    nTimebaseMismatchesM = 0;
    return;
  }
  if (a->nStampCountM < 10 && v->nStampCountM > 10) a->wrapOffsetM = v->wrapOffsetM;
  else if (v->nStampCountM < 10 && a->nStampCountM > 10) v->wrapOffsetM = a->wrapOffsetM;
  // On the 31st mismatched pass in a row the larger offset is forced on both, which moves the
  // lagging clock forward.
  if (++nTimebaseMismatchesM > 30) {
    if (v->wrapOffsetM.Value() < a->wrapOffsetM.Value()) v->wrapOffsetM = a->wrapOffsetM;
    else a->wrapOffsetM = v->wrapOffsetM;
    pLoggerM->Log(prierr, "A/V timebases out of sync. Resync.");
    nTimebaseMismatchesM = 0;
  }
}

// Returns the bytes copied, 0 for nothing new, or -1 for no lock. The lock verdict comes from the
// shared flags word, not from the record of the device call.
int32_t TvMomMediaSwitchSource::ReadEvents(uint8_t* records, int32_t maximum) {
  // A negative control word asks for the driver's fine-tuning step: these
  // checks are what carries a first tune's rough scan to the carrier.
  uint8_t lock[12] = {};
  ZelPutBe32(lock + 8, 0xFFFFFFFFu);
  uint64_t start = ZelReadTimeBase();
  DeviceCall(nVideoFdM, MS_CHECK_LOCK, lock);
  int64_t took = ElapsedTimeSince(start).Value() / kNsPerMs;
  uint32_t flags = Tail(pTailsM, kTailFlags);
  if (took > 40 && (flags & kLockBit))
    pLoggerM->Log(priinfo, "CHECK_VIDEO_LOCK took too long: %lu", static_cast<unsigned long>(took));
  // In data mode the event ring is not read, and returning before the lock test means no loss is
  // reported from here.
  if (nDataModeM) return 0;
  if (!(flags & kLockBit) || nInputUnusableM) return -1;
  if (!nDigitalM) {
    if (flags & kDecoderStatusBit) {
      nDecoderValueM = 1;
      nDecoderPollsM++;
    } else {
      nDecoderPollsM = 0;
    }
  }
  uint32_t eventTail = Tail(pTailsM, kTailEvent);
  // The tail is a physical address; its top bit is set to match the ring's base. A tail 0x40 bytes
  // past the base gives record 8.
  int32_t w = static_cast<int32_t>(((eventTail | 0x80000000u) - pEventM->nPhysicalM) / 8);
  // The first read after a reset only takes over the position, so old ring contents are not
  // replayed.
  if (pEventM->nReadPosM < 0) {
    pEventM->nReadPosM = w;
    return 0;
  }
  if (eventTail == 0) return 0;
  int32_t r = pEventM->nReadPosM;
  if (w < 0 || w >= kEventRecords) return 0;
  if (w != r) {
    nEmptyPollsM = 0;
    int32_t copied = 0;
    while (r != w && copied < maximum) {
      // A wrapped span takes two runs: from 2040 to 8, first records 2040 to 2047, then 0 to 7.
      int32_t run = (w > r ? w : kEventRecords) - r;
      if (run > maximum - copied) run = maximum - copied;
      const uint8_t* from = pEventM->pRingM + r * 8;
      // The board writes the ring behind the processor's cache, so the range is flushed before the
      // copy, or stale bytes could be read.
      MomSourceCircularBuffer::FlushDataCache(from, from + run * 8);
      memcpy(records + copied * 8, from, static_cast<size_t>(run) * 8);
      copied += run;
      r = (r + run) % kEventRecords;
    }
    // Jumps to the write position even if the copy stopped at the maximum, so a caller must pass
    // kEventRecords to receive every record.
    pEventM->nReadPosM = w;
    ToRingOffsets(records, copied);
    return copied * 8;
  }
  // The 36th empty poll in a row counts as lost lock on an analog input, while a digital one waits
  // for a new sequence. ReadDataEvents clears this counter too, so arriving data puts the verdict
  // off.
  if (++nEmptyPollsM > 35) {
    if (!nDigitalM) return -1;
    StartWaitingForSequence();
  }
  return 0;
}

void TvMomMediaSwitchSource::ToRingOffsets(uint8_t* records, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    uint8_t* r = records + i * 8;
    int32_t stream = StreamOf(r);
    if (r[0] >= 0x80) continue;
    MomSourceCircularBuffer* p = (stream == 0 || stream == 2) ? pVideoM.get()
                                 : (stream == 1 || stream == 3) ? pAudioM.get()
                                                                : nullptr;
    if (!p) continue;
    uint32_t word = ZelGetBe32(r + 4);
    uint32_t position = word & 0x7FFFFFF;
    // Rebuilds the physical address from the record's low bits and turns it into a ring offset.
    // With the base at 0x80200000, position 0x200100 gives 0x100, stored as 0xFB after the step
    // back of 5.
    uint32_t offset = (position | (p->nPhysicalM & 0xFC000000u)) - p->nPhysicalM;
    // Stepping back 5 bytes may cross the ring's start: offset 2 in a ring of 0x100000 bytes
    // becomes 0xFFFFD.
    if (offset < 5) offset += p->nLengthM;
    ZelPutBe32(r + 4, (word & ~0x7FFFFFFu) | ((offset - 5) & 0x7FFFFFF));
  }
}

int32_t TvMomMediaSwitchSource::ReadDataEvents(uint8_t* records, int32_t maximum) {
  int32_t count = 0;
  if (nDigitalM) {
    if (nDataStreamsM > 0) ConvertHighSpeedData(records, &count, maximum, 0);
    return count * 8;
  }
  uint32_t tail = Tail(pTailsM, kTailVbi) | 0x80000000u;
  if (nDataModeM) {
    MomSourceCircularBuffer* hs = pHighSpeedM.get();
    uint32_t t = tail - hs->nPhysicalM;
    // Rounded down to whole 48-byte lines; a line still being written is left for the next pass.
    t -= t % 48;
    uint32_t r = static_cast<uint32_t>(hs->nReadPosM);
    if (t > hs->nLengthM) return 0;
    // The writer has wrapped: convert up to the ring's end first, then from 0. The read position
    // must be zeroed in between because ConvertHighSpeedData starts reading there.
    if (t < r) {
      ConvertHighSpeedData(records, &count, maximum, static_cast<int32_t>(hs->nLengthM - r));
      hs->nReadPosM = 0;
      r = 0;
    }
    if (t > r) ConvertHighSpeedData(records, &count, maximum, static_cast<int32_t>(t - r));
    hs->nReadPosM = static_cast<int32_t>(t);
  } else {
    MomSourceCircularBuffer* d = pDataM.get();
    // Here nReadPosM holds a physical address, not an offset as in the high-speed ring, and 0
    // means not started. The first call just notes the tail.
    uint32_t r = static_cast<uint32_t>(d->nReadPosM);
    if (r == 0) {
      d->nReadPosM = static_cast<int32_t>(tail);
      return 0;
    }
    uint32_t bytes = tail >= r ? tail - r : tail + d->nLengthM - r;
    if (bytes > kMaxVbiBytes) bytes = 0;
    // A span that is too long or not a multiple of 48 yields no record, yet the read position
    // still moves to the tail, so it is skipped.
    if (bytes != 0 && bytes % 48 == 0 && maximum > 0) {
      // The length is split: bytes / 32 in word 0 and the remainder in the top five bits of word
      // 1. For 144 bytes that is 4 and 16, and 4 * 32 + 16 = 144.
      MakeRecord(records, 20, kDataStream, bytes >> 5, (r - d->nPhysicalM) | (bytes & 31) << 27);
      count = 1;
    }
    d->nReadPosM = static_cast<int32_t>(tail);
  }
  if (count) nEmptyPollsM = 0;
  return count * 8;
}

// Finds the 0x8A 0x4B pair that starts a line, then copies bytes 2 to 5 of each 48-byte line into
// the data ring. However many lines are copied, at most one record is added, carrying the new
// write position.
void TvMomMediaSwitchSource::ConvertHighSpeedData(uint8_t* records, int32_t* count, int32_t maximum, int32_t bytes) {
  MomSourceCircularBuffer* hs = pHighSpeedM.get();
  MomSourceCircularBuffer* d = pDataM.get();
  if (bytes <= 0 || !hs || !d || d->nLengthM == 0) return;
  const uint8_t* at = hs->pRingM + hs->nReadPosM;
  MomSourceCircularBuffer::FlushDataCache(at, at + bytes);
  int32_t align = 0;
  if (!(at[0] == 0x8A && at[1] == 0x4B)) {
    align = -1;
    // The pair is sought within one line length; without it the span is discarded. Later lines are
    // assumed to follow every 48 bytes and are not checked.
    for (int32_t i = 0; i + 1 < 48 && i + 1 < bytes; i++)
      if (at[i] == 0x8A && at[i + 1] == 0x4B) {
        align = i;
        break;
      }
    if (align < 0) return;
  }
  for (int32_t i = align; i + 48 <= bytes; i += 48) {
    uint32_t w = static_cast<uint32_t>(d->nSparePosM) % d->nLengthM;
    for (int32_t k = 0; k < 4; k++) d->pRingM[(w + static_cast<uint32_t>(k)) % d->nLengthM] = at[i + 2 + k];
    d->nSparePosM = static_cast<int32_t>((w + 4) % d->nLengthM);
  }
  // With no room for a record the bytes are already in the ring, and the next record carries a
  // position beyond them.
  if (*count >= maximum) return;
  MakeRecord(records + *count * 8, 22, kDataStream, 0, static_cast<uint32_t>(d->nSparePosM));
  *count += 1;
}

// Returns how many records reached a parser, not how many were read; the source loop takes 0 as an
// idle pass.
int32_t TvMomMediaSwitchSource::DispatchEvents(uint8_t* records, int32_t count) {
  int32_t handed = 0;
  for (int32_t i = 0; i < count; i++) {
    uint8_t* r = records + i * 8;
    int32_t stream = StreamOf(r);
    MomSourceCircularBuffer* p = nullptr;
    if (stream == nVideoStreamM) {
      p = pVideoM.get();
      nVideoEventsM++;
    } else if (stream == nAudioStreamM) {
      p = pAudioM.get();
      nAudioEventsM++;
    } else if (stream == kDataStream) {
      p = pDataM.get();
    } else if (stream != kInvalidStream && nTraceM) {
      pLoggerM->Log(priinfo, "O[%s] T[%ld]: unexpected buffer %d in event", DisplayName(),
                    static_cast<long>(MsSince(tuneTimeM)), stream);
    }
    if (p) {
      p->NextEvent(r);
      handed++;
    }
    // Checked after each record rather than after the batch, since one batch can hold up to 2048
    // records.
    DrainIfFull();
  }
  return handed;
}

void TvMomMediaSwitchSource::ShutdownThread() {
  {
    ZelSpinGuard guard(&nXfrmLockM);
    for (int32_t i = 0; i < waitersM.Count(); i++) {
      auto* w = static_cast<ZelXfrmWaitForSema*>(waitersM.Get(i).get());
      // Callers blocked in SwitchTransform would otherwise wait for a source thread that no longer
      // exchanges transforms.
      if (w->nWakeM) pSwitchSemaM->Up();
    }
  }
  if (pXfrmM) {
    if (pWorkM) pXfrmM->releaseEmptyBuf(pWorkM.get());
    pWorkM = nullptr;
    EvtPipeGraph::SendTo(Control(), pXfrmM.get(), EvtEvent::Make(2));
    ZelTime second(ZelTime::kNsPerSec);
    // Semaphores live in a pool, never on a stack.
    ref<ZelSema> pause = new (Pool()) ZelSema(0);
    pause->Wait(&second);
    pXfrmM->StopSecondaryThread();
    pXfrmM = nullptr;
  }
  if (pVideoM) pVideoM->pTagHandlerM = nullptr;
  if (pAudioM) pAudioM->pTagHandlerM = nullptr;
  if (pDataM && pDataM->pTagHandlerM) {
    pDataM->pTagHandlerM->Shutdown();
    pDataM->pTagHandlerM = nullptr;
  }
}

// Leaves the tuning for the source thread, then blocks in SwitchTransform until the new transform
// is taken. With a null or unchanged transform it returns at once. Must not run on the source
// thread, which would wait for itself.
void TvMomMediaSwitchSource::SetPendingTuning(const EvtEvent& event, ZelXfrm* transform) {
  {
    ZelSpinGuard guard(&nTuningLockM);
    if (event.Type() == 21) {
      memcpy(pendingAnalogM.aBytesM, event.Bytes() + 4, TvMomAnalogTuning::kBytes);
      pendingAnalogM.Flag() = 1;
    } else if (event.Type() == 54) {
      memcpy(pendingDigitalM.aBytesM, event.Bytes() + 4, TvMomDigitalTuning::kBytes);
      pendingDigitalM.Flag() = 1;
    }
  }
  nTunePendingM = 1;
  SwitchTransform(transform);
}

void TvMomMediaSwitchSource::SwitchTransform(ZelXfrm* transform) {
  {
    ZelSpinGuard guard(&nXfrmLockM);
    if (!transform || transform == pXfrmM.get()) return;
    for (int32_t i = 0; i < waitersM.Count(); i++) {
      auto* w = static_cast<ZelXfrmWaitForSema*>(waitersM.Get(i).get());
      // Earlier callers are released although their transform is discarded: the newest request
      // replaces the whole queue.
      if (w->nWakeM) pSwitchSemaM->Up();
    }
    waitersM.Remove(0, waitersM.Count());
    waitersM.Append(new (Pool()) ZelXfrmWaitForSema(transform, 1));
  }
  EvtEvent e = EvtEvent::Make(18);
  e.SetWord(1, static_cast<uint32_t>(nInputM));
  EvtPipeGraph::Send(Control(), this, e);
  nFlushRequestM = 1;
  // Waits after the spin lock is released, because ChangeTransform needs that lock to take the
  // entry and raise the semaphore.
  pSwitchSemaM->Down();
}

// Queues behind the existing entries with no wake-up, so the caller does not block. A later
// SwitchTransform discards entries still waiting.
void TvMomMediaSwitchSource::AddTransform(ZelXfrm* transform) {
  ZelSpinGuard guard(&nXfrmLockM);
  waitersM.Append(new (Pool()) ZelXfrmWaitForSema(transform, 0));
}

// The counted reference is taken under the lock, so an exchange cannot release the transform while
// it is being copied.
ref<ZelXfrm> TvMomMediaSwitchSource::GetTransform() {
  ZelSpinGuard guard(&nXfrmLockM);
  return pXfrmM;
}

// Returns 1 if nothing was waiting, 0 after an exchange. It takes the first entry only; others
// stay for later calls.
int32_t TvMomMediaSwitchSource::ChangeTransform() {
  nFlushRequestM = 0;
  ref<ZelXfrm> old;
  {
    ZelSpinGuard guard(&nXfrmLockM);
    if (waitersM.Count() == 0) return 1;
    auto* w = static_cast<ZelXfrmWaitForSema*>(waitersM.Get(0).get());
    // Keeps the old transform alive past the lock, for the Disconnect below.
    old = pXfrmM;
    pXfrmM = w->pXfrmM;
    // Raised before the entry is removed, as w is a plain pointer into the array. The caller may
    // therefore continue before the tuning below is done.
    if (w->nWakeM) pSwitchSemaM->Up();
    waitersM.Remove(0, 1);
  }
  int32_t tuned = 0;
  {
    ZelSpinGuard guard(&nTuningLockM);
    if (!nDigitalM && pendingAnalogM.Flag()) {
      tune(pendingAnalogM, 0);
      tuned = 1;
    } else if (nDigitalM && pendingDigitalM.Flag()) {
      DigitalTune(pendingDigitalM, 0);
      tuned = 1;
    }
    if (tuned) {
      ResetHandlers();
      ResetAfterTune();
      pendingAnalogM.Flag() = pendingDigitalM.Flag() = 0;
    }
  }
  if (Control()) {
    EvtPipeGraph::SendTo(Control(), pXfrmM.get(), EvtEvent::Make(tuned ? 1 : 3));
    EvtEvent e = EvtEvent::Make(18);
    e.SetWord(1, static_cast<uint32_t>(nInputM));
    PostToSwitcher(e);
    if (old) EvtPipeGraph::Disconnect(Control(), this, old.get());
    EvtPipeGraph::Connect(Control(), this, pXfrmM.get());
  }
  // Must be cleared: the source loop would otherwise release the old transform's buffer to the new
  // one.
  pWorkM = nullptr;
  nWorkCapacityM = -1;
  nWorkUsedM = nWorkPushesM = nFillM = 0;
  return 0;
}

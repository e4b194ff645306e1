// The multi-clip player over clips on a mounted volume: clip times, the
// records handed out in list order across clips, set-position requests
// (sequence numbers, stale requests, the widened first step, reports to
// the master element), the end of the list, the window and the shutdown.
#include "media/xfrm/zelmulticlip.h"

#include <algorithm>
#include <string>
#include <vector>

#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelclipreader.h"
#include "runtime/tests/logcapture.h"

namespace {

using mediatest::MediaVolume;

constexpr int64_t kSec = 1000000000LL;
// How far a reader's anchor positioning may land from a target record.
constexpr int32_t kSlack = 2;

// The graph's master: keeps the transform reports (event 8) it gets.
class Reports : public EvtPipeElem {
 public:
  explicit Reports(EvtPipeControl* c) : EvtPipeElem(c, "reports") { Subscribe(8); }
  int32_t Classify(EvtEvent e) override {
    if (n < 16) {
      sequence[n] = static_cast<int32_t>(e.Word(1));
      success[n] = static_cast<int32_t>(e.Word(2));
      n++;
    }
    return CONSUMED;
  }
  int32_t n = 0;
  int32_t sequence[16] = {};
  int32_t success[16] = {};
};

class MultiClipTest : public MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    StartCache(8);
    reports = new (pool) Reports(control.get());
    control->SetMaster(reports.get());
  }
  void TearDown() override {
    control->SetMaster(nullptr);
    reports = nullptr;
    MediaVolume::TearDown();
  }
  // A clip of `records` data records from `first` seconds on, `step`
  // seconds apart, each anchored; record k holds `segments` segments of 64
  // bytes 400 ms apart, the first byte of each tag + k.
  uint32_t TimedClip(int32_t records, int64_t first, int64_t step, uint8_t tag, int32_t segments = 1) {
    uint32_t fsid = NewStream(static_cast<uint32_t>(records) + 2);
    ZelClipFile f;
    EXPECT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
    for (int32_t k = 0; k < records; k++) {
      int64_t t = (first + k * step) * kSec;
      std::vector<std::pair<uint8_t*, uint32_t>> segs;
      for (int32_t j = 0; j < segments; j++) segs.push_back({Data(64, static_cast<uint8_t>(tag + k)), 64});
      ref<ZelXfrmBufPes> b = Buffer(segs, 0, t);
      for (int32_t j = 0; j < segments; j++) b->Segment(j)->SetTime(t + j * 400000000LL);
      ref<ZelXfrmBufPesList> l(new (pool) ZelXfrmBufPesList());
      l->SetPosition(k, mediatest::kRec, 4);
      l->Add(b);
      ZelXfrmBufPesList* one[] = {l.get()};
      EXPECT_EQ(0, f.putbuf(one, k, 1));
      f.AnchorList()->SetAbsolute(k, ZelTime(t));
    }
    EXPECT_EQ(0, f.Close(header, 0));
    return fsid;
  }
  ref<ZelMultiMpegClip> Player(std::vector<uint32_t> fsids) {
    ref<ZelMultiMpegClip> p(new (pool) ZelMultiMpegClip(control.get(), "player"));
    EXPECT_EQ(0, p->Setup(fsids.data(), static_cast<int32_t>(fsids.size()), 0x20000));
    return p;
  }
  // The tag byte of the buffer next hands out, or -status.
  static int32_t Next(ZelMultiMpegClip* p, ZelTime* when = nullptr) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = p->next(&b, nullptr);
    if (err) return -err;
    auto* pes = static_cast<ZelXfrmBufPes*>(b.get());
    int32_t tag = pes->Segment(0)->Data()[0];
    if (when) *when = ZelTime(pes->Segment(0)->Time());
    p->releaseEmptyBuf(b.get());
    return tag;
  }
  static EvtEvent Request(int32_t command, int64_t ns, int32_t sequence, int32_t intervalMs = 0) {
    EvtEvent e = EvtEvent::Make(7);
    e.SetWord(1, static_cast<uint32_t>(command));
    e.SetWord(2, static_cast<uint32_t>(intervalMs));
    e.SetWord(3, static_cast<uint32_t>(sequence));
    e.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(ns) >> 32));
    e.SetWord(6, static_cast<uint32_t>(ns));
    return e;
  }
  static EvtEvent Trick(uint32_t command, uint32_t word2 = 0) {
    EvtEvent e = EvtEvent::Make(11);
    e.SetWord(1, command);
    e.SetWord(2, word2);
    return e;
  }
  static ZelClipReader* Reader(ZelMultiMpegClip* p, int32_t i) {
    return static_cast<ZelClipReader*>(p->Clip(i)->pTransformM.get());
  }

  ref<Reports> reports;
};

TEST_F(MultiClipTest, ClipsFormOneTimeLineAndPlayInListOrder) {
  ref<ZelMultiMpegClip> p = Player({TimedClip(7, 1000, 10, 0), TimedClip(8, 1050, 10, 32), TimedClip(10, 1110, 10, 64)});
  ASSERT_EQ(3, p->ClipCount());
  int64_t want[3][2] = {{1000, 1060}, {1060, 1120}, {1120, 1200}};
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(want[i][0] * kSec, p->Clip(i)->tMinM.Value()) << i;
    EXPECT_EQ(want[i][1] * kSec, p->Clip(i)->tMaxM.Value()) << i;
    EXPECT_EQ(i == 2 ? -2 : i + 1, p->Clip(i)->nNextIndexM);
  }
  ZelTime t;
  p->getTime(&t, kXfrmPosEarliest);
  EXPECT_EQ(1000 * kSec, t.Value());
  p->getTime(&t, kXfrmPosLatest);
  EXPECT_EQ(1200 * kSec, t.Value());
  std::vector<int32_t> got, expected;
  for (int32_t k = 0; k < 7; k++) expected.push_back(k);
  for (int32_t k = 0; k < 8; k++) expected.push_back(32 + k);
  for (int32_t k = 0; k < 10; k++) expected.push_back(64 + k);
  for (int32_t tag; (tag = Next(p.get(), &t)) >= 0;) got.push_back(tag);
  EXPECT_EQ(expected, got);
  EXPECT_EQ(1200 * kSec, p->tLastKnownPositionM.Value());
  EXPECT_EQ(-errXfrmEnd, Next(p.get()));
  EXPECT_EQ(0, reports->n);
  // What a player does not do.
  ref<ZelXfrmBuf> b;
  EXPECT_EQ(errXfrmNotSupported, p->allocEmptyBuf(&b, nullptr));
  EXPECT_EQ(errXfrmNotSupported, p->nextUnlocking(&b, nullptr, nullptr));
  uint32_t fsid = 0;
  EXPECT_EQ(errXfrmNotSupported, p->Delete(&fsid, 0));
  EXPECT_EQ(0, p->cancelAlloc());
}

TEST_F(MultiClipTest, TheEndOfTheListEndsLoopsOrPauses) {
  struct Case {
    uint32_t looping, pause;
    int32_t answer, reports;
  } cases[] = {{24, 26, -errXfrmEnd, 0}, {23, 26, 0, 0}, {24, 25, -errXfrmInvalidBuffer, 1}, {23, 25, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.looping) + " " + std::to_string(c.pause));
    reports->n = 0;
    ref<ZelMultiMpegClip> p = Player({TimedClip(2, 1000, 1, 0), TimedClip(2, 1002, 1, 32)});
    EXPECT_EQ(CONSUMED, p->Classify(Trick(c.looping)));
    EXPECT_EQ(CONSUMED, p->Classify(Trick(c.pause)));
    for (int32_t want : {0, 1, 32, 33}) EXPECT_EQ(want, Next(p.get()));
    EXPECT_EQ(c.answer, Next(p.get()));
    ASSERT_EQ(c.reports, reports->n);
    if (c.reports) {
      EXPECT_EQ(0, reports->sequence[0]);
      EXPECT_EQ(0, reports->success[0]);
      // The following next waits for a request.
      EXPECT_EQ(1, p->fWaitForNextEventM);
    }
    if (c.answer == 0) {
      EXPECT_EQ(0, p->nCurrentReaderIndexM);
      EXPECT_EQ(1, Next(p.get()));
    }
  }
}

TEST_F(MultiClipTest, RequestsAreNumberedAndOvertakenOnesDropped) {
  ref<ZelMultiMpegClip> p = Player({TimedClip(20, 1000, 1, 0), TimedClip(20, 1100, 1, 100)});
  EXPECT_EQ(0, Next(p.get()));
  // Both arrive before the first is carried out: the second is renumbered.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1005 * kSec, 5)));
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1110 * kSec, 5)));
  EXPECT_EQ(6, p->nLastSequenceM);
  EXPECT_EQ(-errXfrmInvalidBuffer, Next(p.get()));
  EXPECT_EQ(0, reports->n);
  // The player picks the clip; the reader lands by its anchors, within a
  // record of the target.
  EXPECT_NEAR(110, Next(p.get()), kSlack);
  EXPECT_EQ(1, p->nCurrentReaderIndexM);
  ASSERT_EQ(1, reports->n);
  EXPECT_EQ(6, reports->sequence[0]);
  EXPECT_EQ(1, reports->success[0]);
  // A negative sequence is never stale; the same number again is renumbered.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosRelative, -100 * kSec, -1)));
  EXPECT_NEAR(11, Next(p.get()), kSlack);
  EXPECT_EQ(-1, reports->sequence[1]);
  // A target before the first clip: refused, 0x40003 once, then a wait.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 900 * kSec, 9)));
  EXPECT_EQ(-errXfrmInvalidBuffer, Next(p.get()));
  EXPECT_EQ(1, p->fWaitForNextEventM);
  ASSERT_EQ(3, reports->n);
  EXPECT_EQ(9, reports->sequence[2]);
  EXPECT_EQ(0, reports->success[2]);
  // A new request ends the wait before it begins.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1003 * kSec, 10)));
  EXPECT_EQ(0, p->fWaitForNextEventM);
  EXPECT_NEAR(3, Next(p.get()), kSlack);
  // Going to the beginning posts nothing.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosBeginning, 0, 11)));
  EXPECT_EQ(0, Next(p.get()));
  EXPECT_EQ(4, reports->n);
}

TEST_F(MultiClipTest, TargetsBetweenClipsLandByDirection) {
  // 1000-1009 and 1100-1109: a gap between.
  ref<ZelMultiMpegClip> p = Player({TimedClip(10, 1000, 1, 0), TimedClip(10, 1100, 1, 100)});
  EXPECT_EQ(0, Next(p.get()));
  ZelTime t;
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1050 * kSec, 1)));
  EXPECT_EQ(100, Next(p.get(), &t));
  EXPECT_EQ(1100 * kSec, t.Value());
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1105 * kSec, 2)));
  EXPECT_NEAR(105, Next(p.get()), kSlack);
  EXPECT_EQ(1, p->fTrickAheadM);
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1050 * kSec, 3)));
  EXPECT_EQ(9, Next(p.get(), &t));
  EXPECT_EQ(1009 * kSec, t.Value());
  EXPECT_EQ(0, p->nCurrentReaderIndexM);
  // A relative request of 0 ms leaves trickAhead clear; +2 s sets it.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosRelative, 0, 4)));
  Next(p.get());
  EXPECT_EQ(0, p->fTrickAheadM);
}

TEST_F(MultiClipTest, TheFirstStepOfEitherSteppingModeIsWidened) {
  // Single frames (21) and frame pairs (22), both stepping.
  for (uint32_t mode : {21u, 22u}) {
    SCOPED_TRACE(mode);
    reports->n = 0;
    ref<ZelMultiMpegClip> p = Player({TimedClip(40, 1000, 1, 0)});
    EXPECT_EQ(0, Next(p.get()));
    p->Classify(Trick(mode));
    EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosRelative, 1 * kSec, 1, 30)));
    EXPECT_EQ(1, p->fFirstTrickM);
    ref<ZelXfrmBuf> b, spare;
    ASSERT_EQ(0, p->next(&b, nullptr));
    EXPECT_EQ(0, p->fFirstTrickM);
    EXPECT_EQ(2500, p->nLastContinuousJumpTimeMsM);
    EXPECT_EQ(30, p->nLastContinuousMsM);
    // From record 0 at 1000 s, 2.5 s on by the reader's anchor steps (a
    // 1 s step lands on record 1 or 2).
    auto* pes = static_cast<ZelXfrmBufPes*>(b.get());
    int32_t first = pes->Segment(0)->Data()[0];
    EXPECT_EQ(4, first);
    EXPECT_EQ(30 * 1000000LL, p->tpContTimeM.Value());
    EXPECT_EQ(1, p->HasQueued(7));
    ASSERT_EQ(1, reports->n);
    EXPECT_EQ(1, reports->success[0]);
    if (mode == 22) {
      // The spare of the pair comes next.
      ASSERT_EQ(0, p->next(&spare, nullptr));
      EXPECT_EQ(first + 1, static_cast<ZelXfrmBufPes*>(spare.get())->Segment(0)->Data()[0]);
      p->releaseEmptyBuf(spare.get());
    }
    p->releaseEmptyBuf(b.get());
    // The queued step moves 1 s again: a 30 ms pause is not waited.
    ASSERT_EQ(0, p->next(&b, nullptr));
    int32_t here = static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0];
    EXPECT_EQ(mode == 22 ? first + 2 : first + 1, here);
    p->releaseEmptyBuf(b.get());
    // Play state ends the stepping.
    EvtEvent play = EvtEvent::Make(0);
    play.SetByte(4, 1);
    p->Classify(play);
    EXPECT_EQ(0, p->fContinuousSetPositionM);
    EXPECT_EQ(ZelMultiMpegXfrm::kNoSequence, p->nLastSequenceM);
    EXPECT_EQ(-1, p->nLastContinuousMsM);
  }
}

TEST_F(MultiClipTest, TheWindowTrimsAndRefuses) {
  // Records 1000 .. 1009 s, three segments each 400 ms apart.
  ref<ZelMultiMpegClip> p = Player({TimedClip(10, 1000, 1, 0, 3)});
  EXPECT_EQ(QEVENT, p->Classify(Trick(31, 3000)));
  EXPECT_EQ(CONSUMED, p->Handle(Trick(31, 3000)));
  EXPECT_EQ(1003 * kSec, p->tStartM.Value());
  ZelTime t;
  p->getTime(&t, kXfrmPosEarliest);
  EXPECT_EQ(1003 * kSec, t.Value());
  p->Handle(Trick(32, 5500));
  p->getTime(&t, kXfrmPosLatest);
  EXPECT_EQ(1005500000000LL, t.Value());
  // Before the start: refused.
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1001 * kSec, 1)));
  EXPECT_EQ(-errXfrmInvalidBuffer, Next(p.get()));
  EXPECT_EQ(0, reports->success[0]);
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1004 * kSec, 2)));
  ref<ZelXfrmBuf> b;
  ASSERT_EQ(0, p->next(&b, nullptr));
  EXPECT_EQ(4, static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0]);
  p->releaseEmptyBuf(b.get());
  // 1005.0, 1005.4 inside; 1005.8 at the stop's side: kind 0.
  ASSERT_EQ(0, p->next(&b, nullptr));
  auto* pes = static_cast<ZelXfrmBufPes*>(b.get());
  EXPECT_EQ(5, pes->Segment(0)->Data()[0]);
  EXPECT_EQ(uint32_t{kPesKindContinuation}, pes->Segment(0)->Kind());
  EXPECT_EQ(uint32_t{kPesKindContinuation}, pes->Segment(1)->Kind());
  EXPECT_EQ(0u, pes->Segment(2)->Kind());
  p->releaseEmptyBuf(b.get());
  // Wholly past the stop: the play ends as at the end of the list.
  EXPECT_EQ(-errXfrmEnd, Next(p.get()));
  // 0 ms removes the window start.
  p->Handle(Trick(31, 0));
  EXPECT_EQ(-1, p->tStartM.Value());
  // Command 5 is carried out without the window checks.
  p->Handle(Trick(31, 3000));
  reports->n = 0;
  EXPECT_EQ(CONSUMED, p->Classify(Request(kSetPosAbsoluteNoPropNoFail, 1001 * kSec, 7)));
  {
    logtest::LogCollector log;
    EXPECT_EQ(CONSUMED, p->pollEvents());
    EXPECT_TRUE(log.Saw("Unsupported use of ABSOLUTE_NO_PROP_NO_FAIL inenum EvtPipeElem::evPostInfo "
                        "ZelMultiMpegClip::HandleSetPositionEvent(class EvtEvent &)"));
  }
  ASSERT_EQ(1, reports->n);
  EXPECT_EQ(7, reports->sequence[0]);
  EXPECT_EQ(1, reports->success[0]);
  EXPECT_EQ(1, Reader(p.get(), 0)->nCurrentM);
}

TEST_F(MultiClipTest, AResetReachesEveryReaderAndTheShutdownIsFinal) {
  ref<ZelMultiMpegClip> p = Player({TimedClip(3, 1000, 1, 0), TimedClip(3, 1003, 1, 32)});
  for (int32_t want : {0, 1, 2, 32}) EXPECT_EQ(want, Next(p.get()));
  EXPECT_EQ(1, p->nCurrentReaderIndexM);
  // Queued, then dispatched by the next next: clip 0 current, both rewound.
  ASSERT_EQ(QEVENT, p->Classify(EvtEvent::Make(1)));
  ASSERT_EQ(1, p->Enqueue(EvtEvent::Make(1)));
  EXPECT_EQ(0, Next(p.get()));
  EXPECT_EQ(0, Reader(p.get(), 1)->nCurrentM);
  EXPECT_EQ(0, p->nCurrentReaderIndexM);

  ASSERT_EQ(QANDPROP, p->Classify(EvtEvent::Make(2)));
  ASSERT_EQ(1, p->Enqueue(EvtEvent::Make(2)));
  EXPECT_EQ(-errXfrmShutdown, Next(p.get()));
  EXPECT_EQ(1, p->fShutdownM);
  EXPECT_EQ(0, p->ClipCount());
  EXPECT_EQ(-1, p->nCurrentReaderIndexM);
  EXPECT_EQ(-errXfrmShutdown, Next(p.get()));
  p->StopSecondaryThread();
  EXPECT_EQ(-errXfrmShutdown, Next(p.get()));
  for (const ZelRecordSlot& s : cache->aSlotsM) EXPECT_NE(ZelRecordSlot::kInUse, s.nStateM);
}

TEST_F(MultiClipTest, SingleFramesAtAClipsEndMoveOnAndShortPausesAreNotWaited) {
  ref<ZelMultiMpegClip> p = Player({TimedClip(4, 1000, 1, 0), TimedClip(4, 1004, 1, 32)});
  EXPECT_EQ(0, Next(p.get()));
  EXPECT_EQ(CONSUMED, p->Classify(Trick(19)));
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1003 * kSec, 1)));
  // The last record has no partner: the clip ended while frames were asked.
  EXPECT_EQ(-errXfrmInvalidBuffer, Next(p.get()));
  EXPECT_EQ(1, p->nCurrentReaderIndexM);
  EXPECT_EQ(1, p->fWaitForNextEventM);
  EXPECT_EQ(1, p->fOneFrameOnlyM);
  // A pause of 40 ms is not waited: the next frame comes at once.
  p->tpContTimeM = ZelTime(40 * 1000000LL);
  EXPECT_EQ(32, Next(p.get()));
  EXPECT_EQ(0, p->fWaitForNextEventM);
  EXPECT_EQ(0, p->tpContTimeM.Value());
  // The spare stays only while the picture goes on into it.
  EXPECT_EQ(p->nNeedJustOneSegmentM != 0, p->fHaveSpareTripleM != 0);
  EXPECT_EQ(0, p->fOneFrameOnlyM);
  {
    logtest::LogCollector log;
    p->dump();
    EXPECT_TRUE(log.Saw("looping = 0, pauseAtEnd = 0, startTime = -1, stopTime = -1"));
    EXPECT_TRUE(log.Saw("trickPlayRecover = " + std::to_string(p->nTrickPlayRecoverM) +
                        ", keepCont = " + std::to_string(p->nKeepContM) +
                        ", waitForNextEvent = 0returnImmediately = 0, oneFrameOnly = 0, oneFrameOnlyMode = 1"));
    EXPECT_TRUE(log.Saw("multiFrameOnlyMode = 0, multiFrameOnly = 0, firstTrick = 1trickAhead = 1,, "
                        "continuousSetPosition = 0"));
    EXPECT_TRUE(log.Saw("tpContTime = 0, haveSpareTriple = " + std::to_string(p->fHaveSpareTripleM) +
                        "anchorsNeeded = 0, needJustOneSegment = " + std::to_string(p->nNeedJustOneSegmentM) +
                        ", syncAllEvents = 0"));
    EXPECT_TRUE(log.Saw("lastContinuousJumpTimeMsM = 0, lastContinuousMsM = -1, fShutdownM = 0"));
    EXPECT_TRUE(log.Saw("masterClipArray[1] = { "));
    EXPECT_TRUE(log.Saw("} masterClipArray[1]"));
  }
}

TEST_F(MultiClipTest, ABufferGivenBackAfterAClipChangeGoesToItsOwnReader) {
  ref<ZelMultiMpegClip> p = Player({TimedClip(2, 1000, 1, 0), TimedClip(2, 1002, 1, 32)});
  EXPECT_EQ(CONSUMED, p->Classify(Trick(23)));
  ref<ZelXfrmBuf> held, b;
  EXPECT_EQ(0, Next(p.get()));
  ASSERT_EQ(0, p->next(&held, nullptr));
  // The consumer still holds clip 0's last record when clip 1 begins.
  ASSERT_EQ(0, p->next(&b, nullptr));
  EXPECT_EQ(1, p->nCurrentReaderIndexM);
  int32_t before0 = Reader(p.get(), 0)->nReleaseM, before1 = Reader(p.get(), 1)->nReleaseM;
  p->releaseEmptyBuf(held.get());
  EXPECT_EQ(before0 + 1, Reader(p.get(), 0)->nReleaseM);
  EXPECT_EQ(before1, Reader(p.get(), 1)->nReleaseM);
  p->releaseEmptyBuf(b.get());
  EXPECT_EQ(before1 + 1, Reader(p.get(), 1)->nReleaseM);
  held = nullptr;
  b = nullptr;
  // Looping many times over keeps every reader's buffers.
  for (int32_t round = 0; round < 20; round++)
    for (int32_t want : {33, 0, 1, 32}) ASSERT_EQ(want, Next(p.get())) << round;
  EXPECT_EQ(0, p->aOutstandingM.Count());
}

TEST_F(MultiClipTest, SteppingResumesAtAnAbsoluteTargetAndARestartDrainsTheQueue) {
  ref<ZelMultiMpegClip> p = Player({TimedClip(200, 1000, 1, 0)});
  EXPECT_EQ(0, Next(p.get()));
  p->Classify(Trick(22));
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosRelative, 3 * kSec, 1, 100)));
  EXPECT_EQ(CONSUMED, p->pollEvents());
  EXPECT_EQ(3000, p->nLastContinuousJumpTimeMsM);
  EXPECT_EQ(100, p->nLastContinuousMsM);
  // An absolute request while stepping keeps the stepping's number...
  EXPECT_EQ(PROPAGATE, p->postEvent(Request(kSetPosAbsolute, 1150 * kSec, 2)));
  EXPECT_EQ(1, p->nLastSequenceM);
  EXPECT_EQ(CONSUMED, p->pollEvents());  // the queued step
  EXPECT_EQ(CONSUMED, p->pollEvents());  // the absolute request
  // ...and becomes a step that goes on from its target.
  EXPECT_EQ(1150 * kSec, Reader(p.get(), 0)->tCurrStampM);
  ASSERT_EQ(3, reports->n);
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(1, reports->sequence[i]) << i;
    EXPECT_EQ(1, reports->success[i]) << i;
  }
  EXPECT_EQ(100 * 1000000LL, p->tpContTimeM.Value());
  EXPECT_EQ(1, p->HasQueued(7));
  // A restart renumbers (1 is taken: 2) and drains the queue at once: the
  // pending step is stale, the new request goes to the beginning.
  EvtEvent restart = EvtEvent::Make(16);
  restart.SetWord(1, 1);
  EXPECT_EQ(CONSUMED, p->postEvent(restart));
  EXPECT_EQ(2, p->nLastSequenceM);
  EXPECT_EQ(1, p->fSyncAllEventsM);
  p->pollEvents();
  EXPECT_EQ(0, p->fSyncAllEventsM);
  EXPECT_EQ(0, p->HasQueued(7));
  EXPECT_EQ(0, Reader(p.get(), 0)->nCurrentM);
  EXPECT_EQ(3, reports->n) << "neither the stale step nor the start is reported";
}

#ifdef KELU_MEDIA_FIXTURES
TEST_F(MultiClipTest, TheFixtureSplitIntoThreeClipsPlaysBackWhole) {
  std::string video = kelutest::ReadFile(mediatest::FixturePath("fixture.m2v"));
  ASSERT_GT(video.size(), 1u << 20);
  uint8_t* bytes = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(video.size() + video.size() / 256), kOwnerMom));
  ASSERT_NE(nullptr, bytes);
  std::vector<mediatest::Piece> pieces = mediatest::CutPictures(video, bytes);
  // Records of up to 124 KiB, one a second, a third of them to each clip.
  std::vector<std::vector<std::pair<uint8_t*, uint32_t>>> records;
  for (size_t at = 0; at < pieces.size();) {
    records.emplace_back();
    for (uint32_t used = 4; at < pieces.size() && used + 16 + pieces[at].length <= mediatest::kRec - 4096; at++) {
      records.back().push_back({pieces[at].data, pieces[at].length});
      used += 16 + pieces[at].length;
    }
  }
  ASSERT_GE(records.size(), 6u);
  std::vector<uint32_t> fsids;
  std::vector<int32_t> counts;
  size_t per = (records.size() + 2) / 3;
  for (size_t from = 0; from < records.size(); from += per) {
    size_t to = std::min(records.size(), from + per);
    uint32_t fsid = NewStream(static_cast<uint32_t>(to - from) + 2);
    ZelClipFile f;
    ASSERT_EQ(0, f.Open(pool, fsid, 0x20000, header, 1, 0));
    for (size_t r = from; r < to; r++) {
      int32_t k = static_cast<int32_t>(r - from);
      int64_t t = static_cast<int64_t>(r + 1) * kSec;
      ref<ZelXfrmBufPesList> l(new (pool) ZelXfrmBufPesList());
      l->SetPosition(k, mediatest::kRec, 4);
      l->Add(Buffer(records[r], 0, t));
      ZelXfrmBufPesList* one[] = {l.get()};
      ASSERT_EQ(0, f.putbuf(one, k, 1));
      f.AnchorList()->SetAbsolute(k, ZelTime(t));
    }
    ASSERT_EQ(0, f.Close(header, 0));
    fsids.push_back(fsid);
    counts.push_back(static_cast<int32_t>(to - from));
  }
  pool->Free(bytes);

  ref<ZelMultiMpegClip> p = Player(fsids);
  std::string back;
  int32_t got = 0;
  std::vector<int32_t> perClip(fsids.size());
  for (;;) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = p->next(&b, nullptr);
    if (err) {
      EXPECT_EQ(errXfrmEnd, err);
      break;
    }
    auto* pes = static_cast<ZelXfrmBufPes*>(b.get());
    // Every record in order: its time stamp is its place in the fixture.
    EXPECT_EQ(static_cast<int64_t>(got + 1) * kSec, pes->Segment(0)->Time());
    perClip[static_cast<size_t>(p->nCurrentReaderIndexM)]++;
    mediatest::AppendSegments(pes, &back);
    p->releaseEmptyBuf(b.get());
    got++;
  }
  EXPECT_EQ(static_cast<int32_t>(records.size()), got);
  EXPECT_EQ(counts, perClip);
  std::string path = kelutest::Root() + "/multi.m2v";
  kelutest::WriteFile(path, back);
  EXPECT_EQ(300, mediatest::FrameCount(path));
}
#endif

}  // namespace

// The segmented live-cache index over live caches on a mounted volume:
// the writer moving from segment to segment, a reader following it, the
// projected end, Delete's refusals and renumbering, the shutdown report.
#include "media/xfrm/zelmulticache.h"

#include <sched.h>
#include <unistd.h>

#include <vector>

#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelclipreader.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelsema.h"

namespace {

using mediatest::MediaVolume;

constexpr int64_t kSec = 1000000000LL;

// Takes what the index sends to the master (event 78) or down its edge.
class Reports : public EvtPipeElem {
 public:
  explicit Reports(EvtPipeControl* c) : EvtPipeElem(c, "reports") {
    for (int32_t type : {78, 1, 43, 8}) Subscribe(type);
  }
  int32_t Classify(EvtEvent e) override {
    last = e;
    n++;
    if (e.Type() == 1) resets++;
    return CONSUMED;
  }
  int32_t n = 0;
  int32_t resets = 0;
  EvtEvent last;
};

// A reader in its own process: the seed of the buffer it took, or -status.
struct Waiting {
  ZelMultiMpegCache* index;
  volatile int32_t seed;
  volatile int32_t done;
};
Waiting* waitingG = nullptr;

ZelStatus ReadInThread(int32_t) {
  ref<ZelXfrmBuf> b;
  ZelTime bound(30 * kSec);  // never reached unless the wake-up is lost
  ZelStatus err = waitingG->index->next(&b, &bound);
  // Entered before the new segment's reset ran, the read is cancelled once.
  if (err == errXfrmInvalidBuffer) err = waitingG->index->next(&b, &bound);
  waitingG->seed = err ? -err : static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0];
  if (!err) waitingG->index->releaseEmptyBuf(b.get());
  waitingG->done = 1;
  return 0;
}

// One read in its own process, as the sink's thread does it.
ZelStatus ReadOnceInThread(int32_t) {
  ref<ZelXfrmBuf> b;
  ZelTime bound(60 * kSec);  // reached only when the stop does not wake the reader
  ZelStatus err = waitingG->index->next(&b, &bound);
  waitingG->seed = err ? -err : static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0];
  if (!err) waitingG->index->releaseEmptyBuf(b.get());
  waitingG->done = 1;
  return 0;
}

class MultiCacheTest : public MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    StartCache(8);
    reports = new (pool) Reports(control.get());
    control->SetMaster(reports.get());
  }
  void TearDown() override {
    index = nullptr;
    control->SetMaster(nullptr);
    reports = nullptr;
    MediaVolume::TearDown();
  }
  ZelMultiMpegCache* Make(int32_t segments, uint32_t records, int32_t wrap = 0) {
    std::vector<uint32_t> fsids;
    for (int32_t i = 0; i < segments; i++) fsids.push_back(NewStream(records));
    index = new (pool) ZelMultiMpegCache(control.get(), "index");
    EXPECT_EQ(0, index->Setup(fsids.data(), segments, 0x20000, 10, wrap));
    return index.get();
  }
  // The records segment i takes before its cache answers 0x40004: one
  // a position up to its endpos.
  int32_t Capacity(int32_t i) { return Seg(i)->pTransformM->getPositionBuffers(kXfrmPosLatest); }
  // One buffer that fills a record, its picture at `seconds`.
  ZelStatus Produce(int32_t seed, int64_t seconds) {
    ref<ZelXfrmBuf> out;
    ZelStatus err = index->allocEmptyBuf(&out, nullptr);
    if (err) return err;
    auto* b = static_cast<ZelXfrmBufPes*>(out.get());
    ZelPesSegment* s = b->Segment(0);
    s->Set(0xE0, kPesKindIPicture, 64);
    s->SetData(Data(64, static_cast<uint8_t>(seed)));
    s->SetTime(seconds * kSec);
    b->cSegmentsM = 1;
    b->nITimeIndexM = 0;
    b->nNetSizeM = mediatest::kRec - 4;
    return index->push(b);
  }
  // Records seeds first.. at first + 10 s a seed, until one is refused.
  void Fill(int32_t first, int32_t count) {
    for (int32_t k = first; k < first + count; k++) ASSERT_EQ(0, Produce(k, 100 + 10 * k)) << k;
  }
  int32_t Read(const ZelTime* timeout = nullptr) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = index->next(&b, timeout);
    if (err) return -err;
    int32_t seed = static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0];
    index->releaseEmptyBuf(b.get());
    return seed;
  }
  ref<ZelMultiClipFullInfo> Seg(int32_t i) { return index->Clip(i); }

  ref<ZelMultiMpegCache> index;
  ref<Reports> reports;
};

TEST_F(MultiCacheTest, TheWriterMovesOnAndTheReaderFollows) {
  Make(2, 6);
  int32_t cap = Capacity(0);
  ASSERT_GE(cap, 2);
  ASSERT_EQ(cap, Capacity(1));
  Fill(0, cap);
  // Full, but the writer finds out at its next allocEmptyBuf.
  EXPECT_EQ(0, index->nCurrentWriterIndexM);
  EXPECT_EQ(-1, Seg(0)->nNextIndexM);
  EXPECT_EQ(100 * kSec, Seg(0)->tMinM.Value());
  EXPECT_EQ((100 + 10 * (cap - 1)) * kSec, Seg(0)->tMaxM.Value());
  for (int32_t k = 0; k < cap; k++) ASSERT_EQ(k, Read());
  {
    // At the segment's end with the writer still in it: nobody names the next.
    logtest::LogCollector log;
    ZelTime shortly(0, 20000000);
    EXPECT_EQ(-errXfrmInvalidBuffer, Read(&shortly));
    EXPECT_TRUE(log.Saw("Did not get next index"));
  }
  Fill(cap, cap);
  EXPECT_EQ(1, index->nCurrentWriterIndexM);
  EXPECT_EQ(1, Seg(0)->nNextIndexM);
  EXPECT_EQ(1, Seg(1)->fWrittenM);
  EXPECT_EQ(-1, Seg(1)->nNextIndexM);
  EXPECT_EQ(10 * (cap - 1) * kSec / cap, index->previousInverseBitrateM.Value());
  EXPECT_EQ((100 + 10 * cap) * kSec, Seg(1)->tMinM.Value());
  EXPECT_EQ((100 + 10 * (2 * cap - 1)) * kSec, Seg(1)->tMaxM.Value());
  // No free segment, no wrap: the sequence ends.
  EXPECT_EQ(errXfrmEnd, Produce(99, 999));
  EXPECT_EQ(-2, Seg(1)->nNextIndexM);
  EXPECT_EQ(1, index->nCurrentWriterIndexM);
  std::vector<int32_t> got, want;
  for (int32_t seed; (seed = Read()) >= 0;) got.push_back(seed);
  for (int32_t k = cap; k < 2 * cap; k++) want.push_back(k);
  EXPECT_EQ(want, got);
  EXPECT_EQ(-errXfrmEnd, Read());
  ZelTime t;
  index->getTime(&t, kXfrmPosEarliest);
  EXPECT_EQ(100 * kSec, t.Value());
  index->getTime(&t, kXfrmPosLatest);
  EXPECT_EQ((100 + 10 * (2 * cap - 1)) * kSec, t.Value());
}

TEST_F(MultiCacheTest, AReaderWaitingForTheWriterIsWokenWhenItMovesOn) {
  Make(2, 6);
  int32_t cap = Capacity(0);
  Fill(0, cap);
  for (int32_t k = 0; k < cap; k++) ASSERT_EQ(k, Read());
  waitingG = static_cast<Waiting*>(pool->AllocZero(sizeof(Waiting), kOwnerMom));
  waitingG->index = index.get();
  ref<ZelThread> t(new (pool) ZelThread(ReadInThread, "reader"));
  ASSERT_EQ(0, t->Start(0));
  // Until it waits on the writer (or gave up: then the check below fails).
  while (index->pWriterSemaM->Waiters() == 0 && !waitingG->done) sched_yield();
  ASSERT_EQ(0, Produce(cap, 500));
  t->Join();
  EXPECT_EQ(cap, waitingG->seed);
  EXPECT_EQ(1, index->nCurrentReaderIndexM);
  pool->Free(waitingG);
  waitingG = nullptr;
}

// The media manager stops the live cache while the sink's thread still
// waits in it for the next record: the stop wakes the reader, which leaves
// with the shutdown status, and frees the segment only once it is out.
TEST_F(MultiCacheTest, AStopWhileAReaderWaitsInASegmentLeavesItWhole) {
  for (int32_t records : {0, 1}) {
    SCOPED_TRACE(records ? "a record read first" : "nothing pushed yet");
    Make(2, 6);
    for (int32_t k = 0; k < records; k++) {
      ASSERT_EQ(0, Produce(k, 100 + k));
      ASSERT_EQ(k, Read());
    }
    ZelXfrmPes* segment = Seg(0)->pTransformM.get();
    waitingG = static_cast<Waiting*>(pool->AllocZero(sizeof(Waiting), kOwnerMom));
    waitingG->index = index.get();
    ref<ZelThread> t(new (pool) ZelThread(ReadOnceInThread, "reader"));
    ASSERT_EQ(0, t->Start(0));
    while (segment->pNextSemaM->Waiters() == 0 && !waitingG->done) sched_yield();
    index->StopSecondaryThread();
    EXPECT_EQ(0, index->ClipCount());
    t->Join();
    EXPECT_EQ(1, waitingG->done);
    EXPECT_EQ(-errXfrmShutdown, waitingG->seed);
    // Once out, the reader finds the index shut down.
    EXPECT_EQ(-errXfrmShutdown, Read());
    pool->Free(waitingG);
    waitingG = nullptr;
    index = nullptr;
  }
}

TEST_F(MultiCacheTest, WithWrapTheOldestSegmentStartsOver) {
  Make(2, 6, 1);
  int32_t cap = Capacity(0);
  Fill(0, 2 * cap);
  ASSERT_EQ(1, index->nCurrentWriterIndexM);
  // The reader leaves segment 0, which the writer is to take over.
  for (int32_t k = 0; k <= cap; k++) ASSERT_EQ(k, Read());
  ASSERT_EQ(1, index->nCurrentReaderIndexM);
  int64_t last = (100 + 10 * (2 * cap - 1)) * kSec;
  ASSERT_EQ(0, Produce(2 * cap, 900));
  EXPECT_EQ(0, index->nCurrentWriterIndexM);
  EXPECT_EQ(0, Seg(1)->nNextIndexM);
  EXPECT_EQ(-1, Seg(0)->nNextIndexM);
  EXPECT_EQ(last, Seg(0)->tMinM.Value()) << "from the last written time";
  EXPECT_EQ(900 * kSec, Seg(0)->tMaxM.Value());
  // The cache starts over at its first record, and the reader finds it there.
  EXPECT_EQ(1, static_cast<ZelClipCache*>(Seg(0)->pTransformM.get())->nPushPosM);
  for (int32_t k = cap + 1; k < 2 * cap; k++) ASSERT_EQ(k, Read());
  EXPECT_EQ(2 * cap, Read());
  EXPECT_EQ(1, index->getFirstIndex(0)) << "segment 1 is the oldest now";
}

TEST_F(MultiCacheTest, TheWriterSegmentsEndIsProjected) {
  Make(2, 12);
  int32_t cap = Capacity(0);
  ASSERT_GE(cap, 4);
  // The first segment: cap records, 10 s apart.
  Fill(0, cap);
  ASSERT_EQ(0, Produce(cap, 100 + 10 * cap));
  ASSERT_EQ(1, index->nCurrentWriterIndexM);
  int64_t inverse = 10 * (cap - 1) * kSec / cap;
  EXPECT_EQ(inverse, index->previousInverseBitrateM.Value());
  int64_t min = (100 + 10 * cap) * kSec;
  ZelMultiClipPositionReport r(pool);
  // Spanning 3 s: the earlier segment's rate.
  ASSERT_EQ(0, Produce(cap + 1, 100 + 10 * cap + 3));
  index->GetPositionReport(&r);
  ASSERT_EQ(2, r.aItemsM.Count());
  auto item = [&](int32_t i) { return static_cast<ZelMultiClipPositionInfoItem*>(r.aItemsM.Get(i).get()); };
  EXPECT_EQ(0, r.fRecordM);
  EXPECT_EQ(1, r.iRecordClipM);
  EXPECT_EQ(min + 3 * kSec, r.recordTimeM.Value());
  EXPECT_EQ(1, item(1)->fWrittenM);
  EXPECT_EQ(min, item(1)->tMinM.Value());
  EXPECT_EQ(min + cap * inverse, item(1)->tProjectedMaxM.Value());
  EXPECT_EQ(cap * 128, item(1)->nSizeM);
  EXPECT_EQ(-1, item(0)->tProjectedMaxM.Value());
  EXPECT_EQ(static_cast<int32_t>(Seg(0)->nFsIdM), item(0)->nFsIdM);
  // From 5 s on: its own rate, span × endpos / push.
  ASSERT_EQ(0, Produce(cap + 2, 100 + 10 * cap + 8));
  index->GetPositionReport(&r);
  ASSERT_EQ(2, r.aItemsM.Count());
  int32_t pushed = index->pWriterM->getPositionBuffers(kXfrmPosWrite);
  ASSERT_EQ(3, pushed);
  EXPECT_EQ(min + 8 * kSec * cap / pushed, item(1)->tProjectedMaxM.Value());
  ZelMultiClipPositionReport copy(pool);
  ZelMultiMpegCache::CopyPositionReport(&copy, pool, r);
  ASSERT_EQ(2, copy.aItemsM.Count());
  auto* c = static_cast<ZelMultiClipPositionInfoItem*>(copy.aItemsM.Get(1).get());
  EXPECT_NE(item(1), c);
  EXPECT_EQ(item(1)->tProjectedMaxM.Value(), c->tProjectedMaxM.Value());
  EXPECT_EQ(item(1)->nSizeM, c->nSizeM);
  EXPECT_EQ(r.recordTimeM.Value(), copy.recordTimeM.Value());
}

TEST_F(MultiCacheTest, WithoutAnEarlierSegmentItsOwnRateIsUsed) {
  Make(1, 12);
  int32_t cap = Capacity(0);
  ASSERT_EQ(0, Produce(0, 1000));
  ASSERT_EQ(0, Produce(1, 1002));
  ZelMultiClipPositionReport r(pool);
  index->GetPositionReport(&r);
  auto* w = static_cast<ZelMultiClipPositionInfoItem*>(r.aItemsM.Get(0).get());
  EXPECT_EQ(1000 * kSec + 2 * kSec * cap / 2, w->tProjectedMaxM.Value());
}

TEST_F(MultiCacheTest, DeleteRefusesTheWriterAndRenumbers) {
  Make(3, 6);
  int32_t cap = Capacity(0);
  uint32_t fs1 = Seg(1)->nFsIdM, fs2 = Seg(2)->nFsIdM, out = 0;
  {
    logtest::LogCollector log;
    // Oldest written: segment 0, the writer's.
    EXPECT_EQ(errXfrmCannotDelete, index->Delete(&out, 0));
    EXPECT_TRUE(log.Saw("Tried to delete writer clip"));
    EXPECT_EQ(3, index->ClipCount());
  }
  // Selector 1: the first free one.
  EXPECT_EQ(0, index->Delete(&out, 1));
  EXPECT_EQ(fs1, out);
  ASSERT_EQ(2, index->ClipCount());
  EXPECT_EQ(fs2, Seg(1)->nFsIdM);
  // Fill segment 0 and move into the last one.
  Fill(0, cap + 1);
  EXPECT_EQ(1, index->nCurrentWriterIndexM);
  EXPECT_EQ(1, Seg(0)->nNextIndexM);
  // The reader's segment goes, the reader moves to its successor.
  EXPECT_EQ(0, index->Delete(&out, 0));
  EXPECT_EQ(1, index->ClipCount());
  EXPECT_EQ(0, index->nCurrentWriterIndexM);
  EXPECT_EQ(0, index->nCurrentReaderIndexM);
  EXPECT_EQ(-1, Seg(0)->nNextIndexM);
  EXPECT_EQ(fs2, Seg(0)->nFsIdM);
  // Nothing free: the oldest written is the writer's again.
  EXPECT_EQ(errXfrmCannotDelete, index->Delete(&out, 1));
  // The reader now reads what the writer has written there.
  EXPECT_EQ(cap, Read());
}

TEST_F(MultiCacheTest, ARestartFreesEverySegmentButTheFirst) {
  Make(3, 6);
  control->Connect(index.get(), reports.get());
  int32_t cap = Capacity(0);
  Fill(0, cap + 1);
  ASSERT_EQ(1, index->nCurrentWriterIndexM);
  for (int32_t k = 0; k <= cap; k++) ASSERT_EQ(k, Read());
  ASSERT_EQ(1, index->nCurrentReaderIndexM);
  EXPECT_EQ(CONSUMED, index->Classify(EvtEvent::Make(1)));
  EXPECT_EQ(43, reports->last.Type());
  EXPECT_EQ(1, index->fResetRequestedM);
  ASSERT_EQ(0, Produce(50, 2000));
  EXPECT_EQ(0, index->nCurrentWriterIndexM);
  EXPECT_EQ(-1, index->previousInverseBitrateM.Value());
  for (int32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i == 0, Seg(i)->fWrittenM);
    EXPECT_EQ(i == 0 ? -1 : -2, Seg(i)->nNextIndexM);
  }
  EXPECT_EQ(2000 * kSec, Seg(0)->tMinM.Value());
  {
    // The reader has not restarted yet: its segment, free now, has no successor.
    logtest::LogCollector log;
    uint32_t out = 0;
    EXPECT_EQ(errXfrmCannotDelete, index->Delete(&out, 1));
    EXPECT_TRUE(log.Saw("Tried to delete reader clip"));
    EXPECT_TRUE(log.Saw("Delete Could not find right index"));
    EXPECT_EQ(3, index->ClipCount());
  }
  // The reader takes the queued restart and reads the new first record;
  // the elements behind are told.
  int32_t resets = reports->resets;
  EXPECT_EQ(50, Read());
  EXPECT_EQ(0, index->nCurrentReaderIndexM);
  EXPECT_EQ(resets + 1, reports->resets);
}

// A channel change: the viewer's jump to the live edge is queued, then the
// tune's restart. The reader's next read tells the elements behind of the
// restart before it hands them the new stream's first record, which they
// would otherwise throw away with the old stream.
TEST_F(MultiCacheTest, ARestartQueuedBehindAJumpIsToldBeforeTheNewFirstRecord) {
  Make(2, 6);
  control->Connect(index.get(), reports.get());
  Fill(0, 2);
  ASSERT_EQ(0, Read());
  ASSERT_EQ(1, Read());
  EvtEvent live = EvtEvent::Make(7);
  live.SetWord(1, static_cast<uint32_t>(kSetPosLive));
  index->postEvent(live);
  EXPECT_EQ(CONSUMED, index->Classify(EvtEvent::Make(1)));
  ASSERT_EQ(0, Produce(50, 2000));
  int32_t resets = reports->resets;
  EXPECT_EQ(50, Read());
  EXPECT_EQ(resets + 1, reports->resets) << "the restart was told after the record it restarts";
  // Told once: the next read has nothing more to tell.
  ASSERT_EQ(0, Produce(51, 2010));
  EXPECT_EQ(51, Read());
  EXPECT_EQ(resets + 1, reports->resets);
}

TEST_F(MultiCacheTest, SetPositionRequestsRunOnlyInTheReadersPoll) {
  Make(2, 6);
  int32_t cap = Capacity(0);
  Fill(0, cap + 1);
  ASSERT_EQ(1, index->nCurrentWriterIndexM);
  auto request = [](int32_t command, int64_t ns, int32_t sequence) {
    EvtEvent e = EvtEvent::Make(7);
    e.SetWord(1, static_cast<uint32_t>(command));
    e.SetWord(3, static_cast<uint32_t>(sequence));
    e.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(ns) >> 32));
    e.SetWord(6, static_cast<uint32_t>(ns));
    return e;
  };
  // Outside the reader's poll the request stays queued.
  EXPECT_EQ(QEVENT, index->Handle(request(kSetPosLive, 0, 4)));
  EXPECT_EQ(0, index->nCurrentReaderIndexM);
  index->postEvent(request(kSetPosLive, 0, 4));
  index->pollEvents();
  EXPECT_EQ(1, index->nCurrentReaderIndexM) << "the live edge is the writer's segment";
  EXPECT_EQ(0, index->fInPollM);
  reports->n = 0;
  index->postEvent(request(kSetPosAbsoluteNoPropNoFail, 120 * kSec, 7));
  {
    logtest::LogCollector log;
    index->pollEvents();
    EXPECT_TRUE(log.Saw("Unsupported use of ABSOLUTE_NO_PROP_NO_FAIL inenum EvtPipeElem::evPostInfo "
                        "ZelMultiMpegCache::HandleSetPositionEvent(class EvtEvent &)"));
  }
  ASSERT_EQ(1, reports->n);
  EXPECT_EQ(8, reports->last.Type());
  EXPECT_EQ(7u, reports->last.Word(1));
}

TEST_F(MultiCacheTest, AfterTheLastSegmentEventTheWriterStays) {
  Make(2, 6);
  int32_t cap = Capacity(0);
  ASSERT_EQ(0, Produce(0, 1));
  index->Classify(EvtEvent::Make(12));
  EXPECT_EQ(1, index->fFinalM);
  Fill(1, cap - 1);
  EXPECT_EQ(errXfrmEnd, Produce(cap, 500));
  EXPECT_EQ(0, index->nCurrentWriterIndexM);
  EXPECT_EQ(-2, Seg(0)->nNextIndexM);
  EXPECT_EQ(0, Seg(1)->fWrittenM);
  EXPECT_EQ(0, index->fFinalM);
}

TEST_F(MultiCacheTest, TheShutdownIsReportedOnce) {
  Make(2, 6);
  index->aUdataM[0] = 17;
  index->aUdataM[1] = 23;
  ASSERT_EQ(0, Produce(1, 5));
  EXPECT_EQ(QANDPROP, index->Classify(EvtEvent::Make(2)));
  EXPECT_EQ(CONSUMED, index->Handle(EvtEvent::Make(2)));
  ASSERT_EQ(1, reports->n);
  EXPECT_EQ(78, reports->last.Type());
  EXPECT_EQ(17u, reports->last.Word(1));
  EXPECT_EQ(23u, reports->last.Word(2));
  EXPECT_EQ(1u, reports->last.Word(3));
  EXPECT_EQ(-1, index->nCurrentWriterIndexM);
  EXPECT_EQ(-errXfrmShutdown, Read());
  ref<ZelXfrmBuf> b;
  EXPECT_EQ(errXfrmEnd, index->allocEmptyBuf(&b, nullptr));
  index->StopSecondaryThread();
  EXPECT_EQ(1, reports->n);
}

// A recording stopped while the live view still shows it (its reader
// holds the index, so nothing closes its cache): the source's switch ends
// it at the record it completes, and from then on its stream is a clip a
// player opens, with every record, while the view goes on reading. The
// producer may ask for another buffer before the last record is written.
TEST_F(MultiCacheTest, ARecordingStoppedWhileShownIsAClipAPlayerCanOpen) {
  for (bool askAgain : {false, true}) {
    SCOPED_TRACE(askAgain ? "the producer asks again" : "the producer has left");
    Make(1, 6);
    uint32_t fsid = Seg(0)->nFsIdM;
    Fill(0, 2);
    ASSERT_EQ(0, Read());
    // What the source does when the manager stops the recording.
    index->Classify(EvtEvent::Make(18));
    ASSERT_EQ(0, Produce(2, 120));
    if (askAgain) {
      ref<ZelXfrmBuf> none;
      EXPECT_EQ(errXfrmEnd, index->allocEmptyBuf(&none, nullptr));
    }
    // The push thread writes the last record, then the header.
    ref<ZelClipReader> player;
    ZelStatus err = 1;
    for (int i = 0; i < 30000 && err; i++) {
      player = new (pool) ZelClipReader(control.get(), "player");
      if ((err = player->setup(fsid, mediatest::kRec)) != 0) usleep(1000);
    }
    ASSERT_EQ(0, err) << "the stream never became a clip";
    for (int32_t k = 0; k < 3; k++) {
      ref<ZelXfrmBuf> b;
      ASSERT_EQ(0, player->next(&b, nullptr)) << k;
      EXPECT_EQ(k, static_cast<ZelXfrmBufPes*>(b.get())->Segment(0)->Data()[0]);
      player->releaseEmptyBuf(b.get());
    }
    ref<ZelXfrmBuf> past;
    EXPECT_NE(0, player->next(&past, nullptr)) << "the clip ends with the last record";
    player = nullptr;
    EXPECT_EQ(1, Read());
    EXPECT_EQ(2, Read());
  }
}

}  // namespace

// The live cache on a mounted volume: the test is the producer and the
// reader, the push thread a worker of a thread pool (or a thread of the
// cache's own), records read back through the record cache. A write that
// fails in the push worker (the disk's fault seam armed there) must not
// hand readers the record an earlier pass left behind.
#include "media/xfrm/zelclipcache.h"

#include <sched.h>
#include <unistd.h>

#include "media/capture/tvmomthreadpool.h"
#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelclipreader.h"
#include "media/xfrm/zelxfrm.h"
#include "mfs/nmpath.h"
#include "platform/diskio.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelsema.h"

namespace {

using mediatest::MediaVolume;

TvMomThreadPool* workersG = nullptr;
void TestPool(ref<TvMomThreadPool>* out) { *out = workersG; }
void ArmFailingWrite(uintptr_t) { KeluDiskFaults::FailTransfer(1); }

class ClipCacheTest : public MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    StartCache(4);
    workers = new (pool) TvMomThreadPool("ZelClipCache");
    ASSERT_EQ(0, workers->Start(1));
    workersG = workers.get();
    ZelClipCache::SetThreadPoolSource(TestPool);
  }
  void TearDown() override {
    caches.clear();
    ZelClipCache::SetThreadPoolSource(nullptr);
    workersG = nullptr;
    workers->StopAll();
    workers = nullptr;
    MediaVolume::TearDown();
  }
  // A cache on a new stream of `records` data records.
  ZelClipCache* Make(int32_t records, int32_t end) {
    ref<ZelClipCache> c(new (pool) ZelClipCache(control, "live"));
    EXPECT_EQ(0, c->setup(0, 0x20000, records, end, 7));
    caches.push_back(c);
    return c.get();
  }
  // One buffer that fills a record: a 64-byte segment counting up from
  // seed, an anchor at `seconds` when that is not negative.
  ZelStatus Produce(ZelClipCache* c, uint8_t seed, int64_t seconds = -1) {
    ref<ZelXfrmBuf> out;
    ZelStatus err = c->allocEmptyBuf(&out, nullptr);
    if (err) return err;
    auto* b = static_cast<ZelXfrmBufPes*>(out.get());
    EXPECT_EQ(c->nPushPosM, b->nRecordIndexM);
    ZelPesSegment* s = b->Segment(0);
    s->Set(0xE0, kPesKindIPicture, 64);
    s->SetData(Data(64, seed));
    s->SetTime(seconds < 0 ? 0 : seconds * ZelTime::kNsPerSec);
    b->cSegmentsM = 1;
    b->nITimeIndexM = seconds < 0 ? -1 : 0;
    b->nNetSizeM = mediatest::kRec - 4;  // the list is full with it
    return c->push(b);
  }
  // Waits until the push thread has written every full list.
  static void AwaitWritten(ZelClipCache* c) {
    while (c->pListSemaM->Count() < ZelClipCache::kNumBufLists - (c->pCurrentListM ? 1 : 0) ||
           c->nWriteQueuedM > 0)
      sched_yield();
  }
  // The seed of the record next hands out, or -status.
  static int32_t Read(ZelClipCache* c, const ZelTime* timeout = nullptr) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = c->next(&b, timeout);
    if (err) return -err;
    auto* p = static_cast<ZelXfrmBufPes*>(b.get());
    int32_t seed = p->Segment(0)->Data()[0];
    c->releaseEmptyBuf(p);
    return seed;
  }
  static EvtEvent Position(int32_t kind, int64_t value) {
    EvtEvent e = EvtEvent::Make(7);
    e.SetWord(1, static_cast<uint32_t>(kind));
    e.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
    e.SetWord(6, static_cast<uint32_t>(value));
    return e;
  }

  ref<TvMomThreadPool> workers;
  std::vector<ref<ZelClipCache>> caches;
};

TEST_F(ClipCacheTest, ACircularCacheWrapsAndPushesItsReaderOn) {
  ZelClipCache* c = Make(10, -1);
  // The volume rounds the stream up; every index runs modulo limit.
  int32_t limit = c->nLimitM;
  EXPECT_EQ(c->clipFileM.RecordCount() - 1, limit);
  EXPECT_GE(limit, 10);
  EXPECT_EQ(-1, c->getPositionBuffers(kXfrmPosLatest));
  EXPECT_EQ(1, c->fCircularM);
  for (int32_t k = 0; k < limit - 1; k++) ASSERT_EQ(0, Produce(c, static_cast<uint8_t>(k), k + 1));
  EXPECT_EQ(limit - 1, c->getPositionBuffers(kXfrmPosWrite));
  AwaitWritten(c);
  EXPECT_EQ(0, c->fMadeMyOwnThreadM) << "the pool's worker writes";
  // From the stream, through the record cache.
  EXPECT_EQ(0, Read(c));
  EXPECT_EQ(1, Read(c));
  c->nCurrentM = 0;
  // The last list wraps push to 0, where the reader stands: it loses its
  // oldest record.
  ASSERT_EQ(0, Produce(c, static_cast<uint8_t>(limit - 1), limit));
  EXPECT_EQ(0, c->nPushPosM);
  EXPECT_EQ(1, c->nCurrentM);
  AwaitWritten(c);
  EXPECT_EQ(1, Read(c));
  // Anchors and times: the live edge, and a time.
  EXPECT_EQ(1, c->setPosition(Position(kXfrmPosLatest, 0)));
  EXPECT_EQ(limit - 1, c->nCurrentM);
  EXPECT_EQ(limit * ZelTime::kNsPerSec, c->tCurrStampM);
  EXPECT_EQ(1, c->setPosition(Position(kXfrmPosCurrent, 4 * ZelTime::kNsPerSec)));
  EXPECT_EQ(3, c->nCurrentM);
  EXPECT_EQ(3, Read(c));
  EXPECT_EQ(1, c->setPosition(Position(0, 0))) << "no offset, no move";
  EXPECT_EQ(4, c->nCurrentM);
  EXPECT_EQ(0, c->setPosition(Position(kXfrmPosCurrent, -5)));
  EXPECT_EQ(4, c->nCurrentM);
}

TEST_F(ClipCacheTest, TheLiveEdgeWaitsForTheProducerOrTimesOut) {
  ZelClipCache* c = Make(10, -1);
  ASSERT_EQ(0, Produce(c, 40));
  // The record is still in memory: read from its list.
  EXPECT_EQ(40, Read(c));
  ZelTime wait(100 * 1000000LL);
  int32_t before = c->nCancelM;
  EXPECT_EQ(-errXfrmInvalidBuffer, Read(c, &wait));
  EXPECT_EQ(before + 1, c->nCancelM);
  EXPECT_EQ(1, c->nCurrentM);
  AwaitWritten(c);
}

TEST_F(ClipCacheTest, ANonCircularCacheEndsAtItsLastRecord) {
  for (bool endEvent : {false, true}) {
    SCOPED_TRACE(endEvent);
    ZelClipCache* c = Make(10, 0);
    int32_t limit = c->nLimitM;
    EXPECT_EQ(limit - 1, c->nEndPosM);
    ASSERT_EQ(0, Produce(c, 1));
    ASSERT_EQ(0, Produce(c, 2));
    if (endEvent) {
      EXPECT_EQ(CONSUMED, c->Classify(EvtEvent::Make(18)));
    }
    int32_t n = 2;
    while (Produce(c, static_cast<uint8_t>(n + 1)) == 0) n++;
    // Without the event the list that brings push to endpos is the last;
    // with it, the next full list ends the cache where push then stands.
    EXPECT_EQ(endEvent ? 3 : limit - 1, n);
    EXPECT_EQ(1, c->fHitEndM);
    EXPECT_EQ(endEvent ? 3 : limit - 1, c->nEndPosM);
    EXPECT_EQ(0, c->fAlivePushThreadM) << "the end stops the push thread";
    EXPECT_EQ(errXfrmEnd, Produce(c, 0));
    AwaitWritten(c);
    // The reader stops at the end too.
    c->nCurrentM = c->nEndPosM;
    EXPECT_EQ(-errXfrmEnd, Read(c));
    caches.clear();  // its "/cachefile" goes before the next is made
  }
}

TEST_F(ClipCacheTest, EventsResetOnceAndStopThePushThread) {
  ZelClipCache* c = Make(10, -1);
  {
    logtest::LogCollector log;
    c->dump();
    std::string limit = std::to_string(c->nLimitM);
    EXPECT_TRUE(log.Saw("push = 0, current = 0, limit = " + limit + ", hold = 7, pushFlush = 0cancelPushPending = 0, "
                        "fFirstRead = 1, lastpos = 0, endpos = -1, hitEnd = 0, wantToEnd = 0, circular = 1"));
    EXPECT_TRUE(log.Saw("currstamp -1, fAlivePushThread = 0, lastReturnedDesiredOffset = -1, numBufLists = 6,"
                        "fMadeMyOwnThreadM = 0"));
    EXPECT_TRUE(log.Saw("wasSetup = 1"));
  }
  ASSERT_EQ(0, Produce(c, 1, 1));
  ASSERT_EQ(0, Produce(c, 2, 2));
  AwaitWritten(c);
  EvtEvent reset = EvtEvent::Make(1);
  EXPECT_EQ(CONSUMED, c->postEvent(reset));
  EXPECT_EQ(CONSUMED, c->postEvent(reset)) << "a reset already waits";
  EXPECT_EQ(CONSUMED, c->PollEventNow());
  EXPECT_EQ(NOEVENT, c->PollEventNow());
  EXPECT_EQ(0, c->nPushPosM);
  EXPECT_EQ(0, c->nCurrentM);
  EXPECT_EQ(0, c->clipFileM.AnchorList()->Latest().Value());
  // The push thread resets the stream, then writes again.
  ASSERT_EQ(0, Produce(c, 3, 1));
  AwaitWritten(c);
  int32_t recorded = 0;
  ASSERT_EQ(0, FsStream::GetCRecRecorded(c->getStreamId(), &recorded));
  EXPECT_EQ(2, recorded);
  EXPECT_EQ(3, Read(c));
  EXPECT_EQ(PROPAGATE, c->Classify(EvtEvent::Make(2)));
  EXPECT_EQ(0, c->fAlivePushThreadM);
  // The next buffer starts it again.
  ASSERT_EQ(0, Produce(c, 4, 2));
  EXPECT_EQ(1, c->fAlivePushThreadM);
  AwaitWritten(c);
}

// A stop that reaches a push job's worker after the job has ended (from an
// event that saw the job alive a moment before) waits in the worker's
// mailbox. The next job there, of a cache made where the first was, is not
// stopped by it: else its lists are never written, and its producer waits
// for a free one for good.
TEST_F(ClipCacheTest, AStopLeftInAWorkersMailboxStopsNoLaterJob) {
  ref<TvMomThreadInfo> worker = workers->Worker(0);
  ZelClipCache* a = Make(10, -1);
  ASSERT_EQ(0, Produce(a, 1));
  AwaitWritten(a);
  EXPECT_EQ(0, a->fMadeMyOwnThreadM);
  EXPECT_EQ(PROPAGATE, a->Classify(EvtEvent::Make(2)));
  ASSERT_TRUE(kelutest::Eventually([&] { return worker->Busy() == 0; }));
  // The second stop, of the event that read the job alive as it ended.
  a->fAlivePushThreadM = 1;
  EXPECT_EQ(PROPAGATE, a->Classify(EvtEvent::Make(2)));
  caches.clear();

  ZelClipCache* b = Make(10, -1);
  for (int32_t k = 0; k < ZelClipCache::kNumBufLists; k++) ASSERT_EQ(0, Produce(b, static_cast<uint8_t>(k)));
  EXPECT_EQ(0, b->fMadeMyOwnThreadM) << "the same worker runs the next job";
  EXPECT_TRUE(kelutest::Eventually(
      [&] { return b->nWriteQueuedM == 0 && b->pListSemaM->Count() == ZelClipCache::kNumBufLists; }))
      << "the lists are written and free again";
}

TEST_F(ClipCacheTest, ANewCacheIsEnteredAsCachefileAndClosesAsAClip) {
  logtest::LogCollector log;
  ZelClipCache::SetThreadPoolSource(nullptr);
  uint32_t firstStream = Make(4, -1)->getStreamId();
  caches.clear();
  ref<ZelClipCache> second(new (pool) ZelClipCache(control, ""));
  ASSERT_EQ(0, second->setup(0, 0x20000, 4, -1, 0));
  auto lookup = [&] {
    fsfiletest::Tx t;
    uint32_t fsid = 0;
    uint8_t type = 0;
    EXPECT_EQ(0, NmPath::Lookup(pool, "/cachefile", &fsid, &type));
    t.Commit();
    return fsid;
  };
  EXPECT_EQ(second->getStreamId(), lookup());
  EXPECT_NE(firstStream, second->getStreamId());
  // No pool: a thread of its own, named after the element.
  ASSERT_EQ(0, Produce(second.get(), 5, 3));
  EXPECT_EQ(1, second->fMadeMyOwnThreadM);
  EXPECT_NE(nullptr, strstr(second->pPushThreadM->Name(), ":pushThread"));
  AwaitWritten(second.get());
  uint32_t fsid = second->getStreamId();
  second = nullptr;
  EXPECT_TRUE(log.Saw("Failed to get a thread from the thread pool.  Gotta make my own!"));
  ASSERT_EQ(0, FsMpStream::Play(fsid, mediatest::kRec, 0));
  std::vector<uint8_t> h(mediatest::kRec);
  ASSERT_EQ(0, FsStream::Read(fsid, 0, h.data(), mediatest::kRec));
  EXPECT_EQ(0xF5467ABDu, ZelGetBe32(&h[0]));
  EXPECT_EQ(2u, ZelGetBe32(&h[4])) << "closed as a clip";
  EXPECT_EQ(2u * 256 + 4, ZelGetBe32(&h[12]));
  FsMpStream::Stop(fsid, true);
}

TEST_F(ClipCacheTest, AFailedWriteIsNeverReadAsAnEarlierPass) {
  ZelClipCache* c = Make(4, -1);
  int32_t limit = c->nLimitM;
  for (int32_t k = 0; k < limit; k++) {
    ASSERT_EQ(0, Produce(c, static_cast<uint8_t>(k), k + 1));
    AwaitWritten(c);
  }
  // The push worker stops; its next write fails once it runs again.
  EXPECT_EQ(PROPAGATE, c->Classify(EvtEvent::Make(2)));
  while (workers->Worker(0)->Busy()) sched_yield();
  ref<ZelThread> t;
  ASSERT_EQ(0, workers->Dispatch(ArmFailingWrite, 0, &t));
  while (workers->Worker(0)->Busy()) sched_yield();
  ASSERT_EQ(0, Produce(c, 100, limit + 1));
  AwaitWritten(c);
  EXPECT_EQ(0, c->fMadeMyOwnThreadM);
  EXPECT_EQ(1, c->Failed(0));
  EXPECT_EQ(-1, c->clipFileM.AnchorList()->StepAnchors(1, -1)) << "record 0 is no anchor any more";
  c->nCurrentM = 0;
  EXPECT_EQ(-errXfrmInvalidBuffer, Read(c)) << "not the first pass's record 0";
  EXPECT_EQ(1, c->nCurrentM);
  // Position 1 is where the producer writes next; position 2 comes from
  // the stream, with position 3 read ahead.
  c->nCurrentM = 2;
  EXPECT_EQ(2, Read(c));
  // Rewritten on the next pass, it reads again.
  for (int32_t k = 1; k <= limit; k++) {
    ASSERT_EQ(0, Produce(c, static_cast<uint8_t>(100 + k), limit + 1 + k));
    AwaitWritten(c);
  }
  EXPECT_EQ(0, c->Failed(0));
  c->nCurrentM = 3;
  EXPECT_EQ(103, Read(c)) << "not the earlier pass's read-ahead";
  c->nCurrentM = 0;
  EXPECT_EQ(100 + limit, Read(c));
}

// What a crash keeps of a recording is what its header counts on the disk.
// A recording's cache rewrites that header after its writes once its
// interval is over, without a sync; a live cache (no interval) leaves it to
// the syncs and the end, so its header still counts nothing.
TEST_F(ClipCacheTest, ARecordingsHeaderCountsWhatReachedTheDiskWithoutASync) {
  uint8_t* head = static_cast<uint8_t*>(pool->Alloc(mediatest::kRec, kOwnerMom));
  ASSERT_NE(nullptr, head);
  // The records the header on the disk counts (the header among them).
  auto counted = [&](uint32_t fsid) -> int64_t {
    if (FsStream::Read(fsid, 0, head, mediatest::kRec)) return -1;
    return (int64_t{head[12]} << 16 | head[13] << 8 | head[14]);
  };
  for (int64_t every : {int64_t{0}, int64_t{1}}) {
    SCOPED_TRACE(every);
    ZelClipCache* c = Make(10, 0);
    c->SetHeaderInterval(ZelTime(every));
    for (int32_t k = 0; k < 4; k++) {
      ASSERT_EQ(0, Produce(c, static_cast<uint8_t>(k), k + 1));
      AwaitWritten(c);
    }
    uint32_t fsid = c->getStreamId();
    if (every == 0) {
      EXPECT_EQ(0, counted(fsid));
    } else {
      // The push worker writes it after the last record: a bound only a
      // lost write reaches.
      for (int i = 0; i < 20000 && counted(fsid) != 5; i++) usleep(1000);
      EXPECT_EQ(5, counted(fsid));
    }
    caches.clear();
  }
  pool->Free(head);
}

TEST_F(ClipCacheTest, AFailedWriteInTheFirstPassLeavesNoGap) {
  ZelClipCache* c = Make(4, -1);
  ASSERT_EQ(0, Produce(c, 1, 1));
  AwaitWritten(c);
  EXPECT_EQ(PROPAGATE, c->Classify(EvtEvent::Make(2)));
  while (workers->Worker(0)->Busy()) sched_yield();
  ref<ZelThread> t;
  ASSERT_EQ(0, workers->Dispatch(ArmFailingWrite, 0, &t));
  while (workers->Worker(0)->Busy()) sched_yield();
  ASSERT_EQ(0, Produce(c, 2, 2));
  AwaitWritten(c);
  ASSERT_EQ(0, Produce(c, 3, 3));
  AwaitWritten(c);
  EXPECT_EQ(1, c->Failed(1));
  EXPECT_EQ(0, c->Failed(2)) << "the write after a failed one is no gap";
  c->nCurrentM = 0;
  EXPECT_EQ(1, Read(c));
  EXPECT_EQ(-errXfrmInvalidBuffer, Read(c));
  EXPECT_EQ(3, Read(c));
}

// The reader of the live-edge test below, in a process of its own.
struct LiveRun {
  ZelClipCache* cache;
  int32_t records;
  volatile int32_t taken;    // records handed out, in order
  volatile int32_t invalid;  // answers of 0x40003
  volatile int32_t wrong;    // a record out of order, or another error
  volatile int32_t done;
};
LiveRun* liveG = nullptr;

ZelStatus ReadLive(int32_t) {
  LiveRun* r = liveG;
  ZelTime bound(30 * ZelTime::kNsPerSec);  // never reached unless a wake-up is lost
  while (r->taken < r->records && r->invalid < r->records && !r->wrong) {
    ref<ZelXfrmBuf> b;
    ZelStatus err = r->cache->next(&b, &bound);
    if (err == errXfrmInvalidBuffer) {
      r->invalid = r->invalid + 1;
      continue;
    }
    if (err) {
      r->wrong = err;
      break;
    }
    auto* p = static_cast<ZelXfrmBufPes*>(b.get());
    if (p->Segment(0)->Data()[0] != static_cast<uint8_t>(r->taken)) r->wrong = -1;
    r->cache->releaseEmptyBuf(p);
    __atomic_store_n(&r->taken, r->taken + 1, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&r->done, 1, __ATOMIC_RELEASE);
  return 0;
}

// A reader waiting at the live edge is woken by each push; the push
// thread may write the record and recycle its list before the reader runs
// again. The reader must then take the record from the stream, not give up.
TEST_F(ClipCacheTest, AReaderWokenAtTheLiveEdgeAlwaysGetsItsRecord) {
  ZelClipCache* c = Make(10, -1);
  liveG = static_cast<LiveRun*>(pool->AllocZero(sizeof(LiveRun), kOwnerMom));
  liveG->cache = c;
  liveG->records = 3000;
  ref<ZelThread> t(new (pool) ZelThread(ReadLive, "reader"));
  ASSERT_EQ(0, t->Start(0));
  for (int32_t k = 0; k < liveG->records; k++) {
    // The reader has every earlier record and waits for this one.
    while (!__atomic_load_n(&liveG->done, __ATOMIC_ACQUIRE) &&
           (__atomic_load_n(&liveG->taken, __ATOMIC_ACQUIRE) < k || c->pNextSemaM->Waiters() == 0))
      sched_yield();
    if (liveG->done) break;
    ASSERT_EQ(0, Produce(c, static_cast<uint8_t>(k)));
  }
  t->Join();
  EXPECT_EQ(0, liveG->invalid);
  EXPECT_EQ(0, liveG->wrong);
  EXPECT_EQ(liveG->records, liveG->taken);
  AwaitWritten(c);
  pool->Free(liveG);
  liveG = nullptr;
}

// A reader waiting at the live edge when its owner lets the cache go.
struct EdgeRead {
  ZelClipCache* cache;
  volatile int32_t status;
  volatile int32_t done;
};
EdgeRead* edgeG = nullptr;

ZelStatus ReadAtTheEdge(int32_t) {
  ref<ZelXfrmBuf> b;
  ZelTime bound(60 * ZelTime::kNsPerSec);  // reached only when the close does not wake it
  edgeG->status = edgeG->cache->next(&b, &bound);
  if (b) edgeG->cache->releaseEmptyBuf(b.get());
  __atomic_store_n(&edgeG->done, 1, __ATOMIC_RELEASE);
  return 0;
}

// Closing the readers wakes one waiting at the live edge with the end, and
// every later read ends too, whether its record is in memory, on the
// stream, or not pushed yet.
TEST_F(ClipCacheTest, ClosingTheReadersWakesTheEdgeAndEndsEveryRead) {
  ZelClipCache* c = Make(10, -1);
  ASSERT_EQ(0, Produce(c, 1));
  EXPECT_EQ(1, Read(c));
  edgeG = static_cast<EdgeRead*>(pool->AllocZero(sizeof(EdgeRead), kOwnerMom));
  edgeG->cache = c;
  ref<ZelThread> t(new (pool) ZelThread(ReadAtTheEdge, "reader"));
  ASSERT_EQ(0, t->Start(0));
  while (c->pNextSemaM->Waiters() == 0 && !__atomic_load_n(&edgeG->done, __ATOMIC_ACQUIRE)) sched_yield();
  c->CloseReaders();
  t->Join();
  EXPECT_EQ(errXfrmEnd, edgeG->status);
  EXPECT_EQ(0, c->pNextSemaM->Waiters());
  pool->Free(edgeG);
  edgeG = nullptr;

  AwaitWritten(c);
  caches.clear();

  // Records behind the reader, one written to the stream, one in memory.
  ZelClipCache* d = Make(10, -1);
  ASSERT_EQ(0, Produce(d, 2));
  AwaitWritten(d);
  ASSERT_EQ(0, Produce(d, 3));
  d->CloseReaders();
  ZelTime wait(100 * 1000000LL);
  for (int32_t k = 0; k < 3; k++) EXPECT_EQ(-errXfrmEnd, Read(d, &wait)) << k;
  EXPECT_EQ(0, d->nCurrentM);
  ref<ZelXfrmBuf> first, second;
  EXPECT_EQ(errXfrmEnd, d->nextPair(&first, &second, &wait));
  AwaitWritten(d);
}

#ifdef KELU_MEDIA_FIXTURES
// The fixture's video goes through a live cache that ends at its last
// record, closes as a clip, and comes back through a clip reader as the
// same 300 pictures.
TEST_F(ClipCacheTest, TheFixtureGoesThroughIntoAClipAndBack) {
  std::string video = kelutest::ReadFile(mediatest::FixturePath("fixture.m2v"));
  ASSERT_GT(video.size(), 1u << 20);
  uint8_t* bytes = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(video.size() + video.size() / 256), kOwnerMom));
  ASSERT_NE(nullptr, bytes);
  std::vector<mediatest::Piece> pieces = mediatest::CutPictures(video, bytes);
  ZelClipCache* c = Make(static_cast<int32_t>(video.size() / (mediatest::kRec - 20000) + 4), 0);
  int32_t records = 0;
  for (size_t at = 0; at < pieces.size(); records++) {
    ref<ZelXfrmBuf> out;
    ASSERT_EQ(0, c->allocEmptyBuf(&out, nullptr));
    auto* b = static_cast<ZelXfrmBufPes*>(out.get());
    uint32_t used = 16;
    int32_t n = 0;
    for (; at < pieces.size() && n < 255 && used + 16 + pieces[at].length <= mediatest::kRec - 4; at++, n++) {
      ZelPesSegment* s = b->Segment(n);
      s->Set(0xE0, pieces[at].picture ? kPesKindIPicture : kPesKindContinuation, pieces[at].length);
      s->SetData(pieces[at].data);
      s->SetTime((records + 1) * 100000000LL);
      used += 16 + pieces[at].length;
    }
    b->cSegmentsM = n;
    b->nITimeIndexM = 0;
    b->nNetSizeM = mediatest::kRec - 4;
    ASSERT_EQ(0, c->push(b));
  }
  AwaitWritten(c);
  uint32_t fsid = c->getStreamId();
  caches.clear();  // closes the stream as a clip
  pool->Free(bytes);

  ref<ZelClipReader> r(new (pool) ZelClipReader(control, "reader"));
  ASSERT_EQ(0, r->setup(fsid, 0x20000));
  EXPECT_EQ(records + 1, r->getPositionBuffers(kXfrmPosLatest));
  EXPECT_EQ(100000000, r->clipFileM.AnchorList()->Earliest().Value());
  EXPECT_EQ(records * 100000000LL, r->clipFileM.AnchorList()->Latest().Value());
  std::string back;
  for (int32_t k = 0; k < records; k++) {
    ref<ZelXfrmBuf> b;
    ASSERT_EQ(0, r->next(&b, nullptr)) << k;
    mediatest::AppendSegments(static_cast<ZelXfrmBufPes*>(b.get()), &back);
    r->releaseEmptyBuf(b.get());
  }
  std::string got = kelutest::Root() + "/live.m2v";
  kelutest::WriteFile(got, back);
  EXPECT_EQ(300, mediatest::FrameCount(got));
}
#endif

}  // namespace

namespace {

// Pieces go into records in order, each record holding what fits and
// anchored at its first I picture; a piece no record can hold is refused,
// not tried for ever.
TEST_F(ClipCacheTest, PiecesArePackedIntoRecordsAndAnOversizedOneIsRefused) {
  ZelClipCache* c = Make(10, -1);
  std::vector<ZelClipPiece> pieces;
  const uint32_t big = 0x20000 / 2;  // two cannot share one record
  pieces.push_back({kPesKindIPicture, Data(big, 1), big, 0});
  pieces.push_back({kPesKindContinuation, Data(big, 2), big, 0});
  pieces.push_back({kPesKindContinuation, Data(64, 3), 64, 0});
  int32_t records = -1, anchored = -1;
  EXPECT_EQ(0, ZelPushClipPieces(c, pieces, 0x20000, &records, &anchored));
  EXPECT_EQ(2, records);
  EXPECT_EQ(1, anchored);

  std::vector<ZelClipPiece> oversized = {{kPesKindIPicture, Data(64, 4), 0x20000, 0}};
  records = -1;
  EXPECT_EQ(errXfrmInvalidBuffer, ZelPushClipPieces(c, oversized, 0x20000, &records, nullptr));
  EXPECT_EQ(0, records);
}

}  // namespace

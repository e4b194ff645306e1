// PES buffers, their lists and the PES transform's fixed buffer set: the
// validate texts, allocation that waits, times out and is cancelled, and
// the list's limits.
#include "media/xfrm/zelxfrmpes.h"

#include <unistd.h>

#include <string>

#include "media/xfrm/tests/xfrmfixture.h"
#include "media/xfrm/zelrecordcachelink.h"
#include "media/xfrm/zelxfrmbufpeslist.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelthread.h"

namespace {

using xfrmtest::PoolTest;

class TestPes : public ZelXfrmPes {
 public:
  TestPes(EvtPipeControl* graph) : ZelXfrmPes(graph, "pestest") {}
  int32_t getPositionBuffers(int32_t) override { return -1; }
};

struct AllocResult {
  ZelXfrmPes* xfrm;
  volatile ZelStatus status;
};
AllocResult* allocG = nullptr;

ZelStatus AllocInThread(int32_t) {
  ref<ZelXfrmBuf> b;
  allocG->status = allocG->xfrm->allocEmptyBuf(&b, nullptr);
  // Giving the buffer back at once lets the parent count a full free set after the join.
  if (b) allocG->xfrm->releaseEmptyBuf(b);
  return 0;
}

class PesTest : public PoolTest {
 protected:
  ref<TestPes> Make(int32_t count) {
    ref<TestPes> x(new (pool) TestPes(control));
    // The second argument is the offset of the segment table in a chunk: a fresh buffer has
    // pSegmentsM at pChunkM + 4.
    x->setup(count, 4);
    return x;
  }
  ref<ZelXfrmBufPes> Alloc(TestPes* x) {
    ref<ZelXfrmBufPes> b;
    EXPECT_EQ(0, x->allocEmptyBufExt(&b, nullptr, 1));
    return b;
  }
  ref<ZelThread> StartAllocator(ZelXfrmPes* x) {
    allocG = static_cast<AllocResult*>(pool->AllocZero(sizeof(AllocResult), kOwnerMom));
    allocG->xfrm = x;
    // -1 is neither success nor the cancel error, so an allocator that stored no result cannot
    // pass for one that did.
    allocG->status = -1;
    ref<ZelThread> t(new (pool) ZelThread(AllocInThread, "allocator"));
    EXPECT_EQ(0, t->Start(0));
    // The caller must hold the whole buffer set first. With a buffer free the allocator would not
    // block, and there would be no waiter to see.
    AwaitWaiter(x->pFreeSemaM);
    return t;
  }
  // n segments of `length` bytes each laid out after the table.
  static void Fill(ZelXfrmBufPes* b, int32_t n, uint32_t length) {
    b->cSegmentsM = n;
    // A table entry takes 16 bytes, so the data starts right behind the n entries. With n = 2 and
    // length 8 the segments lie 32 and 40 bytes after the start of the table.
    uint8_t* data = reinterpret_cast<uint8_t*>(b->pSegmentsM) + 16 * n;
    for (int32_t i = 0; i < n; i++) {
      b->Segment(i)->Set(0xE0, kPesKindContinuation, length);
      b->Segment(i)->SetData(data);
      data += length;
    }
  }
};

TEST_F(PesTest, AFreshBufferCoversItsChunkWithSegmentZero) {
  ref<TestPes> x = Make(2);
  ref<ZelXfrmBufPes> b = Alloc(x);
  ASSERT_NE(nullptr, b->pChunkM);
  EXPECT_EQ(0x20000u, b->sChunkM);
  EXPECT_EQ(0x20000u, b->nNetSizeM);
  EXPECT_EQ(reinterpret_cast<ZelPesSegment*>(b->pChunkM + 4), b->pSegmentsM);
  // The segment keeps a 32-bit address word, so the pointer is cut to its low half before the
  // comparison.
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b->pSegmentsM)), b->Segment(0)->AddressWord());
  // Segment 0 spans what the 4 bytes before the table leave of the chunk: 131072 - 4 = 131068.
  EXPECT_EQ(0x20000u - 4, b->Segment(0)->LengthField());
  EXPECT_EQ(-1, b->nRecordIndexM);
  EXPECT_EQ(1, b->DataInChunk());
  EXPECT_STREQ("ZelXfrmBufPes", b->className());
  EXPECT_STREQ("PES buffer, 0 segments, itime 0", b->describe());
  b->cSegmentsM = 1;
  b->nITimeIndexM = 0;
  b->Segment(0)->SetTime(5123456789LL);
  // The time is printed in whole milliseconds, cut and not rounded: 5123456789 ns gives 5123.
  // nITimeIndexM picks the segment it is read from.
  EXPECT_STREQ("PES buffer, 1 segments, itime 5123", b->describe());
  x->releaseEmptyBuf(b);
  // The release detaches the chunk from the buffer object, which b still keeps alive.
  EXPECT_EQ(nullptr, b->pChunkM);  // back in the pool
}

TEST_F(PesTest, ValidateTexts) {
  ref<TestPes> x = Make(1);
  ref<ZelXfrmBufPes> b = Alloc(x);
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and get the buffer as
    // their argument.
    void (*setUp)(ZelXfrmBufPes*);
    int32_t strict;
    const char* text;  // null: valid
  };
  // Limits are tested at their edge. A segment exactly as long as the net size is refused, and so
  // are two of 0xFFF8 bytes whose sum, 0x1FFF0, just equals it. Lenient and strict differ for the
  // empty buffer, which passes with 0 and fails with 1.
  const Case cases[] = {
      {"empty producer buffer, lenient", [](ZelXfrmBufPes*) {}, 0, nullptr},
      {"empty producer buffer, strict", [](ZelXfrmBufPes*) {}, 1, "PES buffer segment count is invalid"},
      {"table moved", [](ZelXfrmBufPes* p) { Fill(p, 1, 8); p->pSegmentsM++; }, 1,
       "PES buffer segment address setup is invalid"},
      {"8193 segments", [](ZelXfrmBufPes* p) { Fill(p, 1, 8); p->cSegmentsM = 8193; }, 1,
       "PES buffer segment count is too large"},
      {"8192 pass the count check", [](ZelXfrmBufPes* p) { Fill(p, 8192, 0); }, 1, nullptr},
      {"length 6", [](ZelXfrmBufPes* p) { Fill(p, 2, 8); p->Segment(0)->SetLength(6); }, 1,
       "PES buffer segment 0 length is not word aligned (6)"},
      {"odd address", [](ZelXfrmBufPes* p) { Fill(p, 2, 8); p->Segment(1)->SetAddressWord(0x5000002); }, 1,
       "PES buffer segment 1 address is not word aligned (0x5000002)"},
      {"as long as the buffer", [](ZelXfrmBufPes* p) { Fill(p, 1, 8); p->Segment(0)->SetLength(0x20000 - 4); p->nNetSizeM = 0x20000 - 4; }, 1,
       "PES buffer segment 0 has an odd size (131068)"},
      {"sum too large", [](ZelXfrmBufPes* p) { Fill(p, 2, 0xFFF8); p->nNetSizeM = 0x1FFF0; }, 1,
       "PES buffer sum of segment sizes exceeds buffer size"},
      {"dropped huge segment counts 0", [](ZelXfrmBufPes* p) {
         Fill(p, 2, 16);
         // 0x7FFFF is odd and far longer than the 0x20000 chunk, so this segment would fail on
         // alignment and on size if the dropped mark did not take it out of both checks.
         p->Segment(1)->SetLength(0x7FFFF);
         p->Segment(1)->SetDropped(true);
       }, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One buffer serves all the cases, and some leave the table pointer moved or the net size
    // reduced. Without this reset a case could fail on what the one before it left.
    b->cSegmentsM = 0;
    b->nNetSizeM = 0x20000;
    b->pSegmentsM = reinterpret_cast<ZelPesSegment*>(b->pChunkM + b->nTableOffsetM);
    c.setUp(b);
    const char* got = b->validate(c.strict);
    if (c.text)
      EXPECT_STREQ(c.text, got ? got : "(valid)");
    else
      EXPECT_EQ(nullptr, got) << got;
  }
  b->cSegmentsM = 0;
  x->releaseEmptyBuf(b);
}

TEST_F(PesTest, AllocationWaitsTimesOutAndIsCancelled) {
  ref<TestPes> x = Make(6);
  ref<ZelXfrmBufPes> held[6];
  for (auto& h : held) h = Alloc(x);
  ref<ZelXfrmBufPes> seventh;
  ZelTime zero(0);
  // A zero wait that runs out gives the same status as a cancel, so callers cannot tell them apart
  // by it; nTimeoutM records it.
  EXPECT_EQ(errXfrmAllocCancelled, x->allocEmptyBufExt(&seventh, &zero, 1));
  EXPECT_EQ(1, x->nTimeoutM);
  EXPECT_EQ(0, x->cancelAlloc());  // nobody waits

  ref<ZelThread> t = StartAllocator(x);
  EXPECT_EQ(1, x->cancelAlloc());
  t->Join();
  EXPECT_EQ(errXfrmAllocCancelled, allocG->status);
  // The cancelled wait is counted as a timeout too, on top of the zero wait above.
  EXPECT_EQ(2, x->nTimeoutM);
  EXPECT_EQ(0, x->pFreeSemaM->Count());  // the cancel left no free buffer behind

  // A release hands the waiting allocator a buffer.
  t = StartAllocator(x);
  x->releaseEmptyBuf(held[5]);
  t->Join();
  EXPECT_EQ(0, allocG->status);
  for (int i = 0; i < 5; i++) x->releaseEmptyBuf(held[i]);
  // All six are free again, the one that passed through the allocator thread included.
  EXPECT_EQ(6, x->pFreeSemaM->Count());
  // Seven releases for six buffers: held[5] by the test, the same set's buffer by the allocator
  // thread, then the five in the loop.
  EXPECT_EQ(7, x->nReleaseM);
}

TEST_F(PesTest, DumpAndUnsupportedSlots) {
  logtest::LogCollector log;
  ref<TestPes> x = Make(1);
  x->dump();
  EXPECT_TRUE(log.Saw("wasSetup = 1"));
  EXPECT_TRUE(log.Saw("ncancel = 0, ntimeout = 0"));
  EXPECT_EQ(errXfrmNotSupported, x->nextPair(nullptr, nullptr, nullptr));
  EXPECT_EQ(errXfrmNotSupported, x->sync());
  EXPECT_EQ(1, x->setPosition(EvtEvent::Make(7)));
  // The PES transform answers NOINTEREST to the event that the base element would propagate.
  EXPECT_EQ(NOINTEREST, x->Classify(EvtEvent::Make(7)));
  ZelTime t;
  x->getPosition(&t, 9);
  EXPECT_EQ(-1, t.Value());
}

class PesListTest : public PesTest {
 protected:
  // No chunk is taken: the list tests need just the net size, the segment count and the time
  // index. A caller that passes an itime of 0 or more must supply a segment table before Add,
  // since the list takes its time from that segment.
  ref<ZelXfrmBufPes> Producer(uint32_t net, int32_t itime = -1, int32_t segments = 1) {
    ref<ZelXfrmBufPes> b(new (pool) ZelXfrmBufPes(kOwnerMom));
    b->nNetSizeM = net;
    b->cSegmentsM = segments;
    b->nITimeIndexM = itime;
    return b;
  }
};

TEST_F(PesListTest, FullAtTheSixtyThirdBufferOrAnExactFit) {
  ref<ZelXfrmBufPesList> list(new (pool) ZelXfrmBufPesList());
  list->SetPosition(3, 0x20000, 4);
  // 63 buffers of 100 bytes come to 6300, far below 0x20000, so it is the count that makes the
  // list full here.
  for (int i = 0; i < 62; i++) ASSERT_EQ(0, list->Add(Producer(100))) << i;
  EXPECT_EQ(1, list->Add(Producer(100)));
  EXPECT_EQ(63, list->WriteCount());

  ref<ZelXfrmBufPesList> exact(new (pool) ZelXfrmBufPesList());
  exact->SetPosition(0, 1004, 4);
  // 400 + 600 bytes and the 4 reserved make exactly 1004, so the second Add fills the list by size
  // with two buffers in it.
  EXPECT_EQ(0, exact->Add(Producer(400, -1, 3)));
  ref<ZelXfrmBufPes> timed = Producer(600, 1, 2);
  // 32 bytes hold two 16-byte entries, just enough for the segment at index 1 that carries the
  // time.
  timed->pSegmentsM = reinterpret_cast<ZelPesSegment*>(pool->AllocZero(32, kOwnerMom));
  timed->Segment(1)->SetTime(777);
  EXPECT_EQ(1, exact->Add(timed));
  EXPECT_EQ(777, exact->ITimeStamp());
  // The first buffer brings 3 segments, so index 1 of the second becomes 3 + 1 = 4 in the list.
  EXPECT_EQ(4, exact->nITimeSegmentM);  // counted across the list
  EXPECT_EQ(5, exact->cSegmentsM);
  // The table was allocated by the test and set by hand, so the test frees it.
  pool->Free(timed->pSegmentsM);
}

TEST_F(PesListTest, ReadersAndTheWrittenFlag) {
  ref<ZelXfrmBufPesList> list(new (pool) ZelXfrmBufPesList());
  list->SetPosition(0, 0x20000, 4);
  list->Add(Producer(100));
  list->Add(Producer(100));
  ref<ZelXfrmBufPes> r1, r2, none;
  list->GetReadBufPes(&r1);
  EXPECT_EQ(1, list->HasUnread());
  list->GetReadBufPes(&r2);
  // Both buffers are already handed out, so the third reader is left with a null reference.
  list->GetReadBufPes(&none);
  EXPECT_TRUE(r1 && r2);
  EXPECT_FALSE(none);
  EXPECT_EQ(0, list->MarkWritten());  // readers hold buffers
  EXPECT_EQ(0, list->MarkWritten());  // already written
  EXPECT_EQ(0, list->ReleaseCheck(r1, 0));  // RRC takes RC (2)
  EXPECT_EQ(1, list->ReleaseCheck(r2, 0));  // RRC + 1 >= WC: cleared
  EXPECT_EQ(0, list->WriteCount());
  // Clearing drops the position, the buffers and the time, while the reserved size stays.
  EXPECT_EQ(-1, list->nPositionM);
  EXPECT_EQ(4u, list->sReservedM);
  EXPECT_EQ(-1, list->ITimeStamp());

  list->SetPosition(1, 0x20000, 4);
  list->Add(Producer(100));
  EXPECT_EQ(1, list->MarkWritten());  // nobody read it
  list->SetPosition(2, 0x20000, 4);
  list->Add(Producer(100));
  list->GetReadBufPes(&r1);
  // A list still being written is not given up, even when its one buffer has been read and the
  // owner flag is 1.
  EXPECT_EQ(0, list->ReleaseCheck(r1, 1));  // not written yet
  list->MarkWritten();
  EXPECT_EQ(1, list->ReleaseCheck(r1, 1));  // the owner gives up a read list
}

// Any way of ending is accepted, so the death tests rest on the text the child prints.
bool AnyEnd(int) { return true; }
class PesListDeathTest : public PesListTest {
  bool Shared() const override { return false; }
};

TEST_F(PesListDeathTest, TheAddBugIsReportedThenAsserted) {
  ref<ZelXfrmBufPesList> list(new (pool) ZelXfrmBufPesList());
  list->SetPosition(7, 1000, 4);
  list->Add(Producer(900));
  // The log goes to stdout, but EXPECT_EXIT matches stderr, so the child first points stdout at
  // stderr. The Add must fail because 900 + 200 + 4 is more than the 1000 the list may hold.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ZelLogToStdout(1);
        list->Add(Producer(200));
      },
      AnyEnd,
      "You Hit the Add Bug!(.|\n)*CURRENT SIZE:900(.|\n)*BUF NET SIZE:200(.|\n)*LIST NET SIZE:1000"
      "(.|\n)*RESERVED:4(.|\n)*POSITION:7(.|\n)*STATS WC:1 RC:0 RRC:0 FW:0(.|\n)*Zel Assertion Failure");
  ref<ZelXfrmBufPesList> many(new (pool) ZelXfrmBufPesList());
  many->SetPosition(0, 0x20000, 4);
  // 630 bytes are far from the size limit. The 64th Add asserts because the list is already full
  // by count.
  for (int i = 0; i < 63; i++) many->Add(Producer(10));
  EXPECT_EXIT(many->Add(Producer(10)), AnyEnd, "Zel Assertion Failure: \n +Add, line");
}

// A chunk the record cache knows goes back to it, not to the pool.
class FakeCache : public ZelRecordCacheLink {
 public:
  ZelStatus GetMultipleBufInt(ZelXfrmBufPes**, int32_t, uint32_t, int32_t, int32_t) override { return 0; }
  ZelStatus ReleaseMultipleBufInt(ZelXfrmBufPes** buffers, int32_t) override {
    // Chunks are told apart by address. A status other than 0 says this one is not the cache's,
    // and the buffer then gives it to the pool.
    if (buffers[0]->pChunkM != known) return 0xffff;
    released++;
    return 0;
  }
  void ForgetStream(uint32_t) override {}
  void ForgetRecord(uint32_t, int32_t) override {}
  uint8_t* known = nullptr;
  int released = 0;
};

TEST_F(PesTest, ChunksGoBackWhereTheyCameFrom) {
  FakeCache cache;
  ZelSetRecordCache(&cache);
  ref<ZelXfrmBufPes> b(new (pool) ZelXfrmBufPes(kOwnerMom));
  // Static memory does not come from the pool, so the cache is the one place this chunk can go
  // back to.
  static uint8_t slot[64];
  cache.known = slot;
  b->pChunkM = slot;
  b->sChunkM = sizeof slot;
  b->ReturnMemoryChunk();
  EXPECT_EQ(1, cache.released);
  EXPECT_EQ(0, b->TakeMemoryChunk(0x20000));
  b->ReturnMemoryChunk();  // the pool's: it would assert if given twice
  // Still 1: the cache refused the second chunk, whose address is not the known one.
  EXPECT_EQ(1, cache.released);
  EXPECT_EQ(nullptr, b->pChunkM);
  // The cache lives on this test's stack, so the registration must be taken back before it goes
  // out of scope.
  ZelSetRecordCache(nullptr);
}

}  // namespace

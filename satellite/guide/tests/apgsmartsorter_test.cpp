// The smart sorter's queues: choice by type and carousel, the budget and
// squeezing, versions, red dye, the Time object, forced append failures,
// the object length cap, and a whole stream through the worker process.
#include "satellite/guide/apgsmartsorter.h"

#include <gtest/gtest.h>

#include <set>

#include "runtime/zelthread.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/tests/guidefixture.h"

namespace {

using guideenc::Bytes;
using guideenc::FrameShape;
using guidetest::GuideFixture;

// Each test gets a fresh sorter with a budget of 4096 bytes over an empty stream. The tests put
// objects into its queues directly and take them out again, so no worker process is involved.
class SmartSorterTest : public GuideFixture {
 protected:
  void SetUp() override {
    GuideFixture::SetUp();
    source = Source(Bytes());
    sorter = new (pool) ApgSmartSorter(source.get(), 4096);
  }
  void TearDown() override {
    // The forced failures are a static setting of the class, so one left on here would make
    // appends fail in later tests.
    ApgCachedFrame::ForceFailures(0);
    // The sorter was built on the raw pointer of the source, so it is let go first. Both come from
    // the pool and must be gone before the base fixture is torn down.
    sorter = nullptr;
    source = nullptr;
    GuideFixture::TearDown();
  }
  // A finished cached frame of an object of n body bytes.
  ref<ApgCachedFrame> Cached(uint32_t id, uint8_t type, uint32_t n, uint8_t version = 1, uint8_t carousel = 1) {
    ApgObjectHeader h;
    h.valid = 1;
    h.object_type = type;
    h.object_version = version;
    h.object_id = id;
    // A nonzero time makes the object count as referenced. Without it a plain object of carousel
    // 0x01 would land in queue 11 instead of 12.
    h.time_first_referenced = ZelTime(int64_t{1} << 50);
    Bytes o = guideenc::ObjectHeader(type, version, 1, id);
    o.resize(12 + n);
    FrameShape shape;
    shape.carousel = carousel;
    std::vector<Bytes> frames = guideenc::Frames(o, shape);
    // Only the first frame is appended below, so the object has to fit into one frame. The
    // capacity allows for the 12-byte object header and 24 bytes more, padded.
    ref<ApgCachedFrame> c = new (pool) ApgCachedFrame(ApgPadLength(24 + 12 + n), h);
    c->Append(frames[0].data(), static_cast<uint32_t>(frames[0].size()));
    c->Finish();
    return c;
  }
  // Queues an object as the worker would: its queue, or -1.
  int32_t Offer(uint32_t id, uint8_t type, uint32_t n, uint8_t carousel = 1, uint8_t version = 1) {
    ref<ApgCachedFrame> c = Cached(id, type, n, version, carousel);
    int32_t q = sorter->ChooseQueue(c->Header(), carousel, c->Length());
    if (q >= 0) sorter->Enqueue(c.get(), q);
    return q;
  }
  // The ids the consumer takes, in order, until the queues are empty.
  std::vector<uint32_t> Drain() {
    std::vector<uint32_t> ids;
    // An object refused on taking still leaves its queue, so the count falls and the loop ends.
    // HasFrame() is then false and the id is left out of the result.
    while (sorter->ObjectsQueued() > 0) {
      sorter->endSeenM = 1;  // an object refused last must not leave the test waiting
      sorter->AdvanceToNextStartFrame();
      if (sorter->HasFrame()) ids.push_back(sorter->consumedM->Header().object_id);
    }
    return ids;
  }
  ref<ApgFileFrameIter> source;
  ref<ApgSmartSorter> sorter;
};

TEST_F(SmartSorterTest, QueuesByTypeThenCarousel) {
  // The first five rows are decided by type. For 0x8e the lowest carousel bit k counts: with bit
  // 0x80 also set the queue is 4 + k (0x82 gives 5, 0xA0 gives 9), without it 12 + k (0x06 gives
  // 13, 0x40 gives 18). Bit 0x80 alone gives 10, referenced or not, no bit gives 19, and an
  // unreferenced object of carousel 0x01 gives 11.
  struct Case {
    uint8_t type;
    uint8_t carousel;
    bool referenced;
    int32_t queue;
  } cases[] = {
      {0xFF, 0x00, false, 0},  {0x91, 0x01, true, 1},  {0x84, 0x80, true, 2},  {0x81, 0x01, true, 3},
      {0x92, 0x01, true, 3},   {0x8e, 0x81, true, 4},  {0x8e, 0x82, true, 5},  {0x8e, 0xA0, true, 9},
      {0x8e, 0x80, true, 10},  {0x8e, 0x80, false, 10}, {0x8e, 0x01, false, 11}, {0x8e, 0x01, true, 12},
      {0x8e, 0x06, true, 13},  {0x8e, 0x40, true, 18}, {0x8e, 0x00, true, 19},
  };
  // Nothing is enqueued and the budget is far above 100 bytes, so fullness cannot influence the
  // choice.
  ref<ApgSmartSorter> big = new (pool) ApgSmartSorter(source.get(), 1 << 20);
  for (const Case& c : cases) {
    ApgObjectHeader h;
    h.object_type = c.type;
    h.time_first_referenced = c.referenced ? ZelTime(int64_t{1} << 50) : ZelTime();
    EXPECT_EQ(c.queue, big->ChooseQueue(h, c.carousel, 100))
        << std::hex << int(c.type) << " carousel " << int(c.carousel) << " referenced " << c.referenced;
  }
}

TEST_F(SmartSorterTest, TheMostUrgentFirstAndInOrderWithinAQueue) {
  EXPECT_EQ(18, Offer(1, 0x80, 100, 0x40));
  EXPECT_EQ(12, Offer(2, 0x80, 100, 0x01));
  EXPECT_EQ(18, Offer(3, 0x80, 100, 0x40));
  EXPECT_EQ(2, Offer(4, 0x84, 100, 0x01));
  // With the type declared interesting, the refusal on taking comes from the missing class and not
  // from the type filter. Object 4 is in queue 2, so it is tried first although it was offered
  // last.
  source->AddInterestedType(0x84);
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 3}), Drain()) << "the channel type has no class here: refused on taking";
  EXPECT_EQ(0u, sorter->BytesQueued());
}

TEST_F(SmartSorterTest, VersionsReplaceAndDuplicatesAreSeen) {
  Offer(7, 0x80, 50, 1, 1);
  // The header comes from a second, separate frame, so the match rests on the header's contents
  // and not on the identity of the queued object.
  ApgObjectHeader h = Cached(7, 0x80, 50, 1)->Header();
  EXPECT_EQ(1, sorter->FAlreadyQueued(h));
  h.object_version = 2;
  EXPECT_EQ(0, sorter->FAlreadyQueued(h));
  Offer(7, 0x80, 50, 1, 2);
  EXPECT_EQ(1u, sorter->ObjectsQueued()) << "the newer version replaced the queued one";
  EXPECT_EQ(1, sorter->FAlreadyQueued(h));
  sorter->AdvanceToNextStartFrame();
  EXPECT_EQ(2, sorter->consumedM->Header().object_version);
}

TEST_F(SmartSorterTest, RedDyeEmptiesEveryQueueAndTheNewestTimeStays) {
  Offer(1, 0x80, 50, 0x01);
  Offer(2, 0x80, 50, 0x80);
  Offer(3, 0x91, 20);
  Offer(4, 0x91, 20);
  EXPECT_EQ(1, sorter->QueueLength(1)) << "only the newest Time object stays";
  EXPECT_EQ(3u, sorter->ObjectsQueued());
  // Type 0xFF goes to queue 0 and clears out what was waiting: the three queued objects become
  // one, the marker itself.
  Offer(0xFFFFFFFF, 0xFF, 0);
  EXPECT_EQ(1u, sorter->ObjectsQueued());
  EXPECT_EQ(0, source->HasFilters());
  sorter->AdvanceToNextStartFrame();
  ASSERT_TRUE(sorter->HasFrame());
  EXPECT_EQ(0xFF, sorter->consumedM->Header().object_type);
}

TEST_F(SmartSorterTest, TheBudgetSqueezesOnlyLessUrgentQueues) {
  // Budget 4096: queue 18 holds three objects, queue 12 one.
  ASSERT_EQ(18, Offer(1, 0x80, 900, 0x40));
  ASSERT_EQ(18, Offer(2, 0x80, 900, 0x40));
  ASSERT_EQ(18, Offer(3, 0x80, 900, 0x40));
  ASSERT_EQ(12, Offer(4, 0x80, 900, 0x01));
  // The four objects are equal in size, so the average is the real charge for one, whatever the
  // padding adds. Each takes about 936 bytes (24 + 12 + 900), which leaves about 352 of the 4096
  // free. The next object needs about 1872: one removal gives 1288, two give 2224, so exactly two
  // must go.
  uint32_t each = sorter->BytesQueued() / 4;
  // A queue-12 object needing two more slots squeezes the two newest of queue 18.
  EXPECT_EQ(12, Offer(5, 0x80, 900 + each, 0x01));
  EXPECT_EQ(1, sorter->QueueLength(18));
  // The first index is the queue that needed the room, the second the queue that lost objects.
  EXPECT_EQ(2u, sorter->Collector().byQueue[12][18]);
  // Nothing is less urgent than queue 18's own: refused, nothing removed.
  uint32_t before = sorter->ObjectsQueued();
  EXPECT_EQ(-1, Offer(6, 0x80, 2000, 0x40));
  EXPECT_EQ(before, sorter->ObjectsQueued());
  // Queue 12 cannot squeeze itself or more urgent queues.
  EXPECT_EQ(-1, Offer(7, 0x80, 4000, 0x01));
  EXPECT_EQ(1, sorter->QueueLength(18));
  EXPECT_EQ(std::vector<uint32_t>({4, 5, 1}), Drain());
  // Alone, an object above the budget is queued.
  EXPECT_EQ(18, Offer(8, 0x80, 5000, 0x40));
}

TEST_F(SmartSorterTest, ForcedFailuresFailTheFirstAndEveryTenthAppend) {
  ApgCachedFrame::ForceFailures(1);
  ApgObjectHeader h;
  ref<ApgCachedFrame> c = new (pool) ApgCachedFrame(1000, h);
  uint8_t byte = 1;
  // The count of appends is static and may already have advanced, so the expected failures are
  // worked out from where it stands. From a count ending in 0, the appends with i = 0, 10 and 20
  // fail; from one ending in 5, those with i = 5 and 15.
  uint32_t start = ApgCachedFrame::FailureCount();
  int failures = 0;
  for (uint32_t i = 0; i < 25; i++) {
    bool failed = !c->Append(&byte, 1);
    EXPECT_EQ((start + i + 1) % 10 == 1, failed) << i;
    failures += failed;
  }
  // A failed append must add nothing, so the length equals the number of successes.
  EXPECT_EQ(25u - failures, c->Length());
}

TEST_F(SmartSorterTest, AnObjectLengthAboveTheCapSizesNothing) {
  // The frame declares an object of 0x200000 bytes but carries only the 12 of its header. The
  // sorter below has a budget of twice that length, so the refusal has to come from the cap on the
  // length.
  Bytes start = guideenc::Frame(0xC0, guideenc::ObjectHeader(0x80, 1, 0, 9), FrameShape(), 0x200000, 12);
  Bytes ok = guideenc::Stream(guideenc::Frames(guideenc::ObjectHeader(0x80, 1, 0, 10), FrameShape()));
  guideenc::Append(&start, ok);
  ref<ApgFileFrameIter> s = Source(start);
  ref<ApgSmartSorter> smart = new (pool) ApgSmartSorter(s.get(), 1 << 22);
  ref<ApgNonSorter> frames = new (pool) ApgNonSorter(s.get());
  frames->Start();
  ref<ApgFieldLexer> lexer = new (pool) ApgFieldLexer(frames.get());
  smart->TakeObject(lexer.get(), frames.get());
  EXPECT_EQ(0u, smart->ObjectsQueued());
  EXPECT_EQ(1u, smart->Collector().droppedCuzFull[0]);
  // The frame source moves on first and the lexer reloads after it; in the other order the lexer
  // would still be reading the refused object.
  frames->AdvanceToNextStartFrame();
  lexer->Reload();
  smart->TakeObject(lexer.get(), frames.get());
  EXPECT_EQ(1u, smart->ObjectsQueued()) << "the next object is read as usual";
}

TEST_F(SmartSorterTest, AnObjectAbove64KiBIsReadWhole) {
  Bytes o = guideenc::ObjectHeader(0x80, 1, 0, 11);
  // The object is 70012 bytes long, which a 16-bit length would wrap to 4476. The last byte
  // differs from the filling so that a cut or shifted copy shows.
  o.resize(12 + 70000, 0x5A);
  o.back() = 0x77;
  ref<ApgFileFrameIter> s = Source(guideenc::Stream(guideenc::Frames(o, FrameShape())));
  ref<ApgSmartSorter> smart = new (pool) ApgSmartSorter(s.get(), 65536);
  ref<ApgNonSorter> frames = new (pool) ApgNonSorter(s.get());
  frames->Start();
  ref<ApgFieldLexer> lexer = new (pool) ApgFieldLexer(frames.get());
  smart->TakeObject(lexer.get(), frames.get());
  ASSERT_EQ(1u, smart->ObjectsQueued()) << "alone, it is queued over the budget";
  smart->AdvanceToNextStartFrame();
  ASSERT_TRUE(smart->HasFrame());
  ref<ApgFieldLexer> reader = new (pool) ApgFieldLexer(smart.get());
  // This skips the header and all but one of the body bytes, 70011 in total, so the next read
  // yields byte 70012, the last.
  reader->SkipBytes(12 + 69999);
  EXPECT_EQ(0x77u, reader->ReadBits(8)) << "the last byte of the object";
  EXPECT_TRUE(reader->IsValid());
  reader->ReadBits(8);
  EXPECT_FALSE(reader->IsValid()) << "and nothing after it";
}

// The worker is a process of its own: a shared pool and a main thread.
class SmartSorterWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreateShared("guidesort", 8 << 20, reinterpret_cast<void*>(0x51000000), &pool));
    main = ZelThread::CreateMainThread(pool, "guidesort_test");
    ZelThread::SetCurrentPool(pool);
    ApgRegisterObjectClass(guidetest::kTestType, guidetest::CreateTestObject);
  }
  void TearDown() override {
    // The class registry outlives the test, so the entry is taken back.
    ApgRegisterObjectClass(guidetest::kTestType, nullptr);
    if (file) fclose(file);
    ZelThread::SetCurrentPool(nullptr);
    // The pool was not made with new here, so its destructor is called directly, after the thread
    // has stopped using it as the current pool.
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  FILE* file = nullptr;
  Bytes stream;
};

TEST_F(SmartSorterWorkerTest, AWholeStreamThroughTheWorker) {
  guidetest::CurrentPrograms().body = {{eEOP, 0, 0, {}}};
  for (uint32_t id = 1; id <= 30; id++) {
    FrameShape shape;
    shape.carousel = static_cast<uint8_t>(1u << (id % 7));
    // Small frames split the larger objects: id 4 has 12 + 160 bytes and needs at least three.
    shape.maxFrame = 64;
    Bytes o = guideenc::ObjectHeader(guidetest::kTestType, 1, 0, id);
    o.resize(12 + 40 * (id % 5));
    guideenc::Append(&stream, guideenc::Stream(guideenc::Frames(o, shape)));
  }
  // The file reads the vector's memory in place, so the stream must not grow after this and must
  // outlive the file. It is a member, and TearDown() closes the file.
  file = fmemopen(stream.data(), stream.size(), "r");
  ref<ApgFileFrameIter> source = new (pool) ApgFileFrameIter(file);
  source->AddFilter(0x100, 1, 0xFF);
  source->AddInterestedType(guidetest::kTestType);
  ref<guidetest::RecordingRunlet> runlet = new (pool) guidetest::RecordingRunlet();
  ref<ApgSmartSorter> sorter = new (pool) ApgSmartSorter(source.get(), 65536);
  ref<ApgReader> reader = new (pool) ApgReader(runlet.get(), source.get(), sorter.get());
  reader->Run();
  EXPECT_NE(0, sorter->ThreadId());
  std::set<uint32_t> ids;
  for (const guidetest::Recorded& r : runlet->log) ids.insert(r.id);
  EXPECT_EQ(30u, ids.size());
  // The set shows that no object is missing, the size of the log that none came twice.
  EXPECT_EQ(30u, runlet->log.size()) << "each object once";
  // As the manager does after the end of a stream: restart and read again.
  sorter->Restart();
  reader->Run();
  EXPECT_EQ(60u, runlet->log.size()) << "the replayed stream once more";
  // The worker has to end before TearDown() destroys the pool it shares.
  sorter->Stop();
  EXPECT_EQ(0, sorter->ThreadId());
}

}  // namespace

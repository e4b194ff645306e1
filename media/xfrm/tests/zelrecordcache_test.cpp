// The record cache over a clip on a mounted volume: what it reads (the disk
// counts the transfers), how it shares slots and read-ahead, what it does
// with bad records, and how it stops.
#include "media/xfrm/zelrecordcache.h"

#include <algorithm>

#include "media/xfrm/tests/mediavolume.h"
#include "media/xfrm/zelclipformat.h"
#include "media/xfrm/zelxfrm.h"
#include "platform/diskio.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelbyteorder.h"

namespace {

using mediatest::MediaVolume;
using Slot = ZelRecordSlot;

class RecordCacheTest : public MediaVolume {
 protected:
  void SetUp() override {
    MediaVolume::SetUp();
    clip = SmallClip(12);
    ASSERT_EQ(0, FsMpStream::Play(clip, kRecBytes, 0));
    for (auto& b : bufs) b = new (pool) ZelXfrmBufPes(kOwnerMom);
  }
  void TearDown() override {
    for (auto& b : bufs) b = nullptr;
    FsMpStream::Stop(clip, true);
    MediaVolume::TearDown();
  }
  static constexpr uint32_t kRecBytes = 0x20000;
  ZelStatus Get(int32_t count, int32_t first, int32_t unweighted, uint32_t stream = 0) {
    ZelXfrmBufPes* list[8];
    for (int32_t i = 0; i < count; i++) list[i] = bufs[i].get();
    return cache->GetMultipleBufInt(list, count, stream ? stream : clip, first, unweighted);
  }
  void Put(int32_t i) { bufs[i]->ReturnMemoryChunk(); }
  std::vector<int32_t> States() {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < cache->nSlotsM; i++) s.push_back(cache->aSlotsM[i].nStateM);
    return s;
  }
  int32_t SlotOf(int32_t state, int32_t record) {
    for (int32_t i = 0; i < cache->nSlotsM; i++)
      if (cache->aSlotsM[i].nStateM == state && cache->aSlotsM[i].nRecordM == record) return i;
    return -1;
  }
  // The first byte of buffer i's first segment: its record's seed.
  uint8_t Seed(int32_t i) { return bufs[i]->Segment(0)->Data()[0]; }

  uint32_t clip = 0;
  ref<ZelXfrmBufPes> bufs[8];
};

TEST_F(RecordCacheTest, ReadAheadServesTheNextRequestWithoutARead) {
  StartCache(2);
  uint32_t before = KeluDiskFaults::Transfers();
  // One weighted reader, one record asked: its share is both slots.
  ASSERT_EQ(0, Get(1, 1, 0));
  EXPECT_EQ(before + 1, KeluDiskFaults::Transfers()) << "needed and read-ahead in one read";
  EXPECT_EQ(0, Seed(0));
  EXPECT_EQ(0, bufs[0]->nRecordIndexM);
  EXPECT_EQ(1, bufs[0]->cSegmentsM);
  EXPECT_EQ(0, bufs[0]->nITimeIndexM);
  EXPECT_EQ(1000000000, bufs[0]->ITime());
  EXPECT_EQ(nullptr, bufs[0]->validate(1));
  int32_t ahead = SlotOf(Slot::kReady, 2);
  ASSERT_GE(ahead, 0);
  Put(0);
  before = KeluDiskFaults::Transfers();
  // The record read ahead is handed out as it is.
  ASSERT_EQ(0, Get(1, 2, 1));
  EXPECT_EQ(before, KeluDiskFaults::Transfers());
  EXPECT_EQ(cache->aSlotsM[ahead].pChunkM, bufs[0]->pChunkM);
  EXPECT_EQ(Slot::kInUse, cache->aSlotsM[ahead].nStateM);
  EXPECT_EQ(1, Seed(0));
  Put(0);
  EXPECT_EQ((std::vector<int32_t>{Slot::kFree, Slot::kFree}), States());
}

TEST_F(RecordCacheTest, UnweightedRequestsTakeOnlyWhatTheyNeed) {
  StartCache(4);
  ASSERT_EQ(0, Get(2, 3, 1));
  EXPECT_EQ(2, Seed(0));
  EXPECT_EQ(3, Seed(1));
  std::vector<int32_t> s = States();
  EXPECT_EQ(2, std::count(s.begin(), s.end(), Slot::kInUse));
  EXPECT_EQ(2, std::count(s.begin(), s.end(), Slot::kFree));
  EXPECT_EQ(1, cache->aWindowsM[0].nFreeM) << "no rate counted";
  Put(0);
  Put(1);
}

TEST_F(RecordCacheTest, AStaleReadAheadGoesToAnotherStream) {
  StartCache(2);
  ASSERT_EQ(0, Get(1, 1, 0));
  Put(0);
  int32_t ahead = SlotOf(Slot::kReady, 2);
  ASSERT_GE(ahead, 0);
  uint32_t other = SmallClip(4);
  ASSERT_EQ(0, FsMpStream::Play(other, kRecBytes, 0));
  // A reader of the other stream with a share of both slots: not yet due,
  // the slot read ahead for the first stream stays.
  ZelTime now = ZelRecordCache::Now();
  cache->AddToWeight(cache->FindWindow(other, ZelThread::CurrentPid(), 1, now), now, 50);
  cache->aSlotsM[ahead].dueM = now + ZelTime(60 * ZelTime::kNsPerSec);
  ASSERT_EQ(0, Get(1, 3, 0, other));
  EXPECT_EQ(Slot::kReady, cache->aSlotsM[ahead].nStateM);
  EXPECT_EQ(clip, cache->aSlotsM[ahead].nStreamM);
  Put(0);
  // Past due: its second pass reads ahead into it.
  cache->aSlotsM[ahead].dueM = ZelTime(1);
  ASSERT_EQ(0, Get(1, 1, 0, other));
  EXPECT_EQ(other, cache->aSlotsM[ahead].nStreamM);
  EXPECT_EQ(Slot::kReady, cache->aSlotsM[ahead].nStateM);
  EXPECT_EQ(2, cache->aSlotsM[ahead].nRecordM);
  Put(0);
  FsMpStream::Stop(other, true);
}

TEST_F(RecordCacheTest, APartialReadKeepsWhatWasReadAndReadsTheRestAlone) {
  StartCache(4);
  // Records 11 and 12 exist, 13 and 14 do not: the one read answers 0x11023
  // with 2 done.
  uint32_t before = KeluDiskFaults::Transfers();
  EXPECT_EQ(0x11023, Get(4, 11, 1));
  EXPECT_GE(KeluDiskFaults::Transfers(), before + 1);
  EXPECT_EQ((std::vector<int32_t>{Slot::kFree, Slot::kFree, Slot::kFree, Slot::kFree}), States())
      << "nothing stays claimed";
  for (auto& b : bufs) EXPECT_EQ(nullptr, b->pChunkM);
  // The two that exist come back in one request; read-ahead past the end
  // is dropped.
  ASSERT_EQ(0, Get(2, 11, 0));
  EXPECT_EQ(10, Seed(0));
  EXPECT_EQ(11, Seed(1));
  Put(0);
  Put(1);
  std::vector<int32_t> s = States();
  EXPECT_EQ(0, std::count(s.begin(), s.end(), Slot::kReserved));
}

TEST_F(RecordCacheTest, BadRecordsAnswerInvalidAndFreeTheirSlots) {
  StartCache(2);
  uint8_t* rec = static_cast<uint8_t*>(pool->AllocZero(kRecBytes, kOwnerMom));
  FsMpStream::Stop(clip, true);
  ASSERT_EQ(0, FsMpStream::Record(clip, kRecBytes, 0));
  // Record 3 with no segments; record 4 whose one segment runs past the
  // record.
  ASSERT_EQ(0, FsStream::Write(clip, 3, rec, kRecBytes));
  zelclip::PutRecordHeader(rec, 1, -1);
  ZelPutBe32(rec + 4, 0x7FFFFu << 12 | 2u << 8 | 0xE0);
  ASSERT_EQ(0, FsStream::Write(clip, 4, rec, kRecBytes));
  struct Case {
    int32_t record;
    const char* text;
  } cases[] = {{3, "Have a buffer (0) with zero segmentsDid someone zero memory?"},
               {4, "Get Validate (buffer 0) 1 segemnts failed"}};
  logtest::LogCollector log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(errXfrmInvalidBuffer, Get(1, c.record, 1));
    EXPECT_EQ((std::vector<int32_t>{Slot::kFree, Slot::kFree}), States());
    EXPECT_EQ(nullptr, bufs[0]->pChunkM);
    EXPECT_EQ(0, bufs[0]->cSegmentsM);
    EXPECT_EQ(-1, bufs[0]->nRecordIndexM);
    EXPECT_TRUE(log.Saw(c.text)) << c.text;
    if (HasFailure()) log.Print();
  }
}

TEST_F(RecordCacheTest, RateWindowsAgeAndAreTakenOver) {
  StartCache(2);
  ZelTime t0(100 * ZelTime::kNsPerSec);
  auto at = [&](int64_t s) { return t0 + ZelTime(s * ZelTime::kNsPerSec); };
  int32_t w = cache->FindWindow(7, 1, 1, t0);
  ASSERT_EQ(0, w);
  cache->AddToWeight(w, t0, 30);
  cache->AddToWeight(w, at(3), 10);
  EXPECT_EQ(40, cache->GetWeight(w, at(5)));
  EXPECT_EQ(10, cache->GetWeight(w, at(12))) << "the first second's bucket has aged out";
  EXPECT_EQ(0, cache->GetWeight(w, at(40)));
  // total 40 gives b = 25: 0.4 s a record; none gives a second.
  cache->AddToWeight(w, at(40), 40);
  EXPECT_EQ(400000000, cache->ExpectedInterval(w));
  EXPECT_EQ(1000000000, cache->ExpectedInterval(-1));
  for (int32_t pid = 2; pid <= 4; pid++) EXPECT_EQ(pid - 1, cache->FindWindow(7, pid, 1, at(41)));
  EXPECT_EQ(-1, cache->FindWindow(7, 5, 0, at(41)));
  // Window 0 idle for 12 s counts as free for a new pair.
  EXPECT_EQ(0, cache->FindWindow(8, 9, 1, at(52)));
  EXPECT_EQ(0, cache->GetWeight(0, at(52)));
}

TEST_F(RecordCacheTest, TooFewSlotsWaitUpToTheDeadlineThenAnswerCancelled) {
  StartCache(2);
  ASSERT_EQ(0, Get(2, 1, 1));
  ref<ZelXfrmBufPes> third(new (pool) ZelXfrmBufPes(kOwnerMom));
  ZelXfrmBufPes* one[] = {third.get()};
  EXPECT_EQ(errXfrmAllocCancelled, cache->GetMultipleBufInt(one, 1, clip, 5, 1));
  EXPECT_EQ((std::vector<int32_t>{Slot::kInUse, Slot::kInUse}), States());
  Put(1);
  ASSERT_EQ(0, cache->GetMultipleBufInt(one, 1, clip, 5, 1));
  EXPECT_EQ(4, third->Segment(0)->Data()[0]);
  third->ReturnMemoryChunk();
  Put(0);
}

class RegionLender : public ZelRecordRegion {
 public:
  explicit RegionLender(uint8_t* start) : start_(start) {}
  int32_t GetContiguousRegionSize() override { return 0x40000; }
  void* TakeContiguousRegion(int32_t) override {
    if (taken) return nullptr;
    taken = 1;
    return start_;
  }
  int32_t ReturnContiguousRegion(void* address) override {
    if (address != start_) return 0;
    taken = 0;
    returned++;
    return 1;
  }
  int32_t taken = 0, returned = 0;

 private:
  uint8_t* start_;
};

TEST_F(RecordCacheTest, StoppingWaitsForSlotsInUseAndKeepsTheirSemaphores) {
  uint8_t* region = static_cast<uint8_t*>(pool->Alloc(0x40000, kOwnerMom));
  RegionLender lender(region);
  StartCache(4, 0, &lender);
  // Slot 0 or 1 is from the region; hold one region slot in use.
  ASSERT_EQ(0, Get(1, 1, 1));
  int32_t held = SlotOf(Slot::kInUse, 1);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, cache->aSlotsM[held].nFromPoolM);
  cache->Shutdown();
  EXPECT_EQ(ZelRecordCache::kStopping, cache->nStateM);
  for (int32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i == held, cache->aSlotsM[i].pChunkM != nullptr);
    EXPECT_EQ(i == held, cache->aSlotsM[i].pSemaM != nullptr) << "only the busy slot keeps its semaphore";
  }
  EXPECT_EQ(0, lender.returned) << "a region slot is busy";
  // A request to a cache that is stopping is refused, not an assertion.
  ref<ZelXfrmBufPes> late(new (pool) ZelXfrmBufPes(kOwnerMom));
  ZelXfrmBufPes* one[] = {late.get()};
  EXPECT_EQ(errXfrmInvalidBuffer, cache->GetMultipleBufInt(one, 1, clip, 2, 1));
  Put(0);
  EXPECT_EQ(ZelRecordCache::kNotStarted, cache->nStateM);
  EXPECT_EQ(nullptr, cache->aSlotsM[held].pSemaM);
  EXPECT_EQ(1, lender.returned);
  EXPECT_EQ(errXfrmInvalidBuffer, cache->GetMultipleBufInt(one, 1, clip, 2, 1));
  EXPECT_EQ(errXfrmNoResource, cache->ReleaseMultipleBufInt(one, 1));
  pool->Free(region);
}

}  // namespace

// The log ring on a real image: made log, framing of records over pages
// (read back with a decoder of our own), the reader's cursor at the end of
// a page, sync, laps of the ring, damaged pages and the overflow limit.
#include "mfs/fslog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mfs/fsbuffer.h"
#include "mfs/tests/bitcrc.h"
#include "mfs/tests/fsdiskfixture.h"

namespace {

using fsdisktest::MakeImage;
using fsdisktest::ReadImage;
using fsdisktest::WriteImage;

constexpr uint32_t kFirst = 1;  // the log's first sector

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = v >> 24, p[1] = v >> 16, p[2] = v >> 8, p[3] = v;
}

// A page as the disk holds it, checked by our own decoder.
struct Page {
  uint32_t number, crc, overflow, used;
  bool crcOk;
  std::vector<uint8_t> data;
};

// A record of `size` bytes whose bytes tell where they belong.
std::vector<uint8_t> Record(uint32_t size, uint8_t seed) {
  std::vector<uint8_t> r(size);
  for (uint32_t i = 0; i < size; i++) r[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return r;
}

class LogTest : public fsdisktest::Fixture {
 protected:
  void SetUp() override {
    StartHeap(2 << 20, false);
    image = MakeImage("hda10.img", 2048 * 512);
    MapDisks("/dev/hda10=" + image);
    disk.reset(new FsPhysDisk(nullptr, "/dev/hda10"));
    StartGlobals(disk.get());
  }
  void TearDown() override {
    logs.clear();
    disk.reset();
    Fixture::TearDown();
  }

  FsLog* Open(uint32_t cPages, uint32_t start, uint8_t mode, bool format, ZelStatus* status) {
    ZelStatus alloc = 0;
    FsLog* log = FsNew<FsLog>(&alloc, kFirst, cPages, start, mode, format, status);
    EXPECT_NE(log, nullptr);
    logs.emplace_back(log);
    return log;
  }
  FsLog* Made(uint32_t cPages) {
    ZelStatus st = -1;
    FsLog* log = Open(cPages, 0, FsLog::kModeAppend, true, &st);
    EXPECT_EQ(st, 0);
    return log;
  }
  Page Disk(uint32_t sector) {
    std::string s = ReadImage(image, uint64_t{sector} * 512, 512);
    std::vector<uint8_t> b(s.begin(), s.end());
    Page p{Be32(&b[0]), Be32(&b[4]), Be32(&b[8]), Be32(&b[12]), false, {}};
    std::vector<uint8_t> c = b;
    PutBe32(&c[4], 0xDEADF00D);
    p.crcOk = BitCrc(c.data(), 512) == p.crc;
    p.data.assign(b.begin() + 16, b.end());
    return p;
  }
  // A sealed page image of our own at the sector.
  void PutPage(uint32_t sector, uint32_t number, uint32_t overflow, uint32_t used) {
    std::vector<uint8_t> b(512, 0);
    PutBe32(&b[0], number);
    PutBe32(&b[4], 0xDEADF00D);
    PutBe32(&b[8], overflow);
    PutBe32(&b[12], used);
    PutBe32(&b[4], BitCrc(b.data(), 512));
    WriteImage(image, uint64_t{sector} * 512, std::string(b.begin(), b.end()));
  }
  // Every record from the reader, until the end of the log.
  std::vector<std::vector<uint8_t>> ReadAll(FsLog* reader, ZelStatus* end) {
    std::vector<std::vector<uint8_t>> out;
    for (int guard = 0; guard < 10000; guard++) {
      uint32_t size = 0;
      EXPECT_EQ(reader->PeekRecordLength(&size), 0);
      std::vector<uint8_t> r(size);
      ZelStatus st = reader->GetRecord(r.data(), size);
      if (st != 0) {
        *end = st;
        return out;
      }
      if (size) out.push_back(r);
    }
    ADD_FAILURE() << "reader never ended";
    return out;
  }

  struct Unref {
    void operator()(FsLog* log) const { delete log; }
  };
  std::string image;
  std::unique_ptr<FsDisk> disk;
  std::vector<std::unique_ptr<FsLog, Unref>> logs;
};

TEST_F(LogTest, MadeLogHoldsPageZeroAndUnwrittenPages) {
  FsLog* log = Made(6);
  Page p0 = Disk(kFirst);
  EXPECT_TRUE(p0.crcOk);
  EXPECT_EQ(p0.number, 0u);
  EXPECT_EQ(p0.overflow, 0u);
  EXPECT_EQ(p0.used, 2u);
  EXPECT_EQ(std::vector<uint8_t>(496, 0), p0.data);
  for (uint32_t s = kFirst + 1; s < kFirst + 6; s++) {
    Page p = Disk(s);
    EXPECT_TRUE(p.crcOk) << s;
    EXPECT_EQ(p.number, 0xFFFFFFFFu) << s;
    EXPECT_EQ(p.used, 0u) << s;
  }
  EXPECT_EQ(Disk(kFirst + 6).crc, 0u);  // past the log: untouched
  EXPECT_EQ(log->CurrentPage(), 0u);

  // Head 0, tail 0; a reader finds nothing.
  uint32_t head = 9, tail = 9;
  EXPECT_EQ(log->Scan(0, &head, &tail), 0);
  EXPECT_EQ(head, 0u);
  EXPECT_EQ(tail, 0u);
  ZelStatus st = -1;
  FsLog* reader = Open(6, 0, FsLog::kModeRead, false, &st);
  ASSERT_EQ(st, 0);
  ZelStatus end = 0;
  EXPECT_TRUE(ReadAll(reader, &end).empty());
  EXPECT_EQ(end, errFsLogEnd);
}

TEST_F(LogTest, RecordsOfEverySizeComeBackWhole) {
  // Sizes around the page's limits: a record filling the rest of a page
  // exactly (494 after the first slot), one leaving fewer than 18 bytes,
  // one spanning three pages, the largest.
  const std::vector<uint32_t> sizes = {24, 40, 494, 24, 470, 1000, 1, 1560, 477, 478, 2, 300};
  FsLog* log = Made(64);
  std::vector<std::vector<uint8_t>> want;
  for (size_t i = 0; i < sizes.size(); i++) {
    want.push_back(Record(sizes[i], static_cast<uint8_t>(i)));
    ASSERT_EQ(log->AppendRecord(want.back().data(), sizes[i]), 0) << i;
  }
  ASSERT_EQ(log->Sync(), 0);
  ZelStatus st = -1;
  FsLog* reader = Open(64, 0, FsLog::kModeRead, false, &st);
  ASSERT_EQ(st, 0);
  ZelStatus end = 0;
  auto got = ReadAll(reader, &end);
  EXPECT_EQ(end, errFsLogEnd);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << "record " << i;
}

TEST_F(LogTest, PagesFrameRecordsAsDecodedByHand) {
  FsLog* log = Made(16);
  auto a = Record(494, 1), b = Record(1000, 2), c = Record(30, 3);
  ASSERT_EQ(log->AppendRecord(a.data(), 494), 0);
  ASSERT_EQ(log->AppendRecord(b.data(), 1000), 0);
  ASSERT_EQ(log->AppendRecord(c.data(), 30), 0);
  ASSERT_EQ(log->Sync(), 0);

  // Page 1: slot 494 at 0, the record fills the page, no slot after it.
  Page p1 = Disk(kFirst + 1);
  EXPECT_TRUE(p1.crcOk);
  EXPECT_EQ(p1.number, 1u);
  EXPECT_EQ(p1.overflow, 0u);
  EXPECT_EQ(p1.used, 496u);
  EXPECT_EQ(p1.data[0] * 256 + p1.data[1], 494);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), p1.data.begin() + 2));
  // Page 2: the 1000-byte record begins at offset 0 (overflow 0).
  Page p2 = Disk(kFirst + 2);
  EXPECT_EQ(p2.number, 2u);
  EXPECT_EQ(p2.overflow, 0u);
  EXPECT_EQ(p2.used, 496u);
  EXPECT_EQ(p2.data[0] * 256 + p2.data[1], 1000);
  // Page 3: 506 bytes outstanding, the page full of them.
  Page p3 = Disk(kFirst + 3);
  EXPECT_EQ(p3.overflow, 506u);
  EXPECT_EQ(p3.used, 496u);
  // Page 4: the last 10 bytes, a slot with 30, the record, a zero slot.
  Page p4 = Disk(kFirst + 4);
  EXPECT_EQ(p4.overflow, 10u);
  EXPECT_EQ(p4.used, 10u + 2 + 30 + 2);
  EXPECT_TRUE(std::equal(b.end() - 10, b.end(), p4.data.begin()));
  EXPECT_EQ(p4.data[10] * 256 + p4.data[11], 30);
  EXPECT_EQ(p4.data[42] * 256 + p4.data[43], 0);

  // A reader opened at the middle page skips the record begun before it.
  ZelStatus st = -1;
  FsLog* reader = Open(16, 3, FsLog::kModeRead, false, &st);
  ASSERT_EQ(st, 0);
  ZelStatus end = 0;
  auto got = ReadAll(reader, &end);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], c);
}

// A continuation that ends at data offset 495 or 496 leaves the reader's
// cursor there when it opens on that page: no length slot can start there.
TEST_F(LogTest, ReaderOpenedWhereAContinuationEndsAt495Or496) {
  for (uint32_t tailBytes : {495u, 496u}) {
    SCOPED_TRACE(tailBytes);
    FsLog* log = Made(16);
    auto a = Record(494 + tailBytes, 5), b = Record(60, 6);
    ASSERT_EQ(log->AppendRecord(a.data(), static_cast<uint32_t>(a.size())), 0);
    ASSERT_EQ(log->AppendRecord(b.data(), 60), 0);
    ASSERT_EQ(log->Sync(), 0);
    Page p2 = Disk(kFirst + 2);
    EXPECT_EQ(p2.overflow, tailBytes);
    EXPECT_EQ(p2.used, tailBytes);

    ZelStatus st = -1;
    FsLog* reader = Open(16, 2, FsLog::kModeRead, false, &st);
    ASSERT_EQ(st, 0);
    uint32_t size = 99;
    EXPECT_EQ(reader->PeekRecordLength(&size), 0);
    EXPECT_EQ(size, 0u);
    ZelStatus end = 0;
    auto got = ReadAll(reader, &end);
    EXPECT_EQ(end, errFsLogEnd);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], b);
    logs.clear();
  }
}

TEST_F(LogTest, WrongSizeReadsNothing) {
  FsLog* log = Made(8);
  auto a = Record(100, 1);
  ASSERT_EQ(log->AppendRecord(a.data(), 100), 0);
  ASSERT_EQ(log->Sync(), 0);
  ZelStatus st = -1;
  FsLog* reader = Open(8, 0, FsLog::kModeRead, false, &st);
  ASSERT_EQ(st, 0);
  std::vector<uint8_t> r(100);
  EXPECT_EQ(reader->GetRecord(r.data(), 0), 0);  // page 0's empty slot
  EXPECT_EQ(reader->GetRecord(r.data(), 99), errFsLogSizeMismatch);
  EXPECT_EQ(reader->GetRecord(r.data(), 100), 0);
  EXPECT_EQ(r, a);
}

TEST_F(LogTest, SyncSendsTheNextRecordToANewPage) {
  FsLog* log = Made(8);
  auto a = Record(24, 1), b = Record(24, 2);
  ASSERT_EQ(log->AppendRecord(a.data(), 24), 0);
  ASSERT_EQ(log->Sync(), 0);
  EXPECT_EQ(Disk(kFirst + 1).used, 28u);
  ASSERT_EQ(log->AppendRecord(b.data(), 24), 0);
  ASSERT_EQ(log->Sync(), 0);
  Page p1 = Disk(kFirst + 1), p2 = Disk(kFirst + 2);
  EXPECT_EQ(p1.used, 28u);  // never appended to again
  EXPECT_EQ(p2.number, 2u);
  EXPECT_EQ(p2.used, 28u);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), p2.data.begin() + 2));
  EXPECT_EQ(log->CurrentPage(), 2u);
  // A clean log writes nothing on Sync.
  KeluDiskFaults::Trace(true);
  ASSERT_EQ(log->Sync(), 0);
  EXPECT_TRUE(KeluDiskFaults::WriteTrace().empty());
}

TEST_F(LogTest, ScanEndsAtAnOlderLapAndRefusesStrangePages) {
  const uint32_t n = 4;
  PutPage(kFirst + 0, 4, 0, 0);  // page 4 (second lap)
  PutPage(kFirst + 1, 5, 0, 0);  // page 5
  PutPage(kFirst + 2, 2, 0, 0);  // page 2: one lap older than 6
  PutPage(kFirst + 3, 3, 0, 0);
  ZelStatus st = -1;
  FsLog* log = Open(n, 4, FsLog::kModeAppend, false, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(log->CurrentPage(), 5u);
  uint32_t head = 0, tail = 0;
  EXPECT_EQ(log->Scan(4, &head, &tail), 0);
  EXPECT_EQ(head, 4u);
  EXPECT_EQ(tail, 5u);

  PutPage(kFirst + 2, 1, 0, 0);  // neither 6, -1 nor 2
  EXPECT_EQ(log->Scan(4, &head, &tail), errFsLogDamaged);
  FsLog* again = Open(n, 4, FsLog::kModeAppend, false, &st);
  (void)again;
  EXPECT_EQ(st, errFsLogDamaged);

  // A page whose CRC does not match.
  PutPage(kFirst + 2, 6, 0, 0);
  std::string byte(1, 'x');
  WriteImage(image, uint64_t{kFirst + 2} * 512 + 100, byte);
  EXPECT_EQ(log->Scan(4, &head, &tail), errFsLogDamaged);
}

TEST_F(LogTest, ReadingAnUnwrittenOrOlderPageIsTheEnd) {
  FsLog* log = Made(4);
  auto a = Record(24, 1);
  ASSERT_EQ(log->AppendRecord(a.data(), 24), 0);
  ASSERT_EQ(log->Sync(), 0);
  EXPECT_EQ(log->ReadLogicalPage(1), 0);
  EXPECT_EQ(log->ReadLogicalPage(2), errFsLogEnd);  // unwritten
  EXPECT_EQ(log->ReadLogicalPage(5), errFsLogEnd);  // holds 1, a lap older
  EXPECT_EQ(log->ReadLogicalPage(0), 0);
  PutPage(kFirst + 3, 2, 0, 0);
  EXPECT_EQ(log->ReadLogicalPage(3), errFsLogDamaged);
}

// The reader checks every page it moves to, not only the scan: a page
// damaged after the reader was opened ends the walk as a damaged log, and
// no record is made of its bytes.
TEST_F(LogTest, APageDamagedUnderTheReaderIsADamagedLog) {
  FsLog* log = Made(8);
  auto a = Record(300, 1), b = Record(300, 2);
  ASSERT_EQ(log->AppendRecord(a.data(), 300), 0);  // page 1
  ASSERT_EQ(log->AppendRecord(b.data(), 300), 0);  // pages 1 and 2
  ASSERT_EQ(log->Sync(), 0);
  ZelStatus ost = -1;
  FsLog* reader = Open(8, 0, FsLog::kModeRead, false, &ost);
  ASSERT_EQ(ost, 0);
  WriteImage(image, uint64_t{kFirst + 2} * 512 + 40, std::string(1, 'x'));
  ASSERT_FALSE(Disk(kFirst + 2).crcOk);
  ZelStatus end = 0;
  EXPECT_EQ(ReadAll(reader, &end), (std::vector<std::vector<uint8_t>>{a}));
  EXPECT_EQ(end, errFsLogDamaged);
}

TEST_F(LogTest, AppendingStopsBeforePagesRecoveryNeeds) {
  const uint32_t n = 8;
  FsLog* log = Made(n);
  std::vector<std::vector<uint8_t>> stored;
  ZelStatus st = 0;
  for (int i = 0; i < 100 && st == 0; i++) {
    auto r = Record(300, static_cast<uint8_t>(i));
    st = log->AppendRecord(r.data(), 300);
    if (st == 0) stored.push_back(r);
  }
  EXPECT_EQ(st, errFsLogOverflow);
  // Never past synced page (0) + cPages - 3.
  EXPECT_LE(log->CurrentPage(), n - 3);
  EXPECT_TRUE(log->FTooFull());
  ASSERT_EQ(log->Sync(), 0);
  // Nothing recovery needs was overwritten: page 0 is still page 0, and
  // every record that was accepted reads back.
  EXPECT_EQ(Disk(kFirst).number, 0u);
  ZelStatus ost = -1;
  FsLog* reader = Open(n, 0, FsLog::kModeRead, false, &ost);
  ASSERT_EQ(ost, 0);
  ZelStatus end = 0;
  EXPECT_EQ(ReadAll(reader, &end), stored);
  EXPECT_EQ(end, errFsLogEnd);

  // Once a sync has moved the synced page, the ring is reused.
  ASSERT_EQ(log->SetSyncedPage(log->CurrentPage()), 0);
  EXPECT_EQ(log->SetSyncedPage(1), 0);  // never lowered
  EXPECT_EQ(log->SyncedPage(), n - 3);
  auto r = Record(300, 200);
  EXPECT_EQ(log->AppendRecord(r.data(), 300), 0);
}

// A record that reaches a page the cache cannot give (the heap is full and
// the merged write of the retired pages failed, so they wait for the next
// sync) is carried into that page by the next append: the page number is
// not skipped, and the records after it are not lost.
TEST_F(LogTest, ARecordCutOffByAFullHeapIsCarriedIntoTheNextPage) {
  // Sizes of the cut record: its rest fits the next page, or spans three.
  for (uint32_t size : {500u, 1560u}) {
    SCOPED_TRACE(size);
    FsLog* log = Made(16);
    auto a = Record(600, 1), b = Record(size, 2), c = Record(100, 3);
    ASSERT_EQ(log->AppendRecord(a.data(), 600), 0);  // pages 1 and 2, 108 bytes used
    const uint32_t owed = size - 388;                 // 388 bytes fit on page 2

    std::vector<void*> blocks;
    for (uint32_t bytes : {4096u, 512u, 64u, 8u})
      while (void* p = FsAlloc(bytes)) blocks.push_back(p);
    std::vector<FsBuffer*> held;
    while (FsBuffer* h = pVolumeG->GetFreeBuffer(true)) held.push_back(h);
    KeluDiskFaults::FailSector(kFirst + 1);
    EXPECT_NE(log->AppendRecord(b.data(), size), 0);
    EXPECT_EQ(log->CurrentPage(), 2u);

    KeluDiskFaults::Reset();
    for (void* p : blocks) FsFree(p);
    for (FsBuffer* h : held) h->Release();
    ASSERT_EQ(log->AppendRecord(c.data(), 100), 0);
    ASSERT_EQ(log->Sync(), 0);

    Page p2 = Disk(kFirst + 2), p3 = Disk(kFirst + 3);
    EXPECT_EQ(p2.used, 496u);
    EXPECT_TRUE(p3.crcOk);
    EXPECT_EQ(p3.number, 3u);
    EXPECT_EQ(p3.overflow, owed);
    EXPECT_TRUE(std::equal(b.begin() + 388, b.begin() + 388 + std::min(owed, 496u),
                           p3.data.begin()));
    ZelStatus ost = -1;
    FsLog* reader = Open(16, 0, FsLog::kModeRead, false, &ost);
    ASSERT_EQ(ost, 0);
    ZelStatus end = 0;
    EXPECT_EQ(ReadAll(reader, &end), (std::vector<std::vector<uint8_t>>{a, b, c}));
    EXPECT_EQ(end, errFsLogEnd);
    logs.clear();
  }
}

TEST_F(LogTest, TooFullKeepsTenPagesInReserve) {
  FsLog* log = Made(30);
  // Each fills one page exactly.
  auto r = Record(494, 1);
  int appended = 0;
  while (!log->FTooFull()) {
    ASSERT_EQ(log->AppendRecord(r.data(), 494), 0);
    appended++;
    ASSERT_LT(appended, 100);
  }
  // 30 - (current - 0) <= 10.
  EXPECT_EQ(log->CurrentPage(), 20u);
}

}  // namespace

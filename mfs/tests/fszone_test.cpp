// Zones and their buddy maps, in memory over a private heap, checked
// against an independent reading of the map image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mfs/fsbitmap.h"
#include "mfs/fslock.h"
#include "mfs/tests/bitcrc.h"
#include "mfs/tests/fsdiskfixture.h"
#include "mfs/fsinit.h"
#include "mfs/fszone.h"
#include "runtime/mempool.h"

namespace {

// Independent decoder: big-endian word at a byte offset.
uint32_t W(const uint8_t* p, uint32_t off) {
  return (uint32_t(p[off]) << 24) | (uint32_t(p[off + 1]) << 16) | (uint32_t(p[off + 2]) << 8) |
         p[off + 3];
}

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kZelOk, ZelMempool::CreatePrivate("fszone", 16 << 20, nullptr, &pool));
    FsSetHeap(pool, true);
  }
  void TearDown() override {
    FsSetHeap(nullptr, false);
    pool->~ZelMempool();
  }
  FsZone* Make(uint32_t nPage, uint32_t block, uint32_t first = 5000,
               FsZoneOwner owner = fsZoneMedia) {
    uint32_t cPageMap = FsZone::MapSize(nPage, block);
    FsZone* z = new (nPage, block, cPageMap)
        FsZone(true, owner, 1000, 2000, cPageMap, first, nPage, block, false);
    EXPECT_NE(nullptr, z);
    return z;
  }
  // Every set bit as (bucket, bit).
  static std::vector<std::pair<uint32_t, uint32_t>> SetBits(const FsZone* z) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t i = 0; i < z->NBucket(); i++)
      for (uint32_t j = 0; j < z->Bucket(i)->NBit(); j++)
        if (z->Bucket(i)->Test(j)) v.emplace_back(i, j);
    return v;
  }
  ZelMempool* pool = nullptr;
};

using Bits = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(ZoneTest, SizesAndBuckets) {
  EXPECT_EQ(7u, FsZone::GetCBucket(98304, 2048));
  EXPECT_EQ(1u, FsZone::MapSize(98304, 2048));
  EXPECT_EQ(17u, FsZone::GetCBucket(409600, 8));
  EXPECT_EQ(34u, FsZone::MapSize(409600, 8));
  EXPECT_EQ(1u, FsZone::GetCBucket(8, 8));
  EXPECT_EQ(16u, FsZone::GetCBucket(59998208, 2048));
  EXPECT_EQ(18u, FsZone::MapSize(59998208, 2048));

  FsZone* z = Make(409600, 8);
  EXPECT_EQ(17u, z->NBucket());
  // Bucket choice with block 8: at most 10 % waste, else the smaller run.
  struct {
    uint32_t cPage, bucket;
  } cases[] = {{8, 0}, {1, 0}, {16, 1}, {24, 1}, {30, 2}, {32, 2}, {20, 1}, {12, 0},
               {1u << 30, 16}};
  for (auto& c : cases) EXPECT_EQ(c.bucket, z->GetBucket(c.cPage, false)) << c.cPage;
  EXPECT_EQ(3u, z->GetBucket(64, true));
  EXPECT_EQ(64u, z->MpIBucketCPage(3));
}

TEST_F(ZoneTest, FreshMediaZoneImage) {
  FsZone* z = Make(98304, 2048);
  EXPECT_EQ(Bits({{4, 2}, {5, 0}}), SetBits(z));
  EXPECT_EQ(98304u, z->CPageAvail());
  EXPECT_TRUE(z->FDirty());
  EXPECT_EQ(0, z->CheckConsistency());

  // The image as it goes to disk, read by offsets.
  const uint8_t* m = z->MapImage();
  struct {
    uint32_t off, value;
  } table[] = {
      {0, 1000},   {4, 2000},       {8, 1},         {12, 0},   {16, 0},   {20, 0},
      {24, 0},     {28, 0},         {32, 2},        {44, 5000}, {48, 5000 + 98304 - 1},
      {52, 98304}, {56, 2048},      {60, 98304},    {64, 0},   {68, 7},
      // slots not significant: written as 0
      {72, 0},     {96, 0},
      // bucket 0: 64 bits
      {100, 64},   {104, 0},        {108, 0},       {112, 2},  {116, 0},  {120, 0},
      // bucket 1: 32 bits
      {128, 32},   {132, 0},        {140, 1},       {144, 0},
      // bucket 2: 16 bits; bucket 3: 8 bits
      {152, 16},   {164, 1},        {176, 8},       {192, 0},
      // bucket 4: 4 bits, bit 2 set (most significant bit first)
      {200, 4},    {204, 1},        {212, 1},       {216, 0x20000000},
      // bucket 5: 2 bits, bit 0 set
      {220, 2},    {224, 1},        {232, 1},       {236, 0x80000000},
      // bucket 6: 1 bit
      {240, 1},    {244, 0},        {252, 1},       {256, 0},
  };
  for (auto& t : table) EXPECT_EQ(t.value, W(m, t.off)) << "offset " << t.off;
}

TEST_F(ZoneTest, ApplicationZoneOfTheFormat) {
  FsZone* z = Make(409600, 8, 263302, fsZoneApplication);
  EXPECT_EQ(34u, z->CPageMap());
  // 51200 blocks = 32768 + 16384 + 2048: runs at the zone's start, in order.
  EXPECT_EQ(Bits({{11, 24}, {14, 2}, {15, 0}}), SetBits(z));
  EXPECT_EQ(409600u, z->CPageAvail());
  EXPECT_EQ(0, z->CheckConsistency());
}

TEST_F(ZoneTest, SplitAndMergeBack) {
  FsZone* z = Make(98304, 2048);
  uint32_t iPage = 0;
  uint32_t noSplit, split;
  // No free run of one block: only a split can serve it.
  EXPECT_TRUE(z->FindRun(2048, &noSplit, &split));
  EXPECT_EQ(0u, noSplit);
  EXPECT_EQ(2048u, split);
  ASSERT_EQ(0, z->AllocRun(nullptr, 7, 2048, true, &iPage));
  // The lowest bucket above with a free run is 4 (blocks 32..47): its upper
  // halves stay free at every level on the way down.
  EXPECT_EQ(5000u + 32 * 2048, iPage);
  EXPECT_EQ(Bits({{0, 33}, {1, 17}, {2, 9}, {3, 5}, {5, 0}}), SetBits(z));
  EXPECT_EQ(98304u - 2048, z->CPageAvail());
  EXPECT_EQ(0, z->CheckConsistency());

  // A free run of 8192 exists now: no split needed.
  EXPECT_TRUE(z->FindRun(8192, &noSplit, &split));
  EXPECT_EQ(8192u, noSplit);
  uint32_t iPage2 = 0;
  ASSERT_EQ(0, z->AllocRun(nullptr, 7, 8192, false, &iPage2));
  EXPECT_EQ(5000u + 36 * 2048, iPage2);

  // Freeing both merges everything back into the fresh shape.
  ASSERT_EQ(0, z->FreeRun(iPage, 2048));
  EXPECT_EQ(0, z->CheckConsistency());
  ASSERT_EQ(0, z->FreeRun(iPage2, 8192));
  EXPECT_EQ(Bits({{4, 2}, {5, 0}}), SetBits(z));
  EXPECT_EQ(98304u, z->CPageAvail());
}

TEST_F(ZoneTest, FullZoneAndFreeCounts) {
  FsZone* z = Make(48 * 8, 8);  // 48 blocks of 8
  std::vector<uint32_t> runs;
  uint32_t taken = 0;
  for (uint32_t cPage : {64u, 128u, 8u, 16u, 8u, 32u, 64u}) {
    uint32_t noSplit, split, iPage;
    ASSERT_TRUE(z->FindRun(cPage, &noSplit, &split));
    bool fSplit = noSplit != cPage;
    ASSERT_EQ(0, z->AllocRun(nullptr, 1, cPage, fSplit, &iPage));
    EXPECT_EQ(0u, (iPage - 5000) % cPage) << "aligned to its size";
    runs.push_back(iPage);
    runs.push_back(cPage);
    taken += cPage;
    EXPECT_EQ(384u - taken, z->CPageAvail());
    EXPECT_EQ(0, z->CheckConsistency());
  }
  ASSERT_EQ(384u - 320, z->CPageAvail());
  // Take the rest block by block until nothing is offered.
  uint32_t noSplit, split, iPage;
  while (z->FindRun(8, &noSplit, &split)) {
    ASSERT_EQ(0, z->AllocRun(nullptr, 1, 8, noSplit != 8, &iPage));
    runs.push_back(iPage);
    runs.push_back(8);
  }
  EXPECT_EQ(0u, z->CPageAvail());
  EXPECT_EQ(Bits{}, SetBits(z));
  EXPECT_EQ(0, z->CheckConsistency());
  for (size_t i = 0; i < runs.size(); i += 2) ASSERT_EQ(0, z->FreeRun(runs[i], runs[i + 1]));
  EXPECT_EQ(384u, z->CPageAvail());
  EXPECT_EQ(Bits({{4, 2}, {5, 0}}), SetBits(z));
}

TEST_F(ZoneTest, ConsistencyCheckCatchesCorruptMaps) {
  // Byte offsets of bucket words in the map of a 98304/2048 zone.
  constexpr uint32_t kB0 = 116, kB4 = 216, kB5 = 236, kB5Set = 224, kAvail = 60;
  struct Corruption {
    const char* what;
    uint32_t off, value;
  } cases[] = {
      {"free count", kAvail, 98304 - 2048},
      {"uncoalesced buddies", kB5, 0xC0000000},  // bit 1 of bucket 5 covers 32..63: past the end too
      {"free block inside a free run", kB0, 0x80000000},
      {"free run inside a free parent", kB4, 0xA0000000},  // bit 0 of bucket 4 lies in bucket 5's run
      {"run past the zone's end", kB4, 0x30000000},
      {"set count", kB5Set, 2},
  };
  for (auto& c : cases) {
    FsZone* z = Make(98304, 2048);
    ASSERT_EQ(0, z->CheckConsistency());
    uint8_t* m = const_cast<uint8_t*>(z->MapImage());
    m[c.off] = uint8_t(c.value >> 24);
    m[c.off + 1] = uint8_t(c.value >> 16);
    m[c.off + 2] = uint8_t(c.value >> 8);
    m[c.off + 3] = uint8_t(c.value);
    EXPECT_EQ(0xFFFF, z->CheckConsistency()) << c.what;
  }
}

TEST_F(ZoneTest, LoggedRollForward) {
  FsZone* z = Make(98304, 2048);
  // Nothing is stamped yet (log page 0): page 0 is already in the map.
  ASSERT_EQ(0, z->AllocLoggedRun(0, 5000, 2048));
  EXPECT_EQ(98304u, z->CPageAvail());
  // An allocation inside the free 32-block run splits it down.
  ASSERT_EQ(0, z->AllocLoggedRun(3, 5000 + 2048 * 3, 2048));
  EXPECT_EQ(Bits({{0, 2}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}), SetBits(z));
  EXPECT_EQ(98304u - 2048, z->CPageAvail());
  EXPECT_EQ(0, z->CheckConsistency());
  // An allocation whose own bit is free just takes it.
  ASSERT_EQ(0, z->AllocLoggedRun(4, 5000 + 2048 * 2, 2048));
  EXPECT_EQ(0, z->CheckConsistency());
  ASSERT_EQ(0, z->FreeLoggedRun(5, 5000 + 2048 * 2, 2048));
  ASSERT_EQ(0, z->FreeLoggedRun(5, 5000 + 2048 * 3, 2048));
  EXPECT_EQ(Bits({{4, 2}, {5, 0}}), SetBits(z));
  EXPECT_EQ(0, z->FreeLoggedRun(0, 5000, 2048)) << "skipped: at the stamp";
  EXPECT_EQ(98304u, z->CPageAvail());
}

TEST_F(ZoneTest, ReinitBuddiesFromUsedSectors) {
  FsZone* z = Make(48 * 8, 8);
  std::vector<uint8_t> img(FsBitmap::ImageSize(384));
  FsBitmap used(img.data(), 384, true, false);
  // Sectors 17 and 100 used: blocks 2 and 12; everything else free.
  used.Set(17);
  used.Set(100);
  ASSERT_EQ(0, z->ReinitBuddies(&used));
  EXPECT_EQ(384u - 16, z->CPageAvail());
  EXPECT_EQ(0, z->CheckConsistency());
  EXPECT_FALSE(z->Bucket(0)->Test(2));
  EXPECT_FALSE(z->Bucket(0)->Test(12));
  EXPECT_TRUE(z->Bucket(0)->Test(3));
  EXPECT_TRUE(z->Bucket(0)->Test(13));

  std::vector<uint8_t> small(FsBitmap::ImageSize(383));
  FsBitmap tooSmall(small.data(), 383, true, false);
  EXPECT_EQ(0x11028, z->ReinitBuddies(&tooSmall));
  EXPECT_EQ(384u - 16, z->CPageAvail()) << "unchanged";
}

TEST_F(ZoneTest, RecordSizes) {
  FsZone* media = Make(98304, 2048);
  EXPECT_EQ(2048u * 512, media->GetSRec(2048 * 512));
  EXPECT_EQ(1024u * 512, media->GetSRec(2047 * 512));
  EXPECT_EQ(512u, media->GetSRec(1023));
  FsZone* app = Make(48 * 8, 8);
  EXPECT_EQ(4u * 512, app->GetSRec(7 * 512));
}

TEST_F(ZoneTest, SetNextAndRegionLinkFields) {
  FsZone* a = Make(98304, 2048);
  FsZone* b = Make(48 * 8, 8, 200000, fsZoneApplication);
  a->SetNext(b);
  const uint8_t* m = a->MapImage();
  EXPECT_EQ(1000u, W(m, 12));
  EXPECT_EQ(2000u, W(m, 16));
  EXPECT_EQ(1u, W(m, 20));
  EXPECT_EQ(384u, W(m, 24));
  EXPECT_EQ(8u, W(m, 28));
}

// Next fit over many words, against a bit-by-bit model: set bits in odd and
// even words, near both ends, with hints before, on and after them.
TEST(BitmapTest, NextFitOverManyWordsMatchesABitByBitSearch) {
  const uint32_t nBit = 1000;  // 32 words, the last one partial
  const std::vector<std::vector<uint32_t>> layouts = {
      {999}, {0}, {31, 32}, {64}, {95, 96, 500}, {200, 201, 202}, {7, 990}, {640}, {33, 97, 161, 225}};
  for (const auto& set : layouts) {
    std::vector<uint8_t> img(FsBitmap::ImageSize(nBit));
    FsBitmap b(img.data(), nBit, true, false);
    std::vector<bool> model(nBit);
    for (uint32_t i : set) {
      b.Set(i);
      model[i] = true;
    }
    for (uint32_t hint : {0u, 1u, 31u, 32u, 63u, 64u, 96u, 201u, 500u, 639u, 641u, 960u, 999u}) {
      for (int k = 0; k < 4; k++) img[8 + k] = static_cast<uint8_t>(hint >> (24 - 8 * k));
      uint32_t want = hint;
      while (!model[want]) want = (want + 1) % nBit;
      EXPECT_EQ(want, b.Find()) << "first set " << set[0] << ", hint " << hint;
      EXPECT_EQ(want + 1, W(img.data(), 8));
    }
  }
}

TEST(BitmapTest, BitsSetCountAndNextFit) {
  std::vector<uint8_t> img(FsBitmap::ImageSize(100));
  EXPECT_EQ(20u + 12, img.size());
  FsBitmap b(img.data(), 100, true, false);
  EXPECT_EQ(0xFFFFFFFFu, b.Find());
  b.Set(0);
  b.Set(33);
  b.Set(99);
  EXPECT_EQ(3u, b.CSet());
  EXPECT_EQ(0x80000000u, W(img.data(), 16));
  EXPECT_EQ(0x40000000u, W(img.data(), 20));
  EXPECT_EQ(0x10000000u, W(img.data(), 28));
  EXPECT_EQ(4u, W(img.data(), 12));  // word count
  EXPECT_EQ(0u, b.Find());
  EXPECT_EQ(33u, b.Find());
  EXPECT_EQ(99u, b.Find());
  EXPECT_EQ(100u, W(img.data(), 8)) << "hint past the last bit";
  EXPECT_EQ(0u, b.Find()) << "a hint at the end restarts at 0";
  // The only set bit lies before the hint, in the hint's own word.
  b.Clear(0);
  b.Clear(99);
  EXPECT_EQ(33u, b.Find());
  EXPECT_EQ(33u, b.Find()) << "wraps around to the bit before the hint";
  EXPECT_TRUE(b.AnySet(33, 1));
  EXPECT_FALSE(b.AnySet(34, 66));
  EXPECT_FALSE(b.AnySet(0, 33));
  b.ClearAll();
  EXPECT_EQ(0u, b.CSet());
  EXPECT_FALSE(b.Test(33));
  // Load: the same image read back.
  b.Set(64);
  FsBitmap again(img.data(), 100, false, false);
  EXPECT_TRUE(again.Test(64));
  EXPECT_EQ(1u, again.CSet());
}

// --- the map on a real image ---

class ZoneDiskTest : public fsdisktest::Fixture {
 protected:
  void SetUp() override {
    StartHeap(4 << 20, false);
    image = fsdisktest::MakeImage("hda10.img", 8192 * 512);
    MapDisks("/dev/hda10=" + image);
    disk.reset(new FsPhysDisk(nullptr, "/dev/hda10"));
    StartGlobals(disk.get());
    globals->pAllocLockM = new (pool) FsLock(503);
    fsZoneLinksG.currentLogPage = [] { return 77u; };
  }
  void TearDown() override {
    fsZoneLinksG = {nullptr, nullptr, nullptr};
    Fixture::TearDown();
  }
  // 48 blocks of 8 at 3000; a map of 3 sectors (more than it needs) at 100,
  // backup at 200.
  FsZone* Zone(bool create) {
    return new (384, 8, 3) FsZone(create, fsZoneApplication, 100, 200, 3, 3000, 384, 8, false);
  }
  std::vector<uint8_t> Disk(uint32_t sector, uint32_t count) {
    std::string s = fsdisktest::ReadImage(image, uint64_t{sector} * 512, count * 512);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  void Poke(uint32_t sector, uint32_t off, uint8_t v) {
    fsdisktest::WriteImage(image, uint64_t{sector} * 512 + off, std::string(1, char(v)));
  }
  std::string image;
  std::unique_ptr<FsPhysDisk> disk;
};

TEST_F(ZoneDiskTest, SyncWritesBothCopiesWithStampAndCrc) {
  FsZone* z = Zone(true);
  uint32_t iPage;
  ASSERT_EQ(0, z->AllocRun(nullptr, 1, 64, true, &iPage));
  ASSERT_EQ(0, z->Sync());
  EXPECT_FALSE(z->FDirty());
  std::vector<uint8_t> primary = Disk(100, 3), backup = Disk(200, 3);
  EXPECT_EQ(primary, backup);
  const uint8_t* m = primary.data();
  struct {
    uint32_t off, value;
  } table[] = {{0, 100},   {4, 200},  {8, 3},     {32, 1},  {36, 77}, {44, 3000}, {48, 3383},
               {52, 384},  {56, 8},   {60, 320},  {64, 0},  {68, 7},
               // bucket 3 (8 bits at 176): bit 5 free after the split of bucket 4's bit 2
               {176, 8},   {180, 1},  {192, 0x04000000},
               // bucket 5 (2 bits at 220): bit 0 still free
               {220, 2},   {224, 1},  {236, 0x80000000}};
  for (auto& t : table) EXPECT_EQ(t.value, W(m, t.off)) << "offset " << t.off;
  // The CRC covers all three sectors with its own field as 0xDEADF00D.
  std::vector<uint8_t> c = primary;
  c[40] = 0xDE, c[41] = 0xAD, c[42] = 0xF0, c[43] = 0x0D;
  EXPECT_EQ(BitCrc(c.data(), c.size()), W(m, 40));
  c[1500] ^= 1;
  EXPECT_NE(BitCrc(c.data(), c.size()), W(m, 40));

  // A clean zone is not written again.
  Poke(100, 300, 0x5A);
  ASSERT_EQ(0, z->Sync());
  EXPECT_EQ(0x5A, Disk(100, 1)[300]);
}

TEST_F(ZoneDiskTest, LoadTakesTheBackupOfABadPrimary) {
  FsZone* z = Zone(true);
  uint32_t iPage;
  ASSERT_EQ(0, z->AllocRun(nullptr, 1, 64, true, &iPage));
  ASSERT_EQ(0, z->Sync());
  auto same = [&](FsZone* y) {
    EXPECT_EQ(z->CPageAvail(), y->CPageAvail());
    EXPECT_EQ(0, memcmp(z->MapImage() + 72, y->MapImage() + 72, 3 * 512 - 72));
  };
  FsZone* good = Zone(false);
  same(good);
  EXPECT_EQ(0, good->CheckConsistency());
  EXPECT_EQ(3000u, good->IPageFirst());
  EXPECT_EQ(fsZoneApplication, good->Owner());

  // A primary with a bad CRC (a free bit inside a free run): the backup.
  Poke(100, 116, 0x80);
  FsZone* fromBackup = Zone(false);
  same(fromBackup);
  EXPECT_EQ(0, fromBackup->CheckConsistency());

  // Both bad but the header agrees: the map is used and the check decides.
  Poke(200, 116, 0x80);
  FsZone* bad = Zone(false);
  EXPECT_EQ(0xFFFF, bad->CheckConsistency());

  // The loaded zone goes on allocating where the first one stopped.
  uint32_t iPage2;
  ASSERT_EQ(0, good->AllocRun(nullptr, 1, 64, false, &iPage2));
  EXPECT_EQ(iPage + 64, iPage2);
}

// --- broken preconditions are file-system assertions ---

bool AnyEnd(int) { return true; }
#define EXPECT_FS_ASSERT(statement, text) \
  EXPECT_EXIT(statement, AnyEnd, "Filesystem assert: " text)

using ZoneDeathTest = ZoneTest;

TEST_F(ZoneDeathTest, DoubleFreesAndBadRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FsZone* z = Make(98304, 2048);
  // A block inside a free run: its buddy is not free, but its parent is.
  EXPECT_FS_ASSERT(z->FreeRun(5000 + 2048, 2048), "! mapM.vBucketM\\[iBucket\\]->Test \\(iBit\\)");
  uint32_t iPage;
  ASSERT_EQ(0, z->AllocRun(nullptr, 1, 2048, true, &iPage));
  ASSERT_EQ(0, z->FreeRun(iPage, 2048));
  // The same free again after it merged back.
  EXPECT_FS_ASSERT(z->FreeRun(iPage, 2048), "! mapM.vBucketM\\[iBucket\\]->Test \\(iBit\\)");
  // A run that is not a buddy: unaligned, or of no bucket's size.
  ASSERT_EQ(0, z->AllocRun(nullptr, 1, 4 * 2048, true, &iPage));
  EXPECT_FS_ASSERT(z->FreeRun(iPage + 2048, 2 * 2048), "! \\(cBlock & \\(cBlock - 1\\)\\)");
  EXPECT_FS_ASSERT(z->FreeRun(iPage, 3 * 2048), "! \\(cBlock & \\(cBlock - 1\\)\\)");
  // Past the end of the zone.
  EXPECT_FS_ASSERT(z->FreeRun(5000 + 32 * 2048, 32 * 2048), "iPage \\+ cPage - 1 <= mapM.iPageLastM");
}

TEST_F(ZoneDeathTest, FullZoneHasNothingToGive) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FsZone* z = Make(2 * 8, 8);
  uint32_t iPage;
  ASSERT_EQ(0, z->AllocRun(nullptr, 1, 16, false, &iPage));
  uint32_t noSplit, split;
  EXPECT_FALSE(z->FindRun(8, &noSplit, &split));
  EXPECT_FS_ASSERT(z->AllocRun(nullptr, 1, 8, true, &iPage), "iBit != \\(\\(unsigned int\\) \\(-1\\)\\)");
}

}  // namespace

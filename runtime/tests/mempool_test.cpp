/*
 * Tests the pool allocator from the layout of a fresh pool up to the object registry kept in it.
 * Blocks grow upwards from the start of the arena and chunks downwards from its end; released
 * blocks are filled with a pattern, merged with free neighbours and kept on lists by size class.
 * Many expected addresses and sizes follow from the exact order of the calls before them, so
 * adding or moving an allocation changes the numbers after it. The fixture gives each test a new
 * 64 KB pool, and cases that end the process run in the child of EXPECT_EXIT.
 */
#include "runtime/mempool.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mempool_internal.h"
#include "runtime/poolregistry.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"
#include "platform/kelupath.h"


namespace {

// The syslog socket of this test's box root; the logger is told to connect
// afresh, since an earlier test's socket is gone.
struct LogSink : logtest::BoundSocket {
  LogSink() : logtest::BoundSocket("/dev/log") { ZelLogToStdout(0); }
};

// The assertion path reboots the (simulated) box, which exits 0.
bool Ends(int) { return true; }

// Steps back from a payload pointer to its block header; the pointer must be the start of a
// payload, not an address inside one.
ZelBlock* Header(void* payload) { return ZelBlock::OfPayload(payload); }

// Compares whole 32-bit words, so up to three bytes left over at the end of `bytes` are not looked
// at.
bool AllDeadBeef(const void* from, uint32_t bytes) {
  const uint32_t* w = static_cast<const uint32_t*>(from);
  for (uint32_t i = 0; i < bytes / 4; i++)
    if (w[i] != kDeadBeef) return false;
  return true;
}

// Strips each record's header and ends it with a newline, so that one find() can search everything
// that was logged.
std::string Joined(const std::vector<std::string>& records) {
  std::string all;
  for (const std::string& r : records) all += logtest::Body(r) + "\n";
  return all;
}

// A pool over a plain aligned buffer, so the allocator is tested without
// any segment underneath.
class MempoolTest : public ::testing::Test {
 protected:
  void Make(uint32_t size) {
    region = aligned_alloc(16, size);
    ASSERT_NE(region, nullptr);
    pool = ZelMempool::Format(region, size, "tpool");
  }
  void SetUp() override { Make(64 * 1024); }
  // The group id belongs to the thread and not to the pool, so it is put back to 0 for the next
  // test. The pool is null if Make failed early.
  void TearDown() override {
    ZelThread::SetCurrentGroupId(0);
    if (pool) ZelMempool::Forget(pool);
    free(region);
  }
  uint32_t* St() { return ZelMempoolInternals::Stats(pool); }
  // Walks every size class's list. The links are not plain pointers and have to be turned into
  // block addresses relative to the pool by FromLink, which gives null at the end of a list.
  // Untouched arena space is on no list and isn't counted.
  int32_t FreeEntries() {
    int32_t n = 0;
    ZelBlock** heads = ZelMempoolInternals::Heads(pool);
    for (int32_t c = 0; c < ZelMempool::kFreeLists; c++)
      for (ZelBlock* b = heads[c]; b; b = ZelMempoolInternals::FromLink(pool, b->nextLink)) n++;
    return n;
  }
  void* region = nullptr;
  ZelMempool* pool = nullptr;
};

TEST_F(MempoolTest, FormatLaysOutAFreshPool) {
  EXPECT_STREQ(pool->Name(), "tpool");
  EXPECT_EQ(pool->Size(), 64u * 1024);
  EXPECT_EQ(ZelMempool::FromAddress(pool), pool);
  // The region's last byte still belongs to the pool; the address one past it does not.
  EXPECT_EQ(ZelMempool::FromAddress(static_cast<char*>(region) + 64 * 1024 - 1), pool);
  EXPECT_EQ(ZelMempool::FromAddress(static_cast<char*>(region) + 64 * 1024), nullptr);
  EXPECT_EQ(ZelMempool::Adopt(region, 64 * 1024), pool);
  // A fresh pool has nothing on its free lists.
  EXPECT_EQ(FreeEntries(), 0);
  // The bookkeeping records are the baseline; the message record cache is not.
  EXPECT_EQ(St()[kStatEmptyBlocks], 3u);
  // Three bookkeeping blocks plus the one cached message record.
  EXPECT_EQ(St()[kStatBlocks], 4u);
  EXPECT_EQ(St()[kStatOwnerBlocks + kOwnerZelevent], 1u);
  EXPECT_NE(pool->GetRegistry(), nullptr);
  EXPECT_NE(pool->GetQBlockList(), nullptr);
  EXPECT_EQ(pool->GetMessageQueues()->nFreeM, 1);
  pool->CheckConsistency();
}

TEST_F(MempoolTest, BlockSizesRoundToEightWithSixteenAtLeast) {
  struct Case {
    uint32_t request, block;
  } cases[] = {{0, 16}, {1, 16}, {8, 16}, {9, 24}, {12, 24}, {16, 24}, {120, 128}, {1000, 1008}};
  // The block is the request plus an 8-byte header, rounded up to a multiple of 8 and at least 16:
  // 9 + 8 = 17 becomes 24, while 0 + 8 = 8 is raised to 16.
  for (const Case& c : cases) {
    void* p = pool->Alloc(c.request, kOwnerZel);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(Header(p)->Size(), c.block) << c.request;
    EXPECT_EQ(Header(p)->Owner(), kOwnerZel);
  }
  // Small sizes are classed by size / 4, so 120 gives 30. From 128 on there is one class for each
  // doubling: 128 to 255 is 32, 256 to 511 is 33, and 0xffffff, whose top bit is 2^23, lands in
  // 48.
  EXPECT_EQ(ZelSizeClass(16), 4);
  EXPECT_EQ(ZelSizeClass(120), 30);
  EXPECT_EQ(ZelSizeClass(128), 32);
  EXPECT_EQ(ZelSizeClass(255), 32);
  EXPECT_EQ(ZelSizeClass(256), 33);
  EXPECT_EQ(ZelSizeClass(1023), 34);
  EXPECT_EQ(ZelSizeClass(1024), 35);
  EXPECT_EQ(ZelSizeClass(0xffffff), 48);
  pool->CheckConsistency();
}

TEST_F(MempoolTest, FirstAllocationsGrowTheArenaInOrder) {
  char* a = static_cast<char*>(pool->Alloc(24, kOwnerZel));
  char* b = static_cast<char*>(pool->Alloc(100, kOwnerZel));
  char* c = static_cast<char*>(pool->Alloc(1, kOwnerZel));
  // 24 + 8 makes a 32-byte block, and 100 + 8 = 108 rounds up to 112, so the payloads lie exactly
  // that far apart.
  EXPECT_EQ(b, a + 32);
  EXPECT_EQ(c, b + 112);
  EXPECT_EQ(Header(b)->PrevSize(), 32u);
  // The end marker's header directly follows the last block: c's header is at c - 8 and its block
  // is 16 bytes long, which gives c + 8. Like any header it records the size of the block before
  // it.
  EXPECT_EQ(reinterpret_cast<char*>(ZelMempoolInternals::End(pool)), c + 8);
  EXPECT_EQ(ZelMempoolInternals::End(pool)->PrevSize(), 16u);
  EXPECT_EQ(FreeEntries(), 0);
}

TEST_F(MempoolTest, FillPatternOnAllocationAndRelease) {
  auto* p = static_cast<uint32_t*>(pool->Alloc(40, kOwnerZel));
  EXPECT_TRUE(AllDeadBeef(p, 40));
  memset(p, 0x11, 40);
  pool->Alloc(8, kOwnerZel);  // keeps p from merging into the untouched space
  pool->Free(p);
  ZelBlock* h = Header(p);
  EXPECT_EQ(h->Owner(), kOwnerFree);
  // Words 2 and 3 are the list links, every further word the pattern.
  EXPECT_TRUE(AllDeadBeef(reinterpret_cast<uint32_t*>(h) + 4, h->Size() - 16));
  EXPECT_EQ(CheckDeadBeef(h), 1);
  void* z = pool->AllocZero(40, kOwnerZel);
  // The freed block is the only one listed and fits exactly, so the zeroed request gets the same
  // address; zeros here mean the fill pattern was really overwritten.
  EXPECT_EQ(z, p);
  for (int i = 0; i < 10; i++) EXPECT_EQ(static_cast<uint32_t*>(z)[i], 0u);
}

// A block handed out again from a free list is pattern throughout: its
// former links, the headers a merge absorbed, and the split-off rest.
TEST_F(MempoolTest, ReusedBlocksArePatternThroughout) {
  // The three blocks take 32, 48 and 64 bytes, 144 together once they have merged.
  char* a = static_cast<char*>(pool->Alloc(24, kOwnerZel));
  char* b = static_cast<char*>(pool->Alloc(40, kOwnerZel));
  char* c = static_cast<char*>(pool->Alloc(56, kOwnerZel));
  pool->Alloc(8, kOwnerZel);  // keeps c from the untouched space
  // Overwrites every payload byte, so any pattern seen later must have been written by the release
  // or the next allocation.
  for (char* x : {a, b, c}) memset(x, 0x5a, Header(x)->Size() - 8);
  pool->Free(b);
  // The same block again.
  char* again = static_cast<char*>(pool->Alloc(40, kOwnerZel));
  ASSERT_EQ(again, b);
  EXPECT_TRUE(AllDeadBeef(again, 40));
  memset(again, 0x5a, 40);
  pool->Free(again);
  pool->Free(a);
  pool->Free(c);
  // One block of 144 bytes now: a part of it, over both absorbed headers,
  // and then the rest of the split.
  char* most = static_cast<char*>(pool->Alloc(112, kOwnerZel));
  // 112 bytes need a 120-byte block. The payload runs over the places of the absorbed headers, at
  // a + 24 and a + 72, and the split leaves 144 - 120 = 24 bytes.
  ASSERT_EQ(most, a);
  EXPECT_TRUE(AllDeadBeef(most, 112));
  char* rest = static_cast<char*>(pool->Alloc(16, kOwnerZel));
  ASSERT_EQ(rest, a + 120);
  EXPECT_TRUE(AllDeadBeef(rest, 16));
  pool->CheckConsistency();
}

TEST_F(MempoolTest, SplitLeavesMoreThanSixteenBytesFree) {
  void* big = pool->Alloc(32, kOwnerZel);  // a 40-byte block
  // Keeps `big` away from the untouched space, so that its release leaves a listed 40-byte block
  // and doesn't just shrink the arena.
  void* guard = pool->Alloc(8, kOwnerZel);
  pool->Free(big);
  ASSERT_EQ(Header(big)->Size(), 40u);
  // 16 bytes (block 24) would leave 16: the whole block is taken.
  void* whole = pool->Alloc(16, kOwnerZel);
  EXPECT_EQ(whole, big);
  EXPECT_EQ(Header(whole)->Size(), 40u);
  EXPECT_EQ(FreeEntries(), 0);
  pool->Free(whole);
  // 8 bytes (block 16) leaves 24: split, and the rest serves the next 24.
  void* small = pool->Alloc(8, kOwnerZel);
  EXPECT_EQ(small, big);
  EXPECT_EQ(Header(small)->Size(), 16u);
  // The remainder's header starts 16 bytes after big's own header, so its payload address is big +
  // 16.
  ZelBlock* rest = Header(static_cast<char*>(big) + 16);
  EXPECT_EQ(rest->Owner(), kOwnerFree);
  EXPECT_EQ(rest->Size(), 24u);
  // The split has to update the next block's record of its predecessor from 40 to 24; a later
  // merge downwards depends on it.
  EXPECT_EQ(Header(guard)->PrevSize(), 24u);
  EXPECT_EQ(pool->Alloc(16, kOwnerZel), static_cast<char*>(big) + 16);
  pool->CheckConsistency();
}

TEST_F(MempoolTest, ReleaseMergesWithBothNeighbours) {
  void* a = pool->Alloc(24, kOwnerZel);
  void* b = pool->Alloc(40, kOwnerZel);
  void* c = pool->Alloc(56, kOwnerZel);
  void* d = pool->Alloc(8, kOwnerZel);
  // The order covers each case: b is freed between used neighbours, a then joins the free block
  // above it, and c joins the one below.
  pool->Free(b);
  pool->Free(a);
  pool->Free(c);
  ZelBlock* h = Header(a);
  EXPECT_EQ(h->Owner(), kOwnerFree);
  EXPECT_EQ(h->Size(), 32u + 48u + 64u);
  EXPECT_EQ(Header(d)->PrevSize(), 144u);
  EXPECT_EQ(FreeEntries(), 1);
  // The absorbed headers are pattern again.
  EXPECT_EQ(CheckDeadBeef(h), 1);
  pool->CheckConsistency();
  // 136 + 8 is exactly 144, so the merged block serves the request whole.
  EXPECT_EQ(pool->Alloc(136, kOwnerZel), a);
}

TEST_F(MempoolTest, StatisticsFollowOwnersAndSkipUnassigned) {
  uint32_t blocks = St()[kStatBlocks], bytes = St()[kStatBytes];
  void* p = pool->Alloc(100, kOwnerDatabase);
  EXPECT_EQ(St()[kStatBlocks], blocks + 1);
  // The statistics count payload, not headers: a request for 100 gets a 112-byte block and adds
  // 104.
  EXPECT_EQ(St()[kStatBytes], bytes + 104);
  EXPECT_EQ(St()[kStatOwnerBlocks + kOwnerDatabase], 1u);
  EXPECT_EQ(St()[kStatOwnerBytes + kOwnerDatabase], 104u);
  EXPECT_EQ(pool->OwnerOf(p), kOwnerDatabase);
  pool->Free(p);
  EXPECT_EQ(St()[kStatOwnerBytes + kOwnerDatabase], 0u);
  // The maxima stay after the release, unlike the current counts.
  EXPECT_EQ(St()[kStatOwnerMaxBytes + kOwnerDatabase], 104u);
  EXPECT_EQ(St()[kStatOwnerMaxBlocks + kOwnerDatabase], 1u);
  EXPECT_EQ(St()[kStatBytes], bytes);
  // operator new labels owner 1, which is never counted.
  void* raw = operator new(64, pool);
  EXPECT_EQ(pool->OwnerOf(raw), kOwnerUnassigned);
  EXPECT_EQ(St()[kStatBlocks], blocks);
  EXPECT_EQ(St()[kStatOwnerBlocks + kOwnerUnassigned], 0u);
  pool->Free(raw);
  EXPECT_EQ(St()[kStatBlocks], blocks);
  EXPECT_EQ(St()[kStatBytes], bytes);
  pool->CheckConsistency();
}

// Owners 32 to 39 are the local names; numbers outside the table, negative ones too, answer "xxx"
// and don't fail.
TEST_F(MempoolTest, OwnerNamesAndLocalNames) {
  EXPECT_STREQ(pool->OwnerName(0), "free");
  EXPECT_STREQ(pool->OwnerName(3), "zel");
  EXPECT_STREQ(pool->OwnerName(24), "dmTransient");
  EXPECT_STREQ(pool->OwnerName(31), "avalutil");
  EXPECT_STREQ(pool->OwnerName(32), "local0");
  EXPECT_STREQ(pool->OwnerName(39), "local7");
  EXPECT_STREQ(pool->OwnerName(40), "xxx");
  EXPECT_STREQ(pool->OwnerName(-1), "xxx");
  const char* names[] = {"guide", "averyverylongname"};
  pool->SetLocalOwnerNames(names, 2);
  EXPECT_STREQ(pool->OwnerName(32), "guide");
  // Local names are cut to 12 characters, and a slot beyond the given count keeps its default
  // name.
  EXPECT_STREQ(pool->OwnerName(33), "averyverylon");
  EXPECT_STREQ(pool->OwnerName(34), "local2");
}

TEST_F(MempoolTest, SoftAllocationKeepsTheReserve) {
  LogSink sink;
  // The room between the first block and the lowest chunk, less the payload in use and 8 bytes of
  // header for each block. It can be taken from the statistics because no uncounted owner 1 block
  // exists here.
  auto freeSpace = [&] {
    return static_cast<int64_t>(ZelMempoolInternals::ChunkStart(pool) -
                                reinterpret_cast<char*>(ZelMempoolInternals::First(pool))) -
           St()[kStatBytes] - 8 * static_cast<int64_t>(St()[kStatBlocks]);
  };
  // Payload p costs p + 8 bytes of free space; 512 must stay.
  uint32_t fits = static_cast<uint32_t>((freeSpace() - 8 - 512) & ~7);
  void* p = pool->GetSBlock(fits, kOwnerFile, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(freeSpace(), 512);
  EXPECT_TRUE(sink.Drain(100).empty());
  pool->Free(p);
  uint32_t blocks = St()[kStatBlocks];
  // Eight bytes more would leave 504, under the reserve of 512, so the request is refused and no
  // statistic may change.
  EXPECT_EQ(pool->GetSBlock(fits + 8, kOwnerFile, 0), nullptr);
  EXPECT_EQ(St()[kStatBlocks], blocks);
  std::string log = Joined(sink.Drain());
  EXPECT_NE(log.find("pool is out of space, requesting " + std::to_string(fits + 8) +
                     "-byte sBlock for file"),
            std::string::npos)
      << log;
  // Far too big: refused too, and logged.
  EXPECT_EQ(pool->GetSBlockZero(1 << 20, kOwnerFile, 0), nullptr);
  pool->CheckConsistency();
}

TEST_F(MempoolTest, LimitsRefuseSoftAllocationsOverTheLimit) {
  LogSink sink;
  pool->SetLimit(kOwnerTcl, 200);
  // The last argument asks for the limit check. This request passes because nothing is in use yet
  // and 100 is under 200.
  void* a = pool->GetSBlock(100, kOwnerTcl, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pool->GetSBlock(100, kOwnerTcl, 1), nullptr);  // 104 + 100 > 200
  void* b = pool->GetSBlock(100, kOwnerTcl, 0);            // no check asked
  ASSERT_NE(b, nullptr);
  // Logs the excess and doesn't end the process. The two blocks count 104 bytes each, which gives
  // the 208 in the message.
  pool->CheckLimit(kOwnerTcl);
  std::string log = Joined(sink.Drain());
  EXPECT_NE(log.find("User tcl exceeded limit.  Used 208+0 limit 200"), std::string::npos) << log;
  pool->ClearLimit(kOwnerTcl);
  EXPECT_NE(pool->GetSBlock(100, kOwnerTcl, 1), nullptr);
}

TEST_F(MempoolTest, ReallocGrowsInPlaceOrMoves) {
  char* a = static_cast<char*>(pool->Alloc(16, kOwnerDirectory));
  char* b = static_cast<char*>(pool->Alloc(64, kOwnerZel));
  // Separates b from the untouched space; without it the freed b would not stay behind as a
  // 72-byte block for a to grow into.
  void* c = pool->Alloc(8, kOwnerZel);
  memcpy(a, "0123456789abcde", 16);
  EXPECT_EQ(pool->Realloc(a, 12), a);  // never shrinks
  EXPECT_EQ(Header(a)->Size(), 24u);
  pool->Free(b);
  // The free 72-byte block above: grow in place, keep owner, split the rest.
  EXPECT_EQ(pool->Realloc(a, 40), a);
  // a's 24 bytes and the free 72 make 96. 40 + 8 = 48 are kept, and the other 48 go back as a free
  // block.
  EXPECT_EQ(Header(a)->Size(), 48u);
  EXPECT_EQ(Header(a)->Owner(), kOwnerDirectory);
  EXPECT_STREQ(a, "0123456789abcde");
  // The 24 bytes gained by growing carry the fill pattern, not b's old contents or its header.
  EXPECT_TRUE(AllDeadBeef(a + 16, 24));
  EXPECT_EQ(St()[kStatOwnerBytes + kOwnerDirectory], 40u);
  ZelBlock* rest = Header(a + 48);
  EXPECT_EQ(rest->Owner(), kOwnerFree);
  EXPECT_EQ(rest->Size(), 48u);
  pool->CheckConsistency();
  // Now the block above is used: the data moves.
  pool->Alloc(40, kOwnerZel);  // takes the 48-byte rest
  char* moved = static_cast<char*>(pool->Realloc(a, 200));
  // 200 bytes no longer fit in place: the contents and the owner go to a new block, and the old
  // one is freed.
  EXPECT_NE(moved, a);
  EXPECT_STREQ(moved, "0123456789abcde");
  EXPECT_EQ(Header(moved)->Owner(), kOwnerDirectory);
  EXPECT_EQ(Header(a)->Owner(), kOwnerFree);
  EXPECT_EQ(St()[kStatOwnerBytes + kOwnerDirectory], 200u);
  (void)c;
  pool->CheckConsistency();
}

TEST_F(MempoolTest, ChunksAreReusedAndGivenBackFromTheLowestUp) {
  char* top = ZelMempoolInternals::ChunkStart(pool);
  char* a = static_cast<char*>(pool->GetChunk(1, kOwnerFont));
  char* b = static_cast<char*>(pool->GetChunk(1000, kOwnerFont));
  char* c = static_cast<char*>(pool->GetChunk(512, kOwnerOsd));
  // Chunks are cut from the top of the pool downwards, the requests of 1 and 1000 bytes taking 512
  // and 1024.
  EXPECT_EQ(a, top - 512);
  EXPECT_EQ(b, a - 1024);
  EXPECT_EQ(c, b - 512);
  EXPECT_EQ(St()[kStatChunks], 3u);
  EXPECT_EQ(St()[kStatChunkBytes], 2048u);
  EXPECT_EQ(St()[kStatOwnerChunkBytes + kOwnerFont], 1536u);
  // b is not the lowest: it stays listed and serves the next request of its size.
  pool->ReturnChunk(b);
  EXPECT_EQ(ZelMempoolInternals::ChunkStart(pool), c);
  // A listed free chunk no longer counts for its owner, even though its space has not gone back to
  // the arena.
  EXPECT_EQ(St()[kStatOwnerChunks + kOwnerFont], 1u);
  EXPECT_EQ(pool->GetChunk(1024, kOwnerMom), b);
  EXPECT_EQ(St()[kStatOwnerChunks + kOwnerMom], 1u);
  pool->ReturnChunk(b);
  // Returning the lowest gives back it and every free chunk above it.
  pool->ReturnChunk(c);
  EXPECT_EQ(ZelMempoolInternals::ChunkStart(pool), a);
  pool->ReturnChunk(a);
  EXPECT_EQ(ZelMempoolInternals::ChunkStart(pool), top);
  // No chunk descriptors remain either, which is why the block count below is back at its starting
  // value.
  EXPECT_EQ(ZelMempoolInternals::Chunks(pool), nullptr);
  EXPECT_EQ(St()[kStatChunks], 0u);
  EXPECT_EQ(St()[kStatMaxChunks], 3u);
  EXPECT_EQ(St()[kStatBlocks], St()[kStatEmptyBlocks] + 1);  // the message record
  pool->CheckConsistency();
}

TEST_F(MempoolTest, ChunkFailureLogsOnlyForOwnersOtherThanFileAndDatabase) {
  LogSink sink;
  EXPECT_EQ(pool->GetChunk(1 << 20, kOwnerDatabase), nullptr);
  EXPECT_EQ(pool->GetChunk(1 << 20, kOwnerFile), nullptr);
  EXPECT_TRUE(sink.Drain(100).empty());
  // The same impossible request for another owner is refused in the same way, but logs the failure
  // together with the whole statistics table.
  EXPECT_EQ(pool->GetChunk(1 << 20, kOwnerZel), nullptr);
  std::string log = Joined(sink.Drain());
  EXPECT_NE(log.find("pool is out of space, requesting 1048576-byte chunk"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Current  (total pool size = 65536, unused = "), std::string::npos) << log;
  EXPECT_NE(log.find("TOTAL"), std::string::npos);
}

int32_t nCallsAG = 0;
int32_t nCallsBG = 0;
// Counts the call and answers 0, meaning that nothing was freed and a retry would be pointless.
int32_t HandlerA(ZelMempool*) { return ++nCallsAG, 0; }
int32_t HandlerB(ZelMempool*) { return ++nCallsBG, 0; }

// Frees a block held back for the purpose, once.
void* pSpareG = nullptr;
// Answers 1 when it has freed the spare block, which makes the allocator try again. Clearing the
// pointer makes a second call answer 0, so the block is not freed twice and the retries come to an
// end.
int32_t FreeSpare(ZelMempool* pool) {
  if (!pSpareG) return 0;
  pool->Free(pSpareG);
  pSpareG = nullptr;
  return 1;
}

TEST_F(MempoolTest, EachProgramCallsItsOwnOutOfSpaceHandler) {
  nCallsAG = nCallsBG = 0;
  ZelThread::SetCurrentGroupId(100);
  // With no handler set for this group the call answers 0, as if a handler had found nothing to
  // free.
  EXPECT_EQ(pool->CallOutOfSpaceHandler(), 0);
  EXPECT_EQ(pool->SetOutOfSpaceHandler(HandlerA), nullptr);
  ZelThread::SetCurrentGroupId(200);
  EXPECT_EQ(pool->SetOutOfSpaceHandler(HandlerB), nullptr);
  // Even a soft allocation, which may fail, calls the handler before it gives up, and only that of
  // the current group.
  EXPECT_EQ(pool->GetSBlock(1 << 20, kOwnerFile, 0), nullptr);
  EXPECT_EQ(nCallsAG, 0);
  EXPECT_EQ(nCallsBG, 1);
  ZelThread::SetCurrentGroupId(100);
  EXPECT_EQ(pool->GetSBlock(1 << 20, kOwnerFile, 0), nullptr);
  EXPECT_EQ(nCallsAG, 1);
  EXPECT_EQ(nCallsBG, 1);
  // Replacing answers the old one; a program without a slot clearing its
  // handler takes nobody's slot.
  EXPECT_EQ(pool->SetOutOfSpaceHandler(FreeSpare), reinterpret_cast<ZelOutOfSpaceHandler>(HandlerA));
  ZelThread::SetCurrentGroupId(300);
  EXPECT_EQ(pool->SetOutOfSpaceHandler(nullptr), nullptr);
  ZelThread::SetCurrentGroupId(200);
  EXPECT_EQ(pool->CallOutOfSpaceHandler(), 0);
  // Group 200's handler still runs after group 300, which had none, cleared its own.
  EXPECT_EQ(nCallsBG, 2);

  // A plain allocation retries after the handler freed something.
  ZelThread::SetCurrentGroupId(100);
  uint32_t space = static_cast<uint32_t>(ZelMempoolInternals::ChunkStart(pool) -
                                         reinterpret_cast<char*>(ZelMempoolInternals::End(pool)));
  // Takes all but a little of the remaining arena, so the next request, for half of the original
  // space, can succeed only once the handler has released this block.
  pSpareG = pool->Alloc(space - 64, kOwnerZel);
  void* p = pool->Alloc(space / 2, kOwnerZel);
  EXPECT_EQ(pSpareG, nullptr);
  EXPECT_NE(p, nullptr);
  pool->CheckConsistency();
}

TEST_F(MempoolTest, QueueBlocksCarryTheWaiter) {
  ZelThread::SetCurrentGroupId(77);
  ZelThread::SetCurrentRtClass(2);
  ZelQBlockList* list = pool->GetQBlockList();
  std::vector<ZelQBlock*> taken;
  // Takes every record the list has, so that the next one can come only from a return.
  for (int i = 0; i < ZelQBlockList::kBlocks; i++) taken.push_back(ZelMempool::GetQBlock(list));
  EXPECT_EQ(list->pHeadM, nullptr);
  EXPECT_EQ(taken[0]->groupId, 77);
  EXPECT_EQ(taken[0]->pid, static_cast<int32_t>(getpid()));
  EXPECT_EQ(taken[0]->rtClass, 2);
  EXPECT_EQ(taken[0]->next, nullptr);
  ZelMempool::ReturnQBlock(list, taken[3]);
  EXPECT_EQ(taken[3]->groupId, 0);
  EXPECT_EQ(taken[3]->pid, 0);
  EXPECT_EQ(taken[3]->rtClass, 0);
  // The returned record is the only one on the list, so it must be the one handed out; after that
  // the list is empty again for the check below.
  EXPECT_EQ(ZelMempool::GetQBlock(list), taken[3]);
  // TearDown resets only the group id, so the class is put back here.
  ZelThread::SetCurrentRtClass(0);
  EXPECT_EXIT(ZelMempool::GetQBlock(list), Ends, "GetQBlock");
}

TEST_F(MempoolTest, MessageRecordCacheFillsAndTrims) {
  ZelMessageQueues* q = pool->GetMessageQueues();
  q->SetCache(4);
  EXPECT_EQ(q->nFreeM, 4);
  EXPECT_EQ(q->nBoundM, 4);
  EXPECT_EQ(St()[kStatOwnerBlocks + kOwnerZelevent], 4u);
  EXPECT_EQ(pool->OwnerOf(q->pFreeM), kOwnerZelevent);
  // Trimming gives the surplus records back to the pool as blocks, which the owner's block count
  // shows.
  q->SetCache(2);
  EXPECT_EQ(St()[kStatOwnerBlocks + kOwnerZelevent], 2u);
  q->DestroyCache();
  EXPECT_EQ(q->nFreeM, 0);
  EXPECT_EQ(q->pFreeM, nullptr);
  EXPECT_EQ(St()[kStatOwnerBlocks + kOwnerZelevent], 0u);
  pool->CheckConsistency();
}

TEST_F(MempoolTest, CrashAssertEmptyAndBadChunkReturns) {
  pool->CrashAssertEmpty(kOwnerMcp);
  void* chunk = pool->GetChunk(100, kOwnerMcp);
  // A chunk alone, with no block in use, is enough to make the owner not empty.
  EXPECT_EXIT(pool->CrashAssertEmpty(kOwnerMcp), Ends, "CrashAssertEmpty");
  pool->ReturnChunk(chunk);
  pool->CrashAssertEmpty(kOwnerMcp);
  // The chunk was already returned above, so the pool no longer knows the address, and a second
  // return ends the process.
  EXPECT_EXIT(pool->ReturnChunk(chunk), Ends, "ReturnChunk");
}

TEST_F(MempoolTest, PlainAllocationThatStaysImpossibleDumpsAndEnds) {
  pool->Alloc(100, kOwnerRecorder);
  // 1 MB can never fit into 64 KB. Where GetSBlock would answer null, a plain Alloc writes a dump
  // and ends the process, so its callers get no null to test for.
  EXPECT_EXIT(pool->Alloc(1 << 20, kOwnerZel), Ends, "BlockFailure");
  std::string dir = KeluPath("/tmp");
  std::string found;
  // Closes the directory on every way out, including the early return of a failed ASSERT.
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  ASSERT_TRUE(d);
  // The dump's name goes on after the prefix with a part this test doesn't fix, so the directory
  // is searched for the first 13 characters.
  while (dirent* e = readdir(d.get()))
    if (strncmp(e->d_name, "BlockFailure.", 13) == 0) found = dir + "/" + e->d_name;
  ASSERT_FALSE(found.empty());
  struct stat st;
  ASSERT_EQ(stat(found.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string dump = kelutest::ReadFile(found);
  EXPECT_NE(dump.find(" 104 recorder"), std::string::npos) << dump;
}

}  // namespace

namespace {

int nSeedsGoneG = 0;
// Counts destructor calls, to tell an object that was merely withdrawn from one that was
// destroyed.
struct Published : public ZelSeed {
  explicit Published(int32_t owner) : ZelSeed(owner) {}
  ~Published() override { nSeedsGoneG++; }
};

TEST_F(MempoolTest, RegistryPublishesObjectsByKey) {
  ZelPoolRegistry* registry = pool->GetRegistry();
  EXPECT_EQ(registry->Lookup(1234), nullptr);
  // Builds the object in the pool and registers it under the key; the registry's reference is the
  // single one counted.
  Published* first = MakeMempoolItem<Published>(pool, 1234, kOwnerZel);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(registry->Lookup(1234), first);
  // A taken key refuses and takes no reference.
  Published* second = new (pool) Published(kOwnerZel);
  EXPECT_EQ(registry->Register(1234, second), 0);
  EXPECT_EQ(second->RefCount(), 0);
  EXPECT_EQ(registry->Register(7, second), 1);
  EXPECT_EQ(registry->Lookup(7), second);
  EXPECT_EQ(registry->Lookup(1234), first);
  // Key 7 is taken. Register answers 0 in that case, but MakeMempoolItem treats it as fatal.
  EXPECT_EXIT(MakeMempoolItem<Published>(pool, 7, kOwnerZel), Ends, "MakeMempoolItem");
  // Unregistering drops the count to 0 without destroying.
  EXPECT_EQ(registry->Unregister(1234), first);
  EXPECT_EQ(first->RefCount(), 0);
  EXPECT_EQ(nSeedsGoneG, 0);
  EXPECT_EQ(registry->Lookup(1234), nullptr);
  EXPECT_EQ(registry->Unregister(1234), nullptr);
  // The registry has let go of the object without destroying it, so the caller must delete it to
  // return its block to the pool.
  delete first;
  EXPECT_EQ(nSeedsGoneG, 1);
  EXPECT_EQ(registry->Unregister(7), second);
  delete second;
  // A null object can be published and withdrawn again.
  EXPECT_EQ(registry->Register(9, nullptr), 1);
  // Null is the answer for a withdrawn null object and for an absent key alike; only Register's
  // result above shows that the key was taken.
  EXPECT_EQ(registry->Unregister(9), nullptr);
  pool->CheckConsistency();
  EXPECT_EQ(St()[kStatBlocks], St()[kStatEmptyBlocks] + 1);
}

}  // namespace

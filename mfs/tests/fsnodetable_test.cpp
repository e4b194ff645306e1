// The node table on real sparse images: formatted and mounted volumes, node
// pages read back with a small decoder of our own (offsets and expected
// big-endian words, CRC), collisions and chain bits, the repair of a bad
// primary copy, the fill alarm, batch reads and the replay of logged nodes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mfs/fsautodisk.h"
#include "mfs/fscrc.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslog.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsrun.h"
#include "mfs/fsvolume.h"
#include "mfs/tests/bitcrc.h"
#include "mfs/tests/fsassertchild.h"
#include "platform/diskio.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

uint32_t Be(const std::vector<uint8_t>& b, size_t off) {
  return (uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) | (uint32_t{b[off + 2]} << 8) |
         b[off + 3];
}
void PutBe(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  b[off] = static_cast<uint8_t>(v >> 24), b[off + 1] = static_cast<uint8_t>(v >> 16);
  b[off + 2] = static_cast<uint8_t>(v >> 8), b[off + 3] = static_cast<uint8_t>(v);
}

// The page CRC: over 512 bytes with the word at 48 taken as 0xDEADF00D.
bool PageCrcOk(std::vector<uint8_t> b) {
  uint32_t stored = Be(b, 48);
  PutBe(b, 48, 0xDEADF00D);
  return BitCrc(b.data(), 512) == stored;
}

// Home slot, computed here without the table's code.
uint32_t Home(uint32_t id, uint32_t size) { return static_cast<uint32_t>((uint64_t{id} * 0x106D9u) % 0x100000000ull) % size; }

using fsassertchild::InChild;

constexpr uint32_t kSlots = 1024;
// Small volume: the node zone's pages follow its map at 1121 (after the
// header sector and the logs of 1000 and 120 pages).
constexpr uint32_t kFirstNodeSector = 1122;

class NodeTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    mkdir((kelutest::Root() + "/img").c_str(), 0700);
    std::string disks;
    for (auto [box, sectors] : {std::pair<const char*, uint32_t>{"/dev/hda10", 65536},
                                {"/dev/hda11", 204800}}) {
      std::string host = kelutest::Root() + "/img/" + (std::string(box).substr(5));
      int fd = open(host.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
      close(fd);
      if (!disks.empty()) disks += ":";
      disks += std::string(box) + "=" + host;
      if (image.empty()) image = host;
    }
    setenv("KELU_DISKS", disks.c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = kSlots;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(), 0);
  }
  void TearDown() override {
    if (FsHeapAttached()) FsShutdown();
  }

  ZelStatus Mount() {
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(true);
    ZelStatus s = FsInit();
    FsSetCreateHeapRequest(false);
    if (s == 0) table = pVolumeG->Globals()->pNodeTableM;
    return s;
  }
  void Remount() {
    FsShutdown();
    ASSERT_EQ(Mount(), 0);
  }

  std::vector<uint8_t> Sector(uint32_t sector) {
    std::vector<uint8_t> b(512);
    int fd = open(image.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, b.data(), 512, static_cast<off_t>(sector) * 512), 512);
    close(fd);
    return b;
  }
  void PutSector(uint32_t sector, const std::vector<uint8_t>& b) {
    int fd = open(image.c_str(), O_RDWR);
    EXPECT_EQ(pwrite(fd, b.data(), 512, static_cast<off_t>(sector) * 512), 512);
    close(fd);
  }
  // Primary copy of a slot, checked against its secondary.
  std::vector<uint8_t> Page(uint32_t slot) {
    auto primary = Sector(kFirstNodeSector + 2 * slot);
    EXPECT_EQ(primary, Sector(kFirstNodeSector + 2 * slot + 1)) << "copies of slot " << slot;
    return primary;
  }

  static FsNode NewNode(uint32_t id, uint32_t cRef = 1) {
    FsNode n{};
    n.idM = id;
    n.cRefM = cRef;
    n.idTransM = TranId{7, 9};
    n.iPageM = 0xFFFFFFFF;
    n.typeM = tyFile;
    n.regionM = kFsNodeRegionApplication;
    return n;
  }
  // Creates a node with no data; returns its slot.
  uint32_t Create(uint32_t id) {
    FsNode n = NewNode(id);
    EXPECT_EQ(table->WriteNode(TranId{7, 9}, id, n, nullptr, nullptr), 0);
    return n.iPageM;
  }
  void Delete(uint32_t id, uint32_t slot) {
    FsNode n = NewNode(0, 0);
    n.iPageM = slot;
    EXPECT_EQ(table->WriteNode(TranId{7, 9}, id, n, nullptr, nullptr), 0);
  }
  ZelStatus Find(uint32_t id) {
    FsBuffer* b = nullptr;
    ZelStatus st = table->Lookup(id, 0xFFFFFFFF, false, false, &b);
    if (b) pVolumeG->ReleaseBuffer(b);
    return st;
  }

  std::string image;
  FsNodeTable* table = nullptr;
};

using Row = std::pair<uint32_t, uint32_t>;  // offset, expected big-endian word
void ExpectWords(const std::vector<uint8_t>& b, const std::vector<Row>& rows, const char* what) {
  for (auto [off, want] : rows) EXPECT_EQ(Be(b, off), want) << what << " offset " << off;
}

// The folded CRC against the bit-by-bit one, with the field at the start,
// inside and near the end, at every length around the 16 and 64 byte steps
// and from unaligned addresses.
TEST(NodeTableCrc, SealMatchesTheBitByBitCrc) {
  std::vector<uint8_t> raw(4200 + 8);
  uint32_t seed = 12345;
  for (auto& b : raw) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::vector<uint32_t> lengths = {8, 40, 63, 64, 65, 79, 80, 127, 128, 129, 200, 511, 512, 513, 4096, 4111};
  for (uint32_t skew : {0u, 1u, 3u})
    for (uint32_t length : lengths)
      for (uint32_t crcAt : {0u, 4u, 48u, length - 4}) {
        if (crcAt + 4 > length) continue;
        uint8_t* image = raw.data() + skew;
        std::vector<uint8_t> expect(image, image + length);
        expect[crcAt] = 0xDE, expect[crcAt + 1] = 0xAD, expect[crcAt + 2] = 0xF0, expect[crcAt + 3] = 0x0D;
        EXPECT_EQ(FsCrcOf(image, length, crcAt), BitCrc(expect.data(), length))
            << "length " << length << " field " << crcAt << " skew " << skew;
        FsCrcSeal(image, length, crcAt);
        EXPECT_TRUE(FsCrcValid(image, length, crcAt));
        image[length / 2] ^= 0x10;
        EXPECT_FALSE(FsCrcValid(image, length, crcAt)) << "length " << length;
      }
}

TEST_F(NodeTableTest, FormatWritesEveryEmptySlotTwice) {
  EXPECT_EQ(table->Size(), kSlots);
  EXPECT_EQ(FsNodeTable::AreaSector(0), kFirstNodeSector);
  for (uint32_t slot : {0u, 1u, 511u, kSlots - 1}) {
    auto page = Page(slot);
    EXPECT_TRUE(PageCrcOk(page)) << slot;
    ExpectWords(page, {{0, 0}, {4, 0}, {16, 0}, {36, 0}, {44, 0x91231EBC}, {52, 0}, {56, 0}},
                "empty page");
    for (uint32_t off = 60; off < 512; off += 4) ASSERT_EQ(Be(page, off), 0u) << off;
  }
  // The sector after the area is the next zone's map, not a node page.
  EXPECT_NE(Be(Sector(kFirstNodeSector + 2 * kSlots), 44), 0x91231EBCu);
  // Every slot reads back good; nothing is referenced.
  uint32_t cursor = 0, count = 16;
  FsNode out[16];
  EXPECT_EQ(table->GetNodes(&cursor, out, &count), 0x11034);
  EXPECT_EQ(cursor, kSlots);
  EXPECT_EQ(count, 0u);
}

TEST_F(NodeTableTest, NodeWithRunsHasTheExactPageImage) {
  const uint32_t id = 4242;
  FsNode n = NewNode(id, 2);
  n.sRecMaxM = 0;
  n.sizeM = 3 * 512 + 17;
  n.sRecInUseM = 0x11;
  n.cRecRecordedM = 0x22;
  n.typeM = tyStream;
  n.regionM = kFsNodeRegionMedia;
  n.reservedM = 0xBEEF;
  FsRunList* runs = new FsRunList();
  ASSERT_EQ(runs->Append(0x00012345, 2), 0);
  ASSERT_EQ(runs->Append(0x0ABCDEF0, 1), 0);
  ASSERT_EQ(runs->Append(0x7FFFFFF0, 0x10), 0);
  const uint32_t before = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, id, n, runs, nullptr), 0);
  delete runs;
  const uint32_t slot = Home(id, kSlots);
  EXPECT_EQ(n.iPageM, slot);

  auto page = Page(slot);
  EXPECT_TRUE(PageCrcOk(page));
  ExpectWords(page,
              {{0, id}, {4, 2}, {8, 7}, {12, 9}, {16, slot}, {20, 0}, {24, 3 * 512 + 17},
               {28, 0x11}, {32, 0x22}, {44, 0x91231EBC}, {52, 0}, {56, 3},
               {60, 0x00012345}, {64, 2}, {68, 0x0ABCDEF0}, {72, 1}, {76, 0x7FFFFFF0}, {80, 0x10}},
              "node page");
  EXPECT_GE(Be(page, 36), before);
  EXPECT_LE(Be(page, 36), before + 5);
  EXPECT_EQ(page[40], 2);
  EXPECT_EQ(page[41], 1);
  EXPECT_EQ(page[42], 0xBE);
  EXPECT_EQ(page[43], 0xEF);
  for (uint32_t e = 3; e < 56; e++) EXPECT_EQ(Be(page, 60 + 8 * e + 4), 0u) << "unused run " << e;

  // Read back through a fresh cache.
  Remount();
  FsNode back{};
  FsRunList* list = nullptr;
  FsDataBuffer* content = nullptr;
  ASSERT_EQ(table->ReadNode(TranId{7, 9}, id, back, &list, &content), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(content, nullptr);
  EXPECT_EQ(back.idM, id);
  EXPECT_EQ(back.iPageM, slot);
  EXPECT_EQ(back.sizeM, 3 * 512 + 17u);
  EXPECT_EQ(back.typeM, tyStream);
  EXPECT_EQ(list->NRuns(), 3u);
  EXPECT_EQ(list->Map(2), 0x0ABCDEF0u);
  EXPECT_EQ(list->Map(18), 0x7FFFFFF0u + 15);
  delete list;
}

TEST_F(NodeTableTest, FiftySixRunsAreStored) {
  const uint32_t id = 808;
  FsRunList* runs = new FsRunList();
  for (uint32_t i = 0; i < 56; i++) ASSERT_EQ(runs->Append(20000 + 4 * i, 1 + i % 3), 0);
  FsNode n = NewNode(id);
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, id, n, runs, nullptr), 0);
  delete runs;
  auto page = Page(Home(id, kSlots));
  EXPECT_TRUE(PageCrcOk(page));
  ExpectWords(page, {{56, 56}, {60, 20000}, {64, 1}, {500, 20000 + 4 * 55}, {504, 1 + 55 % 3},
                     {508, 0}},
              "56 runs");
  Remount();
  FsNode back{};
  FsRunList* list = nullptr;
  FsDataBuffer* content = nullptr;
  ASSERT_EQ(table->ReadNode(TranId{7, 9}, id, back, &list, &content), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->NRuns(), 56u);
  EXPECT_EQ(list->Last()->iPageM, 20000 + 4 * 55u);
  delete list;
}

TEST_F(NodeTableTest, InlineContentFillsThePageToItsEnd) {
  const uint32_t id = 77;
  ZelStatus st = 1;
  FsDataBuffer* content = FsDataBuffer::Create(&st);
  ASSERT_EQ(st, 0);
  std::vector<uint8_t> bytes(452);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(FsNodeTable::CopyIn(content, 0, bytes.data(), 600), 452u);
  FsNode n = NewNode(id);
  n.sizeM = 452;
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, id, n, nullptr, content), 0);
  delete content;

  auto page = Page(Home(id, kSlots));
  EXPECT_TRUE(PageCrcOk(page));
  ExpectWords(page, {{0, id}, {24, 452}, {52, 0x40000000}, {56, 0}}, "inline page");
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), page.begin() + 60));

  Remount();
  FsNode back{};
  FsRunList* list = nullptr;
  content = nullptr;
  ASSERT_EQ(table->ReadNode(TranId{7, 9}, id, back, &list, &content), 0);
  EXPECT_EQ(list, nullptr);
  ASSERT_NE(content, nullptr);
  uint8_t tail[8] = {};
  EXPECT_EQ(FsNodeTable::CopyOut(content, 448, tail, 8), 4u);  // cut at byte 452
  EXPECT_EQ(0, memcmp(tail, bytes.data() + 448, 4));
  EXPECT_EQ(FsNodeTable::CopyOut(content, 452, tail, 8), 0u);
  delete content;
}

TEST_F(NodeTableTest, SlotOfADeletedInlineNodeGivesANewNodeNoContent) {
  const uint32_t id = 78;
  ZelStatus st = 1;
  FsDataBuffer* content = FsDataBuffer::Create(&st);
  ASSERT_EQ(st, 0);
  memset(content->Data(), 0x5A, kFsNodeInlineBytes);
  FsNode n = NewNode(id);
  n.sizeM = 100;
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, id, n, nullptr, content), 0);
  FsNode dead = NewNode(0, 0);
  dead.iPageM = n.iPageM;
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, id, dead, nullptr, content), 0);
  delete content;
  // The same id again takes the same slot, this time without data.
  ASSERT_EQ(Create(id), n.iPageM);
  EXPECT_EQ(Be(Page(n.iPageM), 52) & 0x40000000u, 0u);
  FsNode back{};
  FsRunList* list = nullptr;
  content = nullptr;
  ASSERT_EQ(table->ReadNode(TranId{7, 9}, id, back, &list, &content), 0);
  EXPECT_EQ(content, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->NRuns(), 0u);
  delete list;
  delete content;
}

TEST_F(NodeTableTest, CollidingIdsChainAndStayReachable) {
  // Ids 1024 apart share a home slot in a table of 1024.
  const uint32_t a = 5, b = 5 + kSlots, c = 5 + 2 * kSlots;
  const uint32_t home = Home(a, kSlots);
  ASSERT_EQ(Create(a), home);
  ASSERT_EQ(Create(b), home + 1);
  EXPECT_EQ(Be(Page(home), 52), 0x80000000u);  // b's probe passed a
  EXPECT_EQ(Be(Page(home + 1), 52), 0u);
  EXPECT_EQ(Find(b), 0);
  EXPECT_EQ(Find(c), 0x10009);
  FsNode again = NewNode(b);
  EXPECT_EQ(table->WriteNode(TranId{7, 9}, b, again, nullptr, nullptr), 0x1101B);

  // Deleting the first keeps its chain bit: b still depends on it.
  Delete(a, home);
  EXPECT_EQ(Be(Page(home), 0), 0u);
  EXPECT_EQ(Be(Page(home), 52), 0x80000000u);
  EXPECT_EQ(Find(a), 0x10009);
  EXPECT_EQ(Find(b), 0);

  // A new colliding id takes the free home slot again.
  ASSERT_EQ(Create(c), home);
  EXPECT_EQ(Find(b), 0);
  EXPECT_EQ(Find(c), 0);

  // With the later node gone first, the last deletion clears the chain bit.
  Delete(b, home + 1);
  Delete(c, home);
  EXPECT_EQ(Be(Page(home), 52), 0u);
  EXPECT_EQ(Find(b), 0x10009);
  EXPECT_EQ(Find(c), 0x10009);
}

TEST_F(NodeTableTest, ChainBitStaysWhileANodeFurtherOnDependsOnIt) {
  // Slot h holds x; y (home h) lands at h+1; z (home h+1) is pushed to h+2.
  const uint32_t x = 9, y = 9 + kSlots;
  const uint32_t h = Home(x, kSlots);
  uint32_t z = 1;
  while (Home(z, kSlots) != h + 1) z++;
  ASSERT_EQ(Create(x), h);
  ASSERT_EQ(Create(y), h + 1);
  ASSERT_EQ(Create(z), h + 2);
  // y gone: its slot is free but z's probe passed it.
  Delete(y, h + 1);
  EXPECT_EQ(Be(Page(h + 1), 52), 0x80000000u);
  EXPECT_EQ(Find(z), 0);
  // x gone: no node left needs h (z's home is h+1), so h's bit goes,
  // while h+1 keeps its own.
  Delete(x, h);
  EXPECT_EQ(Be(Page(h), 52), 0u);
  EXPECT_EQ(Be(Page(h + 1), 52), 0x80000000u);
  EXPECT_EQ(Find(z), 0);
}

TEST_F(NodeTableTest, DeadNodeIsNotFound) {
  const uint32_t id = 31;
  const uint32_t slot = Create(id);
  FsNode dead = NewNode(id, 0);
  dead.iPageM = slot;
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, id, dead, nullptr, nullptr), 0);
  EXPECT_EQ(Be(Page(slot), 0), id);
  EXPECT_EQ(Find(id), 0x10009);
  // A run list on a node without references is refused.
  FsRunList runs;
  ASSERT_EQ(runs.Append(3000, 1), 0);
  bool died = false;
  std::string err = InChild([&] { table->WriteNode(TranId{7, 9}, id, dead, &runs, nullptr); }, &died);
  EXPECT_TRUE(died);
  EXPECT_NE(err.find("Filesystem assert: pEntry->hdrM.cRefM"), std::string::npos) << err;
}

TEST_F(NodeTableTest, BadPrimaryIsRepairedFromTheSecondary) {
  const uint32_t id = 1234;
  const uint32_t slot = Create(id);
  FsShutdown();
  const uint32_t primary = kFirstNodeSector + 2 * slot;
  auto good = Sector(primary + 1);
  auto bad = good;
  bad[100] ^= 0x55;
  PutSector(primary, bad);
  ASSERT_EQ(Mount(), 0);

  ZelLogToStdout(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Find(id), 0);
  std::string out = testing::internal::GetCapturedStdout();
  ZelLogToStdout(0);
  EXPECT_NE(out.find("Inode page " + std::to_string(slot) + " has bad CRC in primary"),
            std::string::npos)
      << out;
  EXPECT_EQ(Sector(primary), good);
  EXPECT_EQ(Sector(primary + 1), good);
}

TEST_F(NodeTableTest, BothCopiesBadIsAFileSystemAssertion) {
  const uint32_t id = 99;
  const uint32_t slot = Create(id);
  FsShutdown();
  const uint32_t primary = kFirstNodeSector + 2 * slot;
  for (uint32_t s : {primary, primary + 1}) {
    auto b = Sector(s);
    b[200] ^= 1;
    PutSector(s, b);
  }
  ASSERT_EQ(Mount(), 0);
  bool died = false;
  std::string out = InChild([&] { Find(id); }, &died);
  EXPECT_TRUE(died);
  EXPECT_NE(out.find("Filesystem assert"), std::string::npos) << out;
  EXPECT_NE(out.find("Inode page " + std::to_string(slot) + " has bad CRC in secondary"),
            std::string::npos)
      << out;
}

TEST_F(NodeTableTest, FillAlarmRisesWithProbeChains) {
  FsVolumeGlobals* g = pVolumeG->Globals();
  ZelLogToStdout(1);
  testing::internal::CaptureStdout();
  // 33 ids with one home slot: the 33rd creation takes 33 probes.
  for (uint32_t k = 0; k < 33; k++) Create(3 + k * kSlots);
  EXPECT_EQ(g->nNodeAlertConditionM, 1);
  EXPECT_EQ(g->nNodeAlertCountdownM, kSlots / 10);
  for (uint32_t k = 33; k < 65; k++) Create(3 + k * kSlots);
  EXPECT_EQ(g->nNodeAlertConditionM, 2);
  std::string out = testing::internal::GetCapturedStdout();
  ZelLogToStdout(0);
  EXPECT_NE(out.find("Yellow alert!"), std::string::npos) << out;
  EXPECT_NE(out.find("Orange alert!"), std::string::npos) << out;
  uint32_t countdown = 0;
  EXPECT_EQ(pVolumeG->GetNodeAlert(&countdown), 2);
  // Every one of them is still found.
  for (uint32_t k = 0; k < 65; k++) ASSERT_EQ(Find(3 + k * kSlots), 0) << k;
}

TEST_F(NodeTableTest, GetNodesCopiesReferencedHeadersFromTheCursor) {
  std::vector<uint32_t> ids = {11, 12, 13, 14, 15};
  for (uint32_t id : ids) Create(id);
  // One dead node is skipped.
  FsNode dead = NewNode(16, 0);
  Create(16);
  dead.iPageM = Home(16, kSlots);
  ASSERT_EQ(table->WriteNode(TranId{7, 9}, 16, dead, nullptr, nullptr), 0);

  std::vector<uint32_t> seen;
  uint32_t cursor = 0;
  FsNode out[2];
  for (;;) {
    uint32_t count = 2;
    ZelStatus st = table->GetNodes(&cursor, out, &count);
    if (st == 0x11034) break;
    ASSERT_EQ(st, 0);
    ASSERT_LE(count, 2u);
    for (uint32_t i = 0; i < count; i++) seen.push_back(out[i].idM);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, ids);
  EXPECT_EQ(cursor, kSlots);

  // The volume's scan and home slot are the table's, inside the gate.
  std::vector<uint32_t> scanned;
  uint32_t at = 0;
  for (;;) {
    uint32_t count = 2;
    ZelStatus st = pVolumeG->Scan(&at, out, &count);
    if (st == 0x11034) break;
    ASSERT_EQ(st, 0);
    for (uint32_t i = 0; i < count; i++) scanned.push_back(out[i].idM);
  }
  std::sort(scanned.begin(), scanned.end());
  EXPECT_EQ(scanned, ids);
  for (uint32_t id : ids) EXPECT_EQ(pVolumeG->HomeSlot(id), table->HomeSlot(id));
}

// A slot that cannot be read is passed over; the later reads decide the
// status.
TEST_F(NodeTableTest, GetNodesPassesOverAnUnreadableSlot) {
  for (uint32_t id : {11u, 12u, 13u}) Create(id);
  uint32_t bad = 0;  // a slot nobody used, so its page is not cached
  while (bad == Home(11, kSlots) || bad == Home(12, kSlots) || bad == Home(13, kSlots)) bad++;
  KeluDiskFaults::FailSector(FsNodeTable::AreaSector(2 * bad));
  std::vector<uint32_t> seen;
  uint32_t cursor = 0;
  FsNode out[4];
  uint32_t count = 4;
  EXPECT_EQ(table->GetNodes(&cursor, out, &count), 0);
  KeluDiskFaults::Reset();
  for (uint32_t i = 0; i < count; i++) seen.push_back(out[i].idM);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<uint32_t>{11, 12, 13}));
}

// A tag-1 record built here by hand, as the log holds it.
std::vector<uint8_t> LoggedNode(uint32_t id, uint32_t cRef, uint32_t dataFlag,
                                const std::vector<uint8_t>& content) {
  std::vector<uint8_t> r(76 + content.size(), 0);
  PutBe(r, 4, 3), PutBe(r, 8, 44), PutBe(r, 12, id), PutBe(r, 16, 1);
  PutBe(r, 24 + 0, id), PutBe(r, 24 + 4, cRef), PutBe(r, 24 + 8, 3), PutBe(r, 24 + 12, 44);
  PutBe(r, 24 + 16, 0x12345678);  // iPageM of the writer: not taken
  PutBe(r, 24 + 24, static_cast<uint32_t>(content.size()));
  r[24 + 40] = tyFile;
  r[24 + 41] = 2;
  PutBe(r, 68, dataFlag);
  PutBe(r, 72, static_cast<uint32_t>(content.size()));
  std::copy(content.begin(), content.end(), r.begin() + 76);
  return r;
}

TEST_F(NodeTableTest, LoggedNodesAreReplayed) {
  const uint32_t idNext = pVolumeG->Globals()->hdrM.idNextM;
  // A new node with inline content: created in its home slot.
  std::vector<uint8_t> text(100);
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<uint8_t>('a' + i % 26);
  auto rec = LoggedNode(500, 1, 1, text);
  ASSERT_EQ(table->ProcessLoggedNode(rec.data(), static_cast<uint32_t>(rec.size())), 0);
  const uint32_t slot = Home(500, kSlots);
  auto page = Page(slot);
  EXPECT_TRUE(PageCrcOk(page));
  ExpectWords(page, {{0, 500}, {4, 1}, {8, 3}, {12, 44}, {16, slot}, {44, 0x91231EBC},
                     {52, 0x40000000}, {56, 0}},
              "replayed inline");
  EXPECT_TRUE(std::equal(text.begin(), text.end(), page.begin() + 60));
  EXPECT_GE(pVolumeG->Globals()->hdrM.idNextM, 501u);
  EXPECT_GE(pVolumeG->Globals()->hdrM.idNextM, idNext);

  // The same node again with two runs: found in place, inline bit cleared.
  std::vector<uint8_t> runs(16, 0);
  PutBe(runs, 0, 7000), PutBe(runs, 4, 2), PutBe(runs, 8, 9000), PutBe(runs, 12, 1);
  rec = LoggedNode(500, 1, 0, runs);
  ASSERT_EQ(table->ProcessLoggedNode(rec.data(), static_cast<uint32_t>(rec.size())), 0);
  page = Page(slot);
  ExpectWords(page, {{16, slot}, {52, 0}, {56, 2}, {60, 7000}, {64, 2}, {68, 9000}, {72, 1},
                     {76, 0}, {80, 0}},
              "replayed runs");
  FsNode back{};
  FsRunList* list = nullptr;
  FsDataBuffer* content = nullptr;
  ASSERT_EQ(table->ReadNode(TranId{3, 44}, 500, back, &list, &content), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Map(2), 9000u);
  delete list;

  // A replayed node keeps the chain bit of its slot.
  const uint32_t other = 500 + kSlots;
  rec = LoggedNode(other, 1, 0, {});
  ASSERT_EQ(table->ProcessLoggedNode(rec.data(), static_cast<uint32_t>(rec.size())), 0);
  EXPECT_EQ(Be(Page(slot), 52), 0x80000000u);
  EXPECT_EQ(Find(other), 0);
}

// Lengths in a logged node come from the disk: a bad one is a damaged log,
// and the table is left as it was.
TEST_F(NodeTableTest, BadLoggedLengthsAreADamagedLog) {
  auto runs = LoggedNode(600, 1, 0, std::vector<uint8_t>(456, 0));
  auto inlined = LoggedNode(601, 1, 1, std::vector<uint8_t>(456, 0));
  auto cut = LoggedNode(602, 1, 1, std::vector<uint8_t>(100, 0));
  const struct { const char* what; const std::vector<uint8_t>* rec; uint32_t bytes; } cases[] = {
      {"runs above 448 bytes", &runs, uint32_t(runs.size())},
      {"inline above 452 bytes", &inlined, uint32_t(inlined.size())},
      {"record shorter than its content", &cut, uint32_t(cut.size() - 1)},
      {"record shorter than its node", &cut, 75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table->ProcessLoggedNode(c.rec->data(), c.bytes), errFsLogDamaged) << c.what;
    EXPECT_EQ(Find(Be(*c.rec, 12)), errFsNoSuchId) << c.what;
  }
}

// Four partitions: the node area spans two node zones, and the format
// never writes across from one into the other.
TEST(NodeTableLayout, FormatCoversANodeAreaOfTwoZones) {
  setenv("MFS_DEBUG", "0x200", 1);
  mkdir((kelutest::Root() + "/img").c_str(), 0700);
  std::string table;
  for (const char* box : {"/dev/hda10", "/dev/hda11", "/dev/hda12", "/dev/hda13"}) {
    std::string host = kelutest::Root() + "/img/" + std::string(box).substr(5);
    int fd = open(host.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{65536} * 512), 0);
    close(fd);
    if (!table.empty()) table += ":";
    table += std::string(box) + "=" + host;
  }
  setenv("KELU_DISKS", table.c_str(), 1);
  FsInitParams p = FsDefaultInitParams();
  p.nodesWantedM = kSlots;
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11 /dev/hda12 /dev/hda13", p), 0);
  fsInitParamsG = FsDefaultInitParams();
  setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11 /dev/hda12 /dev/hda13", 1);
  FsSetCreateHeapRequest(true);
  ASSERT_EQ(FsInit(), 0);
  FsSetCreateHeapRequest(false);
  FsVolumeGlobals* g = pVolumeG->Globals();
  int zones = 0;
  for (FsZone* z = g->nodeRegionM.FirstZone(); z; z = z->NextInRegion()) zones++;
  EXPECT_EQ(zones, 2);
  FsNodeTable* t = g->pNodeTableM;
  ASSERT_EQ(t->Size(), kSlots);
  // Every slot reads good (a bad one would be an assertion).
  uint32_t cursor = 0, count = 4;
  FsNode out[4];
  EXPECT_EQ(t->GetNodes(&cursor, out, &count), 0x11034);
  EXPECT_EQ(cursor, kSlots);
  FsShutdown();
}

}  // namespace

/*
 * Tests two walks over the node table of a mounted volume. ScanMfs hands the nodes in use to a
 * list of callback objects, and FsNodeScanner steps through the table's sectors with a buffer the
 * caller supplies. The fixture makes files of four kinds and keeps their fsids as the answer both
 * walks must give. Its other helpers find the two disk copies of a node and alter them, which
 * calls for a sync first and, for ScanMfs, a new mount afterwards. Scans that may end the process,
 * or whose output is checked, run in a child.
 */
#include "mfs/fsscan.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mfs/fscrc.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsnodetable.h"
#include "mfs/tests/fsassertchild.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

using fsfiletest::Tx;

// Records what the scan hands over.
struct Recorder : FsScanOp {
  int before = 0, after = 0;
  struct Seen {
    uint8_t type;
    uint32_t size;
    // Kept apart from bytes, so that a null pointer can be told from contents of length zero.
    bool contents;
    std::vector<uint8_t> bytes;
    uint32_t index;
  };
  std::map<uint32_t, Seen> seen;
  int duplicates = 0;
  void Before() override { before++; }
  void During(const FsNode* h, const uint8_t* contents, uint32_t index) override {
    // Must come before the store below, which overwrites an earlier entry with the same id.
    if (seen.count(h->idM)) duplicates++;
    Seen s{h->typeM, h->sizeM, contents != nullptr, {}, index};
    // The length is the node's stored size, so the scan must supply at least that many bytes
    // whenever contents is not null.
    if (contents) s.bytes.assign(contents, contents + h->sizeM);
    seen[h->idM] = s;
  }
  void After() override { after++; }
};

class FsScanTest : public fsfiletest::MountedVolume {
 protected:
  // The volume sectors of the slot holding fsid (primary, secondary).
  static std::pair<uint32_t, uint32_t> SlotSectors(uint32_t fsid) {
    // Follows the table's own probing: from the home slot onwards, wrapping at the end. Slot s
    // owns area sectors 2s and 2s + 1, so slot 3 is sectors 6 and 7. Only the primary is compared,
    // so call this before damaging it.
    uint32_t slot = pVolumeG->HomeSlot(fsid);
    for (uint32_t probe = 0; probe < FsTheNodeTable()->Size(); probe++) {
      uint32_t s = (slot + probe) % FsTheNodeTable()->Size();
      uint8_t page[512];
      // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
      EXPECT_EQ(pVolumeG->Read(FsNodeTable::AreaSector(2 * s), page, 512), 0);
      if (FsGet32(page + kNodeId) == fsid)
        return {FsNodeTable::AreaSector(2 * s), FsNodeTable::AreaSector(2 * s + 1)};
    }
    ADD_FAILURE() << "no slot for " << fsid;
    return {0, 0};
  }
  // Rewrites the node's stored size in both copies on disk and mounts
  // again, so no cached page hides the change.
  void SetStoredSize(uint32_t fsid, uint32_t size) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(pVolumeG->Sync(), 0);
    auto [p, s] = SlotSectors(fsid);
    for (uint32_t sector : {p, s}) {
      uint8_t page[512];
      ASSERT_EQ(pVolumeG->Read(sector, page, 512), 0);
      FsPut32(page + kNodeSize, size);
      // Sealing comes after the size is changed, so that the seal covers the new value.
      FsNodePageSeal(page);
      ASSERT_EQ(pVolumeG->Write(sector, page, 512), 0);
    }
    Remount();
  }
  // A freshly formatted volume, mounted.
  void Fresh() {
    // The old mount has to end before its images are replaced.
    FsShutdown();
    MakeImages();
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);
  }
  void Remount() {
    FsShutdown();
    ASSERT_EQ(Mount(true), 0);
  }
  // Several files of each kind; the fsids made.
  std::set<uint32_t> MakeFiles() {
    std::set<uint32_t> ids;
    for (uint32_t n : {10u, 452u, 2000u, 70000u}) ids.insert(PutCommitted(Pattern(n, n)));
    Tx t;
    uint32_t stream = 0, db = 0;
    EXPECT_EQ(FsFile::Create(&t, FsFile::tyStream, &stream), 0);
    // Each new file gets one reference before the commit; a file whose count is written as zero is
    // deleted.
    EXPECT_EQ(FsFile::Ref(&t, stream), 0);
    std::vector<uint8_t> dbBytes = Pattern(900, 9);
    EXPECT_EQ(FsFile::Create(&t, FsFile::tyDb, &db), 0);
    EXPECT_EQ(FsFile::Set(&t, FsFile::tyDb, db, dbBytes.data(), 900), 0);
    EXPECT_EQ(FsFile::Ref(&t, db), 0);
    // A directory as the empty root page.
    uint8_t dirPage[4] = {0x00, 0x04, 0x03, 0x00};
    uint32_t dir = 0;
    EXPECT_EQ(FsFile::Create(&t, FsFile::tyDir, &dir), 0);
    EXPECT_EQ(FsFile::Set(&t, FsFile::tyDir, dir, dirPage, 4), 0);
    EXPECT_EQ(FsFile::Ref(&t, dir), 0);
    EXPECT_EQ(t.Commit(), 0);
    dirM = dir;
    ids.insert(dir);
    ids.insert(stream);
    ids.insert(db);
    dbM = db;
    streamM = stream;
    return ids;
  }
  std::set<uint32_t> NodeScannerIds(uint32_t bytes, bool once = false, int* failed = nullptr) {
    // Whole words keep the buffer aligned. The extra one gives a valid pointer for 0 bytes and
    // covers the remainder of odd sizes: 1023 / 4 + 1 is 256 words, or 1024 bytes.
    std::vector<uint32_t> buffer(bytes / 4 + 1);
    FsNodeScanner* s = new (pool) FsNodeScanner(
        buffer.data(), bytes, once);
    std::set<uint32_t> ids;
    for (; s->Valid(); s->Next())
      if (s->OnNode()) ids.insert(FsGet32(s->Current() + kNodeId));
    // Read before drop takes over the scanner, which lives no longer than this function.
    if (failed) *failed = s->Failed();
    ref<FsNodeScanner> drop = s;
    return ids;
  }
  void SetUp() override {
    MountedVolume::SetUp();
    ASSERT_EQ(ZelMempool::CreatePrivate("scan", 1 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    // The thread must let go of the pool before it is destroyed. The pool is still null if SetUp
    // stopped early, since gtest runs TearDown even then.
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
    MountedVolume::TearDown();
  }
  ZelMempool* pool = nullptr;
  // Set by MakeFiles and valid for that volume only; after Fresh they are stale until MakeFiles
  // runs again.
  uint32_t dbM = 0, streamM = 0, dirM = 0;
};

TEST_F(FsScanTest, EveryNodeInUseOnceWithDirectoryAndDatabaseContents) {
  std::set<uint32_t> ids = MakeFiles();
  Recorder a, b;
  // Two operations in one scan, to show that each gets the full sequence and not a share of the
  // nodes.
  FsScanOp* ops[] = {&a, &b};
  ScanMfs(2, ops);
  for (Recorder* r : {&a, &b}) {
    EXPECT_EQ(r->before, 1);
    EXPECT_EQ(r->after, 1);
    EXPECT_EQ(r->duplicates, 0);
    std::set<uint32_t> got;
    for (auto& [id, s] : r->seen) got.insert(id);
    EXPECT_EQ(got, ids);
    // The root is an empty directory page; plain files and streams come
    // without contents.
    ASSERT_TRUE(r->seen.count(dirM));
    EXPECT_EQ(r->seen[dirM].type, FsFile::tyDir);
    EXPECT_TRUE(r->seen[dirM].contents);
    ASSERT_GE(r->seen[dirM].bytes.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(r->seen[dirM].bytes.begin(), r->seen[dirM].bytes.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x00}));
    EXPECT_EQ(r->seen[dbM].bytes, Pattern(900, 9));
    EXPECT_FALSE(r->seen[streamM].contents);
    for (auto& [id, s] : r->seen) {
      if (s.type == FsFile::tyFile) {
        EXPECT_FALSE(s.contents) << id;
      }
    }
  }
  // The node scanner finds the same nodes whatever its buffer.
  ASSERT_EQ(pVolumeG->Sync(), 0);
  // A slot takes 1024 bytes, so these hold one slot, one and a half, four and 64. The 1536 case
  // checks that a partial slot at the buffer's end loses no node.
  for (uint32_t bytes : {1024u, 1536u, 4096u, 65536u}) EXPECT_EQ(NodeScannerIds(bytes), ids) << bytes;
}

TEST_F(FsScanTest, VolumeWithNoNodeInUse) {
  // The volume as formatted here holds no node.
  Recorder r;
  FsScanOp* ops[] = {&r};
  ScanMfs(1, ops);
  EXPECT_EQ(r.before, 1);
  EXPECT_EQ(r.after, 1);
  EXPECT_TRUE(r.seen.empty());
  ASSERT_EQ(pVolumeG->Sync(), 0);
  EXPECT_TRUE(NodeScannerIds(4096).empty());
}

// A stored size that the contents do not match ends the scan for a
// directory or database file (an assertion when the read comes short, the
// process's end when the read fails); a plain file or stream is never read.
TEST_F(FsScanTest, StoredSizeMismatch) {
  enum Which { kPlain, kStream, kDb, kDir };
  struct Case {
    Which which;
    uint32_t size;
    bool dies;
    bool asserts;  // else the failed read ends the process quietly
  } cases[] = {{kPlain, 9000, false, false},
               {kStream, 77, false, false},
               {kDb, 5000, true, true},
               {kDir, 600, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    // Each case needs an undamaged volume, as the one before left a wrong size on disk.
    Fresh();
    MakeFiles();
    // MakeFiles keeps no id for its plain files, so this case makes its own, 3000 bytes long
    // against a stored 9000.
    uint32_t plain = PutCommitted(Pattern(3000, 5));
    uint32_t fsid = c.which == kPlain ? plain : c.which == kStream ? streamM : c.which == kDb ? dbM : dirM;
    SetStoredSize(fsid, c.size);
    bool died = false;
    std::string out = fsassertchild::InChild(
        [] {
          Recorder r;
          FsScanOp* ops[] = {&r};
          ScanMfs(1, ops);
          // Catches a scan that returns without having run After exactly once.
          if (r.after != 1) _exit(43);
        },
        &died);
    EXPECT_EQ(died, c.dies) << out;
    if (c.asserts) {
      EXPECT_NE(out.find("Filesystem assert"), std::string::npos) << "[" << out << "]";
    }
  }
}

TEST_F(FsScanTest, NodeScannerTakesTheSecondaryOfABadPrimary) {
  std::set<uint32_t> ids = MakeFiles();
  ASSERT_EQ(pVolumeG->Sync(), 0);
  // Looked up while the primary is still readable, since the search goes by the id stored there.
  auto [primary, secondary] = SlotSectors(dbM);
  uint8_t junk[512];
  memset(junk, 0x5A, sizeof junk);
  ASSERT_EQ(pVolumeG->Write(primary, junk, 512), 0);
  EXPECT_EQ(NodeScannerIds(4096), ids);
  bool died = false;
  // The same scan again, in a child, only to capture what it prints.
  std::string out = fsassertchild::InChild([&] { NodeScannerIds(4096); }, &died);
  EXPECT_FALSE(died);
  EXPECT_NE(out.find("Scanner hit inode with bad primary and no secondary"), std::string::npos) << out;
  // Both copies bad: the node (its junk says "in use") is still handed on,
  // and the rest of the table too.
  ASSERT_EQ(pVolumeG->Write(secondary, junk, 512), 0);
  std::set<uint32_t> got = NodeScannerIds(4096);
  out = fsassertchild::InChild([&] { NodeScannerIds(4096); }, &died);
  EXPECT_NE(out.find("Scanner hit inode with bad primary and secondary CRCs"), std::string::npos) << out;
  for (uint32_t id : ids) {
    // Its slot now reads as id 0x5A5A5A5A, so dbM itself cannot be expected.
    if (id != dbM) {
      EXPECT_TRUE(got.count(id)) << id;
    }
  }
}

TEST_F(FsScanTest, NodeScannerBuffersAndProgress) {
  MakeFiles();
  ASSERT_EQ(pVolumeG->Sync(), 0);
  int failed = 0;
  // All are smaller than the 1024 bytes of one slot, so the scanner must fail at once and yield
  // nothing.
  for (uint32_t bytes : {0u, 512u, 1023u}) {
    EXPECT_TRUE(NodeScannerIds(bytes, false, &failed).empty());
    EXPECT_TRUE(failed) << bytes;
  }
  std::vector<uint32_t> aligned(512);
  // The size is enough and the range stays inside the 2048-byte vector, so only the address, two
  // bytes off a word boundary, can be refused.
  FsNodeScanner* odd = new (pool) FsNodeScanner(reinterpret_cast<uint8_t*>(aligned.data()) + 2, 1024, false);
  EXPECT_TRUE(odd->Failed());
  EXPECT_FALSE(odd->Valid());
  ref<FsNodeScanner> dropOdd = odd;

  // One read of 1024 bytes covers the first slot only.
  std::set<uint32_t> once = NodeScannerIds(1024, true, &failed);
  EXPECT_FALSE(failed);
  // The first slot may be empty, depending on where the ids hash, so zero is also right.
  EXPECT_LE(once.size(), 1u);

  std::vector<uint32_t> buffer(1024);
  FsNodeScanner* s = new (pool) FsNodeScanner(buffer.data(), 4096, false);
  ref<FsNodeScanner> drop = s;
  // The 9 shows that Progress really writes the 0 expected below.
  uint32_t done = 9, total = 0;
  s->Progress(4, &done, &total);
  EXPECT_EQ(done, 0u);
  // Progress counts in units of the given number of slots: a table of 1024 slots would give a
  // total of 256.
  EXPECT_EQ(total, FsTheNodeTable()->Size() / 4);
  while (s->Valid()) s->Next();
  s->Progress(4, &done, &total);
  EXPECT_EQ(done, total);
  EXPECT_FALSE(s->Failed());
}

TEST_F(FsScanTest, NodeScannerStopsOnAnIoError) {
  MakeFiles();
  ASSERT_EQ(pVolumeG->Sync(), 0);
  // Armed after the sync, so that the scan meets the fault and not the sync's own writes.
  KeluDiskFaults::FailTransfer(1);
  int failed = 0;
  NodeScannerIds(4096, false, &failed);
  // EXPECT and not ASSERT, so that the Reset below is reached and the fault cannot leak into
  // teardown or later tests.
  EXPECT_TRUE(failed);
  KeluDiskFaults::Reset();
}

}  // namespace

// fsfix run as the box runs it: keluapp under the name fsfix, over a
// formatted volume on image files that each test damages with raw writes.
// Node pages and zone maps are edited with a small decoder of our own
// (offsets, big-endian words, CRC); afterwards the volume must mount
// normally and keep the files the repair kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mfs/fsactive.h"
#include "mfs/fsbuffer.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsnodetable.h"
#include "mfs/fszone.h"
#include "mfs/tests/badlogrecord.h"
#include "mfs/tests/bitcrc.h"
#include "mfs/tests/fsdiskfixture.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/tests/logcapture.h"
#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fsfiletest::Tx;

uint32_t Be(const Bytes& b, size_t off) {
  return (uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) | (uint32_t{b[off + 2]} << 8) | b[off + 3];
}
void PutBe(Bytes& b, size_t off, uint32_t v) {
  b[off] = static_cast<uint8_t>(v >> 24), b[off + 1] = static_cast<uint8_t>(v >> 16);
  b[off + 2] = static_cast<uint8_t>(v >> 8), b[off + 3] = static_cast<uint8_t>(v);
}
// CRC over the image with the word at `at` taken as 0xDEADF00D.
uint32_t CrcWith(Bytes b, size_t at) {
  PutBe(b, at, 0xDEADF00D);
  return BitCrc(b.data(), b.size());
}
void Seal(Bytes& b, size_t at) { PutBe(b, at, CrcWith(b, at)); }
bool Sealed(const Bytes& b, size_t at) { return Be(b, at) == CrcWith(b, at); }

// Node page fields.
constexpr size_t kId = 0, kRef = 4, kSlot = 16, kType = 40, kMagic = 44, kCrc = 48, kFlags = 52,
                 kRunCount = 56, kRuns = 60;
constexpr uint32_t kChain = 0x80000000;
// Zone map fields.
constexpr size_t kMapCrc = 40;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The report without the window's lines.
std::string Report(const std::string& out) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.rfind("Read ", 0) == 0 || line.rfind("Buffer holds", 0) == 0 || line.rfind("Save ", 0) == 0)
      continue;
    kept += line + "\n";
  }
  return kept;
}

struct Slot {
  uint32_t slot = 0;
  uint32_t sector[2] = {0, 0};  // primary, secondary
};

class FsFixTest : public fsfiletest::MountedVolume {
 protected:
  // The maps and the header are written, and the log's synced-through
  // page moves past the last commit (a sync stamps the page it stands on,
  // and only the next append leaves it), so no logged change replays over
  // what the test damages next.
  void Unmount() {
    for (int i = 0; i < 3; i++) ASSERT_EQ(pVolumeG->Sync(), 0);
    FsShutdown();
  }
  kelutest::Outcome Fix(std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
    if (FsHeapAttached()) Unmount();
    std::string link = kelutest::KeluappLink("fsfix");
    args.insert(args.begin(), link);
    env.push_back({"SILENT_LOG", "1"});
    return kelutest::RunProgram(link, args, "", env);
  }
  static Slot SlotOf(uint32_t fsid) {
    Slot s;
    FsGimme gimme;
    FsBuffer* b = nullptr;
    EXPECT_EQ(FsTheNodeTable()->Lookup(fsid, 0xFFFFFFFF, false, false, &b), 0);
    if (!b) return s;
    s.slot = FsGet32(b->Data() + kNodeIPage);
    pVolumeG->ReleaseBuffer(b);
    s.sector[0] = FsNodeTable::AreaSector(2 * s.slot);
    s.sector[1] = FsNodeTable::AreaSector(2 * s.slot + 1);
    return s;
  }
  static Slot SlotAt(uint32_t slot) {
    Slot s;
    s.slot = slot;
    s.sector[0] = FsNodeTable::AreaSector(2 * slot);
    s.sector[1] = FsNodeTable::AreaSector(2 * slot + 1);
    return s;
  }
  // Application-partition sectors (volume sectors of the first partition).
  Bytes Sectors(uint32_t sector, uint32_t n = 1) {
    std::string s = fsdisktest::ReadImage(app, uint64_t{sector} * 512, n * 512);
    return Bytes(s.begin(), s.end());
  }
  void PutSectors(uint32_t sector, const Bytes& b) {
    fsdisktest::WriteImage(app, uint64_t{sector} * 512, std::string(b.begin(), b.end()));
  }
  // Changes both copies of a slot and seals them again.
  void EditNode(const Slot& s, const std::function<void(Bytes&)>& edit) {
    for (uint32_t sector : s.sector) {
      Bytes page = Sectors(sector);
      edit(page);
      Seal(page, kCrc);
      PutSectors(sector, page);
    }
  }
  // The application zone's map, as the zone lies in memory now.
  struct MapPlace {
    uint32_t sector = 0, backup = 0, sectors = 0;
    uint32_t first = 0, block = 0;
    std::vector<uint32_t> bucketAt;  // byte offset of each bucket's bitmap
  };
  static MapPlace AppMap() {
    MapPlace m;
    FsZone* z = pVolumeG->Globals()->appRegionM.FirstZone();
    m.sector = z->IPageMap();
    m.backup = z->IPageMapBackup();
    m.sectors = z->CPageMap();
    m.first = z->IPageFirst();
    m.block = z->CPageBlock();
    for (uint32_t i = 0; i < z->NBucket(); i++)
      m.bucketAt.push_back(static_cast<uint32_t>(z->Bucket(i)->Image() - z->MapImage()));
    return m;
  }
  // Sets or clears bit `bit` of bucket `bucket` in both copies of the map.
  void EditMap(const MapPlace& m, uint32_t bucket, uint32_t bit, bool set) {
    for (uint32_t sector : {m.sector, m.backup}) {
      if (!sector) continue;
      Bytes map = Sectors(sector, m.sectors);
      size_t word = m.bucketAt[bucket] + 16 + (bit / 32) * 4;
      uint32_t mask = 0x80000000u >> (bit % 32);
      uint32_t v = Be(map, word);
      PutBe(map, word, set ? v | mask : v & ~mask);
      PutBe(map, m.bucketAt[bucket] + 4, Be(map, m.bucketAt[bucket] + 4) + (set ? 1 : -1));
      Seal(map, kMapCrc);
      PutSectors(sector, map);
    }
  }
  static ZelStatus Exists(uint32_t fsid) {
    Tx t;
    uint8_t type = 0;
    ZelStatus err = FsFile::GetType(&t, fsid, &type);
    t.Abort(0x10002);
    return err;
  }
  static std::string Zone(uint32_t pages, uint32_t allocated) {
    return "zone contains " + std::to_string(pages) + " pages: " + std::to_string(allocated) +
           " allocated; " + std::to_string(pages - allocated) + " free\n";
  }
  static constexpr uint32_t kAppZone = 62352;  // the application zone of the fixture's layout
};

// A volume with nothing on it: every share is of nothing, and nothing
// divides by it.
TEST_F(FsFixTest, EmptyVolumeIsMarkedOkWithASensibleReport) {
  // Without -nokill: no switcher runs, so nothing is waited for.
  kelutest::Outcome r = Fix({"-progress", "0"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  std::string report = Report(r.out);
  // The times stand where they belong; their text is the clock's.
  for (std::string line : {"checks.\nFsFix started at ", "marked free\nFsFix finished at "}) {
    size_t at = report.find(line);
    ASSERT_NE(at, std::string::npos) << line << report;
    at += line.find('\n') + 1;
    report.erase(at, report.find('\n', at) - at + 1);
  }
  EXPECT_EQ(report,
            "fsfix:  mounted MFS volume, starting consistency checks.\n"
            "I-Nodes:\n"
            "I-Node table size is 1024 entries for 1024 active nodes max.\n"
            "FsId high-water mark is 0x1\n"
            "Pass 1 - scan and analyze\n"
            "reconstructing zone buddymaps\n"
            "synchronizing...\n"
            "volume marked as OK\n"
            "scanned 0 files, covering 0 extents\n"
            "0 application pages in use\n"
            "0 media pages in use\n"
            "Inode table collision details\n"
            "0 hash collisions in node table.\n"
            "Allocation Details\n"
            "0/0 application inline files, 0.00%\n"
            "0.00% wasted space (0 bytes) in normal application region\n"
            "0.00% wasted space (0 bytes) in inlined application region\n"
            "0 media files\n"
            "0.00% wasted space (0 bytes) in media region\n"
            "Application region:\n" +
                Zone(kAppZone, 0) +
                "inode allocations match allocated page count\n"
                "buddy-map is internally consistent, 62352 pages marked free\n"
                "Media region:\n" +
                Zone(kMedia, 0) +
                "inode allocations match allocated page count\n"
                "buddy-map is internally consistent, 204800 pages marked free\n"
                "fsfix: 0 fatal errors, 0 warnings.\n\n");
  // "-progress 0": the times, but no periodic line.
  EXPECT_FALSE(Has(r.out, "Scanned")) << r.out;
  ASSERT_EQ(Mount(true), 0);
}

// Files of every kind: the report's figures and the collision lines.
TEST_F(FsFixTest, ReportCountsFilesPagesAndWaste) {
  uint32_t small = PutCommitted(Pattern(100, 1));
  uint32_t big = PutCommitted(Pattern(5000, 2));  // 10 sectors: two blocks
  {
    Tx t;
    FsActive* s = nullptr;
    ASSERT_EQ(FsActive::Activate(FsFile::tyStream, &t, 0, TmActive::kModeWrite, &s), 0);
    uint32_t cRec = 16;
    ASSERT_EQ(s->Alloc(1000, &cRec), 0);
    ASSERT_EQ(FsFile::Ref(&t, s->Id()), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  (void)small;
  (void)big;
  kelutest::Outcome r = Fix({"-nokill", "-progress", "1"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  std::string report = Report(r.out);
  // 1024 slots, a line every 10.
  EXPECT_EQ(Count(report, "Scanned "), 102u);
  EXPECT_TRUE(Has(report, "Scanned 1020 i-nodes\n"));
  for (const char* line : {
           // Two runs of 8 sectors for the 5000 bytes, one media block.
           "scanned 3 files, covering 3 extents\n",
           "16 application pages in use\n",
           "2048 media pages in use\n",
           "1/2 application inline files, 50.00%\n",
           // 5000 of 8192 bytes used: 61.03 % (cut, not rounded).
           "38.97% wasted space (3192 bytes) in normal application region\n",
           "77.88% wasted space (352 bytes) in inlined application region\n",
           "1 media files\n",
           "0.00% wasted space (0 bytes) in media region\n",
           "Fragmentation:\n",
           "average  extents/file is 1.00\n",
           "worst    extents/file is 2\n",
           "expected extents/file (approx) is 3\n",
           "inode allocations match allocated page count\n",
           "buddy-map is internally consistent, 62336 pages marked free\n",
           "volume marked as OK\n",
       })
    EXPECT_TRUE(Has(report, line)) << line << report;
  EXPECT_TRUE(Has(report, Zone(kAppZone, 16))) << report;
  EXPECT_TRUE(Has(report, Zone(kMedia, 2048))) << report;
}

// More files than the volume was made for is reported but is no damage: the
// repair succeeds, so the box goes on to its check instead of rebooting
// into the same repair again.
TEST_F(FsFixTest, MoreFilesThanTheNominalLimitDoNotFailTheRepair) {
  for (int i = 0; i < 3; i++) PutCommitted(Pattern(100, i + 1));
  pVolumeG->Globals()->hdrM.nodesWantedM = 2;  // written by the syncs
  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(Has(r.out, "# of files exceeds volume's nominal limit!\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "volume marked as OK\n")) << r.out;
}

// One bad copy is written again from the good one.
TEST_F(FsFixTest, ABadCopyIsRewrittenFromTheGoodOne) {
  for (int copy = 0; copy < 2; copy++) {
    SCOPED_TRACE(copy);
    if (!FsHeapAttached()) {
      ASSERT_EQ(Mount(true), 0);
    }
    Bytes data = Pattern(2000, 7 + copy);
    uint32_t fsid = PutCommitted(data);
    Slot s = SlotOf(fsid);
    Unmount();
    Bytes good = Sectors(s.sector[1 - copy]);
    Bytes bad = good;
    bad[36] ^= 0x55;  // the date: the id stays readable
    PutSectors(s.sector[copy], bad);

    kelutest::Outcome r = Fix({"-nokill"});
    EXPECT_EQ(r.status, 1) << r.out;
    const char* which = copy == 0 ? "primary" : "secondary";
    std::string id = std::to_string(fsid), slot = std::to_string(s.slot);
    EXPECT_TRUE(Has(r.out, " File id " + id + " inode " + slot + " has a bad " + which + " CRC!\n")) << r.out;
    EXPECT_TRUE(Has(r.out, std::string(" Rewriting ") + which + " inode page\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "fsfix: 0 fatal errors, 1 warning.\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "volume marked as OK\n")) << r.out;
    EXPECT_EQ(Sectors(s.sector[copy]), good);

    ASSERT_EQ(Mount(true), 0);
    Bytes back;
    EXPECT_EQ(ReadAll(fsid, &back), 0);
    EXPECT_EQ(back, data);
  }
}

// Neither copy can be trusted: the node goes, and so do its pages.
TEST_F(FsFixTest, BothCopiesBadDeletesTheNodeAndFreesItsPages) {
  uint32_t keep = PutCommitted(Pattern(3000, 1));
  uint32_t lost = PutCommitted(Pattern(3000, 2));
  Slot s = SlotOf(lost);
  Unmount();
  for (uint32_t sector : s.sector) {
    Bytes page = Sectors(sector);
    page[100] ^= 1;
    PutSectors(sector, page);
  }
  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 1) << r.out;
  std::string id = std::to_string(lost), slot = std::to_string(s.slot);
  std::string report = Report(r.out);
  EXPECT_TRUE(Has(report, " File id " + id + " inode " + slot +
                              " has a bad primary CRC!\n"
                              " File id " +
                              id + " inode " + slot +
                              " has a bad secondary CRC!\n"
                              " Deleting file id " +
                              id + " inode " + slot + "\n"))
      << report;
  EXPECT_TRUE(Has(report, "Pass 2 - scan and analyze\n"));
  EXPECT_FALSE(Has(report, "Pass 3"));
  EXPECT_TRUE(Has(report, "fsfix: 0 fatal errors, 2 warnings.\n"));
  EXPECT_TRUE(Has(report, Zone(kAppZone, 8))) << report;
  // Both copies hold the empty record, which keeps the chain going.
  for (uint32_t sector : s.sector) {
    Bytes page = Sectors(sector);
    EXPECT_TRUE(Sealed(page, kCrc));
    EXPECT_EQ(Be(page, kId), 0u);
    EXPECT_EQ(Be(page, kMagic), 0x91231EBCu);
    EXPECT_EQ(Be(page, kFlags), kChain);
  }
  ASSERT_EQ(Mount(true), 0);
  EXPECT_EQ(Exists(keep), 0);
  EXPECT_EQ(Exists(lost), 0x10009);
  EXPECT_EQ(AppFree(), kAppZone - 8);
}

// Space the map calls used though no node has it comes back; the map is
// built again from the nodes.
TEST_F(FsFixTest, LeakedSpaceComesBackWhenTheBuddyMapsAreRebuilt) {
  uint32_t fsid = PutCommitted(Pattern(3000, 3));
  MapPlace m = AppMap();
  // The largest free run of the zone.
  FsZone* z = pVolumeG->Globals()->appRegionM.FirstZone();
  uint32_t bucket = z->NBucket(), bit = 0;
  for (uint32_t i = z->NBucket(); i-- > 0 && bucket == z->NBucket();)
    for (uint32_t j = 0; j < z->Bucket(i)->NBit(); j++)
      if (z->Bucket(i)->Test(j)) {
        bucket = i, bit = j;
        break;
      }
  ASSERT_LT(bucket, z->NBucket());
  Unmount();
  EditMap(m, bucket, bit, false);

  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "reconstructing zone buddymaps\n"));
  EXPECT_TRUE(Has(r.out, Zone(kAppZone, 8) + "inode allocations match allocated page count\n"
                                             "buddy-map is internally consistent, 62344 pages marked free\n"))
      << r.out;
  ASSERT_EQ(Mount(true), 0);
  EXPECT_EQ(AppFree(), kAppZone - 8);
  EXPECT_EQ(pVolumeG->Globals()->appRegionM.FirstZone()->CheckConsistency(), 0);
  EXPECT_EQ(Exists(fsid), 0);
}

// A file's run that the map calls free: deleted, or with -salvage kept.
TEST_F(FsFixTest, ARunMarkedFreeIsDeletedUnlessSalvaged) {
  for (bool salvage : {false, true}) {
    SCOPED_TRACE(salvage);
    if (!FsHeapAttached()) {
      ASSERT_EQ(Mount(true), 0);
    }
    Bytes data = Pattern(3000, salvage);
    uint32_t fsid = PutCommitted(data);
    Slot s = SlotOf(fsid);
    Bytes page = Sectors(s.sector[0]);
    ASSERT_EQ(Be(page, kRunCount), 1u);
    uint32_t start = Be(page, kRuns), size = Be(page, kRuns + 4);
    MapPlace m = AppMap();
    Unmount();
    EditMap(m, 0, (start - m.first) / m.block, true);

    std::vector<std::string> args = {"-nokill"};
    if (salvage) args.push_back("-salvage");
    kelutest::Outcome r = Fix(args);
    EXPECT_EQ(r.status, 1) << r.out;
    std::string extent = "allocated extent " + std::to_string(start) + " size " + std::to_string(size);
    ASSERT_EQ(Mount(true), 0);
    if (salvage) {
      EXPECT_TRUE(Has(r.out, extent + " is marked free, file may be corrupt\n")) << r.out;
      EXPECT_FALSE(Has(r.out, "Deleting")) << r.out;
      Bytes back;
      EXPECT_EQ(ReadAll(fsid, &back), 0);
      EXPECT_EQ(back, data);
    } else {
      EXPECT_TRUE(Has(r.out, extent + " is marked free\n Deleting file id " + std::to_string(fsid))) << r.out;
      EXPECT_EQ(Exists(fsid), 0x10009);
    }
    EXPECT_EQ(pVolumeG->Globals()->appRegionM.FirstZone()->CheckConsistency(), 0);
  }
}

// A run claimed by two nodes stays with the first; the second node goes.
TEST_F(FsFixTest, MultipleOwnersKeepTheFirstNode) {
  Bytes data = Pattern(3000, 4);
  uint32_t a = PutCommitted(data);
  uint32_t b = PutCommitted(Pattern(3000, 5));
  // The scan meets A first.
  if (SlotOf(b).slot < SlotOf(a).slot) {
    std::swap(a, b);
    data = Pattern(3000, 5);
  }
  Slot sa = SlotOf(a), sb = SlotOf(b);
  Bytes pa = Sectors(sa.sector[0]);
  uint32_t start = Be(pa, kRuns), size = Be(pa, kRuns + 4);
  Unmount();
  EditNode(sb, [&](Bytes& p) {
    PutBe(p, kRuns, start);
    PutBe(p, kRuns + 4, size);
  });
  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "extent " + std::to_string(start) + " size " + std::to_string(size) +
                             " has multiple owners!\n Deleting file id " + std::to_string(b) + " inode " +
                             std::to_string(sb.slot) + "\n"))
      << r.out;
  // B's own pages belonged to nobody then: free again.
  EXPECT_TRUE(Has(r.out, Zone(kAppZone, 8))) << r.out;
  ASSERT_EQ(Mount(true), 0);
  Bytes back;
  EXPECT_EQ(ReadAll(a, &back), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Exists(b), 0x10009);
}

// Damage inside a node whose CRC is right: a table of edits, the line each
// gives and whether the node survives.
TEST_F(FsFixTest, NodeContentChecks) {
  struct Case {
    const char* name;
    std::function<void(Bytes&, uint32_t slot)> edit;
    std::function<std::string(uint32_t fsid, uint32_t slot)> line;
    bool kept;
  } cases[] = {
      {"zero refcount", [](Bytes& p, uint32_t) { PutBe(p, kRef, 0); },
       [](uint32_t id, uint32_t) { return "Zero refcount on fsid " + std::to_string(id) + "\n"; }, false},
      {"unknown type", [](Bytes& p, uint32_t) { p[kType] = 9; },
       [](uint32_t id, uint32_t) { return "FsId " + std::to_string(id) + " has unknown file type 9\n"; },
       false},
      {"run outside the region", [](Bytes& p, uint32_t) { PutBe(p, kRuns, 3); },
       [](uint32_t id, uint32_t) {
         return " File id " + std::to_string(id) +
                " run from 3 to 10 is not in any zone of the application region!\n";
       },
       false},
      {"run size off the block grid", [](Bytes& p, uint32_t) { PutBe(p, kRuns + 4, 4); },
       [](uint32_t, uint32_t) { return std::string(" size 4 has invalid size\n"); }, false},
      {"wrong stored slot", [](Bytes& p, uint32_t slot) { PutBe(p, kSlot, slot ^ 4); },
       [](uint32_t id, uint32_t slot) {
         return "FsId " + std::to_string(id) + " inode " + std::to_string(slot) + " says it's inode " +
                std::to_string(slot ^ 4) + "\n";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!FsHeapAttached()) {
      ASSERT_EQ(Mount(true), 0);
    }
    Bytes data = Pattern(3000, 6);
    uint32_t fsid = PutCommitted(data);
    Slot s = SlotOf(fsid);
    Unmount();
    EditNode(s, [&](Bytes& p) { c.edit(p, s.slot); });
    kelutest::Outcome r = Fix({"-nokill"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, c.line(fsid, s.slot))) << r.out;
    EXPECT_EQ(
        Has(r.out, " Deleting file id " + std::to_string(fsid) + " inode " + std::to_string(s.slot) + "\n"),
        !c.kept)
        << r.out;
    ASSERT_EQ(Mount(true), 0);
    if (!c.kept) {
      EXPECT_EQ(Exists(fsid), 0x10009);
      continue;
    }
    // The slot names itself again, so the next write goes to it and not
    // over the slot it named.
    Bytes page = Sectors(s.sector[0]);
    EXPECT_EQ(Be(page, kSlot), s.slot);
    Bytes other = Sectors(SlotAt(s.slot ^ 4).sector[0]);
    Bytes changed = Pattern(3000, 60);
    {
      Tx t;
      ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, fsid, changed.data(), 3000), 0);
      ASSERT_EQ(t.Commit(), 0);
    }
    Bytes back;
    EXPECT_EQ(ReadAll(fsid, &back), 0);
    EXPECT_EQ(back, changed);
    EXPECT_EQ(Sectors(SlotAt(s.slot ^ 4).sector[0]), other);
  }
}

// An id the header never handed out raises the high-water mark.
TEST_F(FsFixTest, AnIdBeyondTheHighWaterMarkRaisesIt) {
  uint32_t fsid = PutCommitted(Pattern(100, 8));
  Slot s = SlotOf(fsid);
  uint32_t next = pVolumeG->Globals()->hdrM.idNextM;
  ASSERT_EQ(next, fsid + 1);
  Unmount();
  // The header forgets the last id.
  Bytes sector = Sectors(0);
  Bytes hdr(sector.begin(), sector.begin() + 232);
  PutBe(hdr, 216, fsid);
  Seal(hdr, 8);
  std::copy(hdr.begin(), hdr.end(), sector.begin());
  PutSectors(0, sector);
  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "Inode " + std::to_string(s.slot) + " w/ id " + std::to_string(fsid) +
                             " found - beyond id high-water mark.\n"))
      << r.out;
  ASSERT_EQ(Mount(true), 0);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.idNextM, fsid + 1);
}

// A node moved two slots past its home, with the chain bit of the slot
// between missing and a stray bit far away.
class CollisionTest : public FsFixTest {
 protected:
  void Displace() {
    data = Pattern(3000, 9);
    fsid = PutCommitted(data);
    home = SlotOf(fsid);
    ASSERT_EQ(home.slot, pVolumeG->HomeSlot(fsid));
    const uint32_t size = FsTheNodeTable()->Size();
    between = SlotAt((home.slot + 1) % size);
    away = SlotAt((home.slot + 2) % size);
    stray = SlotAt((home.slot + 500) % size);
    Unmount();
    Bytes node = Sectors(home.sector[0]);
    Bytes empty = Sectors(stray.sector[0]);
    ASSERT_EQ(Be(empty, kId), 0u);
    ASSERT_EQ(Be(Sectors(between.sector[0]), kId), 0u);
    ASSERT_EQ(Be(Sectors(away.sector[0]), kId), 0u);
    PutBe(node, kSlot, away.slot);
    Seal(node, kCrc);
    PutBe(empty, kFlags, kChain);
    Seal(empty, kCrc);
    for (int copy = 0; copy < 2; copy++) {
      PutSectors(away.sector[copy], node);
      PutSectors(home.sector[copy], empty);
      PutSectors(stray.sector[copy], empty);
    }
  }
  Bytes data;
  uint32_t fsid = 0;
  Slot home, between, away, stray;
};

TEST_F(CollisionTest, UncollideAddsTheMissingBitAndClearsTheStrayOne) {
  Displace();
  kelutest::Outcome r = Fix({"-nokill", "-uncollide"});
  EXPECT_EQ(r.status, 1) << r.out;  // a missing bit is an error
  std::string report = Report(r.out);
  EXPECT_TRUE(Has(report,
                  "Pass 1 - scan and analyze\nPass 2 - clear superfluous collision bits\n"
                  "Pass 3 - scan and analyze\nreconstructing"))
      << report;
  EXPECT_TRUE(Has(report,
                  "2 hash collisions in node table.\n"
                  "2 hash collisions in longest run.\n"
                  "1 files aren't in their primary hash locations.\n"
                  "1 hash-collision bits were cleared.\n"
                  "1 hash-collision bits were added.\n"))
      << report;
  EXPECT_EQ(Be(Sectors(between.sector[0]), kFlags) & kChain, kChain);
  EXPECT_EQ(Be(Sectors(between.sector[1]), kFlags) & kChain, kChain);
  EXPECT_EQ(Be(Sectors(stray.sector[0]), kFlags) & kChain, 0u);
  EXPECT_TRUE(Sealed(Sectors(stray.sector[1]), kCrc));
  ASSERT_EQ(Mount(true), 0);
  Bytes back;
  EXPECT_EQ(ReadAll(fsid, &back), 0);
  EXPECT_EQ(back, data);
}

TEST_F(CollisionTest, RehashMovesTheNodeHomeAndClearsEveryBit) {
  Displace();
  kelutest::Outcome r = Fix({"-nokill", "-rehash"});
  std::string report = Report(r.out);
  EXPECT_TRUE(Has(report,
                  "Pass 1 - scan and analyze\n"
                  "Pass 2 - try to compact inode table by rehashing\n"
                  "Pass 3 - scan and analyze\n"
                  "Pass 4 - clear superfluous collision bits\n"
                  "Pass 5 - scan and analyze\n"))
      << report;
  EXPECT_TRUE(Has(report,
                  "0 hash collisions in node table.\n"
                  "1 files were successfully rehashed.\n"
                  "3 hash-collision bits were cleared.\n"
                  "Allocation Details\n"))
      << report;
  EXPECT_EQ(r.status, 0) << r.out;
  for (const Slot* s : {&home, &away, &stray})
    for (uint32_t sector : s->sector) EXPECT_EQ(Be(Sectors(sector), kFlags), 0u) << sector;
  EXPECT_EQ(Be(Sectors(home.sector[1]), kId), fsid);
  EXPECT_EQ(Be(Sectors(home.sector[1]), kSlot), home.slot);
  EXPECT_EQ(Be(Sectors(away.sector[0]), kId), 0u);
  ASSERT_EQ(Mount(true), 0);
  Bytes back;
  EXPECT_EQ(ReadAll(fsid, &back), 0);
  EXPECT_EQ(back, data);
}

// A node stored below its home: the walk from home wraps past the end of
// the table and finds home free, a slot the pass has not visited yet. The
// moved node must not be met there a second time as an owner of its own
// runs.
TEST_F(FsFixTest, RehashAcrossTheTableEndKeepsTheNode) {
  Bytes data = Pattern(3000, 11);
  uint32_t fsid = PutCommitted(data);
  Slot home = SlotOf(fsid);
  ASSERT_EQ(home.slot, pVolumeG->HomeSlot(fsid));
  ASSERT_GT(home.slot, 3u);
  Slot below = SlotAt(home.slot - 3);
  Unmount();
  Bytes node = Sectors(home.sector[0]);
  Bytes empty = Sectors(below.sector[0]);
  ASSERT_EQ(Be(empty, kId), 0u);
  PutBe(node, kSlot, below.slot);
  Seal(node, kCrc);
  for (int copy = 0; copy < 2; copy++) {
    PutSectors(below.sector[copy], node);
    PutSectors(home.sector[copy], empty);
  }
  kelutest::Outcome r = Fix({"-nokill", "-rehash"});
  EXPECT_FALSE(Has(r.out, "multiple owners")) << r.out;
  EXPECT_FALSE(Has(r.out, "Deleting")) << r.out;
  EXPECT_TRUE(Has(r.out, "1 files were successfully rehashed.\n")) << r.out;
  EXPECT_EQ(Be(Sectors(home.sector[0]), kId), fsid);
  EXPECT_EQ(Be(Sectors(below.sector[1]), kId), 0u);
  ASSERT_EQ(Mount(true), 0);
  Bytes back;
  EXPECT_EQ(ReadAll(fsid, &back), 0);
  EXPECT_EQ(back, data);
}

// A table four windows long: the window moves on in halves, and repairs
// in the half it leaves behind reach the disk as well as the others.
class LargeTableTest : public FsFixTest {
 protected:
  void SetUp() override {
    MakeImages();
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 4096;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);
  }
};

TEST_F(LargeTableTest, RepairsReachTheDiskWhereverTheWindowStands) {
  std::vector<uint32_t> ids;
  std::vector<Slot> slots;
  for (uint32_t n = 0; n < 12; n++) {
    ids.push_back(PutCommitted(Pattern(700, n)));
    slots.push_back(SlotOf(ids.back()));
  }
  Unmount();
  std::vector<Bytes> good;
  for (const Slot& s : slots) {
    good.push_back(Sectors(s.sector[1]));
    Bytes bad = good.back();
    bad[36] ^= 1;
    PutSectors(s.sector[0], bad);
  }
  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(Count(r.out, " Rewriting primary inode page\n"), 12u) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "Pass 1 - scan and analyze\n"
                  "Read 2048 sectors into buffer\n"
                  "Buffer holds sectors 0 through 2047\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "Save 1024 sectors from buffer, discard 1024\n"
                  "Read 1024 sectors into buffer offset 1024\n"
                  "Buffer holds sectors 1024 through 3071\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "Buffer holds sectors 6144 through 8191\nreconstructing")) << r.out;
  for (size_t i = 0; i < slots.size(); i++) EXPECT_EQ(Sectors(slots[i].sector[0]), good[i]) << slots[i].slot;
  ASSERT_EQ(Mount(true), 0);
  for (size_t i = 0; i < ids.size(); i++) {
    Bytes back;
    EXPECT_EQ(ReadAll(ids[i], &back), 0);
    EXPECT_EQ(back, Pattern(700, static_cast<uint32_t>(i)));
  }
}

// A copy that cannot be read is fatal; the tenth fatal error ends the run
// before anything is marked.
TEST_F(FsFixTest, TheTenthFatalErrorEndsTheRun) {
  uint32_t fsid = PutCommitted(Pattern(3000, 10));
  Slot s = SlotOf(fsid);
  Unmount();
  kelutest::Outcome r = Fix(
      {"-nokill"}, {{"KELU_DISK_FAULTS", "sector=" + std::to_string(s.sector[0]) + ",sectordev=/dev/hda10"}});
  EXPECT_EQ(r.status, 1) << r.out;
  std::string blech = "can't read inode " + std::to_string(s.slot) + " primary, blech!\n";
  EXPECT_EQ(Count(r.out, blech), 10u) << r.out;
  EXPECT_TRUE(Has(r.out, "Pass 10 - scan and analyze\n"));
  EXPECT_GE(r.out.size(), blech.size());
  EXPECT_EQ(r.out.substr(r.out.size() - blech.size()), blech);
  EXPECT_FALSE(Has(r.out, "reconstructing")) << r.out;
  // Each pass tried to write the copy again and said it could not.
  EXPECT_EQ(Count(r.out, "Error 0x"), 9u) << r.out;
  // Unmarked, the volume still mounts, and the secondary copy serves.
  ASSERT_EQ(Mount(true), 0);
  EXPECT_EQ(Exists(fsid), 0);
}

// The system-log copy, the log bypass and the picture.
TEST_F(FsFixTest, SyslogNologAndSplash) {
  std::string ran = kelutest::Root() + "/ran";
  std::string writer = kelutest::Root() + "/tvbin/osdwriter";
  kelutest::WriteFile(writer, "#!/bin/sh\necho \"$*\" >> " + ran + "\n");
  ASSERT_EQ(chmod(writer.c_str(), 0700), 0);
  Unmount();
  logtest::LogCollector log;
  kelutest::Outcome r = Fix({"-nokill", "-syslog", "-nolog", "-splash"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(log.Saw("fsfix:  mounted MFS volume, starting consistency checks."));
  EXPECT_TRUE(log.Saw("volume marked as OK"));  // the copy of the report line
  EXPECT_TRUE(log.Saw("volume marked OK"));     // the file system's own record
  EXPECT_TRUE(log.Saw("Transaction log recovery HAS BEEN BYPASSED!"));
  if (HasFailure()) log.Print();
  EXPECT_EQ(kelutest::ReadFile(ran), kelutest::Root() + "/tvbin/InstallingSoftware.png\n");
}

// A committed record that cannot be replayed fails every normal mount and
// would fail the repair's own mount too: the repair cuts the log there,
// says so, and asks for the database check; the record is gone after it.
TEST_F(FsFixTest, ALogRecordThatCannotBeReplayedIsCutByTheRepair) {
  std::vector<uint8_t> data = Pattern(700, 4);
  uint32_t kept = PutCommitted(data);
  for (int i = 0; i < 3; i++) ASSERT_EQ(pVolumeG->Sync(), 0);
  uint32_t later = PutCommitted(Pattern(50, 5));
  ASSERT_EQ(badlog::AppendUnreplayableCommit(later + 1), 0);
  FsShutdown();
  ASSERT_EQ(Mount(true), errFsLogDamaged);
  if (FsHeapAttached()) FsShutdown();

  kelutest::Outcome r = Fix({"-nokill", "-salvage"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "transaction log cut at page ")) << r.out;
  EXPECT_TRUE(Has(r.out, "volume marked as needing database cleanup")) << r.out;

  // The check's mount finds nothing left to replay, and the files
  // committed before the record are whole.
  fsInitParamsG = FsDefaultInitParams();
  fsInitParamsG.repairLevelM = REPAIR_MOUNT;
  FsSetCreateHeapRequest(true);
  ASSERT_EQ(FsInit(), 0);
  FsSetCreateHeapRequest(false);
  EXPECT_EQ(pVolumeG->LogCutStatus(), 0);
  for (auto [fsid, want] : {std::pair{kept, data}, std::pair{later, Pattern(50, 5)}}) {
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadAll(fsid, &back), 0);
    EXPECT_EQ(back, want);
  }
}

TEST_F(FsFixTest, BadCommandLinesAndAFailedMount) {
  Unmount();
  for (std::vector<std::string> args : {std::vector<std::string>{"-help"},
                                        {"-nokill", "stray"},
                                        {"-frobnicate"},
                                        {"-progress", "x"},
                                        {"-progress", "-3"}}) {
    kelutest::Outcome r = Fix(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_FALSE(Has(r.out, "mounted")) << r.out;
  }
  // Without a volume on the disks.
  fsdisktest::WriteImage(app, 0, std::string(1024, '\0'));
  fsdisktest::WriteImage(app, uint64_t{kApp - 1} * 512, std::string(512, '\0'));
  kelutest::Outcome r = Fix({"-nokill"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error in FsInit: ", 0), 0u) << r.err;
  EXPECT_FALSE(Has(r.out, "mounted")) << r.out;
}

}  // namespace

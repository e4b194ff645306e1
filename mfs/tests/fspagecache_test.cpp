// Pages a process keeps across transactions never answer what the disk no
// longer holds: after another process's commit, after a power cut and the
// recovery that follows, and after a repair that rewrote pages while the
// volume was down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mfs/fsbuffer.h"
#include "mfs/fslock.h"
#include "mfs/fsnodetable.h"
#include "mfs/fspagecache.h"
#include "mfs/tests/fsdiskfixture.h"
#include "mfs/tests/nmdirfixture.h"
#include "platform/diskio.h"
#include "testing/kelurun.h"

namespace {

using fsfiletest::Tx;

// Long enough names that the directory spreads over several pages.
std::string Name(int i) {
  char b[16];
  snprintf(b, sizeof b, "n%03d-", i);
  return b + std::string(60, 'x');
}
std::string PathOf(const std::string& name) { return "/d/" + name; }

class PageCacheTest : public nmtest::DirVolume {
 public:
  static constexpr int kNames = 300;
  uint32_t file = 0;  // a plain file of its own, also named "/d/file"

  void SetUp() override {
    nmtest::DirVolume::SetUp();
    MakeTree();
  }
  void MakeTree() {
    file = PutCommitted(Pattern(2000, 3));
    Tx t;
    uint32_t dir = 0;
    ASSERT_EQ(NmPath::Mkdir(pool, "/d", &dir), 0);
    for (int i = 0; i < kNames; i++) ASSERT_EQ(NmPath::Link(pool, PathOf(Name(i)).c_str(), target), 0);
    ASSERT_EQ(NmPath::Link(pool, "/d/file", file), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  // Node pages come from the disk (or a kept copy) again, not from the
  // shared buffers.
  static void DropBuffers() {
    while (pVolumeG->ScavengeBuffers()) {
    }
  }
  // Every name and the file read once with empty buffers: the process keeps
  // their pages.
  void Warm() {
    DropBuffers();
    for (int i = 0; i < kNames; i += 10) EXPECT_EQ(LookupFsid(PathOf(Name(i)).c_str()), target);
    std::vector<uint8_t> back;
    EXPECT_EQ(ReadAll(file, &back), 0);
    DropBuffers();
  }
  // What the volume answers for the names and the file: with the kept
  // pages, and as a process without any would read it.
  struct View {
    std::vector<uint32_t> fsids;
    std::vector<uint8_t> content;
    bool operator==(const View& o) const { return fsids == o.fsids && content == o.content; }
  };
  View Look(const std::vector<std::string>& names) {
    DropBuffers();
    View v;
    for (const std::string& n : names) v.fsids.push_back(LookupFsid(PathOf(n).c_str()));
    if (ReadAll(file, &v.content) != 0) v.content.clear();
    return v;
  }
  View LookWithoutCopies(const std::vector<std::string>& names) {
    FsPageCache::Clear();
    return Look(names);
  }
};

// A forked process of the box commits a change; this one, which read the
// same pages before, sees it.
TEST_F(PageCacheTest, AnotherProcessesCommitIsSeen) {
  struct Case {
    const char* what;
    std::function<ZelStatus()> change;  // in the other process's transaction
    std::function<void(PageCacheTest*)> check;
  };
  const std::vector<Case> cases = {
      {"a name linked", [this] { return NmPath::Link(pool, PathOf("added").c_str(), file); },
       [](PageCacheTest* f) { EXPECT_EQ(f->LookupFsid(PathOf("added").c_str()), f->file); }},
      {"a name unlinked", [] { return NmPath::Unlink(pool, PathOf(Name(147)).c_str()); },
       [](PageCacheTest* f) {
         EXPECT_EQ(f->LookupFsid(PathOf(Name(147)).c_str()), 0u);
         EXPECT_EQ(f->LookupFsid(PathOf(Name(140)).c_str()), f->target);
       }},
      {"a file rewritten",
       [this] {
         std::vector<uint8_t> v = Pattern(3100, 9);
         return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, file, v.data(),
                            static_cast<uint32_t>(v.size()));
       },
       [](PageCacheTest* f) {
         std::vector<uint8_t> back;
         EXPECT_EQ(f->ReadAll(f->file, &back), 0);
         EXPECT_EQ(back, Pattern(3100, 9));
       }},
      {"a name's target changed",
       [this] {
         ZelStatus err = NmPath::Unlink(pool, PathOf(Name(0)).c_str());
         return err ? err : NmPath::Link(pool, PathOf(Name(0)).c_str(), file);
       },
       [](PageCacheTest* f) { EXPECT_EQ(f->LookupFsid(PathOf(Name(0)).c_str()), f->file); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Warm();
    pid_t child = ForkMounted();
    if (child == 0) {
      int code = 0;
      {
        Tx t;
        if (c.change() != 0)
          code = 2;
        else if (t.Commit() != 0)
          code = 3;
      }
      FsShutdown();
      _exit(code);
    }
    ASSERT_EQ(ExitCode(child), 0);
    DropBuffers();
    c.check(this);
  }
}

// A power cut at sectors across a commit that changes the directory and
// the file, then the recovery: what this process answers, with the pages
// it kept from before, is what a process without them reads.
TEST_F(PageCacheTest, APowerCutAndItsRecoveryLeaveNoStalePage) {
  const std::vector<std::string> names = {Name(0), Name(1), Name(150), Name(299), "file", "late"};
  auto change = [&] {
    Tx t;
    ASSERT_EQ(NmPath::Unlink(pool, PathOf(Name(150)).c_str()), 0);
    ASSERT_EQ(NmPath::Link(pool, PathOf("late").c_str(), file), 0);
    std::vector<uint8_t> v = Pattern(2500, 5);
    ASSERT_EQ(FsFile::Set(&t, FsFile::tyFile, file, v.data(), 2500), 0);
    ASSERT_EQ(t.Commit(), 0);
  };
  KeluDiskFaults::Reset();
  change();
  const uint32_t total = KeluDiskFaults::SectorsWritten();
  ASSERT_GT(total, 4u);
  const uint32_t step = total > 24 ? total / 24 : 1;
  for (uint32_t cut = 0; cut <= total; cut += step) {
    SCOPED_TRACE(cut);
    TearDown();
    SetUp();
    Warm();
    View before = Look(names);
    KeluDiskFaults::Reset();
    KeluDiskFaults::PowerCutAfter(cut);
    change();
    FsShutdown();
    KeluDiskFaults::Reset();
    ASSERT_EQ(Mount(true), 0);
    View kept = Look(names);
    View fresh = LookWithoutCopies(names);
    EXPECT_TRUE(kept == fresh);
    if (cut == 0) {
      EXPECT_TRUE(kept == before);
    }
  }
}

// A repair rewrites node pages while the volume is down (both copies of
// one node damaged: the repair deletes it); this process read that node
// before and must not find it afterwards.
TEST_F(PageCacheTest, ARepairBehindTheKeptPagesIsSeen) {
  uint32_t lost = PutCommitted(Pattern(3000, 2));
  DropBuffers();
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadAll(lost, &back), 0);
  FsBuffer* b = nullptr;
  {
    FsGimme gimme;
    ASSERT_EQ(FsTheNodeTable()->Lookup(lost, 0xFFFFFFFF, false, false, &b), 0);
  }
  const uint32_t slot = FsGet32(b->Data() + kNodeIPage);
  pVolumeG->ReleaseBuffer(b);
  const uint32_t sectors[2] = {FsNodeTable::AreaSector(2 * slot), FsNodeTable::AreaSector(2 * slot + 1)};
  for (int i = 0; i < 3; i++) ASSERT_EQ(pVolumeG->Sync(), 0);
  FsShutdown();
  for (uint32_t sector : sectors) {
    std::string page = fsdisktest::ReadImage(app, uint64_t{sector} * 512, 512);
    page[100] ^= 1;
    fsdisktest::WriteImage(app, uint64_t{sector} * 512, page);
  }
  std::string link = kelutest::KeluappLink("fsfix");
  kelutest::Outcome r = kelutest::RunProgram(link, {link, "-nokill"}, "", {{"SILENT_LOG", "1"}});
  ASSERT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(Mount(true), 0);
  DropBuffers();
  EXPECT_EQ(ReadAll(lost, &back), 0x10009);
}

// A fetch over many objects keeps nearly every node page it read, also
// pages whose sectors lie a Fibonacci number apart (the node table's chains
// put them there); a page kept again replaces its copy, never leaving the
// old one to answer. Sectors past any volume, so no real page is shadowed.
TEST_F(PageCacheTest, KeepsThePagesOfALargeFetch) {
  FsPageCache::Clear();
  const uint32_t base = 0x40000000u;
  std::vector<uint32_t> sectors;
  for (uint32_t i = 0; i < 600; i++) {
    sectors.push_back(base + 2 * i);
    sectors.push_back(base + 2 * i + 10946);
  }
  auto keep = [](uint32_t sector, uint8_t fill) {
    uint8_t page[512];
    memset(page, fill, sizeof page);
    memcpy(page, &sector, sizeof sector);
    const uint64_t stamp = FsPageCache::Stamp(sector);
    ASSERT_NE(stamp, FsPageCache::kNoStamp);
    FsPageCache::PutSector(sector, page, stamp);
  };
  // The fill of the sector's kept page, 0 for none.
  auto kept = [](uint32_t sector) -> int {
    uint8_t page[512];
    bool verified = true;
    if (!FsPageCache::GetSector(sector, page, &verified)) return 0;
    uint32_t named = 0;
    memcpy(&named, page, sizeof named);
    EXPECT_EQ(named, sector);
    EXPECT_FALSE(verified);
    return page[511];
  };
  for (uint8_t fill : {1, 2}) {
    for (uint32_t sector : sectors) keep(sector, fill);
    size_t lost = 0;
    for (uint32_t sector : sectors) {
      const int found = kept(sector);
      if (found == 0) lost++;
      else EXPECT_EQ(found, fill) << sector;
    }
    EXPECT_LE(lost, sectors.size() / 100);
  }
  FsPageCache::Clear();
  EXPECT_EQ(kept(sectors[0]), 0);
}

}  // namespace

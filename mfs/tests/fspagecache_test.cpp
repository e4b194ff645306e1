// Pages a process keeps across transactions never answer what the disk no
// longer holds: after another process's commit, after a power cut and the
// recovery that follows, and after a repair that rewrote pages while the
// volume was down.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mfs/fsactive.h"
#include "mfs/fsbuffer.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsnodetable.h"
#include "mfs/fspagecache.h"
#include "mfs/fsstream.h"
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

// Flips a bit of each sector on the unmounted image `app` and runs the
// repair over it.
kelutest::Outcome DamageAndRepair(const std::string& app, const std::vector<uint32_t>& sectors) {
  for (uint32_t sector : sectors) {
    std::string page = fsdisktest::ReadImage(app, uint64_t{sector} * 512, 512);
    page[100] ^= 1;
    fsdisktest::WriteImage(app, uint64_t{sector} * 512, page);
  }
  std::string link = kelutest::KeluappLink("fsfix");
  return kelutest::RunProgram(link, {link, "-nokill"}, "", {{"SILENT_LOG", "1"}});
}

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
  const std::vector<uint32_t> sectors = {FsNodeTable::AreaSector(2 * slot), FsNodeTable::AreaSector(2 * slot + 1)};
  for (int i = 0; i < 3; i++) ASSERT_EQ(pVolumeG->Sync(), 0);
  FsShutdown();
  kelutest::Outcome r = DamageAndRepair(app, sectors);
  ASSERT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(Mount(true), 0);
  DropBuffers();
  EXPECT_EQ(ReadAll(lost, &back), 0x10009);
}

// Fails its transaction's commit after the objects before it have written
// their pages back.
class FailingPrepare : public TmObject {
 public:
  explicit FailingPrepare(TmTransaction* t) : TmObject(t, 0x7FFFFF01u) {}
  ZelStatus Prepare() override { return 0x10013; }
  ZelStatus Commit() override { return 0; }
  ZelStatus Abort() override { return 0; }
};

// A commit that fails after its directory pages went to their new sectors
// leaves the kept pages answering what the disk holds: the names as they
// were before it.
TEST_F(PageCacheTest, ACommitFailedAfterItsWriteBackLeavesNoStalePage) {
  const std::vector<std::string> names = {Name(0), Name(150), Name(299), "file", "never"};
  Warm();
  View before = Look(names);
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, PathOf("never").c_str(), file), 0);
    ASSERT_EQ(NmPath::Unlink(pool, PathOf(Name(150)).c_str()), 0);
    new (FsHeap()) FailingPrepare(&t);
    ASSERT_NE(t.Commit(), 0);
  }
  View after = Look(names);
  EXPECT_EQ(after.fsids[1], target);
  EXPECT_EQ(after.fsids[4], 0u);
  EXPECT_TRUE(after == before);
  EXPECT_TRUE(after == LookWithoutCopies(names));
}

// The pages this process wrote with its own commits answer its next
// transactions without a read, and yield to another process's commit of the
// same directory, to a commit of its own that failed after its write-back,
// and to a write of its own over their sectors.
TEST_F(PageCacheTest, PagesThisProcessWroteYieldToEveryLaterWrite) {
  uint32_t small = 0;
  {
    Tx t;
    ASSERT_EQ(NmPath::Mkdir(pool, "/s", &small), 0);
    // More than a node holds inline: the page lies on sectors of its own.
    for (int i = 0; i < 10; i++) ASSERT_EQ(NmPath::Link(pool, ("/s/" + Name(i)).c_str(), target), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  auto link = [&](const char* path) {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, path, file), 0);
    ASSERT_EQ(t.Commit(), 0);
  };
  // Whether the directory's page answers from this process's copy, and the
  // sectors it lies in.
  auto kept = [&](uint32_t* first = nullptr, uint32_t* count = nullptr) {
    Tx t;
    FsActive* a = nullptr;
    bool answered = false;
    {
      FsGimme gimme;
      EXPECT_EQ(FsActive::Activate(FsFile::tyDir, &t, small, TmActive::kModeRead, &a), 0);
      std::vector<uint8_t> page(8192);
      std::vector<uint16_t> offsets(FsPageCache::kDirIndexMax);
      uint32_t records = 0;
      answered = a && FsPageCache::GetDirPage(a, page.data(), 8192, offsets.data(), &records);
      if (a && first) *first = a->RunList()->First()->iPageM;
      if (a && count) *count = (a->Size() + 511) / 512;
    }
    EXPECT_EQ(t.Commit(), 0);
    return answered;
  };
  link("/s/one");
  EXPECT_TRUE(kept());
  EXPECT_EQ(LookupFsid("/s/one"), file);

  // Another process links a name: its write voids the copy.
  pid_t child = ForkMounted();
  if (child == 0) {
    int code = 0;
    {
      Tx t;
      if (NmPath::Link(pool, "/s/two", target) != 0 || t.Commit() != 0) code = 2;
    }
    FsShutdown();
    _exit(code);
  }
  ASSERT_EQ(ExitCode(child), 0);
  EXPECT_FALSE(kept());
  EXPECT_EQ(LookupFsid("/s/two"), target);
  EXPECT_EQ(LookupFsid("/s/one"), file);

  // A commit of this process that fails after its page went to new sectors:
  // the directory's node still names the old ones.
  link("/s/three");
  EXPECT_TRUE(kept());
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, "/s/never", file), 0);
    new (FsHeap()) FailingPrepare(&t);
    ASSERT_NE(t.Commit(), 0);
  }
  EXPECT_EQ(LookupFsid("/s/never"), 0u);
  EXPECT_EQ(LookupFsid("/s/three"), file);

  // This process writes the page's sectors again (the same bytes): its copy
  // of them goes, as any copy of sectors it writes.
  link("/s/four");
  uint32_t first = 0, count = 0;
  ASSERT_TRUE(kept(&first, &count));
  std::vector<uint8_t> bytes(count * 512);
  ASSERT_EQ(pVolumeG->Read(first, bytes.data(), count * 512), 0);
  ASSERT_EQ(pVolumeG->Write(first, bytes.data(), count * 512), 0);
  EXPECT_FALSE(kept());
  for (const char* name : {"/s/one", "/s/two", "/s/three", "/s/four"})
    EXPECT_NE(LookupFsid(name), 0u) << name;
}

// A process loading names into the directory, a commit a name, is killed
// mid-load, after this one changed it and kept its pages; after the next
// mount, and again after a repair, every committed name is there and what
// this process answers is what one without kept pages reads.
TEST_F(PageCacheTest, AKilledLoadLeavesEveryCommittedNameThroughMountAndRepair) {
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, PathOf("mine").c_str(), file), 0);
    ASSERT_EQ(NmPath::Unlink(pool, PathOf(Name(7)).c_str()), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  Warm();
  auto loaded = [](int i) { return "load" + std::to_string(i) + std::string(40, 'y'); };
  constexpr int kCommitted = 40;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    close(fds[0]);
    // However late the kill comes: the unlinks stop at the last name, the
    // load at a bound the volume holds, and the process then waits for it.
    for (int i = 0; i < 2000; i++) {
      Tx t;
      if (NmPath::Link(pool, PathOf(loaded(i)).c_str(), file) != 0) _exit(2);
      if (i % 3 == 0 && 100 + i < kNames && NmPath::Unlink(pool, PathOf(Name(100 + i)).c_str()) != 0) _exit(2);
      if (t.Commit() != 0) _exit(3);
      if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
    }
    for (;;) pause();
  }
  close(fds[1]);
  int last = -1;
  while (last < kCommitted - 1 && read(fds[0], &last, sizeof last) == sizeof last) {
  }
  // A process killed inside the lock of a pool it shares with this one
  // leaves it held for good (on the box such a death reboots it): the child
  // is stopped, and killed once stopped outside those locks.
  for (int tries = 0;; tries++) {
    ASSERT_LT(tries, 100000);
    int status = 0;
    ASSERT_EQ(kill(child, SIGSTOP), 0);
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    if (*pool->LockWord() == 0 && *FsHeap()->LockWord() == 0) break;
    ASSERT_EQ(kill(child, SIGCONT), 0);
    usleep(100);  // lets it run on
  }
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 128 + SIGKILL);
  // What the child committed after the count is read is there too, or not.
  while (read(fds[0], &last, sizeof last) == sizeof last) {
  }
  close(fds[0]);
  ASSERT_GE(last, kCommitted - 1);

  std::vector<std::string> names = {"mine", Name(7), Name(0), Name(299)};
  for (int i = 0; i < kCommitted; i++) {
    names.push_back(loaded(i));
    if (i % 3 == 0) names.push_back(Name(100 + i));
  }
  auto expectCommitted = [&](const View& v) {
    ASSERT_EQ(v.fsids.size(), names.size());
    EXPECT_EQ(v.fsids[0], file);
    EXPECT_EQ(v.fsids[1], 0u);
    EXPECT_EQ(v.fsids[2], target);
    EXPECT_EQ(v.fsids[3], target);
    for (size_t n = 4; n < names.size(); n++)
      EXPECT_EQ(v.fsids[n], names[n].rfind("load", 0) == 0 ? file : 0u) << names[n];
  };
  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  // This process changes the directory again and keeps its pages (the
  // look below) before the repair.
  {
    Tx t;
    ASSERT_EQ(NmPath::Link(pool, PathOf("after").c_str(), file), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  View kept = Look(names);
  expectCommitted(kept);
  EXPECT_TRUE(kept == LookWithoutCopies(names));
  for (int i = 0; i < 3; i++) ASSERT_EQ(pVolumeG->Sync(), 0);
  FsShutdown();
  kelutest::Outcome r = DamageAndRepair(app, {});
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(Mount(true), 0);
  View repaired = Look(names);
  expectCommitted(repaired);
  EXPECT_TRUE(repaired == LookWithoutCopies(names));
  EXPECT_EQ(LookupFsid(PathOf("after").c_str()), file);
}

// A fetch over many objects keeps nearly every node page it read, also
// pages whose sectors lie a Fibonacci number apart (the node table's chains
// put them there); a page kept again replaces its copy, never leaving the
// old one to answer. Sectors at the top of the application zone, which a
// fresh volume leaves free, so no real page is shadowed.
// The process's own writes drop exactly the kept sectors they cover,
// however far the write reaches past them, and the copies kept after a
// clear are bounded afresh.
TEST_F(PageCacheTest, AnOwnWriteDropsTheKeptSectorsItCovers) {
  const FsRegion& region = pVolumeG->Globals()->appRegionM;
  const uint32_t end = region.FromRegionRelative(region.GetTotal() - 1) + 1;
  const uint32_t low = end - 4000, high = end - 64;
  auto keep = [](uint32_t sector) {
    alignas(8) uint8_t page[512];
    const uint64_t stamp = FsPageCache::Stamp(sector);
    ASSERT_EQ(pVolumeG->Read(sector, page, sizeof page), 0);
    FsPageCache::PutSector(sector, page, stamp);
  };
  auto kept = [](uint32_t sector) {
    uint8_t page[512];
    bool verified = false;
    return FsPageCache::GetSector(sector, page, &verified);
  };
  struct Case {
    const char* what;
    bool lowFirst;  // which copy is kept first after the clear
    uint32_t first, count;
    bool lowGoes, highGoes;
  };
  const Case cases[] = {
      {"ending at the high one", true, high - 200, 201, false, true},
      {"starting at the high one", false, high, 40, false, true},
      {"from below the low one", false, low - 300, 301, true, false},
      {"over both", true, low - 8, high - low + 16, true, true},
      {"between them", true, low + 1, 1000, false, false},
      {"past the high one", false, high + 1, 60, false, false},
      {"one record before the low one", true, low - 256, 256, false, false},
  };
  std::vector<uint8_t> zero(512 * 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FsPageCache::Clear();
    keep(c.lowFirst ? low : high);
    keep(c.lowFirst ? high : low);
    ASSERT_TRUE(kept(low) && kept(high));
    ASSERT_EQ(pVolumeG->Write(c.first, zero.data(), c.count * 512), 0);
    EXPECT_EQ(kept(low), !c.lowGoes);
    EXPECT_EQ(kept(high), !c.highGoes);
  }
}

// A stream's records lie in the media zone, of which nothing is kept: their
// writes move no write generation, so a recording voids no process's kept
// node and directory pages, and a media sector offered for keeping is not
// kept (a later record over it would go unseen). A write that reaches
// past the media zone is counted as any other.
TEST_F(PageCacheTest, AStreamsRecordsVoidNoKeptPage) {
  const FsVolumeGlobals* g = pVolumeG->Globals();
  const FsZone* mediaZone = g->mediaRegionM.FirstZone();
  ASSERT_NE(mediaZone, nullptr);
  const uint32_t mediaFirst = mediaZone->IPageFirst(), mediaLast = mediaZone->IPageLast();
  const FsRegion& appRegion = g->appRegionM;
  const uint32_t appEnd = appRegion.FromRegionRelative(appRegion.GetTotal() - 1) + 1;
  // Only a write wholly inside the zone goes uncounted.
  EXPECT_TRUE(FsPageCache::NeverKept(mediaFirst, 1));
  EXPECT_FALSE(FsPageCache::NeverKept(mediaFirst - 1, 2));
  EXPECT_FALSE(FsPageCache::NeverKept(mediaLast, 2));
  EXPECT_FALSE(FsPageCache::NeverKept(appEnd - 1, 1));
  auto stamps = [] {
    std::vector<uint64_t> all;
    for (uint32_t b = 0; b < static_cast<uint32_t>(kFsWriteGenBuckets); b++)
      all.push_back(FsPageCache::Stamp(b << kFsWriteGenShift));
    return all;
  };

  uint32_t stream = 0, records = 8;
  {
    Tx t;
    ASSERT_EQ(FsStream::Create(&t, 131072, &records, &stream), 0);
    ASSERT_EQ(FsFile::Ref(&t, stream), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  ASSERT_EQ(FsStream::Record(nullptr, stream, 131072, 0), 0);
  std::vector<uint8_t> record = Pattern(131072, 5);
  std::vector<uint64_t> before = stamps();
  for (uint32_t i = 0; i < 8; i++) ASSERT_EQ(FsStream::Write(stream, i, record.data(), 131072), 0);
  EXPECT_EQ(stamps(), before);
  ASSERT_EQ(FsStream::Stop(stream), 0);

  struct Case {
    const char* what;
    uint32_t first, count;
    bool counted;
  };
  const Case cases[] = {
      {"the media zone's first sectors", mediaFirst, 256, false},
      {"its last sectors", mediaLast - 255, 256, false},
      {"the application zone's free top", appEnd - 256, 256, true},
  };
  std::vector<uint8_t> bytes(256 * 512, 'm');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    before = stamps();
    ASSERT_EQ(pVolumeG->Write(c.first, bytes.data(), c.count * 512), 0);
    EXPECT_EQ(stamps() != before, c.counted);
  }

  alignas(8) uint8_t page[512];
  const uint32_t sector = mediaFirst + 8;
  const uint64_t stamp = FsPageCache::Stamp(sector);
  ASSERT_EQ(pVolumeG->Read(sector, page, sizeof page), 0);
  FsPageCache::PutSector(sector, page, stamp);
  bool verified = false;
  EXPECT_FALSE(FsPageCache::GetSector(sector, page, &verified));
}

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


// What a process learnt of the node table's slots without reading them one
// by one (which of them still hold a new volume's empty page) never answers
// what the disk no longer holds. Each case runs on a table small enough that
// every read ahead takes a single slot, and on one whose later
// read aheads take long stretches over slots the short ones learnt.
class NodeSlotsKeptTest : public fsfiletest::MountedVolume,
                          public ::testing::WithParamInterface<uint32_t> {
 public:
  uint32_t NodesWanted() const override { return GetParam(); }
  static void DropBuffers() {
    while (pVolumeG->ScavengeBuffers()) {
    }
  }
  // Slot p's page as this process reads it now (buffers dropped first).
  static std::string Page(uint32_t p) {
    FsGimme gimme;
    FsBuffer* b = nullptr;
    EXPECT_EQ(FsTheNodeTable()->GetPage(p, &b), 0);
    if (!b) return {};
    std::string page(reinterpret_cast<const char*>(b->Data()), 512);
    pVolumeG->ReleaseBuffer(b);
    return page;
  }
  static std::vector<std::string> Pages() {
    DropBuffers();
    std::vector<std::string> v;
    for (uint32_t p = 0; p < FsTheNodeTable()->Size(); p++) v.push_back(Page(p));
    DropBuffers();
    return v;
  }
  // Every slot read once, nothing written: the process knows the empty ones.
  static void Warm() { (void)Pages(); }
  static uint32_t SectorOf(uint32_t p) { return FsNodeTable::AreaSector(2 * p); }
  static bool Empty(const std::string& page) {
    const uint8_t* d = reinterpret_cast<const uint8_t*>(page.data());
    return page.size() == 512 && FsGet32(d + kNodeId) == 0 && FsGet32(d + kNodePageFlags) == 0;
  }
  // What this process reads of every slot equals what one without any kept
  // page reads.
  static void ExpectNoStalePage() {
    std::vector<std::string> kept = Pages();
    FsPageCache::Clear();
    std::vector<std::string> fresh = Pages();
    ASSERT_EQ(kept.size(), fresh.size());
    for (size_t p = 0; p < kept.size(); p++) EXPECT_TRUE(kept[p] == fresh[p]) << "slot " << p;
  }
  // n committed files made by a second process, which then ends as given.
  std::vector<uint32_t> FilesOfAnotherProcess(int n, bool crash) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = ForkMounted();
    if (child == 0) {
      close(fds[0]);
      for (int i = 0; i < n; i++) {
        uint32_t fsid = PutCommitted(Pattern(40 + i, i));
        if (write(fds[1], &fsid, sizeof fsid) != sizeof fsid) _exit(4);
      }
      // Everything on the disk, so a mount has no log to replay.
      for (int i = 0; i < 3; i++)
        if (pVolumeG->Sync() != 0) _exit(5);
      if (crash) kill(getpid(), SIGKILL);
      FsShutdown();
      _exit(0);
    }
    close(fds[1]);
    std::vector<uint32_t> ids;
    uint32_t fsid = 0;
    while (read(fds[0], &fsid, sizeof fsid) == sizeof fsid) ids.push_back(fsid);
    close(fds[0]);
    EXPECT_EQ(ExitCode(child), crash ? 128 + SIGKILL : 0);
    EXPECT_EQ(ids.size(), static_cast<size_t>(n));
    return ids;
  }
  void ExpectFiles(const std::vector<uint32_t>& ids) {
    DropBuffers();
    for (size_t i = 0; i < ids.size(); i++) {
      std::vector<uint8_t> back;
      EXPECT_EQ(ReadAll(ids[i], &back), 0) << ids[i];
      EXPECT_EQ(back, Pattern(40 + static_cast<uint32_t>(i), static_cast<uint32_t>(i)));
    }
  }
};

// Another process creates nodes in slots this one knew empty: this one's
// own new nodes go beside them (its own writes right after theirs bring
// back none of what theirs voided), and it finds them.
TEST_P(NodeSlotsKeptTest, AnotherProcessesNewNodesAreSeen) {
  Warm();
  std::vector<uint32_t> theirs = FilesOfAnotherProcess(12, false);
  {
    // This process writes into every group of write counts first (unused
    // sectors at the media region's end), reading nothing before.
    const FsRegion& region = pVolumeG->Globals()->mediaRegionM;
    const uint32_t groups = kFsWriteGenBuckets, per = 1u << kFsWriteGenShift;
    ASSERT_GT(region.GetTotal(), groups * per * 2);
    const uint32_t end = region.FromRegionRelative(region.GetTotal() - 1) + 1;
    alignas(8) uint8_t zero[512] = {};
    for (uint32_t g = 1; g <= groups; g++) ASSERT_EQ(pVolumeG->Write(end - g * per, zero, 512), 0);
  }
  std::vector<uint32_t> mine;
  for (int i = 0; i < 12; i++) mine.push_back(PutCommitted(Pattern(40 + i, i)));
  ExpectFiles(theirs);
  ExpectFiles(mine);
  ExpectNoStalePage();
}

// A process that created nodes crashed after its commits reached the disk;
// after the next mount this one, which learnt the empty slots before, reads
// them as they are, also where the write counts of the new mount happen to
// match those it learnt them under.
TEST_P(NodeSlotsKeptTest, ACrashAndTheNextMountLeaveNoStalePage) {
  Warm();
  std::vector<uint64_t> before;
  for (uint32_t p = 0; p < FsTheNodeTable()->Size(); p++) before.push_back(FsPageCache::Stamp(SectorOf(p)));
  std::vector<uint32_t> theirs = FilesOfAnotherProcess(12, true);
  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  int matching = 0;
  for (uint32_t fsid : theirs) {
    const uint32_t p = FsTheNodeTable()->HomeSlot(fsid);
    if (FsPageCache::Stamp(SectorOf(p)) == before[p]) matching++;
  }
  EXPECT_GT(matching, 0);  // else the case shows nothing
  ExpectFiles(theirs);
  ExpectNoStalePage();
}

// A repair rewrites slots this process knew empty (both copies damaged:
// the repair writes a free page of its own) while the volume is down.
TEST_P(NodeSlotsKeptTest, ARepairOfEmptySlotsIsSeen) {
  std::vector<std::string> pages = Pages();
  std::vector<uint32_t> damaged;
  std::vector<uint64_t> before;
  for (uint32_t p = 3; p < pages.size() && damaged.size() < 16; p += 61)
    if (Empty(pages[p])) {
      damaged.push_back(p);
      before.push_back(FsPageCache::Stamp(SectorOf(p)));
    }
  ASSERT_FALSE(damaged.empty());
  std::vector<uint32_t> sectors;
  for (uint32_t p : damaged) {
    sectors.push_back(SectorOf(p));
    sectors.push_back(FsNodeTable::AreaSector(2 * p + 1));
  }
  FsShutdown();
  kelutest::Outcome r = DamageAndRepair(app, sectors);
  ASSERT_EQ(r.status, 1) << r.out;
  ASSERT_EQ(Mount(true), 0);
  int matching = 0;
  for (size_t i = 0; i < damaged.size(); i++)
    if (FsPageCache::Stamp(SectorOf(damaged[i])) == before[i]) matching++;
  EXPECT_GT(matching, 0);  // else the case shows nothing
  std::vector<std::string> after = Pages();
  for (uint32_t p : damaged) EXPECT_FALSE(after[p] == pages[p]) << "slot " << p;
  ExpectNoStalePage();
}

// The process's own creates and deletions keep what it learnt of the other
// slots and never what they wrote over.
TEST_P(NodeSlotsKeptTest, TheProcesssOwnWritesLeaveNoStalePage) {
  Warm();
  std::vector<uint32_t> mine;
  for (int i = 0; i < 20; i++) mine.push_back(PutCommitted(Pattern(40 + i, i)));
  {
    Tx t;
    for (int i = 0; i < 20; i += 3) ASSERT_EQ(FsFile::Deref(&t, mine[i]), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  for (int i = 20; i < 30; i++) mine.push_back(PutCommitted(Pattern(40 + i, i)));
  for (int i = 0; i < 20; i += 3) mine[i] = PutCommitted(Pattern(40 + i, i));
  ExpectFiles(mine);
  ExpectNoStalePage();
}

INSTANTIATE_TEST_SUITE_P(TableSizes, NodeSlotsKeptTest, ::testing::Values(1024u, 8192u));

}  // namespace

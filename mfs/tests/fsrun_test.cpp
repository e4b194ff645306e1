// Run lists (append limit, Map, SplitAt) in a private heap, and run-log
// records on a formatted, mounted volume: the 16-byte entry image, the
// factory, and the rule that a free takes effect at commit and an
// allocation is undone at abort.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mfs/fsautodisk.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fsregion.h"
#include "mfs/fsrun.h"
#include "mfs/fsrunlog.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/tests/fsassertchild.h"
#include "mfs/tests/fsdiskfixture.h"
#include "mfs/tmobject.h"
#include "mfs/tmtrans.h"
#include "testing/kelutest.h"

namespace {

using fsassertchild::InChild;

// Needs a heap but no volume, since run lists are plain objects in memory. Cases that end in an
// assertion run through InChild, which hands back the output and whether the child died.
class RunListTest : public fsdisktest::Fixture {
 protected:
  void SetUp() override { StartHeap(1 << 20, false); }
  void TearDown() override {
    fsdisktest::Fixture::TearDown();
    // The base TearDown comes first; after it the thread's current pool would still point into the
    // heap that has gone.
    ZelThread::SetCurrentPool(nullptr);  // the private heap is gone
  }

  // Builds a list from pairs of first sector and count. The caller owns the result.
  FsRunList* List(const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    FsRunList* l = new FsRunList();
    for (auto [first, count] : runs) EXPECT_EQ(l->Append(first, count), 0);
    return l;
  }
  static std::vector<uint32_t> Firsts(const FsRunList* l) {
    std::vector<uint32_t> v;
    for (const FsRun* r = l->First(); r; r = r->pNextM) v.push_back(r->iPageM);
    return v;
  }
};

TEST_F(RunListTest, DefaultRun) {
  FsRun r;
  // A run that has not been filled in has all bits set in both fields, so it cannot be mistaken
  // for a run at sector 0.
  EXPECT_EQ(r.iPageM, 0xFFFFFFFFu);
  EXPECT_EQ(r.cPageM, 0xFFFFFFFFu);
  EXPECT_EQ(r.pNextM, nullptr);
}

TEST_F(RunListTest, MapWalksTheRunsInFileOrder) {
  FsRunList* l = List({{100, 4}, {200, 1}, {300, 3}});
  // The runs cover indexes 0 to 3, 4, and 5 to 7. Index 5 is thus the start of the third run, and
  // 7 is 300 + 2. Index 8 is past the end and asserts.
  const std::pair<uint32_t, uint32_t> rows[] = {{0, 100}, {3, 103}, {4, 200}, {5, 300}, {7, 302}};
  for (auto [index, sector] : rows) EXPECT_EQ(l->Map(index), sector) << index;
  bool died = false;
  std::string out = InChild([&] { l->Map(8); }, &died);
  EXPECT_TRUE(died);
  EXPECT_NE(out.find("Filesystem assert: false"), std::string::npos) << out;
  delete l;
}

TEST_F(RunListTest, FiftySixRunsFitAndTheFiftySeventhIsRefused) {
  FsRunList* l = new FsRunList();
  for (uint32_t i = 0; i < 56; i++) ASSERT_EQ(l->Append(1000 + 10 * i, 2), 0);
  EXPECT_EQ(l->NRuns(), 56u);
  // 56 runs of 2 sectors hold indexes 0 to 111. The last one is the second sector of run 55, which
  // starts at 1000 + 550.
  EXPECT_EQ(l->Map(111), 1000 + 10 * 55 + 1u);
  bool died = false;
  std::string out = InChild([&] { l->Append(5000, 1); }, &died);
  EXPECT_TRUE(died);
  EXPECT_NE(out.find("Tried to construct a runlist with 57 (0x39) runs!"), std::string::npos)
      << out;
  // The limit comes from what fits in a 512-byte node page after its header. The text is the
  // asserted expression itself, so rewording that expression breaks this check.
  EXPECT_NE(out.find("nRunsM <= ((512 - sizeof(FsNodePageBase)) / sizeof(FsRunEntry))"),
            std::string::npos)
      << out;
  delete l;
}

TEST_F(RunListTest, SplitAt) {
  {  // In the middle: the list keeps the runs before, the new one the rest.
    FsRunList* l = List({{10, 1}, {20, 2}, {30, 3}, {40, 4}});
    // The third run, {30, 3}, becomes the first of the new list.
    FsRun* at = l->First()->pNextM->pNextM;
    FsRunList* tail = l->SplitAt(at);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(Firsts(l), (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(l->NRuns(), 2u);
    EXPECT_EQ(l->Last()->iPageM, 20u);
    EXPECT_EQ(Firsts(tail), (std::vector<uint32_t>{30, 40}));
    EXPECT_EQ(tail->NRuns(), 2u);
    EXPECT_EQ(tail->Last()->iPageM, 40u);
    // Indexes start again at 0 in the new list. In the old one index 2 is the second sector of run
    // 20; in the new one three sectors of run 30 come first, so index 3 is 40.
    EXPECT_EQ(l->Map(2), 21u);
    EXPECT_EQ(tail->Map(3), 40u);
    // Appending to either goes on from its own last run.
    ASSERT_EQ(l->Append(25, 1), 0);
    EXPECT_EQ(Firsts(l), (std::vector<uint32_t>{10, 20, 25}));
    delete l;
    delete tail;
  }
  {  // At the first run: everything moves, the list is empty.
    FsRunList* l = List({{10, 1}, {20, 2}});
    FsRunList* tail = l->SplitAt(l->First());
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(l->NRuns(), 0u);
    EXPECT_EQ(l->First(), nullptr);
    EXPECT_EQ(l->Last(), nullptr);
    EXPECT_EQ(Firsts(tail), (std::vector<uint32_t>{10, 20}));
    delete l;
    delete tail;
  }
  {  // A run of another list changes nothing.
    FsRunList* l = List({{10, 1}, {20, 2}});
    FsRunList* other = List({{99, 1}});
    // Null tells the caller that nothing was split; each list still belongs to its own holder.
    EXPECT_EQ(l->SplitAt(other->First()), nullptr);
    EXPECT_EQ(Firsts(l), (std::vector<uint32_t>{10, 20}));
    EXPECT_EQ(l->NRuns(), 2u);
    delete l;
    delete other;
  }
}

TEST_F(RunListTest, RunLogEntryImageAndFactory) {
  RunLogEntry e{1, 0x01020304, 0x0A0B0C0D, 0};
  uint8_t image[16];
  e.Encode(image);
  // Each of the four words is stored with its high byte first, whatever the byte order of the
  // machine.
  const uint8_t want[16] = {0, 0, 0, 1, 1, 2, 3, 4, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(image, want, 16));

  // The factory makes a record from the four words (no transaction here).
  const uint8_t alloc[16] = {0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 8, 0, 0, 0, 1};
  TmLogRecord* r = TmLogFactory::NewLogRecord("FsRunLogRecord", nullptr, 321, alloc, 16);
  ASSERT_NE(r, nullptr);
  auto* run = static_cast<FsRunLogRecord*>(r);
  EXPECT_STREQ(r->FactoryName(), "FsRunLogRecord");
  EXPECT_EQ(r->Id(), 321u);
  EXPECT_EQ(run->actionM, 0u);
  EXPECT_EQ(run->iPageM, 0x1000u);
  EXPECT_EQ(run->cPageM, 8u);
  EXPECT_EQ(run->fSplitM, 1u);
  delete r;
  bool died = false;
  std::string out = InChild([&] {
    // The entry must be exactly 16 bytes, so 12 is an assertion and not an error status.
    TmLogFactory::NewLogRecord("FsRunLogRecord", nullptr, 1, alloc, 12);
  }, &died);
  EXPECT_TRUE(died);
  EXPECT_NE(out.find("pData && sData == sizeof (RunLogEntry)"), std::string::npos) << out;
}

// A volume of 1024 node slots on two sparse images, mounted here.
class RunLogTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from the test at once. The destructor then aborts a transaction that
  // is still active, so none stays open when the volume is shut down.
  struct Tx : TmTransaction {
    ~Tx() {
      if (State() == tyActive) Abort(0x10002);
    }
  };

  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    std::string dir = kelutest::Root() + "/img";
    mkdir(dir.c_str(), 0700);
    std::string app = dir + "/hda10", media = dir + "/hda11";
    // ftruncate sets the length without writing data: 32 MB for the first image and 100 MB for the
    // second.
    for (auto [path, sectors] : {std::pair{app, 65536u}, std::pair{media, 204800u}}) {
      int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
      close(fd);
    }
    // The order matters: the device names must be mapped before the format opens them, and the
    // format must be finished before FsInit mounts the volume.
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(true);
    ASSERT_EQ(FsInit(), 0);
    FsSetCreateHeapRequest(false);
    // Points into the mounted volume's globals, so it is stale after FsShutdown and must be
    // fetched again after each mount.
    app_ = &pVolumeG->Globals()->appRegionM;
  }
  void TearDown() override {
    // SetUp can stop before the mount, and then there is nothing to shut down.
    if (FsHeapAttached()) FsShutdown();
  }
  uint32_t Free() const { return app_->GetFree(); }

  FsRegion* app_ = nullptr;
};

TEST_F(RunLogTest, AllocationRecordImage) {
  Tx t;
  FsRunList* list = nullptr;
  uint32_t got = 0;
  ASSERT_EQ(app_->Alloc(&t, 55, 8, 1, &list, &got), 0);
  ASSERT_NE(list, nullptr);
  // The allocation left one record in the transaction's list.
  FsRunLogRecord* rec = nullptr;
  // The transaction's list can hold other kinds of objects, so the cast picks out the run record.
  for (TmObject* o = t.Head(); o; o = o->Next())
    if (auto* r = dynamic_cast<FsRunLogRecord*>(o)) rec = r;
  ASSERT_NE(rec, nullptr);
  uint8_t image[40];
  // The image is 40 bytes: a 24-byte header with the transaction's identity and the fsid, then the
  // 16-byte entry with action, first sector, count and split flag.
  rec->BuildRecord(image);
  std::vector<uint8_t> b(image, image + 40);
  auto be = [&](size_t off) {
    return (uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) | (uint32_t{b[off + 2]} << 8) |
           b[off + 3];
  };
  EXPECT_EQ(be(0), 0u);
  EXPECT_EQ(be(4), t.Id().generationM);
  EXPECT_EQ(be(8), t.Id().tranCountM);
  EXPECT_EQ(be(12), 55u);
  EXPECT_EQ(be(16), 0u);  // tag 0
  EXPECT_EQ(be(20), 0u);
  EXPECT_EQ(be(24), 0u);  // allocate
  EXPECT_EQ(be(28), list->First()->iPageM);
  EXPECT_EQ(be(32), 8u);
  EXPECT_TRUE(t.FLogged());
  // The abort gives the 8 sectors back; deleting the list releases only the object in memory.
  t.Abort(0x10009);
  delete list;
}

TEST_F(RunLogTest, AbortGivesAnAllocationBack) {
  const uint32_t before = Free();
  FsRunList* list = nullptr;
  {
    Tx t;
    uint32_t got = 0;
    ASSERT_EQ(app_->Alloc(&t, 56, 16, 1, &list, &got), 0);
    EXPECT_EQ(Free(), before - 16);
    // The allocation lowered the free count at once, and the abort has to undo that; the list in
    // memory still names the sectors but no longer owns them.
    t.Abort(0x10009);
  }
  EXPECT_EQ(Free(), before);
  delete list;
}

TEST_F(RunLogTest, FreeTakesEffectOnlyAtCommit) {
  const uint32_t before = Free();
  FsRunList* list = nullptr;
  {
    Tx t;
    uint32_t got = 0;
    ASSERT_EQ(app_->Alloc(&t, 57, 16, 1, &list, &got), 0);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(Free(), before - 16);
  {  // Freed and aborted: still allocated.
    Tx t;
    // Free takes the list it is given, and the last part of the test needs the original, so a copy
    // goes into the transaction that is aborted.
    FsRunList* copy = new FsRunList();
    for (FsRun* r = list->First(); r; r = r->pNextM) ASSERT_EQ(copy->Append(r->iPageM, r->cPageM), 0);
    ASSERT_EQ(app_->Free(&t, 57, &copy), 0);
    EXPECT_EQ(Free(), before - 16);
    t.Abort(0x10009);
  }
  EXPECT_EQ(Free(), before - 16);
  {  // Freed and committed: free after the commit.
    Tx t;
    ASSERT_EQ(app_->Free(&t, 57, &list), 0);
    // The pointer is cleared when the free is logged, although the sectors stay allocated until
    // the commit.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Free(), before - 16);
    ASSERT_EQ(t.Commit(), 0);
  }
  EXPECT_EQ(Free(), before);
}

// A child commits one allocation and dies inside a second transaction,
// with no volume sync: the remount's roll-forward redoes the committed run
// and nothing of the other.
TEST_F(RunLogTest, CrashKeepsCommittedRunsOnly) {
  const uint32_t fresh = Free();
  // The parent gives up its mount before the fork, so the child is the only one to use the images
  // until it dies.
  FsShutdown();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    fsInitParamsG = FsDefaultInitParams();
    FsSetCreateHeapRequest(true);
    // Each exit code names the step that failed. A normal exit of any kind fails the WIFSIGNALED
    // check below, which prints the status.
    if (FsInit() != 0) _exit(2);
    FsRegion* app = &pVolumeG->Globals()->appRegionM;
    FsRunList* kept = nullptr;
    FsRunList* lost = nullptr;
    uint32_t got = 0;
    {
      Tx t;
      if (app->Alloc(&t, 60, 16, 1, &kept, &got) != 0 || t.Commit() != 0) _exit(3);
    }
    Tx t;
    if (app->Alloc(&t, 61, 8, 1, &lost, &got) != 0) _exit(4);
    // SIGKILL cannot be caught and runs no destructors, so the open transaction is neither aborted
    // nor committed, just as in a crash.
    kill(getpid(), SIGKILL);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  fsInitParamsG = FsDefaultInitParams();
  FsSetCreateHeapRequest(true);
  ASSERT_EQ(FsInit(), 0);
  FsSetCreateHeapRequest(false);
  app_ = &pVolumeG->Globals()->appRegionM;
  // Only the committed 16 sectors are missing; the 8 of the unfinished transaction are free again.
  EXPECT_EQ(Free(), fresh - 16);
  for (FsZone* z = app_->FirstZone(); z; z = z->NextInRegion()) EXPECT_EQ(z->CheckConsistency(), 0);
}

}  // namespace

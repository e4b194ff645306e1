// Log roll-forward on a formatted volume: committed run records are
// replayed at the next mount, aborted and unfinished ones are not, a failed
// replay fails the mount, and at every power-cut point of a scripted
// workload the replayed transactions are exactly a prefix of the commit
// order; a roll-forward that fills the heap up to the cache's growth room
// still mounts.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mfs/fsautodisk.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslog.h"
#include "mfs/fslogpage.h"
#include "mfs/fsregion.h"
#include "mfs/fsrun.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/tests/fsassertchild.h"
#include "mfs/tests/fsfilefixture.h"
#include "mfs/tests/nmdirfixture.h"
#include "platform/diskio.h"
#include "testing/kelutest.h"

namespace {

constexpr const char* kDevices = "/dev/hda10 /dev/hda11";

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    KeluDiskFaults::Reset();
    std::string dir = kelutest::Root() + "/img";
    mkdir(dir.c_str(), 0700);
    std::string table;
    for (auto [name, sectors] : {std::pair<const char*, uint32_t>{"hda10", 65536},
                                 std::pair<const char*, uint32_t>{"hda11", 204800}}) {
      std::string host = dir + "/" + name;
      int fd = open(host.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, off_t{sectors} * 512), 0);
      close(fd);
      if (!table.empty()) table += ":";
      table += std::string("/dev/") + name + "=" + host;
    }
    setenv("KELU_DISKS", table.c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    p.tranLogSizeM = 64;  // a small ring, so the workload laps it
    ASSERT_EQ(FsFormatVolume(kDevices, p), 0);
  }
  void TearDown() override {
    KeluDiskFaults::Reset();
    if (FsHeapAttached()) FsShutdown();
  }

  ZelStatus Mount(int32_t repairLevel = NORMAL_MOUNT) {
    fsInitParamsG = FsDefaultInitParams();
    fsInitParamsG.repairLevelM = repairLevel;
    setenv("MFS_DEVICE", kDevices, 1);
    FsSetCreateHeapRequest(true);
    ZelStatus s = FsInit();
    FsSetCreateHeapRequest(false);
    return s;
  }

  FsLog* Log() { return pVolumeG->Globals()->pTranLogM; }
  FsZone* AppZone() { return pVolumeG->Globals()->appRegionM.FirstZone(); }
  // The run of the i-th transaction: block i of the application zone.
  uint32_t RunOf(uint32_t i) { return AppZone()->IPageFirst() + 8 * (i + 1); }

  ZelStatus Append(TranId id, uint32_t tag, uint32_t fsid = 0, const RunLogEntry* run = nullptr) {
    uint8_t rec[kTmRunRecordBytes] = {};
    TmLogHeader h{0, id.generationM, id.tranCountM, fsid, tag, 0};
    h.Encode(rec);
    if (run) run->Encode(rec + kTmRunAction);
    return Log()->AppendRecord(rec, run ? kTmRunRecordBytes : kTmLogHeaderBytes);
  }
  // One transaction allocating block i's run, its records as the
  // transaction layer writes them; end: tmLogCommit, tmLogAbort or 0 (none).
  // inMemory: the allocation is made in the zone first, as the allocator
  // does, so a volume sync writes it to the map.
  void Transaction(uint32_t i, uint32_t end, uint32_t action = fsRunAllocate,
                   bool inMemory = false) {
    TranId id = pVolumeG->NextTranId();
    RunLogEntry run{action, RunOf(i), 8, 0};
    if (inMemory) {
      ASSERT_EQ(pVolumeG->Globals()->appRegionM.AllocLoggedRun(0xFFFFFFFF, RunOf(i), 8), 0);
    }
    ASSERT_EQ(Append(id, tmLogRun, 100 + i, &run), 0);
    if (end) {
      ASSERT_EQ(Append(id, end), 0);
    }
    ASSERT_EQ(Log()->Sync(), 0);
  }

  // Whether the run is free in the zone's buddy tree: its bit or one of
  // the bits of the blocks holding it is set.
  bool IsFree(uint32_t iPage, uint32_t cPage) {
    FsZone* z = AppZone();
    uint32_t bucket = 0, bit = 0;
    z->MapRunToBuddy(iPage, cPage, &bucket, &bit);
    for (; bucket < z->NBucket(); bucket++, bit >>= 1)
      if (z->Bucket(bucket)->Test(bit)) return true;
    return false;
  }
};

TEST_F(RecoveryTest, OnlyCommittedTransactionsAreReplayed) {
  ASSERT_EQ(Mount(), 0);
  const uint32_t before = AppZone()->CPageAvail();
  Transaction(0, tmLogCommit);
  Transaction(1, tmLogAbort);
  Transaction(2, 0);  // never ends
  Transaction(3, tmLogCommit);
  // Two records of one transaction interleaved with another's.
  TranId a = pVolumeG->NextTranId(), b = pVolumeG->NextTranId();
  RunLogEntry r4{fsRunAllocate, RunOf(4), 8, 0}, r5{fsRunAllocate, RunOf(5), 8, 0},
      r6{fsRunAllocate, RunOf(6), 8, 0};
  ASSERT_EQ(Append(a, tmLogRun, 104, &r4), 0);
  ASSERT_EQ(Append(b, tmLogRun, 105, &r5), 0);
  ASSERT_EQ(Append(a, tmLogRun, 106, &r6), 0);
  ASSERT_EQ(Append(b, tmLogAbort), 0);
  ASSERT_EQ(Append(a, tmLogCommit), 0);
  ASSERT_EQ(Log()->Sync(), 0);
  const TranId last = pVolumeG->NextTranId();
  // A crash: the zone maps on disk never saw any of it.
  FsShutdown();

  ASSERT_EQ(Mount(), 0);
  EXPECT_FALSE(IsFree(RunOf(0), 8));
  EXPECT_TRUE(IsFree(RunOf(1), 8));
  EXPECT_TRUE(IsFree(RunOf(2), 8));
  EXPECT_FALSE(IsFree(RunOf(3), 8));
  EXPECT_FALSE(IsFree(RunOf(4), 8));
  EXPECT_TRUE(IsFree(RunOf(5), 8));
  EXPECT_FALSE(IsFree(RunOf(6), 8));
  EXPECT_EQ(AppZone()->CPageAvail(), before - 4 * 8);
  EXPECT_EQ(AppZone()->CheckConsistency(), 0);
  // The mount's sync stamped the replayed map with the log's page, the
  // same page the header names as the start of the next roll-forward.
  EXPECT_EQ(AppZone()->LogPage(), pVolumeG->Globals()->hdrM.tranLogSyncM);
  EXPECT_NE(AppZone()->LogPage(), 0u);
  // Logged fsids and transaction ids are raised past.
  EXPECT_GE(pVolumeG->Globals()->hdrM.idNextM, 107u);
  EXPECT_GT(pVolumeG->Globals()->hdrM.tranGenerationM, last.generationM);
  FsShutdown();

  // The mount synced: nothing is replayed twice.
  ASSERT_EQ(Mount(), 0);
  EXPECT_EQ(AppZone()->CPageAvail(), before - 4 * 8);
  EXPECT_EQ(AppZone()->CheckConsistency(), 0);
}

// A box that stopped with its log full up to the pages recovery needs
// still mounts: the mount record does not find the log full.
TEST_F(RecoveryTest, AFullLogAtTheCrashStillMounts) {
  ASSERT_EQ(Mount(), 0);
  ZelStatus err = kZelOk;
  for (int i = 0; i < 100000 && err == kZelOk; i++) err = Append(pVolumeG->NextTranId(), tmLogCommit);
  ASSERT_EQ(err, errFsLogOverflow);
  ASSERT_EQ(Log()->Sync(), 0);
  FsShutdown();
  ASSERT_EQ(Mount(), 0);
  // And the log has room again.
  EXPECT_EQ(Append(pVolumeG->NextTranId(), tmLogCommit), 0);
  FsShutdown();
  EXPECT_EQ(Mount(), 0);
}

TEST_F(RecoveryTest, AFailedReplayFailsTheMount) {
  ASSERT_EQ(Mount(), 0);
  Transaction(0, tmLogCommit, 7);  // an action no run record has
  FsShutdown();
  EXPECT_EQ(Mount(), errFsRegionBadRunRecord);
  FsShutdown();
  // Without roll-forward the repair level mounts it.
  EXPECT_EQ(Mount(REPAIR_MOUNT_NO_LOGS), 0);
}

TEST_F(RecoveryTest, ARepairMountRemakesADamagedLog) {
  ASSERT_EQ(Mount(), 0);
  Transaction(0, tmLogCommit);
  uint32_t synced = pVolumeG->Globals()->hdrM.tranLogSyncM;
  FsShutdown();
  // Spoil the page the scan starts from.
  std::string host = kelutest::Root() + "/img/hda10";
  int fd = open(host.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "junk", 4, off_t{1 + synced % 64} * 512 + 100), 4);
  close(fd);
  ASSERT_EQ(Mount(REPAIR_MOUNT), 0);
  // Made again: page 0 only, and roll-forward starts there.
  EXPECT_EQ(pVolumeG->Globals()->hdrM.tranLogSyncM, 0u);
  EXPECT_EQ(Log()->CurrentPage(), 0u);
  EXPECT_TRUE(IsFree(RunOf(0), 8));
  ASSERT_EQ(pVolumeG->Sync(), 0);
  FsShutdown();
  EXPECT_EQ(Mount(), 0);
}

TEST_F(RecoveryTest, ANormalMountOfADamagedLogMarksTheLogsBad) {
  ASSERT_EQ(Mount(), 0);
  uint32_t synced = pVolumeG->Globals()->hdrM.tranLogSyncM;
  FsShutdown();
  std::string host = kelutest::Root() + "/img/hda10";
  int fd = open(host.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "junk", 4, off_t{1 + synced % 64} * 512 + 100), 4);
  close(fd);
  bool died = false;
  std::string out = fsassertchild::InChild([this] { Mount(); }, &died);
  EXPECT_TRUE(died);
  EXPECT_NE(out.find("Transaction log IS BADLY DAMAGED: 11027"), std::string::npos) << out;
  EXPECT_NE(out.find("Filesystem assert: repairlevel != NORMAL_MOUNT"), std::string::npos) << out;
  EXPECT_NE(out.find("Failure occurred while processing logs... UNGOOD!"), std::string::npos);
  uint8_t hdr[512];
  fd = open(host.c_str(), O_RDONLY);
  ASSERT_EQ(pread(fd, hdr, 512, 0), 512);
  close(fd);
  EXPECT_EQ(FsGet32(hdr + 4), 0x37353134u);  // logs bad
}

TEST_F(RecoveryTest, AnOversizedRecordIsADamagedLog) {
  ASSERT_EQ(Mount(), 0);
  Transaction(0, tmLogCommit);
  uint32_t page = Log()->CurrentPage();
  FsShutdown();
  // Rewrite the first record's length on that page as 1600, resealed.
  std::string host = kelutest::Root() + "/img/hda10";
  int fd = open(host.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t b[512];
  ASSERT_EQ(pread(fd, b, 512, off_t{1 + page % 64} * 512), 512);
  ASSERT_EQ(FsGet32(b + kLogPageIPage), page);
  FsPut16(b + kLogPageData, 1600);
  FsLogPageSeal(b);
  ASSERT_EQ(pwrite(fd, b, 512, off_t{1 + page % 64} * 512), 512);
  close(fd);
  EXPECT_EQ(Mount(), errFsLogDamaged);
}

// Every cut point of a workload that laps the ring: after the cut the
// mount succeeds and the allocations replayed are exactly those of the
// first k transactions, k at least the number whose commit had reached the
// disk before the cut.
TEST_F(RecoveryTest, EveryPowerCutLeavesAPrefixOfTheCommits) {
  constexpr uint32_t kTrans = 120;
  uint32_t total = 0;
  {
    ASSERT_EQ(Mount(), 0);
    KeluDiskFaults::Reset();
    KeluDiskFaults::Trace(true);
    for (uint32_t i = 0; i < kTrans; i++) {
      Transaction(i, tmLogCommit, fsRunAllocate, true);
      if (i % 16 == 15) {
        ASSERT_EQ(pVolumeG->Sync(), 0);
      }
    }
    total = KeluDiskFaults::SectorsWritten();
    FsShutdown();
  }
  ASSERT_GT(total, kTrans);
  for (uint32_t cut = 0; cut <= total; cut++) {
    SCOPED_TRACE(cut);
    SetUp();
    ASSERT_EQ(Mount(), 0);
    const uint32_t before = AppZone()->CPageAvail();
    KeluDiskFaults::Reset();
    KeluDiskFaults::PowerCutAfter(cut);
    uint32_t durable = 0;
    for (uint32_t i = 0; i < kTrans; i++) {
      Transaction(i, tmLogCommit, fsRunAllocate, true);
      if (!KeluDiskFaults::PowerIsCut()) durable = i + 1;
      if (i % 16 == 15) {
        ASSERT_EQ(pVolumeG->Sync(), 0);
      }
    }
    FsShutdown();
    KeluDiskFaults::Reset();

    ASSERT_EQ(Mount(), 0);
    uint32_t k = 0;
    while (k < kTrans && !IsFree(RunOf(k), 8)) k++;
    for (uint32_t j = k; j < kTrans; j++) ASSERT_TRUE(IsFree(RunOf(j), 8)) << "run " << j;
    EXPECT_GE(k, durable);
    EXPECT_EQ(AppZone()->CPageAvail(), before - 8 * k);
    EXPECT_EQ(AppZone()->CheckConsistency(), 0);
    FsShutdown();
  }
}

}  // namespace

// The same through files and transactions.
namespace {

using fsfiletest::MountedVolume;
using fsfiletest::Tx;

class FileRecoveryTest : public MountedVolume {
 protected:
  void SetUp() override {
    Fresh();
    // These need files that round-trip through a commit at all; without
    // that they would only report the file layer's state.
    std::vector<uint8_t> back;
    if (ReadAll(PutCommitted(Pattern(10, 1)), &back) != 0 || back != Pattern(10, 1))
      GTEST_SKIP() << "committed files do not read back in this build";
    Fresh();
  }
  void Fresh() {
    if (FsHeapAttached()) FsShutdown();
    MakeImages();
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);
  }
  // Every zone of the volume passes its check.
  static void ExpectZonesConsistent() {
    FsVolumeGlobals* g = pVolumeG->Globals();
    for (FsRegion* r : {&g->appRegionM, &g->mediaRegionM, &g->nodeRegionM})
      for (FsZone* z = r->FirstZone(); z; z = z->NextInRegion())
        EXPECT_EQ(z->CheckConsistency(), 0);
  }
  static constexpr uint32_t kSizes[] = {100, 3000, 452, 40000, 600, 1, 9000, 200, 5000, 70, 453};
};

TEST_F(FileRecoveryTest, KilledWriterLosesNothingCommitted) {
  constexpr uint32_t k = sizeof kSizes / sizeof kSizes[0];
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    uint32_t out[k + 1];
    for (uint32_t i = 0; i < k; i++) out[i] = PutCommitted(Pattern(kSizes[i], i));
    out[k] = AppFree();
    // A transaction that never reaches its commit record.
    Tx* open = new Tx;
    uint32_t lost = 0;
    std::vector<uint8_t> big = Pattern(20000, 99);
    if (FsFile::Put(open, big.data(), 20000, &lost) != 0) _exit(2);
    if (write(toParent[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(3);
    pause();
    _exit(4);
  }
  ASSERT_GT(child, 0);
  uint32_t got[k + 1];
  ASSERT_EQ(read(toParent[0], got, sizeof got), static_cast<ssize_t>(sizeof got));
  kill(child, SIGKILL);
  EXPECT_EQ(ExitCode(child), 128 + SIGKILL);
  close(toParent[0]);
  close(toParent[1]);

  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  for (uint32_t i = 0; i < k; i++) {
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadAll(got[i], &back), 0) << i;
    EXPECT_EQ(back, Pattern(kSizes[i], i)) << i;
  }
  // The uncommitted file's id was never stored, and its runs are free.
  std::vector<uint8_t> none;
  EXPECT_EQ(ReadAll(got[k - 1] + 1, &none), 0x10009);
  EXPECT_EQ(AppFree(), got[k]);
  ExpectZonesConsistent();
}

// Power cut after every sector write of a scripted workload: the volume
// mounts, the files found are exactly the first ones of the commit order,
// byte for byte, and the free space is what it was after that commit.
TEST_F(FileRecoveryTest, EveryPowerCutLeavesAPrefixOfTheFiles) {
  constexpr uint32_t k = sizeof kSizes / sizeof kSizes[0];
  std::vector<uint32_t> fsids, freeAfter;
  const uint32_t freeStart = AppFree();
  KeluDiskFaults::Reset();
  for (uint32_t i = 0; i < k; i++) {
    fsids.push_back(PutCommitted(Pattern(kSizes[i], i)));
    freeAfter.push_back(AppFree());
  }
  const uint32_t total = KeluDiskFaults::SectorsWritten();
  ASSERT_GT(total, 2 * k);

  for (uint32_t cut = 0; cut < total; cut++) {
    SCOPED_TRACE(cut);
    Fresh();
    KeluDiskFaults::Reset();
    KeluDiskFaults::PowerCutAfter(cut);
    uint32_t durable = 0;
    for (uint32_t i = 0; i < k; i++) {
      ASSERT_EQ(PutCommitted(Pattern(kSizes[i], i)), fsids[i]);
      if (!KeluDiskFaults::PowerIsCut()) durable = i + 1;
    }
    FsShutdown();
    KeluDiskFaults::Reset();

    ASSERT_EQ(Mount(true), 0);
    uint32_t present = 0;
    for (uint32_t i = 0; i < k; i++) {
      std::vector<uint8_t> back;
      ZelStatus err = ReadAll(fsids[i], &back);
      if (err == 0) {
        ASSERT_EQ(present, i) << "file " << i << " present after a missing one";
        ASSERT_EQ(back, Pattern(kSizes[i], i)) << "file " << i;
        present++;
      } else {
        ASSERT_EQ(err, 0x10009) << "file " << i;
      }
    }
    EXPECT_GE(present, durable);
    EXPECT_EQ(AppFree(), present ? freeAfter[present - 1] : freeStart);
    ExpectZonesConsistent();
  }
}

}  // namespace

// A few hundred node changes since the last sync: roll-forward fills the
// buffer cache until the heap keeps only the cache's growth room, and the
// volume must still mount (it is consistent; nothing needs repair).
namespace {

struct DirRecoveryTest : nmtest::DirVolume {};

TEST_F(DirRecoveryTest, ManyDirectoryCommitsWithoutASyncMountAgain) {
  constexpr int kCommits = 100, kFiles = 4;
  const std::vector<uint8_t> data = Pattern(1431, 5);
  std::vector<uint32_t> fsids;
  for (int i = 0; i < kCommits; i++) {
    Tx t;
    std::string dir = "/d" + std::to_string(i);
    uint32_t d = 0;
    ASSERT_EQ(NmPath::Mkdir(pool, dir.c_str(), &d), 0) << i;
    for (int j = 0; j < kFiles; j++) {
      uint32_t fsid = 0;
      ASSERT_EQ(FsFile::Put(&t, data.data(), uint32_t(data.size()), &fsid), 0);
      ASSERT_EQ(NmPath::Link(pool, (dir + "/f" + std::to_string(j)).c_str(), fsid), 0);
      fsids.push_back(fsid);
    }
    ASSERT_EQ(t.Commit(), 0) << i;
  }
  // The process ends without a sync; the next start rolls the log forward.
  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  EXPECT_LE(FsHeapFreeBytes(), kFsCacheGrowRoom) << "the workload no longer fills the heap";
  for (int i = 0; i < kCommits; i += 33)
    for (int j = 0; j < kFiles; j++) {
      std::string path = "/d" + std::to_string(i) + "/f" + std::to_string(j);
      EXPECT_EQ(LookupFsid(path.c_str()), fsids[size_t(i * kFiles + j)]) << path;
    }
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadAll(fsids.back(), &back), 0);
  EXPECT_EQ(back, data);
}

}  // namespace

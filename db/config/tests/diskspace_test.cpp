// Partition sizes from the compiled-in table, from the active disk
// configuration and from the environment, and the used space summed over
// the disk-usage folder in batches.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "db/config/dbdiskspaceallocation.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbschema.h"
#include "db/core/tests/dbfixture.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using D = DbDiskSpaceAllocation;

// The partition sizes under test follow from a disk size given in the environment, so a test can
// ask for a disk of any size while the database itself lies on the base fixture's volume.
struct DiskSpace : dbtest::DbVolume {
  void TearDown() override {
    // Environment variables belong to the process, not to the fixture. One left set here would
    // reach the next test and change the partition sizes it computes.
    for (const char* v : {"CONFLICT_DISK_SIZE", "KELU_SIMULATED_DISK_SIZE", "KELU_SIM_PARTITION_USER_SIZE",
                          "KELU_SIM_PARTITION_KELU_CLIPS_SIZE", "KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE"})
      unsetenv(v);
    dbtest::DbVolume::TearDown();
  }
  static void Disk(int32_t kb) { setenv("CONFLICT_DISK_SIZE", std::to_string(kb).c_str(), 1); }
  // The start value -7 is a size no test expects, so a call that returns without writing its
  // result shows up in the caller's comparison.
  static int32_t Size(int32_t type, ZelStatus want = kZelOk) {
    int32_t size = -7;
    EXPECT_EQ(D::GetPartitionSize(pool, type, &size), want);
    return size;
  }
  // The active configuration: MaxDiskSize (none when < 0) and {id, size}
  // partitions, a size < 0 stored absent.
  static void Active(int32_t max, std::vector<std::pair<int32_t, int32_t>> parts) {
    ASSERT_NE(Make(112, [&](DbObject* o) {
                o->SetStringUtf8(DbAttrIdByName(112, "Id"), "Active");
                o->SetInt(DbAttrIdByName(112, "MinDiskSize"), 0);
                if (max >= 0) o->SetInt(DbAttrIdByName(112, "MaxDiskSize"), max);
                for (auto [id, size] : parts) {
                  ref<DbObject> p;
                  // A partition is a subobject of the configuration, so it is created inside o
                  // first and then linked through DiskPartitions.
                  ASSERT_EQ(DbDatabase::CreateSubobject(pool, 111, o, &p), 0);
                  p->SetInt(DbAttrIdByName(111, "Id"), id);
                  if (size >= 0) p->SetInt(DbAttrIdByName(111, "SizeInKb"), size);
                  o->AddObject(DbAttrIdByName(112, "DiskPartitions"), p.get());
                }
              }),
              0u);
  }
};

TEST_F(DiskSpace, TableRowsByMediaSpace) {
  struct Case {
    int32_t space, user, clips, background;
  } cases[] = {
      {499999, 499999, 0, 0},                       // row 0
      {500000, 500000 - 266240, 266240, 0},         // row 1: lowest matches exactly
      {13000000, 11964416, 13000000 - 11964416, 0},  // row 2: clips take the rest
      {27500000, 24879104, 27500000 - 24879104 - 102400, 102400},
  };
  // The three sizes of a row add up to the whole space: 13000000 is 11964416 for the user, 1035584
  // for clips and 0 for background.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    Disk(c.space);
    EXPECT_EQ(Size(D::kUser), c.user);
    EXPECT_EQ(Size(D::kClips), c.clips);
    EXPECT_EQ(Size(D::kBackground), c.background);
  }
}

TEST_F(DiskSpace, ConflictSizeWinsAndOverridesNeedAPositiveValue) {
  setenv("KELU_SIMULATED_DISK_SIZE", "400000", 1);
  int32_t total = 0, free = 0;
  EXPECT_EQ(D::GetMediaSpace(&total, &free), 0);
  EXPECT_EQ(total, 400000);
  // Both variables are set from here on, and the total moves from 400000 to 450000, so
  // CONFLICT_DISK_SIZE takes precedence.
  Disk(450000);
  EXPECT_EQ(D::GetMediaSpace(&total, &free), 0);
  EXPECT_EQ(total, 450000);

  // Zero and negative overrides count as unset. The background size then comes from the table,
  // which gives 0 for a disk of 450000.
  for (const char* ignored : {"0", "-5"}) {
    setenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", ignored, 1);
    EXPECT_EQ(Size(D::kBackground), 0);
  }
  setenv("KELU_SIM_PARTITION_REPLACEABLE_BG_SIZE", "2048", 1);
  EXPECT_EQ(Size(D::kBackground), 2048);
  // The override replaces the background size alone; its 2048 is not taken out of the user
  // partition.
  EXPECT_EQ(Size(D::kUser), 450000);
}

TEST_F(DiskSpace, ActiveConfigurationSharesTheExcess) {
  // Partition 10 has no size and takes the rest: 1000000 - 250000 = 750000. The disk exceeds the
  // maximum by 100000, of which the user gets 90000 and clips 10000. The result is 840000 + 210000
  // + 50000 = 1100000, the whole disk.
  Active(1000000, {{10, -1}, {11, 200000}, {12, 50000}});
  Disk(1100000);
  EXPECT_EQ(Size(D::kUser), 1000000 - 250000 + 90000);
  EXPECT_EQ(Size(D::kClips), 200000 + 10000);
  EXPECT_EQ(Size(D::kBackground), 50000);
  Disk(900000);  // no excess: the rest of the smaller disk
  EXPECT_EQ(Size(D::kUser), 900000 - 250000);
}

TEST_F(DiskSpace, NoMediaSpaceIsReported) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  Disk(0);
  // The failing call still writes its result: 0 replaces the -7 that Size starts with.
  EXPECT_EQ(Size(D::kUser, 0x30020), 0);
  EXPECT_TRUE(log.Saw(" at line 182"));
  // Row 12: the clips take what the user and background sizes leave.
  Disk(37000001);
  int32_t u = 0, c = 0, b = 0;
  EXPECT_EQ(D::FindActiveDiskConfiguration(pool, &u, &c, &b), 0);
  EXPECT_EQ(u + c + b, 37000001);
}

TEST_F(DiskSpace, UsedSpaceIsSummedInBatches) {
  int32_t used = -1;
  EXPECT_EQ(D::GetDiskUsed(pool, D::kUser, &used), 0);  // no folder yet
  EXPECT_EQ(used, 0);
  // 250 entries "%ld:%ld:..." of 1..250 kilobytes; one file linked under all.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t fsid = 0;
              ZelStatus s = FsFile::Put(TmTransaction::Current(), "x", 1, &fsid);
              for (int i = 1; s == 0 && i <= 250; i++) {
                char path[96];
                // The size is the second field of the name, in kilobytes. The linked file holds
                // one byte, so the expected sum can come only from the names.
                snprintf(path, sizeof path, "/Recording/DiskUsed/10/%06d:%d:rec", i, i);
                s = NmPath::LinkMakingDirectories(pool, path, fsid);
              }
              return s;
            }),
            0);
  EXPECT_EQ(D::GetDiskUsed(pool, D::kUser, &used), 0);
  // The sum is 31375. A batch that was skipped or read twice would change it.
  EXPECT_EQ(used, 250 * 251 / 2);
}

}  // namespace
